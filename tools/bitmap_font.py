#!/usr/bin/env python3
"""Writes bitmap-font files (".fnt") for the movie player's tests.

Layout (numbers big-endian): 12 bytes the player does not read; glyph count G, glyph image
width W and height H (pixels, the same for every glyph), vertical offset K (the image row that
lies on the baseline), line-height basis X, advance adjustment N and first character code F,
32 bits each; G + 1 glyph offsets from the file's start (glyph i spans [offset i, offset i+1),
equal offsets: no glyph); then the glyphs: left offset O (the image column at the pen) and
advance base A (16 bits each; the advance is A + N - O + 1 pixels), then the W x H pixels of
4 bytes (r, g, b, a as stored) row after row, run-length encoded: a control byte c holds the
count n = (c & 0x7F) + 1; with c & 0x80 one pixel follows and repeats n times, otherwise n
pixels follow.

    bitmap_font.py draw OUT.fnt SIZE TEXT FIRST LAST [R,G,B] [IMAGES_DIR]
        Glyphs of the codes FIRST..LAST (those in TEXT drawn, the others absent) rendered by PIL
        from DejaVu Sans at SIZE pixels, coloured R,G,B (white by default) with the coverage
        as alpha. Prints the font's metrics as JSON ({"width", "height", "offset", "glyphs":
        {code: {"left", "advance"}}}); with IMAGES_DIR, writes each drawn glyph's pixels there
        as CODE.rgba (W x H x 4 bytes, top row first).

    bitmap_font.py write SPEC.json OUT.fnt
        A font as SPEC says: {"width", "height", "offset", "basis", "adjust", "first", "glyphs":
        [glyph or null, ...]} with a glyph {"left", "advance"} and either "pixels" (a list of
        [r, g, b, a], encoded here) or "runs" (hex of the encoded bytes, written as given);
        "count" overrides G, "offsets" replaces the offset table, "cut" drops that many bytes
        from the end of the file.
"""
import json
import os
import struct
import sys

DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def encode(pixels):
    """Run-length codes of a list of 4-byte tuples: repeats of two or more as one run, the rest
    as literal runs (at most 128 pixels a run)."""
    out = bytearray()
    i = 0
    literal = []

    def flush():
        while literal:
            chunk = literal[:128]
            del literal[:128]
            out.append(len(chunk) - 1)
            for p in chunk:
                out.extend(bytes(p))

    while i < len(pixels):
        j = i
        while j + 1 < len(pixels) and pixels[j + 1] == pixels[i] and j + 1 - i < 128:
            j += 1
        if j > i:
            flush()
            out.append(0x80 | (j - i))
            out.extend(bytes(pixels[i]))
        else:
            literal.append(pixels[i])
        i = j + 1
    flush()
    return bytes(out)


def font_file(width, height, offset, basis, adjust, first, glyphs, count=None, offsets=None, cut=0):
    """glyphs: per code from first, None or (left, advance, encoded bytes)."""
    g = len(glyphs) if count is None else count
    header = b"KZ-BITMAPFNT" + struct.pack(">7i", g, width, height, offset, basis, adjust, first)
    data_start = len(header) + 4 * (len(glyphs) + 1)
    body = bytearray()
    table = []
    for glyph in glyphs:
        table.append(data_start + len(body))
        if glyph is not None:
            left, advance, encoded = glyph
            body.extend(struct.pack(">HH", left, advance))
            body.extend(encoded)
    table.append(data_start + len(body))
    if offsets is not None:
        table = offsets
    data = header + b"".join(struct.pack(">I", o) for o in table) + bytes(body)
    return data[:len(data) - cut] if cut else data


def draw(out, size, text, first, last, color=(255, 255, 255), images=None):
    from PIL import Image, ImageDraw, ImageFont

    font = ImageFont.truetype(DEJAVU_SANS, size)
    ascent, descent = font.getmetrics()
    codes = range(first, last + 1)
    drawn = sorted({ord(c) for c in text if first <= ord(c) <= last})
    boxes = {c: font.getbbox(chr(c), anchor="ls") for c in drawn}
    left = max([0] + [-b[0] for b in boxes.values()]) + 1
    width = left + max([1] + [b[2] for b in boxes.values()]) + 1
    height = ascent + descent
    glyphs = []
    metrics = {}
    for code in codes:
        if code not in boxes:
            glyphs.append(None)
            continue
        mask = Image.new("L", (width, height), 0)
        ImageDraw.Draw(mask).text((left, ascent), chr(code), font=font, fill=255, anchor="ls")
        coverage = list(mask.getdata())
        pixels = [(color[0], color[1], color[2], a) if a else (0, 0, 0, 0) for a in coverage]
        advance = int(round(font.getlength(chr(code))))
        # The advance is A + N - O + 1 pixels, with N = 0.
        glyphs.append((left, left + advance - 1, encode(pixels)))
        metrics[code] = {"left": left, "advance": advance}
        if images:
            with open(os.path.join(images, "%d.rgba" % code), "wb") as f:
                f.write(b"".join(bytes(p) for p in pixels))
    with open(out, "wb") as f:
        f.write(font_file(width, height, ascent, 1, 0, first, glyphs))
    print(json.dumps({"width": width, "height": height, "offset": ascent, "glyphs": metrics}))


def write(spec, out):
    glyphs = []
    for g in spec.get("glyphs", []):
        if g is None:
            glyphs.append(None)
            continue
        if "runs" in g:
            encoded = bytes.fromhex(g["runs"])
        else:
            encoded = encode([tuple(p) for p in g.get("pixels", [])])
        glyphs.append((g.get("left", 0), g.get("advance", 0), encoded))
    data = font_file(spec.get("width", 1), spec.get("height", 1), spec.get("offset", 0), spec.get("basis", 1),
                     spec.get("adjust", 0), spec.get("first", 32), glyphs, spec.get("count"), spec.get("offsets"),
                     spec.get("cut", 0))
    with open(out, "wb") as f:
        f.write(data)


def main(argv):
    if len(argv) >= 7 and argv[1] == "draw":
        color = tuple(int(v) for v in argv[7].split(",")) if len(argv) > 7 else (255, 255, 255)
        draw(argv[2], int(argv[3]), argv[4], int(argv[5]), int(argv[6]), color, argv[8] if len(argv) > 8 else None)
        return 0
    if len(argv) == 4 and argv[1] == "write":
        with open(argv[2]) as f:
            write(json.load(f), argv[3])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
