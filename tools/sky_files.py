#!/usr/bin/env python3
"""The generated city's sky: the day cycle's scene files and textures, as model descriptions for
tools/citygen's city_assets and TGA images written here.

  tarsa_lights.bdae     the sky-light scene: the sun and moon dummies ("sun_dummy-node",
                        "moon_dummy-node") keyed round the sky over a timeline of four clips
                        "dawn", "day", "dusk", "night" (their lengths set the phases: dawn from
                        03:00, day from 07:00, dusk from 17:00, night from 20:00), and under them
                        the nodes the lighting shows and hides ("sun-light", "moon-light",
                        "sunny-light")
  skybox_skinned.bdae   the sky box: the dome ("sky-mesh", eight rings of a sphere whose vertex
                        colours the day cycle writes), the two rings of distant skyline
                        ("farcity-mesh", "farcity2-mesh") drawn with "backgroundtex.tga", two
                        cloud layers ("clouds_00-mesh", "clouds_01-mesh") drifting over the day
                        (one clip spanning it)
  lensflare.bdae        the lens flare: "lensFlare" and its four elements
                        ("lens_flare_05-node" .. "lens_flare_02-node"), small glowing spheres
  backgroundtex.tga     the skyline: its day half in v 0 to 0.125, its night half (lit windows)
                        in 0.125 to 0.25 (mirrored at the image's far end, so that either row
                        order reads the same)
  add-sun.tga, add-moon.tga, add-glow.tga, add-glow-moon.tga, sky_dome.tga, sky_clouds.tga,
  flare.tga             the bodies', glows', dome's, clouds' and flare's textures

  sky_files.py OUTDIR ASSETS    writes them all into OUTDIR with the city_assets program ASSETS
"""
import math
import os
import random
import struct
import subprocess
import sys

# The sky-light timeline: a millisecond of it is a game hour's thousandth, starting at 03:00.
DAY_START_HOUR = 3
CLIPS = [("dawn", 0, 4000), ("day", 4000, 14000), ("dusk", 14000, 17000), ("night", 17000, 24000)]
# Where the dummies circle (the day cycle takes only their directions).
DUMMY_RADIUS = 1000.0

# The dome: a sphere of radius 0.5 round (0, 0, 0.5), its rings at these heights (eight keys of
# z × 255: 0, 25, 63, 114, 140, 191, 229, 255), lowered by half so that its middle is the
# horizon.
DOME_HEIGHTS = [0.0, 0.1, 0.25, 0.45, 0.55, 0.75, 0.9, 1.0]
DOME_SEGMENTS = 24
# The skyline rings: radius, bottom and top (the node's units; the sky box scales them).
FAR_CITY = [("farcity", 0.45, -0.004, 0.022, 6), ("farcity2", 0.48, -0.004, 0.032, 4)]
SKYLINE_SIZE = 256
SKYLINE_BAND = SKYLINE_SIZE // 8


def sun_direction(hour):
    """The sun's direction at an hour: rising in the east (+x) at 06:00, highest at noon a little
    to the south (-y), setting in the west at 18:00; the moon is opposite."""
    phi = (hour - 6.0) / 24.0 * 2.0 * math.pi
    x, y, z = math.cos(phi), -0.35 * math.sin(phi), 0.94 * math.sin(phi)
    n = math.sqrt(x * x + y * y + z * z)
    return (x / n, y / n, z / n)


def _f(v):
    return "%.4f" % v


