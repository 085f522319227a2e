#!/usr/bin/env python3
"""Draws a frame of a movie described for tools/movie_file.py, with numpy alone: an
independent reference for the movie player's shape drawing, built from the same description
that writes the movie and not from the player.

    movie_reference.py SPEC.json WIDTH HEIGHT R,G,B OUT.rgba [FRAME [BUTTON_STATE]]

FRAME (from 1, the first by default) is the frame drawn: the timeline's placements up to its
FRAME-th ShowFrame, PlaceObject2 "move" records changing the matrix of the character at their
depth and RemoveObject/RemoveObject2 taking it off; every clip shows its frame (FRAME - 1)
modulo its own frame count (as a clip placed on the first frame and never stopped does).

SPEC is movie_file.py's description. Its tags up to the first ShowFrame are read:
DefineShape (any code), DefineBitsLossless and DefineBitsLossless2 of format 5 "data", the glyph
outlines of DefineFont, DefineFont2 and DefineFont3 with the DefineText and DefineText2 that use
them (each glyph filled like a shape, see read_text), and
PlaceObject/PlaceObject2 of a character with "translate", "scale", "rotate", "mult" and "add";
the placed shapes are drawn by depth onto the background colour R,G,B. The movie's twips map to
pixels 20:1 from the top left (the test shows the frame at that size).

A shape is drawn layer by layer (a new-styles record starts a layer): each fill style, in
order, covers the pixel centres that lie inside the edges of its paths (every path naming it as
fill 0 or fill 1) by the even-odd rule, with curves flattened finely; then the lines, each path
with a line style as a polyline of its width (at least one pixel) without caps or joins.
Fills: solid colours; linear gradients along the gradient square's x from -16384 to 16384,
radial ones by the distance from its centre over 16384, both as ratios 0..255 between the
records (clamped at the ends); bitmaps through the inverse of their matrix into texels,
bilinear, repeated for types 0x40 and 0x42 and clamped at the edge for 0x41 and 0x43. The
placement's colour transform gives clamp(value * mult / 256 + add) per channel; colours blend
with straight alpha over what is drawn.

Buttons (DefineButton, DefineButton2) show the records of BUTTON_STATE ("up" by default, "over"
or "down") in record order, each through the placement's matrix after its own and with its own
colour transform (a DefineButton2 record's four-term "mult" and "add"). Morph shapes
(DefineMorphShape, DefineMorphShape2, solid fills) are drawn at the placement's "ratio" over
65535 (a PlaceObject2 "move" may change it): bounds, colours (rounded) and line widths (rounded to whole twips) blended, each start
edge's control and anchor points blended with the end edge of the same rank counted across the
end paths, a start path starting where the end path of its first end edge starts.

Edit texts (DefineEditText) draw nothing here: their text comes from device fonts, so every
pixel of the box their bounds give through the placement is uncertain.

Clip layers: a placement with "clip_depth" draws nothing; the pixel centres inside its shape's
fills (through its matrix, and inside any clip layer it lies under) are the only ones the
placements above it up to that depth may paint. DefineSprite clips are drawn from their own tags
at their frame (see FRAME), through the placement's matrix, and may hold clip layers of their
own. A clip placed by PlaceObject3 with "filters" (blur and color_matrix; the others are left
out) is drawn as the movie player's render handler draws it off screen: its content goes,
premultiplied, into a transparent target of the screen's size (at most 512 pixels a side: a
wider screen is drawn narrower and stretched back), each filter runs as a pass into a fresh
target (colour matrix: on straight colour, then premultiplied again; blur: the taps 1, 4, 6, 4,
1 over 16 at steps of (blur - 1) / 4.5 texels, a horizontal pass when blur x > 1 and a vertical
one when blur y > 1, or a vertical pass of step 0 when blur x <= 1), every target holding 8-bit
channels and sampled bilinearly, clamped at its edges; the result is laid over the screen with
straight alpha, inside the clip layer the clip lies under. Pixels whose value depends on an outline under the filters are uncertain.

OUT gets WIDTH x HEIGHT x 5 bytes, top row first, as tools/swf_raster_reference.py writes them:
r, g, b, a and a fifth byte of 1 where a pixel centre lies within a pixel of an outline or of a
stroke's side or end (where rasterisers may differ), 0 elsewhere.
"""
import json
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from swf_raster_reference import bilinear_texels as bilinear, blend, sample_bilinear  # noqa: E402

