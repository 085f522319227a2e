#!/usr/bin/env python3
"""Draws, with Pillow, the picture the stand-in frame of the game should give, from a JSON
description of its layout (the test writes it from the frame's constants):

    frame_reference.py layout.json frame.png out.png

(the reference takes the size of the frame it is compared with).

Quads cover the pixels [left, right) x [top, bottom); textures are drawn texel for pixel; the
four-colour rectangle is two triangles of the strip (right-bottom, right-top, left-bottom,
left-top) with the colours interpolated linearly across each, sampled where GL samples a pixel
(its centre, with the 2D projection's 3/8-pixel offset).
"""
import json
import sys

from PIL import Image


def fill(img, r, colour):
    x0, y0, x1, y1 = r
    for y in range(max(y0, 0), min(y1, img.height)):
        for x in range(max(x0, 0), min(x1, img.width)):
            img.putpixel((x, y), tuple(colour[:3]))


def checker_texel(layout, tx, ty):
    cell = layout["checkerCell"]
    dark = ((tx // cell) + (ty // cell)) & 1
    return layout["checkerDark"] if dark else layout["checkerLight"]


def draw_checker(img, layout, quad, clip=None):
    x0, y0, x1, y1 = quad
    if clip:
        cx0, cy0, cx1, cy1 = clip
    else:
        cx0, cy0, cx1, cy1 = x0, y0, x1, y1
    for y in range(max(y0, cy0), min(y1, cy1)):
        for x in range(max(x0, cx0), min(x1, cx1)):
            img.putpixel((x, y), tuple(checker_texel(layout, x - x0, y - y0)[:3]))


def interpolate(p, a, b, c, ca, cb, cc):
    (px, py), (ax, ay), (bx, by), (cx, cy) = p, a, b, c
    det = (by - cy) * (ax - cx) + (cx - bx) * (ay - cy)
    wa = ((by - cy) * (px - cx) + (cx - bx) * (py - cy)) / det
    wb = ((cy - ay) * (px - cx) + (ax - cx) * (py - cy)) / det
    wc = 1.0 - wa - wb
    return tuple(int(round(wa * ca[i] + wb * cb[i] + wc * cc[i])) for i in range(3))


def draw_gradient(img, rect, colours):
    tl, bl, tr, br = colours
    x0, y0, x1, y1 = rect
    v0, v1, v2, v3 = (x1, y1), (x1, y0), (x0, y1), (x0, y0)
    for y in range(y0, y1):
        for x in range(x0, x1):
            p = (x + 0.125, y + 0.125)
            # The strip's diagonal runs from right-top to left-bottom; below it lies the first
            # triangle.
            u = (p[0] - x0) / (x1 - x0)
            v = (p[1] - y0) / (y1 - y0)
            if u + v >= 1.0:
                c = interpolate(p, v0, v1, v2, br, tr, bl)
            else:
                c = interpolate(p, v2, v1, v3, bl, tr, tl)
            img.putpixel((x, y), c)


def main():
    with open(sys.argv[1]) as f:
        layout = json.load(f)
    with Image.open(sys.argv[2]) as frame:
        width, height = frame.size
    img = Image.new("RGB", (width, height), tuple(layout["clear"][:3]))
    draw_checker(img, layout, layout["checkerQuad"])
    draw_checker(img, layout, layout["clippedQuad"], layout["clip"])
    fill(img, layout["flatRect"], layout["flat"])
    draw_gradient(img, layout["gradientRect"], layout["gradient"])
    tx0, ty0, tx1, ty1 = layout["targetQuad"]
    fill(img, layout["targetQuad"], layout["target"])
    mx0, my0, mx1, my1 = layout["mark"]
    fill(img, [tx0 + mx0, ty0 + my0, tx0 + mx1, ty0 + my1], layout["markColour"])
    img.save(sys.argv[3])


if __name__ == "__main__":
    main()
