#!/usr/bin/env python3
"""Draws what the movie player's render handler should show, with numpy alone: an independent
reference for the handler's GL tests.

    swf_raster_reference.py SCENE.json OUT.rgba

SCENE is a JSON object:
    {"width": W, "height": H, "background": [r, g, b, a],
     "draws": [DRAW, ...]}
and every DRAW one of
    {"kind": "triangles", "mode": "normal"|"multiply"|"screen"|"overlay",
     "points": [x, y, ...] (twips), "primitive": "strip"|"list", "indices": [...] (optional, list),
     "matrix": [a, b, tx, c, d, ty], "color": [r, g, b, a], "cxform": [[mul, add] x 4]}
    {"kind": "bitmap", "mode": ..., "matrix": [...], "coords": [xmin, xmax, ymin, ymax] (twips),
     "uv": [umin, umax, vmin, vmax], "color": [r, g, b, a],
     "texture": {"width": w, "height": h, "rgba": [...]}}
The display maps twips to pixels 20:1 with the origin at the top left. A colour transform gives
each channel clamp(add + mul * value) on the 0..255 scale; a fragment is the vertex colour times
the texel (bilinear, clamped to the edge, texel centres at (i + 0.5) / size); then the standard
blend formulas with straight alpha a, source s and destination d (0..1):
    normal    d' = s a + d (1 - a)
    multiply  d' = s d a + d (1 - a)
    screen    d' = (1 - (1 - s)(1 - d)) a + d (1 - a)
    overlay   d' = o a + d (1 - a), o = 2 s d where d < 0.5, else 1 - 2 (1 - s)(1 - d)
OUT gets W x H x 5 bytes, top row first: r, g, b, a of the expected colour and a fifth byte that
is 1 where a pixel centre lies within one pixel of a primitive's edge (where rasterisers may
differ) and 0 elsewhere.
"""
import json
import sys

import numpy as np


def transform_color(color, cxform):
    c = np.array(color, dtype=np.float64)
    if cxform is None:
        return c
    out = np.empty(4)
    for i in range(4):
        out[i] = min(255.0, max(0.0, cxform[i][1] + cxform[i][0] * c[i]))
    return out


def apply_matrix(m, x, y):
    a, b, tx, c, d, ty = m
    return a * x + b * y + tx, c * x + d * y + ty