FINE_STEPS = 32


def placement_matrix(tag):
    """(a, b, tx, c, d, ty): x' = a x + b y + tx, y' = c x + d y + ty (twips)."""
    sx, sy = tag.get("scale") or (1.0, 1.0)
    r0, r1 = tag.get("rotate") or (0.0, 0.0)
    # Fixed 16.16 as the file stores them.
    q = [round(v * 65536) / 65536 for v in (sx, sy, r0, r1)]
    tx, ty = tag.get("translate") or (0, 0)
    return (q[0], q[3], tx, q[2], q[1], ty)


def style_matrix(m):
    m = m or {}
    return placement_matrix({"scale": m.get("scale"), "rotate": m.get("rotate"), "translate": m.get("translate")})


def apply(m, x, y):
    a, b, tx, c, d, ty = m
    return a * x + b * y + tx, c * x + d * y + ty


def inverse(m):
    a, b, tx, c, d, ty = m
    det = a * d - b * c
    ia, ib, ic, id_ = d / det, -b / det, -c / det, a / det
    return (ia, ib, -(ia * tx + ib * ty), ic, id_, -(ic * tx + id_ * ty))


def color4(c):
    return [c[0], c[1], c[2], c[3] if len(c) > 3 else 255]


def read_shape(tag):
    """Layers of (fills, lines, paths); a path is (fill0, fill1, line, points in twips)."""
    fills, lines = list(tag.get("fills", [])), list(tag.get("lines", []))
    layers = []
    paths = []
    x = y = 0
    fill0 = fill1 = line = 0
    current = None

    def close():
        nonlocal current
        if current is not None and len(current[3]) > 1:
            paths.append(current)
        current = None

    for r in tag.get("records", []):
        if "edge" in r or "curve" in r:
            if current is None:
                current = (fill0, fill1, line, [(x, y)])
            if "edge" in r:
                x, y = x + r["edge"][0], y + r["edge"][1]
                current[3].append((x, y))
            else:
                cdx, cdy, adx, ady = r["curve"]
                x0, y0, cx, cy = x, y, x + cdx, y + cdy
                x, y = cx + adx, cy + ady
                for k in range(1, FINE_STEPS + 1):
                    t = k / FINE_STEPS
                    current[3].append(((1 - t) ** 2 * x0 + 2 * t * (1 - t) * cx + t * t * x,
                                       (1 - t) ** 2 * y0 + 2 * t * (1 - t) * cy + t * t * y))
            continue
        close()
        if "move" in r:
            x, y = r["move"]
        fill0 = r.get("fill0", fill0)
        fill1 = r.get("fill1", fill1)
        line = r.get("line", line)
        if "new_styles" in r:
            layers.append((fills, lines, paths))
            fills = list(r["new_styles"].get("fills", []))
            lines = list(r["new_styles"].get("lines", []))
            paths = []
            fill0 = fill1 = line = 0
    close()
    layers.append((fills, lines, paths))
    return layers


def read_bitmap(tag):
    """{"width", "height", "rgba"} of a format 5 bitmap (straight alpha)."""
    if tag.get("format", 5) != 5 or "data" not in tag:
        raise ValueError("only format 5 bitmaps given as data are drawn")
    w, h = tag["width"], tag["height"]
    px = np.frombuffer(bytes.fromhex(tag["data"]), np.uint8).reshape(h * w, 4).astype(np.float64)
    rgba = np.empty((h * w, 4))
    if tag["tag"] == "DefineBitsLossless2":
        a = px[:, 0]
        safe = np.where(a > 0, a, 1)
        for i in range(3):
            rgba[:, i] = np.where(a > 0, np.minimum(255, px[:, i + 1] * 255 / safe), 0)
        rgba[:, 3] = a
    else:
        rgba[:, :3] = px[:, 1:]
        rgba[:, 3] = 255
    return {"width": w, "height": h, "rgba": np.rint(rgba).astype(np.uint8).reshape(-1).tolist()}