def lights_model():
    keys = range(0, CLIPS[-1][2] + 1, 1000)
    sun, moon = ["path sun_dummy-node"], ["path moon_dummy-node"]
    for ms in keys:
        d = sun_direction(DAY_START_HOUR + ms / 1000.0)
        sun.append("%d %s %s %s" % ((ms,) + tuple(_f(DUMMY_RADIUS * c) for c in d)))
        moon.append("%d %s %s %s" % ((ms,) + tuple(_f(-DUMMY_RADIUS * c) for c in d)))
    start = sun_direction(DAY_START_HOUR)
    place = " ".join(_f(DUMMY_RADIUS * c) for c in start)
    opposite = " ".join(_f(-DUMMY_RADIUS * c) for c in start)
    lines = ["effect SkyLights default", "texture add-glow.tga", "node sky_lights -",
             "node sun_dummy-node sky_lights " + place, "node sun-light sun_dummy-node",
             "node moon_dummy-node sky_lights " + opposite, "node moon-light moon_dummy-node",
             "node sunny-light moon_dummy-node", " ".join(sun), " ".join(moon)]
    lines += ["clip %s %d %d" % clip for clip in CLIPS]
    return lines


def sphere(node, radius, bands, segments, centre_z=0.0, heights=None):
    """Rings of a sphere round the node's origin (heights as fractions 0..1 from its bottom)."""
    hs = heights or [k / bands for k in range(bands + 1)]
    out = []
    for a, b in zip(hs, hs[1:]):
        za, zb = radius * (2 * a - 1), radius * (2 * b - 1)
        ra = math.sqrt(max(0.0, radius * radius - za * za))
        rb = math.sqrt(max(0.0, radius * radius - zb * zb))
        out.append("ring %s %s %s %s %s %d 1 %s %s" % (node, _f(ra), _f(za + centre_z), _f(rb), _f(zb + centre_z),
                                                       segments, _f(1 - a), _f(1 - b)))
    return out


def skybox_model():
    # Blended over what the far slice holds, depth tested so that only its empty part takes the
    # sky; each material's colour (the skyline's and the clouds' defaults) tints it.
    lines = ["effect Sky default", "look Unlit Textured Blend Texture Alpha No Culling", "tint",
             "texture sky_dome.tga", "node sky - 0 0 -0.5"]
    lines += sphere("sky", 0.5, 0, DOME_SEGMENTS, centre_z=0.5, heights=DOME_HEIGHTS)
    lines.append("texture backgroundtex.tga")
    for name, radius, bottom, top, repeat in FAR_CITY:
        lines += ["node %s -" % name,
                  "ring %s %s %s %s %s 64 %d 0.125 0" % (name, _f(radius), _f(bottom), _f(radius), _f(top), repeat)]
    lines.append("texture sky_clouds.tga")
    lines += ["node clouds_00 -", "ring clouds_00 0.42 0.06 0 0.07 24 3 1 0",
              "node clouds_01 -", "ring clouds_01 0.40 0.09 0 0.095 24 2 0 1",
              "path clouds_00 0 0 0 0 86400 0.03 0.02 0", "path clouds_01 0 0 0 0 86400 -0.02 0.03 0",
              "clip day 0 86400"]
    return lines


FLARE_ELEMENTS = [("lens_flare_05-node", 14), ("lens_flare_04-node", 9), ("lens_flare_03-node", 22),
                  ("lens_flare_02-node", 11)]


def lens_flare_model():
    lines = ["effect Flare default", "look Unlit Textured Additive Blend No Depth No Culling", "texture flare.tga",
             "node lensFlare -"]
    for name, radius in FLARE_ELEMENTS:
        lines.append("node %s lensFlare" % name)
        lines += sphere(name, radius, 6, 12)
    return lines


def models():
    return {"tarsa_lights.bdae": lights_model(), "skybox_skinned.bdae": skybox_model(),
            "lensflare.bdae": lens_flare_model()}


# --- textures ------------------------------------------------------------------------------------

def tga(path, width, height, pixel):
    """An uncompressed 32-bit TGA, rows from the top (descriptor: 8 alpha bits, top-left origin);
    pixel(x, y) gives (r, g, b, a) with y = 0 the top row."""
    out = bytearray(struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 0x28))
    for y in range(height):
        for x in range(width):
            r, g, b, a = pixel(x, y)
            out += bytes((b, g, r, a))
    with open(path, "wb") as f:
        f.write(out)


def _clamp(v):
    return max(0, min(255, int(v)))


