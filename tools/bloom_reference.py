#!/usr/bin/env python3
"""The frame's composite as the post effects draw it, computed with numpy: the reference the
drawn tests compare the screen with.

    bloom_reference.py SCENE.ppm OUT.ppm blit
    bloom_reference.py SCENE.ppm OUT.ppm bloom TR TG TB FR FG FB SR SG SB
    bloom_reference.py SCENE.png - bloom TR TG TB FR FG FB SR SG SB --against DRAWN.png

SCENE is the frame as drawn into the render target (binary PPM, top row first, or any picture
Pillow reads: a program's saved frame drawn without post effects). OUT "-" writes nothing.
With --against the composite is compared with the DRAWN picture, and one line tells how far
apart they are and how far the scene itself is from DRAWN, in levels of 255:
    mean=M p99=P max=X scene_mean=S The composite
covers the screen with one quad whose corners the engine's 2D drawing puts 3/8 of a pixel right
and down and whose texture coordinates start half a texel in: every screen pixel samples the
frame linearly (clamped at the edges) 1/8 of a texel right and down of its own texel.

  blit    the frame as sampled (the blit material draws the texture as it is)
  bloom   GLSL/Bloom.fsh with bloomThreshold T, bloomFactor F and sceneFactor S:
          scene * S + F / 9 * the sum over the 3 x 3 grid of samples (0.02, 0.03) apart in
          texture coordinates of max(sample - T, 0)
"""
import sys

import numpy as np

SPREAD = (0.02, 0.03)
SHIFT = 0.125


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise SystemExit("%s: not a binary PPM of 8-bit samples" % path)
    width, height = int(fields[1]), int(fields[2])
    pixels = np.frombuffer(data[pos:pos + width * height * 3], dtype=np.uint8)
    return pixels.reshape(height, width, 3).astype(np.float64) / 255.0


def read_image(path):
    with open(path, "rb") as f:
        magic = f.read(2)
    if magic == b"P6":
        return read_ppm(path)
    from PIL import Image
    with Image.open(path) as picture:
        return np.asarray(picture.convert("RGB"), dtype=np.float64) / 255.0


def write_ppm(path, image):
    height, width = image.shape[:2]
    out = np.clip(np.floor(image * 255.0 + 0.5), 0, 255).astype(np.uint8)
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        f.write(out.tobytes())


def sample(image, x, y):
    """Linear samples at texel coordinates x, y (arrays; texel centres at whole numbers),
    clamped to the edge texels."""
    height, width = image.shape[:2]
    x = np.clip(x, 0.0, width - 1.0)
    y = np.clip(y, 0.0, height - 1.0)
    x0 = np.floor(x).astype(int)
    y0 = np.floor(y).astype(int)
    x1 = np.minimum(x0 + 1, width - 1)
    y1 = np.minimum(y0 + 1, height - 1)
    fx = (x - x0)[..., None]
    fy = (y - y0)[..., None]
    top = image[y0, x0] * (1 - fx) + image[y0, x1] * fx
    bottom = image[y1, x0] * (1 - fx) + image[y1, x1] * fx
    return top * (1 - fy) + bottom * fy


def composite(image, mode, values=None):
    height, width = image.shape[:2]
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    x += SHIFT
    y += SHIFT
    scene = sample(image, x, y)
    if mode == "blit":
        return scene
    threshold, factor, scene_factor = (np.array(values[k:k + 3]) for k in (0, 3, 6))
    glow = np.zeros_like(scene)
    for i in (-1, 0, 1):
        for j in (-1, 0, 1):
            tap = sample(image, x + i * SPREAD[0] * width, y + j * SPREAD[1] * height)
            glow += np.maximum(tap - threshold, 0.0)
    return np.clip(scene * scene_factor + glow * (factor / 9.0), 0.0, 1.0)


def main(argv):
    against = None
    if len(argv) >= 2 and argv[-2] == "--against":
        against, argv = argv[-1], argv[:-2]
    if len(argv) < 4 or argv[3] not in ("blit", "bloom") or (argv[3] == "bloom" and len(argv) != 13):
        raise SystemExit(__doc__)
    image = read_image(argv[1])
    values = [float(v) for v in argv[4:]] if argv[3] == "bloom" else None
    out = composite(image, argv[3], values)
    if argv[2] != "-":
        write_ppm(argv[2], out)
    if against:
        drawn = read_image(against)
        if drawn.shape != out.shape:
            raise SystemExit("%s is %dx%d, the scene %dx%d" % (against, drawn.shape[1], drawn.shape[0], out.shape[1], out.shape[0]))
        levels = np.abs(np.floor(out * 255.0 + 0.5) - drawn * 255.0)
        scene = np.abs(image - drawn) * 255.0
        print("mean=%.3f p99=%.1f max=%.0f scene_mean=%.3f" %
              (levels.mean(), np.percentile(levels, 99), levels.max(), scene.mean()))


if __name__ == "__main__":
    main(sys.argv)