def segments_of(polygons, m):
    """Pixel-space segments (x0, y0, x1, y1) of point lists in twips through the matrix."""
    out = []
    for pts in polygons:
        screen = [(sx / 20.0, sy / 20.0) for sx, sy in (apply(m, x, y) for x, y in pts)]
        out.extend((a[0], a[1], b[0], b[1]) for a, b in zip(screen, screen[1:]))
    return out


def even_odd(segments, px, py, closing):
    inside = np.zeros(px.shape, bool)
    for x0, y0, x1, y1 in segments + closing:
        if y0 == y1:
            continue
        span = ((y0 <= py) & (py < y1)) | ((y1 <= py) & (py < y0))
        cross = x0 + (py - y0) * (x1 - x0) / (y1 - y0)
        inside ^= span & (cross > px)
    return inside


def distance(segment, px, py):
    """Distance of each centre to the segment, and the position along it (0..1 unclamped)."""
    x0, y0, x1, y1 = segment
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy
    if length2 == 0:
        return np.hypot(px - x0, py - y0), np.zeros(px.shape)
    t = ((px - x0) * dx + (py - y0) * dy) / length2
    c = np.clip(t, 0, 1)
    return np.hypot(px - (x0 + c * dx), py - (y0 + c * dy)), t


def ratio_color(records, ratio):
    """Colours (N x 4, 0..255) at the ratios by linear interpolation between the records."""
    ratios = np.array([r for r, _ in records], np.float64)
    colors = np.array([color4(c) for _, c in records], np.float64)
    out = np.empty(ratio.shape + (4,))
    for i in range(4):
        out[..., i] = np.interp(ratio, ratios, colors[:, i])
    return out


def transform(values, cx):
    """values: ... x 4 on 0..255; cx: (mult[4] as 8.8, add[4])."""
    mult, add = cx
    return np.clip(values * (np.array(mult) / 256.0) + np.array(add), 0, 255)


def fill_colors(style, m, bitmaps, px, py):
    """The fill's colour at each pixel centre (h x w x 4, 0..255) before the colour transform."""
    kind = style.get("type", "solid")
    if kind == "solid":
        return np.broadcast_to(np.array(color4(style["color"]), np.float64), px.shape + (4,))
    # Pixel centres back into the shape's twips.
    back = inverse(m)
    sx, sy = apply(back, px * 20.0, py * 20.0)
    if kind in ("linear", "radial"):
        gx, gy = apply(inverse(style_matrix(style.get("matrix"))), sx, sy)
        if kind == "linear":
            ratio = (gx + 16384.0) / 32768.0 * 255.0
        else:
            ratio = np.hypot(gx, gy) / 16384.0 * 255.0
        return ratio_color(style["gradients"], np.clip(ratio, 0, 255))
    if kind == "focal":
        return None
    bitmap = bitmaps.get(style["bitmap"])
    if bitmap is None:
        return None
    u, v = apply(inverse(style_matrix(style.get("matrix"))), sx, sy)
    u, v = u / bitmap["width"], v / bitmap["height"]
    if kind in (0x40, 0x42):
        u, v = u - np.floor(u), v - np.floor(v)
    return sample_bilinear(bitmap, u, v, repeat=kind in (0x40, 0x42)) * 255.0


