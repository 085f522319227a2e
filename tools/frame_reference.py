#!/usr/bin/env python3
"""Draws, with Pillow, the picture the engine's test frame (tests/game/Core/EngineFrameGL_test.cpp)
should give, from a JSON description of its layout (the test writes it from the frame's
constants):

    frame_reference.py layout.json frame.png out.png

(the reference takes the size of the frame it is compared with).

Quads cover the pixels [left, right) x [top, bottom); textures are drawn texel for pixel; the
four-colour rectangle is two triangles of the strip (right-bottom, right-top, left-bottom,
left-top) with the colours interpolated linearly across each, sampled where GL samples a pixel
(its centre, with the 2D projection's 3/8-pixel offset). The 3D view is its clear colour with
the cube's silhouette: the hull of its eight corners projected with numpy through the camera
(a right-handed look-at towards the origin with +y up and a perspective into depth -1 to 1),
the pixels whose centres it covers, pasted by Pillow.
"""
import json
import sys

import numpy as np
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


def look_at(eye, target, up):
    f = target - eye
    f = f / np.linalg.norm(f)
    s = np.cross(f, up)
    s = s / np.linalg.norm(s)
    u = np.cross(s, f)
    m = np.identity(4)
    m[0, :3], m[1, :3], m[2, :3] = s, u, -f
    m[:3, 3] = -m[:3, :3] @ eye
    return m


def perspective(fovy, aspect, near, far):
    t = 1.0 / np.tan(fovy / 2.0)
    m = np.zeros((4, 4))
    m[0, 0] = t / aspect
    m[1, 1] = t
    m[2, 2] = -(far + near) / (far - near)
    m[2, 3] = -2.0 * far * near / (far - near)
    m[3, 2] = -1.0
    return m


def hull(points):
    """Andrew's monotone chain: the convex hull, counter-clockwise in y-up terms."""
    pts = sorted(set(points))

    def cross(o, a, b):
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])

    lower, upper = [], []
    for p in pts:
        while len(lower) >= 2 and cross(lower[-2], lower[-1], p) <= 0:
            lower.pop()
        lower.append(p)
    for p in reversed(pts):
        while len(upper) >= 2 and cross(upper[-2], upper[-1], p) <= 0:
            upper.pop()
        upper.append(p)
    return lower[:-1] + upper[:-1]


def draw_scene(img, layout):
    size = layout["sceneSize"]
    half = layout["cubeSize"] / 2.0
    corners = np.array([[sx * half, sy * half, sz * half, 1.0]
                        for sx in (-1, 1) for sy in (-1, 1) for sz in (-1, 1)])
    eye = np.array(layout["eye"], dtype=float)
    clip = perspective(layout["fieldOfView"], 1.0, layout["near"], layout["far"]) @ \
        look_at(eye, np.zeros(3), np.array([0.0, 1.0, 0.0]))
    projected = (clip @ corners.T).T
    ndc = projected[:, :2] / projected[:, 3:4]
    # Pixels of the view from its top row. GL fills a pixel whose centre lies inside a triangle
    # (Pillow's polygon would also fill the pixels its outline touches): the silhouette is the
    # pixels whose centres lie inside the hull, pasted through a mask.
    px = (ndc[:, 0] + 1.0) * 0.5 * size
    py = (1.0 - ndc[:, 1]) * 0.5 * size
    outline = hull([(float(a), float(b)) for a, b in zip(px, py)])
    cx, cy = np.meshgrid(np.arange(size) + 0.5, np.arange(size) + 0.5)
    edges = list(zip(outline, outline[1:] + outline[:1]))
    turn = np.sign(sum(ax * by - bx * ay for (ax, ay), (bx, by) in edges))
    inside = np.ones((size, size), dtype=bool)
    for (ax, ay), (bx, by) in edges:
        inside &= turn * ((bx - ax) * (cy - ay) - (by - ay) * (cx - ax)) >= 0
    view = Image.new("RGB", (size, size), tuple(layout["sceneClear"][:3]))
    cube = Image.new("RGB", (size, size), tuple(layout["cubeColour"][:3]))
    view.paste(cube, mask=Image.fromarray(inside.astype(np.uint8) * 255, "L"))
    img.paste(view, tuple(layout["sceneQuad"][:2]))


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
    if "sceneQuad" in layout:
        draw_scene(img, layout)
    img.save(sys.argv[3])


if __name__ == "__main__":
    main()
