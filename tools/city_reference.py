#!/usr/bin/env python3
"""Draws the generated city as the game should see it, with numpy alone: an independent
software rasteriser over the generator's own triangles (tools/city_generator.py), for the
reference-image test.

  city_reference.py VIEW.json OUT.ppm

VIEW: {"seed", "part" (0 or 1: the part streamed in), "data" (the folder of the textures),
"eye", "target", "up", "fov" (vertical, radians), "near", "far", "width", "height",
"clear" [r, g, b]} and, optionally, "light": {"ambient" [r, g, b], "diffuse" [r, g, b] (0 to 1),
"direction" [x, y, z] (unit, towards the light), "lightmap" [[r, g, b], [r, g, b]] (the two
lightmap weights), "boost"}: the part lit as the city's effect lights it (below), and "far_scene": {"near", "far"}: the far view's models (the
low-resolution ground and the landmark, from the generator's model descriptions) drawn first
with the camera's range that far scene's, and the part drawn over them with a depth buffer of
its own, as the game draws its far slice of the depth range behind the near one; with "sea"
true besides, the sea ("ocean.bdae") in both slices, under the far ground in the far one, and
the shore's water ("tarsa_water.bdae") with the part.

Every grid item of the part is drawn (the finer level of detail of the buildings nearer than
the switch distance instead of their base), back faces culled (counter-clockwise is the
front), with a depth buffer; a pixel whose centre a triangle covers takes the vertex colour
(lit by the view's light) times the texel, both interpolated perspective-correctly. Textures repeat; the texel is the
mean of the texture's level whose texel best matches the pixel's footprint, so that far
facades blend their windows as a mipmapped texture does. The camera is a right-handed
look-at with a perspective into depth -1 to 1, as GL's.
"""
import json
import os
import struct
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import city_generator  # noqa: E402
from frame_reference import look_at, perspective  # noqa: E402,F401


def read_tga(path):
    """RGBA rows (top row first) of an uncompressed 24- or 32-bit TGA."""
    with open(path, "rb") as f:
        data = f.read()
    id_length, _, kind = data[0], data[1], data[2]
    width, height, depth, descriptor = struct.unpack_from("<HHBB", data, 12)
    if kind != 2 or depth not in (24, 32):
        raise ValueError("%s: not an uncompressed true-colour TGA" % path)
    n = depth // 8
    pixels = np.frombuffer(data, np.uint8, width * height * n, 18 + id_length).reshape(height, width, n)
    rgb = pixels[:, :, [2, 1, 0]].astype(np.float32)
    if not descriptor & 0x20:
        rgb = rgb[::-1]
    return rgb


def mip_levels(texture):
    levels = [texture]
    while levels[-1].shape[0] > 1:
        t = levels[-1]
        levels.append((t[0::2, 0::2] + t[1::2, 0::2] + t[0::2, 1::2] + t[1::2, 1::2]) / 4.0)
    return levels


def clip_near(poly):
    """Sutherland-Hodgman against z >= -w: poly rows are [x, y, z, w, attributes...]."""
    out = []
    for i in range(len(poly)):
        a, b = poly[i], poly[(i + 1) % len(poly)]
        da, db = a[2] + a[3], b[2] + b[3]
        if da >= 0:
            out.append(a)
        if (da >= 0) != (db >= 0):
            t = da / (da - db)
            out.append(a + t * (b - a))
    return out


FAR_MODELS = ("ground_lowres.bdae", "far_pelvor.bdae")


def model_polygons(statements, texture_of):
    """(mip levels of its texture, corners) of every face of a model description's rectangles
    and boxes (city_assets model): corners counter-clockwise from (x0, y0) with the texture
    coordinates (0, 0), (U, 0), (U, V), (0, V); a rectangle's grey, a box's top 255 and its sides
    200 (facing -y and +y) and 160 (facing +x and -x)."""
    out = []
    texture = None
    for line in statements:
        words = line.split()
        if words[0] == "texture":
            texture = texture_of(words[1])
        elif words[0] in ("quad", "box"):
            box = words[0] == "box"
            f = [float(w) for w in words[2:10 if box else 9]]
            x0, y0, x1, y1 = f[:4]
            z0, z1 = (f[4], f[5]) if box else (f[4], f[4])
            u, v = (f[6], f[7]) if box else (f[5], f[6])
            grey = 255 if box or len(words) < 10 else int(words[9])

            def face(a, b, c, d, shade):
                uvs = ((0, 0), (u, 0), (u, v), (0, v))
                out.append((texture, [list(p) + list(t) + [shade, shade, shade, 255] for p, t in zip((a, b, c, d), uvs)]))

            face((x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1), grey)
            if box:
                face((x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1), 200)
                face((x1, y0, z0), (x1, y1, z0), (x1, y1, z1), (x1, y0, z1), 160)
                face((x1, y1, z0), (x0, y1, z0), (x0, y1, z1), (x1, y1, z1), 200)
                face((x0, y1, z0), (x0, y0, z0), (x0, y0, z1), (x0, y1, z1), 160)
    return out