def draw_shape(image, uncertain, layers, m, cx, bitmaps, px, py):
    scale = (math.hypot(m[0], m[1]) + math.hypot(m[3], m[4])) / 2
    for fills, lines, paths in layers:
        for k in range(1, len(fills) + 1):
            mine = [p[3] for p in paths if p[0] == k or p[1] == k]
            if not mine:
                continue
            colors = fill_colors(fills[k - 1], m, bitmaps, px, py)
            if colors is None:
                continue
            segments = segments_of(mine, m)
            # The outline of an open path closes back to its start.
            closing = segments_of([[p[-1], p[0]] for p in mine if p[0] != p[-1]], m)
            inside = even_odd(segments, px, py, closing)
            for s in segments + closing:
                uncertain |= distance(s, px, py)[0] < 1.0
            paint(image, inside, transform(np.array(colors), cx))
        for p in paths:
            if not 1 <= p[2] <= len(lines):
                continue
            style = lines[p[2] - 1]
            half = max(style["width"] * scale / 20.0, 1.0) / 2
            covered = np.zeros(px.shape, bool)
            for s in segments_of([p[3]], m):
                d, t = distance(s, px, py)
                covered |= (d <= half) & (t >= 0) & (t <= 1)
                length = math.hypot(s[2] - s[0], s[3] - s[1]) or 1.0
                near_end = (t * length > -half - 1) & (t * length < half + 1) | \
                    ((1 - t) * length > -half - 1) & ((1 - t) * length < half + 1)
                uncertain |= (np.abs(d - half) < 1.0) | ((d < half + 1) & near_end)
            color = np.array(color4(style.get("color", [0, 0, 0, 255])), np.float64)
            paint(image, covered, transform(np.broadcast_to(color, px.shape + (4,)), cx))


def paint(image, mask, colors):
    frag = colors / 255.0
    blended = blend("normal", frag[..., :3], frag[..., 3], image[..., :3])
    alpha = frag[..., 3] + image[..., 3] * (1 - frag[..., 3])
    image[..., :3] = np.where(mask[..., None], blended, image[..., :3])
    image[..., 3] = np.where(mask, alpha, image[..., 3])


TARGET = 512


def read_text(tag, fonts):
    """A static text as (layers, matrix) per glyph in the text's space: each glyph's outline
    filled with its record's colour, scaled by the record's height over the font's em square
    (1024 units, 20480 for DefineFont3) at the pen. The pen carries on from record to record
    unless a record gives its x or y; a record of no glyphs ends the text."""
    out = []
    x = y = 0
    font, height, color = None, 0, [255, 255, 255, 255]
    for r in tag.get("records", []):
        if "font" in r:
            font, height = fonts.get(r["font"]), r["height"]
        if "color" in r:
            color = color4(r["color"])
        if "x" in r:
            x = r["x"]
        if "y" in r:
            y = r["y"]
        glyphs = r.get("glyphs", [])
        if not glyphs:
            break
        for index, advance in glyphs:
            if font is not None and 0 <= index < len(font["glyphs"]):
                scale = height / font["em"]
                layers = read_shape({"fills": [{"color": color}], "records": font["glyphs"][index]})
                out.append((layers, (scale, 0.0, x, 0.0, scale, y)))
            x += advance
    return out


