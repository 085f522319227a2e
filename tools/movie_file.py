#!/usr/bin/env python3
"""Writes small movie files (the Flash "SWF" format) for the movie player's tests, from the
public documentation of the file format.

A movie is an 8-byte header ("FWS" uncompressed or "CWS" with a zlib-compressed body, the
version byte, the uncompressed file length), then the frame rectangle (a RECT record), the
frame rate (8.8 fixed), the frame count and the tags. A tag header is a 16-bit word, code << 6
| length, with the length 63 meaning a 32-bit length follows (the long form).

From Python:  movie(tags, ...) -> bytes, with the record and tag helpers below.
From a shell: python3 tools/movie_file.py write SPEC.json OUT.swf

SPEC.json holds {"signature": "FWS"|"CWS", "version": 10, "rect": [xmin, xmax, ymin, ymax]
(twips), "rate": 6144 (8.8), "frames": 1, "file_length": N (optional: the header's length
word instead of the real one), "tags": [...]}. A tag is {"tag": NAME, ...arguments} for the named helpers of
TAG_WRITERS, or {"code": N, "body": "hex", "long": true|false} for any raw tag. DoAction and
DoInitAction take "actions": a list of records, each {"op": "Push", "values": [[TYPE, VALUE],
...]} (TYPE one of PUSH_TYPES), {"op": "ConstantPool", "strings": [...]}, {"op":
"DefineFunction", "name", "params": [names], "body": [records]}, {"op": "DefineFunction2",
"name", "params": [[register, name]], "registers", "flags", "body": [records]} or {"code": N,
"payload": "hex"}; the block ends with code 0 unless "end" is false. PlaceObject takes "character",
"depth" and the matrix and colour parts ("translate": [x, y] twips, "scale" and "rotate": [a, b]
as floats, "mult" and "add": 8.8 terms); PlaceObject2 and PlaceObject3 take "depth" and any of
"character", "move", those parts, "ratio", "name", "clip_depth" and "events" (each {"flags",
"code": "hex" or "actions": [records], "key"}, "sizes" overriding the record sizes, "version" choosing the flag width),
PlaceObject3 also "class_name", "cache_as_bitmap", "blend_mode" and "filters" (a list, as for
filter_list); RemoveObject takes
"character" and "depth", RemoveObject2 "depth"; DefineSprite takes "id", "frames" and "tags" (its
own tag list, described as these are).

Bitmaps: DefineBitsLossless and DefineBitsLossless2 take "id" and either "png" (a path to an
8-bit RGB or RGBA PNG file, stored as format 5: reserved byte and RGB, or alpha and RGB
premultiplied by alpha for Lossless2) or "format", "width", "height" and "data" (hex of the pixel
data as it is before compression, colour table first for format 3, whose "table_size" is the
entry count minus one); "zdata" (hex) replaces the compressed bytes, "level" sets zlib's level.
DefineBits, DefineBitsJPEG2 and DefineBitsJPEG3 take "id" and "data" (hex, not read by the
player). DefineBitmapFile (code 200) takes "id", "width", "height", "png" (the file's bytes are
stored) or "data" (hex) and "compressed". ExportAssets takes "assets": [[id, name], ...];
ImportAssets "url" and "assets".

Fonts: DefineFont takes "id", "glyphs" (a list of outline record lists, as DefineShape's
"records", inside filled with style 1) and optionally "first_offset"; DefineFont2 and DefineFont3
take "id", "name", "glyphs", "codes", the style flags ("bold", "italic", "small_text",
"shift_jis", "ansi", "wide_offsets", "wide_codes"), "language" and "layout" ({"ascent",
"descent", "leading", "advances", "bounds", "kerning": [[code1, code2, adjustment], ...]});
DefineFontInfo and DefineFontInfo2 take "id", "name", "codes" and the style flags;
DefineFontAlignZones takes "id", "hint" and "zones" (per glyph a list of [coordinate, range]).
Static text: DefineText and DefineText2 take "id", "bounds", "matrix" and "records" (see
define_text); CSMTextSettings takes "id", "flash_type", "grid_fit", "thickness" and "sharpness".
Edit text: DefineEditText takes "id", "bounds", "variable", "text", "font" and "height", "color",
"max_length", "layout" and the flags (see define_edit_text).
Buttons: DefineButton takes "id", "records" and "actions"; DefineButton2 "id", "records",
"conditions" and the overrides of define_button2; DefineButtonSound "id" and four "sounds".
Morph shapes: DefineMorphShape and DefineMorphShape2 take "id", "start_bounds", "end_bounds",
"fills", "lines", "start_records", "end_records" and optionally "offset" (see define_morph_shape).
"""
import json
import struct
import sys
import zlib


class BitWriter:
    """Bit fields, most significant bit first, padded to whole bytes."""

    def __init__(self):
        self.bits = []

    def ub(self, n, value):
        if value < 0 or (n < 64 and value >= 1 << n):
            raise ValueError("%d does not fit %d unsigned bits" % (value, n))
        for i in range(n - 1, -1, -1):
            self.bits.append((value >> i) & 1)

    def sb(self, n, value):
        if n and not -(1 << (n - 1)) <= value < (1 << (n - 1)):
            raise ValueError("%d does not fit %d signed bits" % (value, n))
        self.ub(n, value & ((1 << n) - 1) if n else 0)

    def data(self):
        bits = self.bits + [0] * (-len(self.bits) % 8)
        out = bytearray()
        for i in range(0, len(bits), 8):
            byte = 0
            for b in bits[i:i + 8]:
                byte = byte << 1 | b
            out.append(byte)
        return bytes(out)


def signed_bits(*values):
    """The fewest bits that hold every value as a signed field."""
    n = 1
    for v in values:
        while not -(1 << (n - 1)) <= v < (1 << (n - 1)):
            n += 1
    return n


def u8(v):
    return struct.pack("<B", v)


def u16(v):
    return struct.pack("<H", v)


