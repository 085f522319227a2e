#!/usr/bin/env python3
"""The minimap as the game should draw it, with numpy and Pillow: an independent reference for
the drawn minimap test.

  minimap_reference.py map OUT.png
        The generated city's map texture (city_generator.map_image of the city's preset);
        prints its bounds "maxX maxY minX minY" and its size.
  minimap_reference.py reference SCENE.json OUT.ppm

SCENE: {"width", "height", "clear" [r, g, b], "map" (texture file), "bounds" [maxX, maxY, minX,
minY], "tracked" [x, y] (world), "view" [x, y] (the camera's view in the plane, unit), "zoom",
"area" [x, y, w, h] (the rim frame's first module), "inset", "sheet" (hud.json), "sheet_texture"
(huds.png), "rim" (frame), "north" (frame), "route" {"points" [[x, y], ...] (world, destination
end first), "width", "colour" [r, g, b, a]}, "markers" [{"at" [x, y], "frame", "hide"}]}.

What is drawn, in order, over the cleared picture:
1. The map window: the texture's rectangle around the tracked point (the area less the inset
   on every side, texel for pixel before the zoom) at the area's corner plus the inset, each
   pixel's texture coordinate turned by the view's angle and scaled by the zoom about the
   tracked point's, sampled bilinearly with clamped edges (as GL's texture coordinates with the
   driver's half-texel offset).
2. The route's ribbon, built here from its points in map pixels (four lanes a cross-section at
   -(w+1), -w, +w, +(w+1) along the normals, transparent outer lanes, miters at the bends),
   turned and scaled with the map window and clipped to the area less 6, its triangles filled
   at pixel centres with interpolated colours blended by their alpha.
3. The rim frame at (0, 0), the north marker at the rim point of north, and each marker's frame
   at its place: on the map when it lies inside the area less the inset, else on the rim (or not
   at all when hidden).
"""
import json
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)


def write_map(out):
    import city_generator
    c = city_generator.city(1)
    name, rect = city_generator.map_presets(c)[-1]
    city_generator.map_image(c, rect).save(out)
    print(" ".join(str(v) for v in rect), city_generator.MAP_SIZE)


def sample(texture, u, v):
    """Bilinear samples of an (h, w, 3) float texture at coordinates u, v (0..1), clamped."""
    h, w = texture.shape[:2]
    s, t = u * w - 0.5, v * h - 0.5
    i0, j0 = np.floor(s).astype(int), np.floor(t).astype(int)
    fs, ft = (s - i0)[..., None], (t - j0)[..., None]
    i1, j1 = np.clip(i0 + 1, 0, w - 1), np.clip(j0 + 1, 0, h - 1)
    i0, j0 = np.clip(i0, 0, w - 1), np.clip(j0, 0, h - 1)
    top = texture[j0, i0] * (1 - fs) + texture[j0, i1] * fs
    bottom = texture[j1, i0] * (1 - fs) + texture[j1, i1] * fs
    return top * (1 - ft) + bottom * ft


def ribbon(points, w, colour):
    """(vertices [(x, y)], colours [(r, g, b, a)], triangles [(i, j, k)]) of the route's band."""
    n = len(points)
    clear = tuple(colour[:3]) + (0,)
    V, C, T = [], [], []
    normals = []
    for k in range(n - 1):
        dx, dy = points[k + 1][0] - points[k][0], points[k + 1][1] - points[k][1]
        length = math.hypot(dx, dy)
        normals.append((-dy / length, dx / length) if length > 0 else (-dy, dx))

    def add(p, d, f, solid):
        V.append((p[0] + d[0] * f, p[1] + d[1] * f))
        C.append(tuple(colour) if solid else clear)

    def section(p, d):
        start = len(V)
        add(p, d, -(w + 1), False)
        add(p, d, -w, True)
        add(p, d, w, True)
        add(p, d, w + 1, False)
        return [start, start + 1, start + 2, start + 3]

    def stitch(a, b, keep=None):
        for k in range(3):
            for m, tri in enumerate([(b[k], a[k], b[k + 1]), (b[k + 1], a[k], a[k + 1])]):
                if keep is None or keep[2 * k + m]:
                    T.append(tri)

    previous = section(points[0], normals[0])
    for i in range(1, n - 1):
        p, a, b = points[i], normals[i - 1], normals[i]
        m = (a[0] + b[0], a[1] + b[1])
        ml = math.hypot(*m)
        if ml > 0:
            m = (m[0] / ml, m[1] / ml)
        along = m[0] * a[0] + m[1] * a[1]
        if along != 0:
            m = (m[0] / along, m[1] / along)
        turn = math.atan2(b[1], b[0]) - math.atan2(a[1], a[0])
        while turn < -math.pi:
            turn += 2 * math.pi
        while turn > math.pi:
            turn -= 2 * math.pi
        base = len(V)
        if turn >= 0:
            add(p, a, -(w + 1), False), add(p, a, -w, True), add(p, b, -(w + 1), False), add(p, b, -w, True)
            add(p, m, w, True), add(p, m, w + 1, False)
            incoming, outgoing = [base, base + 1, base + 4, base + 5], [base + 2, base + 3, base + 4, base + 5]
            keep = [True, True, True, False, False, False]
        else:
            add(p, a, w, True), add(p, a, w + 1, False), add(p, m, -(w + 1), False), add(p, m, -w, True)
            add(p, b, w, True), add(p, b, w + 1, False)
            incoming, outgoing = [base + 2, base + 3, base, base + 1], [base + 2, base + 3, base + 4, base + 5]
            keep = [False, False, False, True, True, True]
        stitch(previous, incoming)
        stitch(incoming, outgoing, keep)
        previous = outgoing
    stitch(previous, section(points[-1], normals[-1]))
    return V, C, T