def radial(size, rgb, falloff):
    """A round texture: colour rgb, alpha falloff(r) with r 0 at the centre and 1 at the edge."""
    def pixel(x, y):
        dx, dy = (x + 0.5) / size * 2 - 1, (y + 0.5) / size * 2 - 1
        r = math.sqrt(dx * dx + dy * dy)
        return rgb + (_clamp(255 * falloff(min(r, 1.0))),)
    return pixel


def skyline_pixel(seed=11):
    """The skyline: towers of random heights across the width; by day blue-grey, by night dark
    with lit windows; transparent above. Rows 0..31 day, 32..63 night; rows 192..255 the same
    mirrored."""
    rng = random.Random(seed)
    heights, x = [], 0
    while x < SKYLINE_SIZE:
        w = rng.randint(6, 18)
        h = rng.randint(8, SKYLINE_BAND - 2)
        heights += [h] * w
        x += w
    windows = {(x, y) for x in range(SKYLINE_SIZE) for y in range(SKYLINE_BAND) if rng.random() < 0.12}

    def band(x, y, night):
        if SKYLINE_BAND - 1 - y >= heights[x]:
            return (0, 0, 0, 0)
        if not night:
            shade = 205 + (x * 7 % 11)
            return (shade - 25, shade - 15, shade, 255)
        if (x, y) in windows and x % 3 and y % 3:
            return (240, 210, 130, 255)
        return (25, 28, 40, 255)

    def pixel(x, y):
        if y >= SKYLINE_SIZE - 2 * SKYLINE_BAND:
            y = SKYLINE_SIZE - 1 - y
        if y < SKYLINE_BAND:
            return band(x, y, False)
        if y < 2 * SKYLINE_BAND:
            return band(x, y - SKYLINE_BAND, True)
        return (0, 0, 0, 0)
    return pixel


def clouds_pixel(size=64, seed=5):
    rng = random.Random(seed)
    blobs = [(rng.random() * size, rng.random() * size, rng.uniform(4, 12)) for _ in range(14)]

    def pixel(x, y):
        a = 0.0
        for bx, by, r in blobs:
            # Wrapped, so that the texture repeats without seams.
            dx = min(abs(x - bx), size - abs(x - bx))
            dy = min(abs(y - by), size - abs(y - by))
            a += math.exp(-(dx * dx + dy * dy) / (2 * r * r))
        return (250, 250, 255, _clamp(120 * min(a, 1.0)))
    return pixel


def textures():
    return {
        "add-sun.tga": (64, radial(64, (255, 245, 215), lambda r: 1.0 if r < 0.45 else max(0.0, 1 - (r - 0.45) / 0.55) ** 2)),
        "add-moon.tga": (64, radial(64, (225, 228, 240), lambda r: 1.0 if r < 0.6 else max(0.0, 1 - (r - 0.6) / 0.15))),
        "add-glow.tga": (64, radial(64, (255, 235, 190), lambda r: (1 - r) ** 2)),
        "add-glow-moon.tga": (64, radial(64, (170, 190, 255), lambda r: 0.6 * (1 - r) ** 2)),
        "flare.tga": (16, radial(16, (255, 250, 235), lambda r: 0.35 * (1 - r))),
        "sky_dome.tga": (4, lambda x, y: (255, 255, 255, 255)),
        "sky_clouds.tga": (64, clouds_pixel()),
        "backgroundtex.tga": (SKYLINE_SIZE, skyline_pixel()),
    }


def write(outdir, assets, run=None):
    """Writes the textures and, through ASSETS (city_assets), the three scene files."""
    for name, (size, pixel) in textures().items():
        tga(os.path.join(outdir, name), size, size, pixel)
    for name, lines in models().items():
        data = ("\n".join(lines) + "\n").encode()
        args = [assets, "model", os.path.join(outdir, name), "-"]
        if run:
            run(args, data)
        else:
            subprocess.run(args, input=data, check=True)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit("usage: sky_files.py OUTDIR ASSETS")
    write(sys.argv[1], sys.argv[2])
