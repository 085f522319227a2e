#!/usr/bin/env python3
"""Draws triangles of one colour each, given in world space, with the generated city's
reference rasteriser (tools/city_reference.py): for the tests that pose a mesh on the CPU and
compare the engine's picture of it.

  mesh_reference.py VIEW.json OUT.ppm

VIEW: {"eye", "target", "up", "fov" (vertical, radians), "near", "far", "width", "height",
"clear" [r, g, b], "cull" (true: back faces, clockwise seen from the eye, are left out; false:
both faces drawn), "triangles": [[corner, corner, corner], ...] with each corner
[x, y, z, r, g, b] (colours 0 to 255)}.
"""
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from city_reference import look_at, perspective, rasterise, write_ppm  # noqa: E402

# A white texel: the corners' colours stand alone.
WHITE = [np.full((1, 1, 3), 255.0, np.float32)]


def facing(view, corners):
    """Whether the triangle's corners run counter-clockwise as the eye sees them."""
    eye = np.array(view["eye"], float)
    m = perspective(view["fov"], view["width"] / view["height"], view["near"], view["far"]) @ \
        look_at(eye, np.array(view["target"], float), np.array(view["up"], float))
    p = [m @ np.array([c[0], c[1], c[2], 1.0]) for c in corners]
    if min(q[3] for q in p) <= 0:
        # Cut by the eye's plane: left to the rasteriser as given.
        return True
    s = [(q[0] / q[3], q[1] / q[3]) for q in p]
    return (s[1][0] - s[0][0]) * (s[2][1] - s[0][1]) - (s[1][1] - s[0][1]) * (s[2][0] - s[0][0]) > 0


def render(view):
    polygons = []
    for corners in view["triangles"]:
        if not view.get("cull", True) and not facing(view, corners):
            corners = [corners[0], corners[2], corners[1]]
        polygons.append((WHITE, [[x, y, z, 0.0, 0.0, r, g, b] for x, y, z, r, g, b in corners]))
    return rasterise(view, polygons)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1]) as f:
        view = json.load(f)
    write_ppm(argv[2], render(view))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