def read_placements(tags, shapes, bitmaps, sprites, fonts=None, texts=None, frame=0):
    """The placements of a tag list up to the ShowFrame ending its frame (from 0), by depth."""
    placed = {}
    fonts = {} if fonts is None else fonts
    texts = {} if texts is None else texts
    shown = 0
    for tag in tags:
        name = tag.get("tag")
        if name == "ShowFrame":
            if shown == frame:
                break
            shown += 1
            continue
        if name in ("RemoveObject", "RemoveObject2"):
            placed.pop(tag["depth"], None)
            continue
        if name == "PlaceObject2" and tag.get("move") and "character" not in tag:
            p = placed.get(tag["depth"])
            if p is not None and any(k in tag for k in ("translate", "scale", "rotate")):
                p["matrix"] = placement_matrix(tag)
            if p is not None and "ratio" in tag:
                p["ratio"] = tag["ratio"] / 65535.0
            continue
        if name in ("DefineFont", "DefineFont2", "DefineFont3"):
            fonts[tag["id"]] = {"glyphs": tag.get("glyphs", []), "em": 20480 if name == "DefineFont3" else 1024}
        elif name in ("DefineText", "DefineText2"):
            texts[tag["id"]] = read_text(tag, fonts)
        elif name == "DefineShape":
            shapes[tag["id"]] = read_shape(tag)
        elif name in ("DefineButton", "DefineButton2"):
            shapes[tag["id"]] = ("button", tag.get("records", []), name == "DefineButton2")
        elif name in ("DefineMorphShape", "DefineMorphShape2"):
            shapes[tag["id"]] = ("morph", tag)
        elif name == "DefineEditText":
            shapes[tag["id"]] = ("edit_text", tag)
        elif name in ("DefineBitsLossless", "DefineBitsLossless2"):
            bitmaps[tag["id"]] = read_bitmap(tag)
        elif name == "DefineSprite":
            sprites[tag["id"]] = tag.get("tags", [])
        elif name in ("PlaceObject", "PlaceObject2", "PlaceObject3"):
            mult = list(tag.get("mult") or [256, 256, 256]) + [256]
            add = list(tag.get("add") or [0, 0, 0]) + [0]
            placed[tag["depth"]] = {"character": tag["character"], "matrix": placement_matrix(tag),
                                    "cx": (mult[:4], add[:4]), "clip_depth": tag.get("clip_depth"),
                                    "ratio": tag.get("ratio", 0) / 65535.0,
                                    "filters": tag.get("filters") if name == "PlaceObject3" else None}
    return placed


def compose(outer, inner):
    """The matrix of inner followed by outer."""
    a, b, tx, c, d, ty = outer
    ia, ib, itx, ic, id_, ity = inner
    return (a * ia + b * ic, a * ib + b * id_, a * itx + b * ity + tx,
            c * ia + d * ic, c * ib + d * id_, c * itx + d * ity + ty)


def coverage(layers, m, px, py, uncertain):
    """Pixel centres inside any fill of a shape (a mask's area), and its outlines as uncertain."""
    inside_any = np.zeros(px.shape, bool)
    for fills, _, paths in layers:
        for k in range(1, len(fills) + 1):
            mine = [p[3] for p in paths if p[0] == k or p[1] == k]
            if not mine:
                continue
            segments = segments_of(mine, m)
            closing = segments_of([[p[-1], p[0]] for p in mine if p[0] != p[-1]], m)
            inside_any |= even_odd(segments, px, py, closing)
            for seg in segments + closing:
                uncertain |= distance(seg, px, py)[0] < 1.0
    return inside_any


def morph_edges(records):
    """A shape's paths: each its start point, its edges as (control x, control y, anchor x,
    anchor y) in twips, and the (fill0, fill1, line) the records gave it."""
    paths, x, y, current = [], 0, 0, None
    style = (0, 0, 0)
    for r in records:
        if "edge" in r or "curve" in r:
            if current is None:
                current = ((x, y), [], style)
                paths.append(current)
            if "edge" in r:
                x, y = x + r["edge"][0], y + r["edge"][1]
                current[1].append((x, y, x, y))
            else:
                cdx, cdy, adx, ady = r["curve"]
                cx, cy = x + cdx, y + cdy
                x, y = cx + adx, cy + ady
                current[1].append((cx, cy, x, y))
            continue
        current = None
        if "move" in r:
            x, y = r["move"]
        style = (r.get("fill0", style[0]), r.get("fill1", style[1]), r.get("line", style[2]))
    return paths