def triangles_of(draw):
    pts = draw["points"]
    verts = [apply_matrix(draw["matrix"], pts[2 * i], pts[2 * i + 1]) for i in range(len(pts) // 2)]
    verts = [(x / 20.0, y / 20.0) for x, y in verts]
    if draw.get("indices"):
        idx = draw["indices"]
        return [(verts[idx[i]], verts[idx[i + 1]], verts[idx[i + 2]]) for i in range(0, len(idx) - 2, 3)]
    if draw.get("primitive") == "strip":
        return [(verts[i], verts[i + 1], verts[i + 2]) for i in range(len(verts) - 2)]
    return [(verts[i], verts[i + 1], verts[i + 2]) for i in range(0, len(verts) - 2, 3)]


def coverage(tri, px, py):
    """Inside mask of the pixel centres and the distance of each centre to the nearest edge."""
    (x0, y0), (x1, y1), (x2, y2) = tri
    area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0)
    if area == 0:
        return np.zeros(px.shape, bool), np.full(px.shape, np.inf)
    sign = 1.0 if area > 0 else -1.0
    inside = np.ones(px.shape, bool)
    dist = np.full(px.shape, np.inf)
    for (ax, ay), (bx, by) in (((x0, y0), (x1, y1)), ((x1, y1), (x2, y2)), ((x2, y2), (x0, y0))):
        e = sign * ((bx - ax) * (py - ay) - (by - ay) * (px - ax))
        inside &= e >= 0
        length = np.hypot(bx - ax, by - ay)
        if length > 0:
            # Distance to the segment, not the line, so that long thin edges do not shadow.
            t = np.clip(((px - ax) * (bx - ax) + (py - ay) * (by - ay)) / (length * length), 0, 1)
            dist = np.minimum(dist, np.hypot(px - (ax + t * (bx - ax)), py - (ay + t * (by - ay))))
    return inside, dist


def bilinear_texels(rgba, x, y, repeat=False):
    """rgba (H x W x channels) sampled at texel-space points x, y (texel i's centre at i + 0.5),
    clamped to the edge or repeated."""
    h, w = rgba.shape[:2]
    x = x - 0.5
    y = y - 0.5
    x0 = np.floor(x)
    y0 = np.floor(y)
    fx = (x - x0)[..., None]
    fy = (y - y0)[..., None]

    def at(ix, iy):
        if repeat:
            return rgba[np.mod(iy, h).astype(int), np.mod(ix, w).astype(int)]
        return rgba[np.clip(iy, 0, h - 1).astype(int), np.clip(ix, 0, w - 1).astype(int)]

    top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx
    bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx
    return top * (1 - fy) + bottom * fy


def sample_bilinear(texture, u, v, repeat=False):
    """Texels at u, v (0..1 across the texture), clamped to the edge or repeated."""
    w, h = texture["width"], texture["height"]
    rgba = np.array(texture["rgba"], dtype=np.float64).reshape(h, w, 4) / 255.0
    return bilinear_texels(rgba, u * w, v * h, repeat)


def blend(mode, src, alpha, dst):
    a = alpha[..., None]
    if mode == "multiply":
        o = src * dst
    elif mode == "screen":
        o = 1 - (1 - src) * (1 - dst)
    elif mode == "overlay":
        o = np.where(dst < 0.5, 2 * src * dst, 1 - 2 * (1 - src) * (1 - dst))
    else:
        o = src
    return o * a + dst * (1 - a)


def main():
    scene = json.load(open(sys.argv[1]))
    w, h = scene["width"], scene["height"]
    py, px = np.mgrid[0:h, 0:w].astype(np.float64) + 0.5
    image = np.zeros((h, w, 4))
    image[:] = np.array(scene["background"], dtype=np.float64) / 255.0
    uncertain = np.zeros((h, w), bool)
    for draw in scene["draws"]:
        mode = draw.get("mode", "normal")
        if draw["kind"] == "bitmap":
            xmin, xmax, ymin, ymax = draw["coords"]
            umin, umax, vmin, vmax = draw["uv"]
            m = draw["matrix"]
            corners = [apply_matrix(m, xmin, ymin), apply_matrix(m, xmax, ymin), apply_matrix(m, xmin, ymax)]
            (x0, y0), (x1, y1), (x2, y2) = [(x / 20.0, y / 20.0) for x, y in corners]
            x3, y3 = x1 + x2 - x0, y1 + y2 - y0
            tris = [((x0, y0), (x1, y1), (x2, y2)), ((x1, y1), (x2, y2), (x3, y3))]
            # The quad's own coordinates of each pixel centre: P = P0 + s (P1 - P0) + t (P2 - P0).
            ex, ey, fx, fy = x1 - x0, y1 - y0, x2 - x0, y2 - y0
            det = ex * fy - fx * ey
            s = ((px - x0) * fy - (py - y0) * fx) / det
            t = (ex * (py - y0) - ey * (px - x0)) / det
            texel = sample_bilinear(draw["texture"], umin + s * (umax - umin), vmin + t * (vmax - vmin))
            color = np.array(draw["color"], dtype=np.float64) / 255.0
            frag = np.clip(texel * color, 0, 1)
        else:
            tris = triangles_of(draw)
            color = transform_color(draw["color"], draw.get("cxform")) / 255.0
            frag = np.broadcast_to(color, (h, w, 4))
        inside = np.zeros((h, w), bool)
        near = np.zeros((h, w), bool)
        for tri in tris:
            cov, dist = coverage(tri, px, py)
            inside |= cov
            near |= dist < 1.0
        uncertain |= near
        blended = blend(mode, frag[..., :3], frag[..., 3], image[..., :3])
        alpha = frag[..., 3] + image[..., 3] * (1 - frag[..., 3]) if mode == "normal" else image[..., 3]
        image[..., :3] = np.where(inside[..., None], blended, image[..., :3])
        image[..., 3] = np.where(inside, alpha, image[..., 3])
    out = np.zeros((h, w, 5), np.uint8)
    out[..., :4] = np.clip(np.round(image * 255), 0, 255).astype(np.uint8)
    out[..., 4] = uncertain
    out.tofile(sys.argv[2])


if __name__ == "__main__":
    main()
