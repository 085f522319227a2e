#!/usr/bin/env python3
"""Measures the frames a headless run of the program wrote (PNG files, read with Pillow).

  frame_stats.py FRAME.png [FRAME.png ...]

Prints one line per frame, in the order given:
  <file> dark=<share of pixels darker than 16 in every channel> colours=<distinct colours>
  grey=<share of pixels in the loading bar's frame grey (96, 96, 96)>
  diff=<mean absolute difference per channel from the frame before, 0 for the first>
  corner=<R,G,B of the top left pixel: the loading screen's background>
  lowsky=<share of the lower half's pixels in the city's sky colour (120, 160, 220)>

The flying camera looks down, so its horizon lies above the frame's middle: sky in the lower
half is sky seen through a hole in the ground.
"""
import sys

from PIL import Image, ImageChops, ImageStat

SKY = (120, 160, 220)


def main(argv):
    previous = None
    for path in argv[1:]:
        image = Image.open(path).convert("RGB")
        pixels = list(image.getdata())
        count = len(pixels)
        dark = sum(1 for r, g, b in pixels if r < 16 and g < 16 and b < 16) / count
        grey = sum(1 for p in pixels if p == (96, 96, 96)) / count
        colours = len(set(pixels))
        width, height = image.size
        lower = pixels[(height // 2) * width:]
        lowsky = sum(1 for p in lower if p == SKY) / max(1, len(lower))
        diff = 0.0
        if previous is not None and previous.size == image.size:
            diff = sum(ImageStat.Stat(ImageChops.difference(previous, image)).mean) / 3.0
        print("%s dark=%.4f colours=%d grey=%.4f diff=%.3f corner=%d,%d,%d lowsky=%.4f" %
              ((path, dark, colours, grey, diff) + pixels[0] + (lowsky,)))
        previous = image
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
