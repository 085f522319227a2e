#!/usr/bin/env python3
"""Draws, with numpy and Pillow, the picture combat's effect tests should see: triangles with
vertex colours, optionally textured, blended onto a clear colour, seen through a camera.

  effects_reference.py VIEW.json OUT.png

VIEW: {"eye", "target", "up", "fov" (vertical, radians), "near", "far", "width", "height",
"clear" [r, g, b], "blend" ("add": source + destination, or "alpha": source alpha over the
destination), "texture" (optional: an image file sampled at the vertices' u, v, repeating,
nearest texel; the texel's colour and alpha multiply the vertex's), "triangles": [[vertex,
vertex, vertex], ...] with each vertex [x, y, z, r, g, b, a, u, v] (colours 0 to 255)}.

A pixel takes a triangle when its centre lies inside the triangle's projection (either
winding); colours and texture coordinates are interpolated perspective-correctly. Triangles
are blended in order without a depth test (the tests' triangles do not overlap in depth). The
camera is tools/frame_reference.py's: a right-handed look-at with a perspective into depth -1
to 1, as GL's.
"""
import json
import os
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from frame_reference import look_at, perspective  # noqa: E402


def render(view):
    width, height = view["width"], view["height"]
    matrix = perspective(view["fov"], width / height, view["near"], view["far"]) @ \
        look_at(np.array(view["eye"], float), np.array(view["target"], float), np.array(view["up"], float))
    texture = None
    if view.get("texture"):
        texture = np.asarray(Image.open(view["texture"]).convert("RGBA"), np.float32) / 255.0
    out = np.zeros((height, width, 3), np.float32)
    out[:, :] = np.array(view["clear"], np.float32) / 255.0
    px, py = np.meshgrid(np.arange(width) + 0.5, np.arange(height) + 0.5)
    for tri in view["triangles"]:
        screen = []
        for x, y, z, r, g, b, a, u, v in tri:
            p = matrix @ np.array([x, y, z, 1.0])
            if p[3] <= 0:
                break
            q = 1.0 / p[3]
            screen.append(((p[0] * q + 1) * 0.5 * width, (1 - p[1] * q) * 0.5 * height, q,
                           np.array([r / 255, g / 255, b / 255, a / 255, u, v]) * q))
        if len(screen) == 3:
            draw(out, px, py, screen, texture, view["blend"])
    return Image.fromarray(np.clip(np.rint(out * 255), 0, 255).astype(np.uint8), "RGB")


def draw(out, px, py, tri, texture, blend):
    (ax, ay, aq, aa), (bx, by, bq, ba), (cx, cy, cq, ca) = tri
    area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax)
    if area == 0:
        return
    height, width = out.shape[:2]
    x0, x1 = max(int(np.floor(min(ax, bx, cx))), 0), min(int(np.ceil(max(ax, bx, cx))) + 1, width)
    y0, y1 = max(int(np.floor(min(ay, by, cy))), 0), min(int(np.ceil(max(ay, by, cy))) + 1, height)
    if x0 >= x1 or y0 >= y1:
        return
    sx, sy = px[y0:y1, x0:x1], py[y0:y1, x0:x1]
    wa = ((bx - sx) * (cy - sy) - (by - sy) * (cx - sx)) / area
    wb = ((cx - sx) * (ay - sy) - (cy - sy) * (ax - sx)) / area
    wc = 1.0 - wa - wb
    inside = (wa >= 0) & (wb >= 0) & (wc >= 0)
    if not inside.any():
        return
    q = wa * aq + wb * bq + wc * cq
    attributes = np.stack([(wa * aa[i] + wb * ba[i] + wc * ca[i]) / q for i in range(6)], axis=-1)
    colour = attributes[..., 0:4]
    if texture is not None:
        n_v, n_u = texture.shape[:2]
        tx = np.floor(attributes[..., 4] * n_u).astype(int) % n_u
        ty = np.floor(attributes[..., 5] * n_v).astype(int) % n_v
        colour = colour * texture[ty, tx]
    region = out[y0:y1, x0:x1]
    if blend == "add":
        mixed = region + colour[..., 0:3]
    else:
        alpha = colour[..., 3:4]
        mixed = colour[..., 0:3] * alpha + region * (1 - alpha)
    region[inside] = np.clip(mixed, 0, 1)[inside]


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1]) as f:
        view = json.load(f)
    render(view).save(argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