def s16(v):
    return struct.pack("<h", v)


def u32(v):
    return struct.pack("<I", v)


def string(text):
    return text.encode("utf-8") + b"\0"


def encoded_u32(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def rect(xmin, xmax, ymin, ymax):
    w = BitWriter()
    n = signed_bits(xmin, xmax, ymin, ymax)
    w.ub(5, n)
    for v in (xmin, xmax, ymin, ymax):
        w.sb(n, v)
    return w.data()


def tag(code, body=b"", long=False):
    if long or len(body) >= 63:
        return u16(code << 6 | 63) + u32(len(body)) + body
    return u16(code << 6 | len(body)) + body


# --- named tags ------------------------------------------------------------------------------

def end():
    return tag(0)


def show_frame():
    return tag(1)


def set_background_color(r, g, b):
    return tag(9, bytes([r, g, b]))


def protect():
    return tag(24)


def frame_label(name, anchor=False):
    return tag(43, string(name) + (b"\x01" if anchor else b""))


def sound_stream_head(compression=1, rate=3, size=1, stereo=1, samples=1152, code=18):
    w = BitWriter()
    w.ub(4, 0)
    w.ub(2, rate)
    w.ub(1, size)
    w.ub(1, stereo)
    w.ub(4, compression)
    w.ub(2, rate)
    w.ub(1, size)
    w.ub(1, stereo)
    body = w.data() + u16(samples) + (s16(0) if compression == 2 else b"")
    return tag(code, body)


def sound_stream_block(data):
    return tag(19, bytes.fromhex(data) if isinstance(data, str) else data)


def enable_debugger2(password):
    return tag(64, u16(0) + string(password))


def debug_id(uuid_hex="00112233445566778899aabbccddeeff"):
    return tag(63, bytes.fromhex(uuid_hex))


def set_tab_index(depth, index):
    return tag(66, u16(depth) + u16(index))


def file_attributes(flags=0x08):
    return tag(69, u32(flags))


def symbol_class(symbols):
    body = u16(len(symbols))
    for char_id, name in symbols:
        body += u16(char_id) + string(name)
    return tag(76, body)


def metadata(text):
    return tag(77, string(text))


def do_abc(name, body, flags=1):
    return tag(82, u32(flags) + string(name) + (bytes.fromhex(body) if isinstance(body, str) else body))


def scene_and_frame_label_data(scenes, labels):
    body = encoded_u32(len(scenes))
    for offset, name in scenes:
        body += encoded_u32(offset) + string(name)
    body += encoded_u32(len(labels))
    for frame, label in labels:
        body += encoded_u32(frame) + string(label)
    return tag(86, body)


def define_font_name(font_id, name, copyright=""):
    return tag(88, u16(font_id) + string(name) + string(copyright))


# --- action byte code ------------------------------------------------------------------------
# An action record is one code byte; codes from 0x80 on carry a 16-bit payload length and the
# payload. A block ends with the code 0.

PUSH_TYPES = {"string": 0, "float": 1, "null": 2, "undefined": 3, "register": 4, "bool": 5,
              "double": 6, "int": 7, "lookup": 8, "lookup2": 9}


def action(code, payload=b""):
    if code >= 0x80:
        return bytes([code]) + u16(len(payload)) + payload
    if payload:
        raise ValueError("action 0x%02x takes no payload" % code)
    return bytes([code])


def push_value(kind, value=None):
    t = PUSH_TYPES[kind]
    if kind == "string":
        return u8(t) + string(value)
    if kind == "float":
        return u8(t) + struct.pack("<f", value)
    if kind in ("null", "undefined"):
        return u8(t)
    if kind in ("register", "lookup"):
        return u8(t) + u8(value)
    if kind == "bool":
        return u8(t) + u8(1 if value else 0)
    if kind == "double":
        # Stored as its two 32-bit halves, the high half first.
        raw = struct.pack("<d", value)
        return u8(t) + raw[4:] + raw[:4]
    if kind == "int":
        return u8(t) + struct.pack("<i", value)
    return u8(t) + u16(value)   # lookup2


def push(values):
    return action(0x96, b"".join(push_value(*v) for v in values))


def constant_pool(strings):
    return action(0x88, u16(len(strings)) + b"".join(string(s) for s in strings))


def define_function(name, params, body):
    code = assemble(body, end=False)
    payload = string(name) + u16(len(params)) + b"".join(string(p) for p in params) + u16(len(code))
    return action(0x9B, payload) + code


def define_function2(name, params, registers, flags, body):
    code = assemble(body, end=False)
    payload = string(name) + u16(len(params)) + u8(registers) + u16(flags)
    payload += b"".join(u8(reg) + string(p) for reg, p in params) + u16(len(code))
    return action(0x8E, payload) + code


def assemble(records, end=True):
    """The bytes of a list of action records (see spec_action), ended by code 0 unless told."""
    out = b"".join(spec_action(r) for r in records)
    return out + (b"\0" if end else b"")


def spec_action(r):
    op = r.get("op")
    if op == "Push":
        return push([tuple(v) for v in r["values"]])
    if op == "ConstantPool":
        return constant_pool(r["strings"])
    if op == "DefineFunction":
        return define_function(r["name"], r.get("params", []), r.get("body", []))
    if op == "DefineFunction2":
        return define_function2(r["name"], [tuple(p) for p in r.get("params", [])], r.get("registers", 0),
                                r.get("flags", 0), r.get("body", []))
    # Any record by code, with its payload as hex.
    return action(r["code"], bytes.fromhex(r.get("payload", "")))


def do_action(actions, end=True):
    return tag(12, assemble(actions, end))


def do_init_action(sprite_id, actions, end=True):
    return tag(59, u16(sprite_id) + assemble(actions, end))


def matrix(scale=None, rotate=None, translate=(0, 0)):
    """A MATRIX record: scale and rotate are pairs of floats (16.16 fixed), translate twips."""
    w = BitWriter()
    for pair in (scale, rotate):
        w.ub(1, 1 if pair else 0)
        if pair:
            fixed = [int(round(v * 65536)) for v in pair]
            n = signed_bits(*fixed)
            w.ub(5, n)
            for v in fixed:
                w.sb(n, v)
    n = signed_bits(*translate) if any(translate) else 0
    w.ub(5, n)
    for v in translate:
        w.sb(n, v)
    return w.data()


def cxform(mult=None, add=None, alpha=False):
    """A CXFORM (alpha False) or CXFORMWITHALPHA record; mult and add are lists of 8.8 integers,
    three or four of them."""
    w = BitWriter()
    w.ub(1, 1 if add else 0)
    w.ub(1, 1 if mult else 0)
    values = (mult or []) + (add or [])
    n = signed_bits(*values) if values else 0
    w.ub(4, n)
    for terms in (mult, add):
        if terms:
            if len(terms) != (4 if alpha else 3):
                raise ValueError("a colour transform takes %d terms" % (4 if alpha else 3))
            for v in terms:
                w.sb(n, v)
    return w.data()


CLIP_EVENT_KEY_PRESS = 1 << 17


def clip_actions(events, version=10, all_flags=None, sizes=None):
    """CLIPACTIONS: events is a list of (flags, action bytes, key code); sizes, when given,
    replaces the record sizes written (to write a record whose size is wrong)."""
    wide = version >= 6
    flags_of = (lambda v: u32(v)) if wide else (lambda v: u16(v))
    union = 0
    for flags, _, _ in events:
        union |= flags
    out = u16(0) + flags_of(union if all_flags is None else all_flags)
    for i, (flags, code, key) in enumerate(events):
        body = (u8(key) if flags & CLIP_EVENT_KEY_PRESS else b"") + code
        size = len(body) if sizes is None else sizes[i]
        out += flags_of(flags) + u32(size) + body
    return out + flags_of(0)


def _place_fields(character, matrix_bytes, cxform_bytes, ratio, name, clip_depth):
    out = b""
    if character is not None:
        out += u16(character)
    if matrix_bytes is not None:
        out += matrix_bytes
    if cxform_bytes is not None:
        out += cxform_bytes
    if ratio is not None:
        out += u16(ratio)
    if name is not None:
        out += string(name)
    if clip_depth is not None:
        out += u16(clip_depth)
    return out


def _events(events):
    def code(e):
        if "actions" in e:
            return assemble(e["actions"])
        return bytes.fromhex(e.get("code", "00"))
    return [(e["flags"], code(e), e.get("key", 0)) for e in events]


def _fixed16(value):
    return struct.pack("<i", int(round(value * 65536)))


def _fixed8(value):
    return struct.pack("<h", int(round(value * 256)))


def _flag_byte(f, passes_bits=5, on_top=False):
    out = (1 << 7 if f.get("inner") else 0) | (1 << 6 if f.get("knockout") else 0) | \
        (1 << 5 if f.get("composite_source", True) else 0)
    if on_top:
        out |= 1 << 4 if f.get("on_top") else 0
    return out | (f.get("passes", 1) & ((1 << passes_bits) - 1))


def filter_list(filters):
    """A FILTERLIST: a count byte, then each filter: {"type": "drop_shadow", "color", "blur",
    "angle", "distance", "strength", "inner", "knockout", "composite_source", "passes"}, {"type":
    "blur", "blur": [x, y], "passes"}, {"type": "glow", "color", "blur", "strength", flags as for
    the shadow}, {"type": "bevel", "shadow", "highlight", "blur", "angle", "distance",
    "strength", flags and "on_top"}, {"type": "gradient_glow" or "gradient_bevel", "colors",
    "ratios", then as a bevel}, {"type": "convolution", "columns", "rows", "divisor", "bias",
    "matrix" (columns x rows floats), "color", "clamp", "preserve_alpha"}, {"type":
    "color_matrix", "matrix": 20 floats row by row}, or {"type": N} alone for any other number.
    Colours are [r, g, b, a]; blur, angle and distance 16.16 fixed; strength 8.8 fixed."""
    out = u8(len(filters))
    for f in filters:
        kind = f["type"]
        blur = f.get("blur", [4.0, 4.0])
        if kind == "drop_shadow":
            out += u8(0) + bytes(f.get("color", [0, 0, 0, 255])) + _fixed16(blur[0]) + _fixed16(blur[1]) + \
                _fixed16(f.get("angle", 0.785398)) + _fixed16(f.get("distance", 4.0)) + \
                _fixed8(f.get("strength", 1.0)) + u8(_flag_byte(f))
        elif kind == "blur":
            out += u8(1) + _fixed16(blur[0]) + _fixed16(blur[1]) + u8((f.get("passes", 1) & 31) << 3)
        elif kind == "glow":
            out += u8(2) + bytes(f.get("color", [255, 0, 0, 255])) + _fixed16(blur[0]) + _fixed16(blur[1]) + \
                _fixed8(f.get("strength", 1.0)) + u8(_flag_byte(f))
        elif kind in ("bevel", "gradient_glow", "gradient_bevel"):
            if kind == "bevel":
                out += u8(3) + bytes(f.get("shadow", [0, 0, 0, 255])) + bytes(f.get("highlight", [255, 255, 255, 255]))
            else:
                colors = f.get("colors", [[255, 255, 255, 0], [255, 0, 0, 255]])
                ratios = f.get("ratios", [0, 255][:len(colors)])
                out += u8(4 if kind == "gradient_glow" else 7) + u8(len(colors)) + \
                    b"".join(bytes(c) for c in colors) + bytes(ratios)
            out += _fixed16(blur[0]) + _fixed16(blur[1]) + _fixed16(f.get("angle", 0.785398)) + \
                _fixed16(f.get("distance", 4.0)) + _fixed8(f.get("strength", 1.0)) + \
                u8(_flag_byte(f, 4, on_top=True))
        elif kind == "convolution":
            columns, rows = f.get("columns", 3), f.get("rows", 3)
            matrix = f.get("matrix", [0.0] * (columns * rows))
            out += u8(5) + u8(columns) + u8(rows) + struct.pack("<ff", f.get("divisor", 1.0), f.get("bias", 0.0)) + \
                struct.pack("<%df" % len(matrix), *matrix) + bytes(f.get("color", [0, 0, 0, 0])) + \
                u8((2 if f.get("clamp", True) else 0) | (1 if f.get("preserve_alpha") else 0))
        elif kind == "color_matrix":
            out += u8(6) + struct.pack("<20f", *f["matrix"])
        else:
            out += u8(kind)
    return out


def place_object(character, depth, translate=(0, 0), scale=None, rotate=None, mult=None, add=None):
    """PlaceObject (4); the colour transform (without alpha) only when mult or add is given."""
    body = u16(character) + u16(depth) + matrix(scale, rotate, tuple(translate))
    if mult or add:
        body += cxform(mult, add)
    return tag(4, body)


def place_object2(depth, character=None, move=False, translate=None, scale=None, rotate=None, mult=None,
                  add=None, ratio=None, name=None, clip_depth=None, events=None, version=10, sizes=None,
                  code=26, class_name=None, cache_as_bitmap=None, blend_mode=None, filters=None):
    """PlaceObject2 (26), or PlaceObject3 (code 70) with its class name, filter list, bitmap cache
    and blend mode; events as for clip_actions, given as {"flags", "code" (hex), "key"}."""
    has_matrix = translate is not None or scale is not None or rotate is not None
    has_cxform = mult is not None or add is not None
    flags = ((1 << 7 if events else 0) | (1 << 6 if clip_depth is not None else 0) | (1 << 5 if name is not None else 0) |
             (1 << 4 if ratio is not None else 0) | (1 << 3 if has_cxform else 0) | (1 << 2 if has_matrix else 0) |
             (1 << 1 if character is not None else 0) | (1 if move else 0))
    body = u8(flags)
    if code == 70:
        body += u8((1 << 3 if class_name is not None else 0) | (1 << 2 if cache_as_bitmap is not None else 0) |
                   (1 << 1 if blend_mode is not None else 0) | (1 if filters is not None else 0))
    body += u16(depth)
    if code == 70 and class_name is not None:
        # The class name comes right after the depth, before the character id.
        body += string(class_name)
    body += _place_fields(character, matrix(scale, rotate, tuple(translate or (0, 0))) if has_matrix else None,
                          cxform(mult, add, alpha=True) if has_cxform else None, ratio, name, clip_depth)
    if code == 70 and filters is not None:
        body += filter_list(filters)
    if code == 70 and blend_mode is not None:
        body += u8(blend_mode)
    if code == 70 and cache_as_bitmap is not None:
        body += u8(cache_as_bitmap)
    if events:
        body += clip_actions(_events(events), version, sizes=sizes)
    return tag(code, body)


def place_object3(depth, **arguments):
    return place_object2(depth, code=70, **arguments)


def remove_object(character, depth):
    return tag(5, u16(character) + u16(depth))


def remove_object2(depth):
    return tag(28, u16(depth))


def define_sprite(id, frames=1, tags=()):
    """DefineSprite (39): the sprite's frame count and its own tags (specs as in "tags")."""
    return tag(39, u16(id) + u16(frames) + b"".join(spec_tag(t) for t in tags))


def read_png(path):
    """(width, height, rows of RGBA bytes) of an 8-bit, non-interlaced RGB or RGBA PNG file."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + ": not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(path + ": only 8-bit RGB or RGBA PNG files without interlacing")
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up = previous[i]
            corner = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + predictor) & 255
        previous = line
        if bpp == 3:
            line = bytearray(b"".join(bytes(line[i:i + 3]) + b"\xff" for i in range(0, stride, 3)))
        rows.append(bytes(line))
    return width, height, rows


def define_bits_lossless(id, png=None, format=5, width=0, height=0, data="", table_size=None, zdata=None,
                         level=6, code=20):
    """DefineBitsLossless (20) or DefineBitsLossless2 (36)."""
    if png is not None:
        width, height, rows = read_png(png)
        out = bytearray()
        for row in rows:
            for i in range(0, len(row), 4):
                r, g, b, a = row[i:i + 4]
                if code == 36:
                    out += bytes((a, r * a // 255, g * a // 255, b * a // 255))
                else:
                    out += bytes((0, r, g, b))
        pixels, format = bytes(out), 5
    else:
        pixels = bytes.fromhex(data)
    body = u16(id) + u8(format) + u16(width) + u16(height)
    if format == 3:
        body += u8(table_size)
    body += bytes.fromhex(zdata) if zdata is not None else zlib.compress(pixels, level)
    return tag(code, body, True)


def define_bits_lossless2(**arguments):
    return define_bits_lossless(code=36, **arguments)


def define_bits(id, data="", code=6, alpha_offset=None):
    body = u16(id)
    if code == 35:
        body += u32(alpha_offset if alpha_offset is not None else len(bytes.fromhex(data)))
    return tag(code, body + bytes.fromhex(data), True)


def define_bitmap_file(id, width, height, png=None, data="", compressed=False):
    """The player's own bitmap tag (200): an image file's bytes, zlib-compressed or not."""
    if png is not None:
        with open(png, "rb") as f:
            payload = f.read()
    else:
        payload = bytes.fromhex(data)
    stored = zlib.compress(payload) if compressed else payload
    body = u16(id) + u16(width) + u16(height) + u8(1 if compressed else 0) + u32(len(payload)) + stored
    return tag(200, body, True)


def _color(c, alpha):
    return bytes(c[:3]) + (bytes([c[3] if len(c) > 3 else 255]) if alpha else b"")


def _matrix_of(m):
    m = m or {}
    return matrix(scale=m.get("scale"), rotate=m.get("rotate"), translate=tuple(m.get("translate", (0, 0))))


def fill_style(f, code):
    """A FILLSTYLE: {"type": "solid", "color"}, {"type": "linear" | "radial" | "focal", "matrix",
    "gradients": [[ratio, color], ...], "focal": 8.8} or {"type": 64..67, "bitmap", "matrix"}
    (matrices as {"scale", "rotate", "translate"})."""
    alpha = code >= 32
    kind = f.get("type", "solid")
    if kind == "solid":
        return u8(0) + _color(f["color"], alpha)
    if kind in ("linear", "radial", "focal"):
        records = f.get("gradients", [])
        body = u8({"linear": 0x10, "radial": 0x12, "focal": 0x13}[kind]) + _matrix_of(f.get("matrix"))
        body += u8(len(records)) + b"".join(u8(r) + _color(c, alpha) for r, c in records)
        return body + (s16(f.get("focal", 0)) if kind == "focal" else b"")
    return u8(kind) + u16(f["bitmap"]) + _matrix_of(f.get("matrix"))


def line_style(line, code):
    body = u16(line["width"])
    if code != 83:
        return body + _color(line.get("color", [0, 0, 0, 255]), code >= 32)
    has_fill = "fill" in line
    w = BitWriter()
    w.ub(2, 0)
    w.ub(2, 0)
    w.ub(1, 1 if has_fill else 0)
    w.ub(11, 0)
    body += w.data()
    return body + (fill_style(line["fill"], code) if has_fill else _color(line.get("color", [0, 0, 0, 255]), True))


def _style_arrays(fills, lines, code):
    def count(n):
        return u8(n) if n < 255 or (code == 2 and n == 255) else u8(255) + u16(n)
    return (count(len(fills)) + b"".join(fill_style(f, code) for f in fills) +
            count(len(lines)) + b"".join(line_style(x, code) for x in lines))


def _bits_for(count):
    return max(count, 0).bit_length()


def shape_records(records, fb, lb, code=2):
    """A SHAPE's fill and line bit counts and its records (see define_shape), end record
    included."""
    w = BitWriter()
    w.ub(4, fb)
    w.ub(4, lb)
    pending = b""
    for r in records:
        if "edge" in r:
            dx, dy = r["edge"]
            n = max(signed_bits(dx, dy), 2)
            w.ub(1, 1)
            w.ub(1, 1)
            w.ub(4, n - 2)
            if dx and dy:
                w.ub(1, 1)
                w.sb(n, dx)
                w.sb(n, dy)
            else:
                w.ub(1, 0)
                w.ub(1, 1 if dy else 0)
                w.sb(n, dy if dy else dx)
        elif "curve" in r:
            n = max(signed_bits(*r["curve"]), 2)
            w.ub(1, 1)
            w.ub(1, 0)
            w.ub(4, n - 2)
            for v in r["curve"]:
                w.sb(n, v)
        else:
            flags = ((1 if "move" in r else 0) | (2 if "fill0" in r else 0) | (4 if "fill1" in r else 0) |
                     (8 if "line" in r else 0) | (16 if "new_styles" in r else 0))
            w.ub(1, 0)
            w.ub(5, flags)
            if "move" in r:
                n = signed_bits(*r["move"])
                w.ub(5, n)
                w.sb(n, r["move"][0])
                w.sb(n, r["move"][1])
            for key, bits in (("fill0", fb), ("fill1", fb), ("line", lb)):
                if key in r:
                    w.ub(bits, r[key])
            if "new_styles" in r:
                # The style arrays are whole bytes: what was written so far is padded.
                new = r["new_styles"]
                pending += w.data() + _style_arrays(new.get("fills", []), new.get("lines", []), code)
                w = BitWriter()
                fb = _bits_for(len(new.get("fills", [])))
                lb = _bits_for(len(new.get("lines", [])))
                w.ub(4, fb)
                w.ub(4, lb)
    w.ub(1, 0)
    w.ub(5, 0)
    return pending + w.data()


def define_shape(id, code=2, bounds=(0, 0, 0, 0), fills=(), lines=(), records=(), fill_bits=None, line_bits=None,
                 cut=0):
    """DefineShape 1 to 4 (code 2, 22, 32, 83). Records, in order: {"move": [x, y]} (absolute),
    with any of "fill0", "fill1", "line" in the same style-change record (or those alone),
    straight edges {"edge": [dx, dy]}, curves {"curve": [cdx, cdy, adx, ady]}, and
    {"new_styles": {"fills", "lines"}}; the end record is added. "cut" drops that many bytes
    from the end of the body (the tag's length shrinks with it)."""
    body = u16(id) + rect(*bounds)
    if code == 83:
        body += rect(*bounds) + u8(0)
    body += _style_arrays(list(fills), list(lines), code)
    fb = _bits_for(len(fills)) if fill_bits is None else fill_bits
    lb = _bits_for(len(lines)) if line_bits is None else line_bits
    data = body + shape_records(records, fb, lb, code)
    return tag(code, data[:len(data) - cut], True)


def _glyph(records):
    """A glyph outline: a SHAPE with one fill bit and no line bits."""
    return shape_records(records, 1, 0)


def define_font(id, glyphs=(), first_offset=None):
    """DefineFont (code 10): "glyphs" is a list of record lists (as define_shape's, fill style 1
    for the inside); "first_offset" replaces the first entry of the offset table."""
    shapes = [_glyph(g) for g in glyphs]
    offsets, at = [], 2 * len(shapes)
    for shape in shapes:
        offsets.append(at)
        at += len(shape)
    if first_offset is not None:
        offsets = [first_offset] + offsets[1:]
    return tag(10, u16(id) + b"".join(u16(o) for o in offsets) + b"".join(shapes), True)


def _half(value):
    """The format's 16-bit float (exponent bias 16, one more than IEEE's half precision)."""
    return struct.pack("<e", value * 2.0)


def define_font2(id, name="", glyphs=(), codes=(), code=48, bold=False, italic=False, small_text=False,
                 shift_jis=False, ansi=False, wide_offsets=False, wide_codes=None, language=0, layout=None,
                 code_table_offset=None, count=None):
    """DefineFont2 (code 48) or DefineFont3 (code 75). "glyphs" as for DefineFont, "codes" the
    character of each glyph; "layout" (optional) {"ascent", "descent", "leading", "advances",
    "bounds": [[xmin, xmax, ymin, ymax], ...] (zeros when absent), "kerning": [[code1, code2,
    adjustment], ...]}. "code_table_offset" and "count" replace the computed values."""
    if wide_codes is None:
        wide_codes = code == 75
    shapes = [_glyph(g) for g in glyphs]
    n = len(shapes) if count is None else count
    size = 4 if wide_offsets else 2
    offsets, at = [], size * (len(shapes) + 1)
    for shape in shapes:
        offsets.append(at)
        at += len(shape)
    table_offset = at if code_table_offset is None else code_table_offset
    put = u32 if wide_offsets else u16
    w = BitWriter()
    for flag in (layout is not None, shift_jis, small_text, ansi, wide_offsets, wide_codes, italic, bold):
        w.ub(1, 1 if flag else 0)
    body = u16(id) + w.data() + u8(language) + u8(len(name)) + name.encode("latin-1") + u16(n)
    body += b"".join(put(o) for o in offsets) + put(table_offset) + b"".join(shapes)
    body += b"".join((u16(c) if wide_codes else u8(c)) for c in codes)
    if layout is not None:
        body += s16(layout.get("ascent", 0)) + s16(layout.get("descent", 0)) + s16(layout.get("leading", 0))
        body += b"".join(s16(a) for a in layout.get("advances", []))
        bounds = layout.get("bounds") or [[0, 0, 0, 0]] * len(layout.get("advances", []))
        body += b"".join(rect(*b) for b in bounds)
        kerning = layout.get("kerning", [])
        body += u16(len(kerning))
        for c1, c2, adjustment in kerning:
            body += (u16(c1) + u16(c2)) if wide_codes else (u8(c1) + u8(c2))
            body += s16(adjustment)
    return tag(code, body, True)


def define_font_info(id, name="", codes=(), code=13, bold=False, italic=False, small_text=False, shift_jis=False,
                     ansi=False, wide_codes=False, language=0):
    """DefineFontInfo (code 13) or DefineFontInfo2 (code 62, with the language byte)."""
    flags = ((32 if small_text else 0) | (16 if shift_jis else 0) | (8 if ansi else 0) | (4 if italic else 0) |
             (2 if bold else 0) | (1 if wide_codes else 0))
    body = u16(id) + u8(len(name)) + name.encode("latin-1") + u8(flags)
    if code == 62:
        body += u8(language)
    body += b"".join((u16(c) if wide_codes else u8(c)) for c in codes)
    return tag(code, body, True)


def define_font_align_zones(id, hint=0, zones=()):
    """DefineFontAlignZones (code 73): "zones" holds one list of [coordinate, range] pairs per
    glyph."""
    body = u16(id) + u8((hint & 3) << 6)
    for zone in zones:
        body += u8(len(zone)) + b"".join(_half(c) + _half(r) for c, r in zone) + u8(3)
    return tag(73, body, True)


def define_text(id, code=11, bounds=(0, 0, 0, 0), matrix=None, records=(), glyph_bits=None, advance_bits=None,
                end=True):
    """DefineText (code 11) or DefineText2 (code 33). "records" in order, each {"font": id and
    "height": twips (together), "color": [r, g, b(, a)], "x", "y" (twips; absent: the flag is
    clear), "glyphs": [[index, advance], ...]}; an empty "glyphs" writes a count of 0, which ends
    the records for a reader although the records after it are written too. The bit widths fit
    every index and advance unless given; "end" writes the closing 0 byte."""
    entries = [g for r in records for g in r.get("glyphs", [])]
    gb = glyph_bits if glyph_bits is not None else max([1] + [_bits_for(i) for i, _ in entries])
    ab = advance_bits if advance_bits is not None else signed_bits(0, *[a for _, a in entries])
    body = u16(id) + rect(*bounds) + _matrix_of(matrix) + u8(gb) + u8(ab)
    for r in records:
        has_font = "font" in r
        flags = 0x80 | (8 if has_font else 0) | (4 if "color" in r else 0) | (2 if "y" in r else 0) | \
            (1 if "x" in r else 0)
        body += u8(flags)
        if has_font:
            body += u16(r["font"])
        if "color" in r:
            body += _color(r["color"], code == 33)
        if "x" in r:
            body += s16(r["x"])
        if "y" in r:
            body += s16(r["y"])
        if has_font:
            body += u16(r["height"])
        glyphs = r.get("glyphs", [])
        body += u8(len(glyphs))
        w = BitWriter()
        for index, advance in glyphs:
            w.ub(gb, index)
            w.sb(ab, advance)
        body += w.data()
    if end:
        body += u8(0)
    return tag(code, body, True)


def csm_text_settings(id, flash_type=1, grid_fit=0, thickness=0.0, sharpness=0.0):
    """CSMTextSettings (code 74) of the text or edit text with the id."""
    w = BitWriter()
    w.ub(2, flash_type)
    w.ub(3, grid_fit)
    w.ub(3, 0)
    return tag(74, u16(id) + w.data() + struct.pack("<ff", thickness, sharpness) + u8(0))


def export_assets(assets):
    return tag(56, u16(len(assets)) + b"".join(u16(i) + string(n) for i, n in assets))


def import_assets(url, assets):
    return tag(57, string(url) + u16(len(assets)) + b"".join(u16(i) + string(n) for i, n in assets))


TAG_WRITERS = {
    "DefineBitsLossless": define_bits_lossless,
    "DefineBitsLossless2": define_bits_lossless2,
    "DefineBits": lambda **a: define_bits(code=6, **a),
    "DefineBitsJPEG2": lambda **a: define_bits(code=21, **a),
    "DefineBitsJPEG3": lambda **a: define_bits(code=35, **a),
    "JPEGTables": lambda data="": tag(8, bytes.fromhex(data)),
    "DefineBitmapFile": define_bitmap_file,
    "ExportAssets": export_assets,
    "DefineShape": define_shape,
    "DefineFont": define_font,
    "DefineFont2": lambda **a: define_font2(code=48, **a),
    "DefineFont3": lambda **a: define_font2(code=75, **a),
    "DefineFontInfo": lambda **a: define_font_info(code=13, **a),
    "DefineFontInfo2": lambda **a: define_font_info(code=62, **a),
    "DefineFontAlignZones": define_font_align_zones,
    "DefineText": lambda **a: define_text(code=11, **a),
    "DefineText2": lambda **a: define_text(code=33, **a),
    "CSMTextSettings": csm_text_settings,
    "ImportAssets": import_assets,
    "End": end,
    "ShowFrame": show_frame,
    "SetBackgroundColor": set_background_color,
    "Protect": protect,
    "FrameLabel": frame_label,
    "SoundStreamHead": sound_stream_head,
    "SoundStreamBlock": sound_stream_block,
    "EnableDebugger2": enable_debugger2,
    "DebugID": debug_id,
    "SetTabIndex": set_tab_index,
    "FileAttributes": file_attributes,
    "SymbolClass": symbol_class,
    "Metadata": metadata,
    "DoABC": do_abc,
    "DefineSceneAndFrameLabelData": scene_and_frame_label_data,
    "DefineFontName": define_font_name,
    "DoAction": do_action,
    "DoInitAction": do_init_action,
    "PlaceObject": place_object,
    "PlaceObject2": place_object2,
    "PlaceObject3": place_object3,
    "RemoveObject": remove_object,
    "RemoveObject2": remove_object2,
    "DefineSprite": define_sprite,
}


_BUTTON_STATES = {"up": 0x01, "over": 0x02, "down": 0x04, "hit": 0x08}


def _button_record(r, code):
    """A BUTTONRECORD: {"states": ["up", "over", "down", "hit"], "character", "depth",
    "translate", "scale", "rotate"}; DefineButton2 adds "mult" and "add" (four terms each),
    "filters" (as filter_list) and "blend"."""
    flags = 0
    for state in r.get("states", []):
        flags |= _BUTTON_STATES[state]
    if code == 34:
        flags |= (0x10 if "filters" in r else 0) | (0x20 if "blend" in r else 0)
    out = u8(flags) + u16(r["character"]) + u16(r.get("depth", 1)) + \
        matrix(r.get("scale"), r.get("rotate"), tuple(r.get("translate", (0, 0))))
    if code == 34:
        out += cxform(r.get("mult"), r.get("add"), alpha=True)
        if "filters" in r:
            out += filter_list(r["filters"])
        if "blend" in r:
            out += u8(r["blend"])
    return out


def define_button(id, records=(), actions=()):
    """DefineButton (7): the records and one action block (the release's)."""
    return tag(7, u16(id) + b"".join(_button_record(r, 7) for r in records) + u8(0) + assemble(actions))


def define_button2(id, records=(), conditions=(), track_as_menu=False, action_offset=None, trailing=""):
    """DefineButton2 (34): conditions are {"condition": word, "actions": [...], "size": n}, the
    size replacing the one written (0 ends the list); the last record's size is 0 unless given.
    action_offset replaces the offset written (0: no actions); trailing (hex) is appended."""
    records_bytes = b"".join(_button_record(r, 34) for r in records) + u8(0)
    blocks = b""
    for i, c in enumerate(conditions):
        body = u16(c["condition"]) + assemble(c.get("actions", []))
        last = i == len(conditions) - 1
        size = c.get("size", 0 if last else len(body) + 2)
        blocks += u16(size) + body
    if action_offset is None:
        action_offset = len(records_bytes) + 2 if conditions else 0
    body = u16(id) + u8(1 if track_as_menu else 0) + u16(action_offset) + records_bytes + blocks + \
        bytes.fromhex(trailing)
    return tag(34, body, True)


def define_button_sound(id, sounds=(0, 0, 0, 0)):
    """DefineButtonSound (17): four sound ids, each non-zero one with a plain SOUNDINFO."""
    return tag(17, u16(id) + b"".join(u16(s) + (u8(0) if s else b"") for s in sounds))


TAG_WRITERS.update({"DefineButton": define_button, "DefineButton2": define_button2,
                    "DefineButtonSound": define_button_sound})


def _morph_fill(f):
    """A MORPHFILLSTYLE: {"type": "solid", "start", "end"} (RGBA colours), {"type": "linear" |
    "radial", "start_matrix", "end_matrix", "gradients": [[start ratio, start colour, end ratio,
    end colour], ...]}, {"type": 64..67, "bitmap", "start_matrix", "end_matrix"} or {"type": N}."""
    kind = f.get("type", "solid")
    if kind == "solid":
        return u8(0) + _color(f["start"], True) + _color(f["end"], True)
    if kind in ("linear", "radial"):
        records = f.get("gradients", [])
        return (u8(0x10 if kind == "linear" else 0x12) + _matrix_of(f.get("start_matrix")) +
                _matrix_of(f.get("end_matrix")) + u8(len(records)) +
                b"".join(u8(sr) + _color(sc, True) + u8(er) + _color(ec, True) for sr, sc, er, ec in records))
    if isinstance(kind, int) and 0x40 <= kind <= 0x43:
        return u8(kind) + u16(f["bitmap"]) + _matrix_of(f.get("start_matrix")) + _matrix_of(f.get("end_matrix"))
    return u8(kind)


def _morph_line(line, code):
    body = u16(line["start_width"]) + u16(line["end_width"])
    if code == 84:
        has_fill = "fill" in line
        join = line.get("join", 0)
        w = BitWriter()
        w.ub(2, 0)
        w.ub(2, join)
        w.ub(1, 1 if has_fill else 0)
        w.ub(11, 0)
        body += w.data() + (u16(line.get("miter", 3 * 256)) if join == 2 else b"")
        if has_fill:
            return body + _morph_fill(line["fill"])
    return body + _color(line.get("start_color", [0, 0, 0, 255]), True) + \
        _color(line.get("end_color", [0, 0, 0, 255]), True)


def define_morph_shape(id, code=46, start_bounds=(0, 0, 0, 0), end_bounds=(0, 0, 0, 0), fills=(), lines=(),
                       start_records=(), end_records=(), offset=None, flags=0):
    """DefineMorphShape (46) or DefineMorphShape2 (84): fills as _morph_fill, lines {"start_width",
    "end_width", "start_color", "end_color"} (code 84 also "join", "miter" and "fill"); the start
    and end records as define_shape's (the end ones take no styles). "offset" replaces the
    offset to the end edges written."""
    count = lambda n: u8(n) if n < 255 else u8(255) + u16(n)
    body = u16(id) + rect(*start_bounds) + rect(*end_bounds)
    if code == 84:
        body += rect(*start_bounds) + rect(*end_bounds) + u8(flags)
    styles = count(len(fills)) + b"".join(_morph_fill(f) for f in fills) + \
        count(len(lines)) + b"".join(_morph_line(x, code) for x in lines)
    start = shape_records(start_records, _bits_for(len(fills)), _bits_for(len(lines)), code)
    end = shape_records(end_records, 0, 0, code)
    real = len(styles) + len(start)
    return tag(code, body + u32(real if offset is None else offset) + styles + start + end, True)


TAG_WRITERS.update({"DefineMorphShape": define_morph_shape,
                    "DefineMorphShape2": lambda **a: define_morph_shape(code=84, **a)})


EDIT_TEXT_FLAGS = ("word_wrap", "multiline", "password", "read_only", "font_class", "auto_size", "no_select",
                   "border", "was_static", "html", "use_outlines")


def define_edit_text(id, bounds=(0, 0, 0, 0), variable="", text=None, font=None, height=240, color=None,
                     max_length=None, layout=None, **flags):
    """DefineEditText (code 37). "text" (absent: HasText clear), "font" with "height" (twips),
    "color" [r, g, b, a], "max_length", "layout" {"align", "left", "right", "indent", "leading"}
    each set their Has flag and field; the flags of EDIT_TEXT_FLAGS are boolean arguments
    ("font_class" sets HasFontClass alone: no class name is written)."""
    unknown = set(flags) - set(EDIT_TEXT_FLAGS)
    if unknown:
        raise ValueError("DefineEditText: unknown flags %s" % sorted(unknown))
    w = BitWriter()
    w.ub(1, text is not None)
    w.ub(1, flags.get("word_wrap", False))
    w.ub(1, flags.get("multiline", False))
    w.ub(1, flags.get("password", False))
    w.ub(1, flags.get("read_only", False))
    w.ub(1, color is not None)
    w.ub(1, max_length is not None)
    w.ub(1, font is not None)
    w.ub(1, flags.get("font_class", False))
    w.ub(1, flags.get("auto_size", False))
    w.ub(1, layout is not None)
    w.ub(1, flags.get("no_select", False))
    w.ub(1, flags.get("border", False))
    w.ub(1, flags.get("was_static", False))
    w.ub(1, flags.get("html", False))
    w.ub(1, flags.get("use_outlines", False))
    body = u16(id) + rect(*bounds) + w.data()
    if font is not None:
        body += u16(font) + u16(height)
    if color is not None:
        body += bytes(color)
    if max_length is not None:
        body += u16(max_length)
    if layout is not None:
        body += u8(layout.get("align", 0)) + u16(layout.get("left", 0)) + u16(layout.get("right", 0)) + \
            s16(layout.get("indent", 0)) + s16(layout.get("leading", 0))
    body += string(variable)
    if text is not None:
        body += string(text)
    return tag(37, body, True)


TAG_WRITERS.update({"DefineEditText": define_edit_text})


def movie(tags, signature="FWS", version=10, frame_rect=(0, 11000, 0, 8000), rate=0x1800, frames=1,
          file_length=None):
    """The bytes of a movie of the given tag bytes (a list, joined in order)."""
    body = rect(*frame_rect) + u16(rate) + u16(frames) + b"".join(tags)
    length = 8 + len(body) if file_length is None else file_length
    header = signature.encode("ascii") + u8(version) + u32(length)
    if signature == "CWS":
        return header + zlib.compress(body)
    return header + body


def spec_tag(entry):
    if "tag" not in entry:
        body = bytes.fromhex(entry.get("body", ""))
        return tag(entry["code"], body, entry.get("long", False))
    arguments = {k: v for k, v in entry.items() if k != "tag"}
    for key in ("symbols", "scenes", "labels", "assets"):
        if key in arguments:
            arguments[key] = [tuple(x) for x in arguments[key]]
    return TAG_WRITERS[entry["tag"]](**arguments)


def build(spec):
    """The bytes a JSON-like description gives (see the module's text)."""
    data = movie([spec_tag(t) for t in spec.get("tags", [])],
                 signature=spec.get("signature", "FWS"),
                 version=spec.get("version", 10),
                 frame_rect=tuple(spec.get("rect", (0, 11000, 0, 8000))),
                 rate=spec.get("rate", 0x1800),
                 frames=spec.get("frames", 1),
                 file_length=spec.get("file_length"))
    return data


def main(argv):
    if len(argv) != 4 or argv[1] != "write":
        sys.stderr.write(__doc__)
        return 2
    with open(argv[2], encoding="utf-8") as f:
        spec = json.load(f)
    with open(argv[3], "wb") as f:
        f.write(build(spec))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