def morph_layers(tag, t):
    """The layer (fills, lines, paths) of a morph shape blended at ratio t."""
    def mix(a, b):
        return a + (b - a) * t

    def colour(a, b):
        a, b = color4(a), color4(b)
        return [int(mix(a[i], b[i]) + 0.5) for i in range(4)]

    fills = [{"color": colour(f["start"], f["end"])} for f in tag.get("fills", [])]
    lines = []
    for line in tag.get("lines", []):
        white = [255, 255, 255, 255]
        has_fill = "fill" in line and tag.get("tag") == "DefineMorphShape2"
        start = white if has_fill else line.get("start_color", [0, 0, 0, 255])
        end = white if has_fill else line.get("end_color", [0, 0, 0, 255])
        width = int(mix(line["start_width"], line["end_width"]) + 0.5) & 0xFFFF
        lines.append({"width": width, "color": colour(start, end)})
    starts = morph_edges(tag.get("start_records", []))
    ends = morph_edges(tag.get("end_records", []))
    flat = [(path_index, edge) for path_index, (_, edges, _) in enumerate(ends) for edge in edges]
    paths, rank = [], 0
    for start, edges, (f0, f1, ln) in starts:
        end_start = ends[flat[rank][0]][0] if rank < len(flat) else start
        x, y = mix(start[0], end_start[0]), mix(start[1], end_start[1])
        points = [(x, y)]
        for edge in edges:
            other = flat[rank][1] if rank < len(flat) else edge
            rank += 1
            cx, cy, ax, ay = (mix(edge[i], other[i]) for i in range(4))
            if (cx, cy) == (ax, ay):
                points.append((ax, ay))
            else:
                x0, y0 = points[-1]
                for step in range(1, FINE_STEPS + 1):
                    u = step / FINE_STEPS
                    points.append(((1 - u) ** 2 * x0 + 2 * u * (1 - u) * cx + u * u * ax,
                                   (1 - u) ** 2 * y0 + 2 * u * (1 - u) * cy + u * u * ay))
        # The fill sides are exchanged; the reference fills either side alike.
        paths.append((f1, f0, ln, points))
    return [(fills, lines, paths)]


def frame_count(tags):
    return max(1, sum(1 for t in tags if t.get("tag") == "ShowFrame"))