def fill_triangles(picture, V, C, T, clip):
    """Blends each triangle's interpolated colour over the picture at the pixel centres inside it
    (and inside the clip rectangle x0, y0, x1, y1)."""
    height, width = picture.shape[:2]
    for tri in T:
        (ax, ay), (bx, by), (cx, cy) = V[tri[0]], V[tri[1]], V[tri[2]]
        area = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay)
        if area == 0:
            continue
        x0 = max(int(math.floor(min(ax, bx, cx))), clip[0], 0)
        x1 = min(int(math.ceil(max(ax, bx, cx))), clip[2], width)
        y0 = max(int(math.floor(min(ay, by, cy))), clip[1], 0)
        y1 = min(int(math.ceil(max(ay, by, cy))), clip[3], height)
        if x0 >= x1 or y0 >= y1:
            continue
        xs, ys = np.meshgrid(np.arange(x0, x1) + 0.5, np.arange(y0, y1) + 0.5)
        w0 = ((bx - xs) * (cy - ys) - (cx - xs) * (by - ys)) / area
        w1 = ((cx - xs) * (ay - ys) - (ax - xs) * (cy - ys)) / area
        w2 = 1 - w0 - w1
        inside = (w0 >= 0) & (w1 >= 0) & (w2 >= 0)
        if not inside.any():
            continue
        cols = np.array([C[tri[0]], C[tri[1]], C[tri[2]]], dtype=float) / 255.0
        rgba = w0[..., None] * cols[0] + w1[..., None] * cols[1] + w2[..., None] * cols[2]
        region = picture[y0:y1, x0:x1]
        alpha = rgba[..., 3:4]
        blended = rgba[..., :3] * alpha + region * (1 - alpha)
        region[inside] = blended[inside]


def rim_point(a, W, H, i):
    q = math.pi / 4
    if -q < a < q or a == 0:
        return int(i + (a + q) / (2 * q) * (W - 2 * i)) if a != 0 else W // 2, i
    if q <= a <= 3 * q:
        return W - i, int(i + (a - q) / (2 * q) * (H - 2 * i))
    if a > 3 * q or a < -3 * q:
        f = (5 * q - a) / (2 * q) if a > 0 else (-3 * q - a) / (2 * q)
        return int(i + f * (W - 2 * i)), H - i
    return i, int(i + (-q - a) / (2 * q) * (H - 2 * i))