def render(view):
    c = city_generator.city(view["seed"])
    textures = [mip_levels(read_tga(os.path.join(view["data"], name))) for name in city_generator.TEXTURES]
    eye = np.array(view["eye"], float)
    loaded = {}

    def texture_of(name):
        if name in city_generator.TEXTURES:
            return textures[city_generator.TEXTURES.index(name)]
        if name not in loaded:
            loaded[name] = mip_levels(read_tga(os.path.join(view["data"], name)))
        return loaded[name]

    models = city_generator.water_models(c)
    sea = model_polygons(models["ocean.bdae"], texture_of) if view.get("sea") else []
    water = model_polygons(models["tarsa_water.bdae"], texture_of) if view.get("sea") else []
    background = None
    far = view.get("far_scene")
    if far:
        far_view = dict(view, near=far["near"], far=far["far"])
        if sea:
            background = rasterise(far_view, sea)
        polygons = [p for name in FAR_MODELS for p in model_polygons(models[name], texture_of)]
        background = rasterise(far_view, polygons, background)
    part = [(textures[texture], lit(corners, view.get("light"))) for texture, corners in
            city_generator.lod_triangles(c, view["part"], eye)]
    return rasterise(view, part + water + sea, background)


# The light of the lightmap at full boost (the lit effect's lamps and windows at night).
LAMP_LIGHT = np.array([0.14, 0.12, 0.08])


def lit(corners, light):
    """The corners with their colours lit as the city's effect lights them: the colour (the
    baked light) times the sum of the two lightmap weights, times the ambient plus the diffuse by
    the face's normal towards the light's direction plus the lamps by the boost. The normal is
    the triangle's own (its corners counter-clockwise seen from the front). Without a light the
    colours stay."""
    if not light:
        return corners
    p = [np.array(c[:3], float) for c in corners]
    n = np.cross(p[1] - p[0], p[2] - p[0])
    n /= np.linalg.norm(n) or 1.0
    weights = np.array(light["lightmap"][0], float) + np.array(light["lightmap"][1], float)
    facing = max(float(n @ np.array(light["direction"], float)), 0.0)
    total = np.array(light["ambient"], float) + np.array(light["diffuse"], float) * facing + \
        LAMP_LIGHT * light["boost"]
    out = []
    for c in corners:
        rgb = np.array(c[5:8], float) * weights * total
        out.append(list(c[:5]) + list(rgb) + list(c[8:]))
    return out


def rasterise(view, polygons, background=None):
    """The view's picture of polygons, each (mip levels of its texture, corners), a corner
    x, y, z, u, v, r, g, b (and anything after), on the clear colour (or over a background
    picture) with a depth buffer."""
    width, height = view["width"], view["height"]
    eye = np.array(view["eye"], float)
    clip_matrix = perspective(view["fov"], width / height, view["near"], view["far"]) @ \
        look_at(eye, np.array(view["target"], float), np.array(view["up"], float))
    colour = np.zeros((height, width, 3), np.float32)
    colour[:, :] = view["clear"]
    if background is not None:
        colour[:, :] = background
    depth = np.full((height, width), np.inf)
    px, py = np.meshgrid(np.arange(width) + 0.5, np.arange(height) + 0.5)
    for levels, corners in polygons:
        rows = []
        for x, y, z, u, v, r, g, b, *_ in corners:
            p = clip_matrix @ np.array([x, y, z, 1.0])
            rows.append(np.concatenate([p, [u, v, r, g, b]]))
        poly = clip_near(rows)
        if len(poly) < 3:
            continue
        screen = []
        for p in poly:
            w = p[3]
            screen.append(((p[0] / w + 1) * 0.5 * width, (1 - p[1] / w) * 0.5 * height, p[2] / w, 1.0 / w, p[4:] / w))
        for k in range(1, len(screen) - 1):
            draw_triangle(colour, depth, px, py, (screen[0], screen[k], screen[k + 1]), levels)
    return np.clip(colour, 0, 255).astype(np.uint8)


def draw_triangle(colour, depth, px, py, tri, levels):
    (ax, ay, az, aq, aa), (bx, by, bz, bq, ba), (cx, cy, cz, cq, ca) = tri
    area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax)
    # Screen y grows downward: a front face (counter-clockwise on screen with y up) has a
    # negative area here.
    if area >= 0:
        return
    height, width = depth.shape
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
    z = wa * az + wb * bz + wc * cz
    q = wa * aq + wb * bq + wc * cq
    nearer = inside & (z < depth[y0:y1, x0:x1]) & (z >= -1) & (z <= 1)
    if not nearer.any():
        return
    attributes = [(wa * aa[i] + wb * ba[i] + wc * ca[i]) / q for i in range(5)]
    u, v = attributes[0], attributes[1]
    # The texel footprint: how far u and v move from one pixel to the next.
    size = levels[0].shape[0]
    du = np.hypot(np.gradient(u, axis=1), np.gradient(u, axis=0)) if u.shape[0] > 1 and u.shape[1] > 1 else 0
    dv = np.hypot(np.gradient(v, axis=1), np.gradient(v, axis=0)) if v.shape[0] > 1 and v.shape[1] > 1 else 0
    footprint = np.maximum(du, dv) * size
    level = np.clip(np.floor(np.log2(np.maximum(footprint, 1.0))), 0, len(levels) - 1).astype(int)
    texel = np.zeros(u.shape + (3,), np.float32)
    for k in np.unique(level[nearer]):
        t = levels[k]
        n = t.shape[0]
        mask = nearer & (level == k)
        tx = np.floor(u[mask] * n).astype(int) % n
        ty = np.floor(v[mask] * n).astype(int) % n
        texel[mask] = t[ty, tx]
    shade = np.stack(attributes[2:5], axis=-1) / 255.0
    region = colour[y0:y1, x0:x1]
    region[nearer] = (shade * texel)[nearer]
    depth[y0:y1, x0:x1][nearer] = z[nearer]


def write_ppm(path, image):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (image.shape[1], image.shape[0]))
        f.write(image.tobytes())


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