class Scene:
    def __init__(self, spec, frame=0, button_state="up"):
        self.button_state = button_state
        self.shapes, self.bitmaps, self.sprites, self.fonts, self.texts = {}, {}, {}, {}, {}
        self.frame = frame
        self.top = read_placements(spec.get("tags", []), self.shapes, self.bitmaps, self.sprites, self.fonts,
                                   self.texts, frame)

    def draw_list(self, image, uncertain, placed, m, px, py, clip):
        mask_end, list_clip = None, clip
        for depth in sorted(placed):
            p = placed[depth]
            if mask_end is not None and depth > mask_end:
                mask_end, list_clip = None, clip
            matrix = compose(m, p["matrix"])
            character = p["character"]
            if p["clip_depth"]:
                area = coverage(self.shapes.get(character, []), matrix, px, py, uncertain)
                list_clip = area if clip is None else area & clip
                mask_end = p["clip_depth"]
                continue
            if isinstance(self.shapes.get(character), tuple):
                self.draw_symbol(image, uncertain, self.shapes[character], p, matrix, px, py, list_clip)
            elif character in self.shapes:
                shape_image = image
                if list_clip is not None:
                    shape_image = image.copy()
                draw_shape(shape_image, uncertain, self.shapes[character], matrix, p["cx"], self.bitmaps, px, py)
                if list_clip is not None:
                    image[list_clip] = shape_image[list_clip]
            elif character in self.texts:
                text_image = image if list_clip is None else image.copy()
                for layers, glyph in self.texts[character]:
                    draw_shape(text_image, uncertain, layers, compose(matrix, glyph), p["cx"], self.bitmaps, px, py)
                if list_clip is not None:
                    image[list_clip] = text_image[list_clip]
            elif character in self.sprites:
                clip = self.sprites[character]
                children = read_placements(clip, self.shapes, self.bitmaps, self.sprites, self.fonts, self.texts,
                                           self.frame % frame_count(clip))
                kept = [f for f in (p["filters"] or []) if f["type"] in ("blur", "color_matrix")]
                if kept:
                    self.draw_filtered(image, uncertain, children, matrix, px, py, kept, list_clip)
                else:
                    self.draw_list(image, uncertain, children, matrix, px, py, list_clip)

    def draw_symbol(self, image, uncertain, symbol, p, matrix, px, py, clip):
        """A button in the scene's state, or a morph shape at the placement's ratio."""
        target = image if clip is None else image.copy()
        if symbol[0] == "edit_text":
            # Its glyphs come from device fonts this reference has not got: the box it may
            # draw in is left uncertain.
            x0, x1, y0, y1 = symbol[1].get("bounds", (0, 0, 0, 0))
            corners = [apply(matrix, x, y) for x, y in ((x0, y0), (x1, y0), (x0, y1), (x1, y1))]
            xs = [c[0] / 20.0 for c in corners]
            ys = [c[1] / 20.0 for c in corners]
            uncertain |= (px >= min(xs) - 1) & (px <= max(xs) + 1) & (py >= min(ys) - 1) & (py <= max(ys) + 1)
        elif symbol[0] == "morph":
            draw_shape(target, uncertain, morph_layers(symbol[1], p["ratio"]), matrix, p["cx"], self.bitmaps, px, py)
        else:
            _, records, version2 = symbol
            for r in records:
                if self.button_state not in r.get("states", []):
                    continue
                layers = self.shapes.get(r["character"])
                if layers is None or isinstance(layers, tuple):
                    continue
                mult = list(r.get("mult") or [256, 256, 256, 256]) if version2 else [256] * 4
                add = list(r.get("add") or [0, 0, 0, 0]) if version2 else [0] * 4
                draw_shape(target, uncertain, layers, compose(matrix, placement_matrix(r)), (mult, add),
                           self.bitmaps, px, py)
        if clip is not None:
            image[clip] = target[clip]

    def draw_filtered(self, image, uncertain, children, m, px, py, filters, clip):
        h, w = px.shape
        tw, th = min(w, TARGET), min(h, TARGET)
        passes = []
        for f in filters:
            if f["type"] == "color_matrix":
                passes.append(("matrix", f["matrix"]))
            else:
                bx, by = f.get("blur", [4.0, 4.0])
                if bx > 1:
                    passes += [("x", blur_size(bx))] + ([("y", blur_size(by))] if by > 1 else [])
                else:
                    passes.append(("y", blur_size(by)))
        # Only the corner the screen samples is worked out: texels past the used width and height
        # start alike (transparent), so beyond every pass's reach (the taps and the bilinear
        # neighbour of the wider uncertainty pass) they stay alike along that axis, and the
        # clamp at the smaller edge reads what the full target's texels there hold.
        reach = 2 + sum(math.ceil(2 * (step + 1)) + 2 for axis, step in passes if axis != "matrix")
        cw, ch = min(TARGET, tw + reach), min(TARGET, th + reach)
        # The target's pixel centres in movie pixels (a narrower target covers the same movie).
        ty, tx = np.mgrid[0:ch, 0:cw].astype(np.float64) + 0.5
        tx, ty = tx * (w / tw), ty * (h / th)
        target = np.zeros((ch, cw, 4))
        unsure = np.zeros((ch, cw), bool)
        self.draw_list(target, unsure, children, m, tx, ty, None)
        target[th:, :] = 0
        target[:, tw:] = 0
        unsure[th:, :] = False
        unsure[:, tw:] = False
        target = quantise(target)
        unsure = unsure.astype(np.float64)
        for axis, step in passes:
            if axis == "matrix":
                target = quantise(color_matrix_pass(target, step))
            else:
                target = quantise(blur_pass(target, axis, step))
                unsure = blur_pass(unsure[..., None], axis, step + 1)[..., 0]
        # Laid over the screen: each screen pixel samples the target at its share of it.
        gy, gx = np.mgrid[0:h, 0:w].astype(np.float64) + 0.5
        sx, sy = gx * (tw / w), gy * (th / h)
        over = bilinear(target, sx, sy)
        uncertain |= bilinear(unsure[..., None], sx, sy)[..., 0] > 0
        if tw != w or th != h:
            uncertain |= bilinear(edges(target)[..., None], sx, sy)[..., 0] > 0
        alpha = over[..., 3]
        if clip is not None:
            alpha = np.where(clip, alpha, 0.0)
        straight = np.where(alpha[..., None] > 0, over[..., :3] / np.maximum(alpha, 1e-9)[..., None], 0.0)
        straight = np.clip(straight, 0, 1)
        image[..., :3] = straight * alpha[..., None] + image[..., :3] * (1 - alpha[..., None])
        image[..., 3] = alpha + image[..., 3] * (1 - alpha)


