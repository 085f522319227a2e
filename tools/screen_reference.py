#!/usr/bin/env python3
"""Draws, with Pillow, a screen of flat rectangles over a background, from a JSON description:

    screen_reference.py screen.json out.png

    {"size": [width, height], "background": [r, g, b],
     "rects": [{"rect": [left, top, right, bottom], "colour": [r, g, b]}, ...]}

Rectangles cover the pixels [left, right) x [top, bottom), later ones over earlier ones. The
program's test compares its last headless frame (the start screens: the main menu's loading
bar over the loading city) with this drawing.
"""
import json
import sys

from PIL import Image, ImageDraw


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: screen_reference.py screen.json out.png")
    with open(sys.argv[1], encoding="utf-8") as f:
        screen = json.load(f)
    width, height = screen["size"]
    img = Image.new("RGB", (width, height), tuple(screen["background"]))
    draw = ImageDraw.Draw(img)
    for item in screen["rects"]:
        x0, y0, x1, y1 = item["rect"]
        if x1 > x0 and y1 > y0:
            draw.rectangle([x0, y0, x1 - 1, y1 - 1], fill=tuple(item["colour"]))
    img.save(sys.argv[2])


if __name__ == "__main__":
    main()