def place(scene, at, hide, texels_per_unit):
    """A marker's place in the frame (area corner added), or None when hidden."""
    ax, ay, W, H = scene["area"]
    i = scene["inset"]
    vx, vy = scene["view"]
    dx, dy = at[0] - scene["tracked"][0], at[1] - scene["tracked"][1]
    d = math.hypot(dx, dy)
    if d == 0:
        return ax + W // 2, ay + H // 2
    a = math.acos(max(-1.0, min(1.0, (dx * vx + dy * vy) / d)))
    if vx * dy - vy * dx > 0:
        a = -a
    r = d * texels_per_unit / scene["zoom"]
    x, y = int(W // 2 + r * math.sin(a)), int(H // 2 - r * math.cos(a))
    if i < x < W - i and i < y < H - i:
        return x + ax, y + ay
    if hide:
        return None
    x, y = rim_point(a, W, H, i)
    return x + ax, y + ay


def composite_frame(picture, sheet, texture, frame, x, y):
    """Places a sheet frame's modules at (x, y) with the texture's alpha."""
    for entry in sheet["frames"][frame]["modules"]:
        m = sheet["modules"][entry["module"]]
        px, py = x + entry.get("x", 0), y + entry.get("y", 0)
        piece = texture[m["y"]:m["y"] + m["h"], m["x"]:m["x"] + m["w"]]
        h, w = piece.shape[:2]
        x0, y0 = max(px, 0), max(py, 0)
        x1, y1 = min(px + w, picture.shape[1]), min(py + h, picture.shape[0])
        if x0 >= x1 or y0 >= y1:
            continue
        part = piece[y0 - py:y1 - py, x0 - px:x1 - px]
        alpha = part[..., 3:4]
        picture[y0:y1, x0:x1] = part[..., :3] * alpha + picture[y0:y1, x0:x1] * (1 - alpha)


def reference(scene, out):
    from PIL import Image
    width, height = scene["width"], scene["height"]
    picture = np.empty((height, width, 3))
    picture[...] = np.array(scene["clear"], dtype=float) / 255.0
    texture = np.asarray(Image.open(scene["map"]).convert("RGB"), dtype=float) / 255.0
    th, tw = texture.shape[:2]
    max_x, max_y, min_x, min_y = scene["bounds"]
    ax, ay, aw, ah = scene["area"]
    n = scene["inset"]
    zoom = scene["zoom"]
    vx, vy = scene["view"]
    px_world, py_world = scene["tracked"]

    # 1. The map window.
    u = (px_world - min_x) / (max_x - min_x)
    t = 1 - (py_world - min_y) / (max_y - min_y)
    px, py = int(u * tw), int(t * th)
    turn = math.acos(max(-1.0, min(1.0, vy)))
    rotation = turn if vx > 0 else -turn
    src = (px - aw // 2 + n, py - ah // 2 + n, px - aw // 2 + aw - n, py - ah // 2 + ah - n)
    dx0, dy0 = ax + n, ay + n
    dw, dh = abs(src[2] - src[0]), abs(src[3] - src[1])
    xs = (np.arange(dw) + 0.5) / dw
    ys = (np.arange(dh) + 0.5) / dh
    uu = ((src[0] + 0.5) + xs * (src[2] - src[0])) / tw
    vv = ((src[1] + 0.5) + ys * (src[3] - src[1])) / th
    U, Vv = np.meshgrid(uu, vv)
    c, s = math.cos(rotation), math.sin(rotation)
    U2 = u + zoom * (c * (U - u) - s * (Vv - t))
    V2 = t + zoom * (s * (U - u) + c * (Vv - t))
    picture[dy0:dy0 + dh, dx0:dx0 + dw] = sample(texture, U2, V2)

    # 2. The route.
    route = scene["route"]
    pixels = [(tw * (x - min_x) / (max_x - min_x), th * (1 - (y - min_y) / (max_y - min_y))) for x, y in route["points"]]
    V, C, T = ribbon(pixels, route["width"], route["colour"])
    r = -rotation
    c, s = math.cos(r), math.sin(r)
    o, tt = u * tw, t * th
    X = ax + aw // 2 - px / zoom
    Y = ay + ah // 2 - py / zoom
    k = 1 / zoom
    screen = [(X + k * (o + c * (x - o) - s * (y - tt)), Y + k * (tt + s * (x - o) + c * (y - tt))) for x, y in V]
    fill_triangles(picture, screen, C, T, (ax + 6, ay + 6, ax + aw - 6, ay + ah - 6))

    # 3. The rim, north and the markers.
    with open(scene["sheet"]) as f:
        sheet = json.load(f)
    sheet_texture = np.asarray(Image.open(scene["sheet_texture"]).convert("RGBA"), dtype=float) / 255.0
    composite_frame(picture, sheet, sheet_texture, scene["rim"], 0, 0)
    north = math.acos(max(-1.0, min(1.0, vy)))
    if vx > 0:
        north = -north
    nx, ny = rim_point(north, aw, ah, scene["inset"])
    composite_frame(picture, sheet, sheet_texture, scene["north"], nx + ax, ny + ay)
    texels_per_unit = tw / (max_x - min_x)
    for marker in scene["markers"]:
        at = place(scene, marker["at"], marker.get("hide", False), texels_per_unit)
        if at is None or at[0] < 1 or at[1] < 1:
            continue
        composite_frame(picture, sheet, sheet_texture, marker["frame"], at[0], at[1])

    rgb = np.clip(np.rint(picture * 255.0), 0, 255).astype(np.uint8)
    with open(out, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        f.write(rgb.tobytes())


def main(argv):
    if len(argv) == 3 and argv[1] == "map":
        write_map(argv[2])
        return 0
    if len(argv) == 4 and argv[1] == "reference":
        with open(argv[2]) as f:
            reference(json.load(f), argv[3])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