def blur_size(blur):
    """The texel step of a blur pass."""
    return max((blur - 1) / 4.5, 0.0)


def quantise(target):
    return np.round(np.clip(target, 0, 1) * 255) / 255


def edges(target):
    """Texels whose neighbours differ (where stretching a narrower image shows)."""
    t = target[..., 3] + target[..., :3].sum(-1)
    out = np.zeros(t.shape)
    out[:, 1:] += np.abs(np.diff(t, axis=1))
    out[:, :-1] += np.abs(np.diff(t, axis=1))
    out[1:, :] += np.abs(np.diff(t, axis=0))
    out[:-1, :] += np.abs(np.diff(t, axis=0))
    return out


def blur_pass(target, axis, size):
    """The five taps 1 4 6 4 1 over 16 at steps of size texels along x or y."""
    th, tw = target.shape[:2]
    ty, tx = np.mgrid[0:th, 0:tw].astype(np.float64) + 0.5
    out = np.zeros(target.shape)
    for k, weight in zip((-2, -1, 0, 1, 2), (1, 4, 6, 4, 1)):
        if axis == "x":
            out += weight / 16.0 * bilinear(target, tx + k * size, ty)
        else:
            out += weight / 16.0 * bilinear(target, tx, ty + k * size)
    return out


def color_matrix_pass(target, values):
    """Rows of five (four multipliers and an adder / 256) on straight colour, premultiplied after."""
    rows = np.array(values, np.float64).reshape(4, 5)
    alpha = target[..., 3:4]
    straight = np.concatenate([np.where(alpha > 0, target[..., :3] / np.maximum(alpha, 1e-9), 0.0), alpha], -1)
    out = np.clip(straight @ rows[:, :4].T + rows[:, 4] / 256.0, 0, 1)
    out[..., :3] *= out[..., 3:4]
    return out


def render(spec, width, height, background, frame=0, button_state="up"):
    py, px = np.mgrid[0:height, 0:width].astype(np.float64) + 0.5
    image = np.zeros((height, width, 4))
    image[..., :3] = np.array(background, np.float64) / 255.0
    image[..., 3] = 1.0
    uncertain = np.zeros((height, width), bool)
    scene = Scene(spec, frame, button_state)
    scene.draw_list(image, uncertain, scene.top, (1.0, 0.0, 0.0, 0.0, 1.0, 0.0), px, py, None)
    out = np.zeros((height, width, 5), np.uint8)
    out[..., :4] = np.clip(np.round(image * 255), 0, 255).astype(np.uint8)
    out[..., 4] = uncertain
    return out


def main(argv):
    if len(argv) not in (6, 7, 8):
        sys.stderr.write(__doc__)
        return 2
    frame = int(argv[6]) - 1 if len(argv) >= 7 else 0
    button_state = argv[7] if len(argv) == 8 else "up"
    with open(argv[1], encoding="utf-8") as f:
        spec = json.load(f)
    background = [int(v) for v in argv[4].split(",")]
    render(spec, int(argv[2]), int(argv[3]), background, frame, button_state).tofile(argv[5])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
