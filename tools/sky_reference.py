#!/usr/bin/env python3
"""Draws the generated sky box's dome as the day cycle colours it, with numpy alone: the dome's
rings from the generator's description (tools/sky_files.py), each ring's colour from the light
zone's sky colours of the hour (tools/light_zone_file.py's evaluator) and the view's turn from
the sun, interpolated over the dome's triangles by the city's reference rasteriser.

  sky_reference.py VIEW.json OUT.ppm

VIEW: {"eye", "target", "up", "fov" (vertical, radians), "near", "far", "width", "height",
"clear" [r, g, b], "zones" (the folder of LightZones.lzl), "zone" (its index), "t" (the clock in
milliseconds of the day), "intensity" (how strongly the view's turn from the sun pulls the lower
rings towards the upper ones) and "blend" [upper, middle, lower] (each ring's share of that pull)}.

The sky box stands at the eye's ground point, turned to the view's heading, its dome scaled by
120000 across, twice that sideways and 120000 times the view's aspect upright, its middle at the
horizon. A ring's colour is chosen by its height on the unit dome (z x 255 as a key, the eight keys
in order from the bottom): from the top, sky colours 0 to 3, each below the top pulled towards the
ring above by a = (the angle between the view's and the sun's headings / 180 deg) x intensity
(at most 1) times its blend share (upper, middle, lower); below the horizon colours 7 to 4 the
same way, the lowest ring with the middle share.
"""
import json
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import light_zone_file  # noqa: E402
import mesh_reference  # noqa: E402
import sky_files  # noqa: E402

SCALE = 120000.0


def lerp(a, b, t):
    return [int(x + t * (y - x)) for x, y in zip(a, b)]


def ring_colours(colors, a, blend):
    """The eight rings' colours, bottom first."""
    mt, mb, b = blend
    out = [None] * 8
    out[7] = colors[0]
    out[6] = lerp(colors[1], out[7], a * mt)
    out[5] = lerp(colors[2], out[6], a * mb)
    out[4] = lerp(colors[3], out[5], a * b)
    out[0] = colors[7]
    out[1] = lerp(colors[6], out[0], a * mt)
    out[2] = lerp(colors[5], out[1], a * mb)
    out[3] = lerp(colors[4], out[2], a * mb)
    return out


def heading(v):
    n = math.hypot(v[0], v[1])
    return (v[0] / n, v[1] / n) if n else (0.0, 0.0)


def dome_triangles(view):
    eye = np.array(view["eye"], float)
    target = np.array(view["target"], float)
    hour = view["t"] / 3600000.0
    sun = sky_files.sun_direction(hour)
    d, s = heading(target - eye), heading(sun)
    turn = math.degrees(math.acos(max(-1.0, min(1.0, d[0] * s[0] + d[1] * s[1]))))
    a = min(1.0, max(0.0, turn / 180.0 * view["intensity"]))
    zones = light_zone_file.read_all(view["zones"])
    sky = light_zone_file.evaluate(zones, {"zone": view["zone"], "kind": "sky", "t": view["t"]})
    colours = ring_colours(sky["colors"], a, view["blend"])

    # The rings as the model writer lays them out: N quads round the axis from angle 0.
    heights = [float(sky_files._f(h)) for h in sky_files.DOME_HEIGHTS]
    keys = sorted({int(h * 255.0) for h in heights})
    yaw = math.atan2(d[1], d[0])
    c, s_ = math.cos(yaw), math.sin(yaw)
    aspect = view["width"] / view["height"]

    def world(r, angle, z):
        # The mesh's own scale (1, 2, 1) and turn, the dome node 0.5 down, the box's scale and
        # place.
        x, y = r * math.cos(angle), 2.0 * r * math.sin(angle)
        x, y = c * x - s_ * y, s_ * x + c * y
        return [eye[0] + SCALE * x, eye[1] + SCALE * y, SCALE * aspect * (z - 0.5)]

    def corner(r, angle, z):
        colour = colours[keys.index(int(z * 255.0))]
        return world(r, angle, z) + list(colour[:3])

    n = sky_files.DOME_SEGMENTS
    step = 2.0 * math.pi / n
    triangles = []
    for h0, h1 in zip(heights, heights[1:]):
        z0, z1 = float(sky_files._f(0.5 * (2 * h0 - 1) + 0.5)), float(sky_files._f(0.5 * (2 * h1 - 1) + 0.5))
        r0 = float(sky_files._f(math.sqrt(max(0.0, 0.25 - (0.5 * (2 * h0 - 1)) ** 2))))
        r1 = float(sky_files._f(math.sqrt(max(0.0, 0.25 - (0.5 * (2 * h1 - 1)) ** 2))))
        for k in range(n):
            q = [corner(r0, step * k, z0), corner(r1, step * k, z1), corner(r1, step * (k + 1), z1),
                 corner(r0, step * (k + 1), z0)]
            triangles += [[q[0], q[1], q[2]], [q[0], q[2], q[3]]]
    return triangles


def render(view):
    return mesh_reference.render(dict(view, cull=False, triangles=dome_triangles(view)))


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1]) as f:
        view = json.load(f)
    mesh_reference.write_ppm(argv[2], render(view))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
