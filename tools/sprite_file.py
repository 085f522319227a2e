#!/usr/bin/env python3
"""Writes ".sprite" sprite sheets (the HUD's modules, frames and animations) from a description.

  sprite_file.py write SPEC.json OUT.sprite     the sheet; SPEC "-" reads standard input

As a module: build(spec) returns the sheet's bytes; write(spec, path) writes them.

Layout (all little-endian; offsets count from the start of the file):
  header          fourteen int32: the counts of images, modules, rectangles, frames, frame
                  modules, animations and animation frames, then the offsets of their seven
                  tables in that order
  image           20 bytes: uint32 width, uint32 height, 12 zero bytes
  module          10 bytes: byte kind (0 a rectangle of the texture, 5 never drawn), byte 0,
                  int16 x, y, width, height (x and y in the texture)
  rectangle       16 bytes: four int32
  frame           28 bytes: int16 frame-module count, 2 zero bytes, four int32 of the frame's
                  rectangle, int16 index of its first frame module, 6 zero bytes
  frame module    8 bytes: uint16 module index (a frame index with flag bit 3), int16 x, int16 y,
                  byte 0, byte flags (bit 0 flip x, bit 1 flip y, bit 3 a nested frame)
  animation       12 bytes: int16 frame count, int16 first animation frame, 4 zero bytes, int32
                  offset of its zero-terminated name
  animation frame 9 bytes, packed: uint16 frame, uint16 duration in 50 ms ticks, int16 x, int16 y,
                  byte flags
  names           the animations' names, each zero-terminated, after the tables

The tables follow the header in the order above.

SPEC (JSON object; every member optional):
  images      [{"width": w, "height": h}, ...]
  modules     [{"kind": k (default 0), "x": x, "y": y, "w": w, "h": h}, ...]
  rectangles  [[a, b, c, d], ...]
  frames      [{"rect": [l, t, r, b] (default zeros),
                "modules": [{"module": i, "x": x, "y": y, "flags": f}, ...]}, ...]
              A frame's entries are laid out one after another in frame order; "count" and
              "first" in a frame replace the values written for it (for broken sheets).
  anims       [{"name": text, "frames": [{"frame": i, "ticks": d, "x": x, "y": y,
                "flags": f}, ...]}, ...]; "name_offset" replaces the name's offset
  header      {"WORD": value, ...}: replaces header words after layout (for broken sheets)
"""
import json
import struct
import sys


def _frame_entries(spec):
    entries = []
    frames = []
    for frame in spec.get("frames", []):
        first = len(entries)
        for entry in frame.get("modules", []):
            entries.append(entry)
        frames.append((frame, first, len(entries) - first))
    return frames, entries


def build(spec):
    images = spec.get("images", [])
    modules = spec.get("modules", [])
    rectangles = spec.get("rectangles", [])
    frames, entries = _frame_entries(spec)
    anims = spec.get("anims", [])
    anim_frames = [f for a in anims for f in a.get("frames", [])]

    sizes = [20, 10, 16, 28, 8, 12, 9]
    counts = [len(images), len(modules), len(rectangles), len(frames), len(entries), len(anims), len(anim_frames)]
    offsets = []
    at = 14 * 4
    for count, size in zip(counts, sizes):
        offsets.append(at)
        at += count * size
    names_at = at

    out = bytearray()
    for image in images:
        out += struct.pack("<II12x", image["width"], image["height"])
    for m in modules:
        out += struct.pack("<BBhhhh", m.get("kind", 0), 0, m.get("x", 0), m.get("y", 0), m.get("w", 0), m.get("h", 0))
    for r in rectangles:
        out += struct.pack("<4i", *r)
    for frame, first, count in frames:
        rect = frame.get("rect", [0, 0, 0, 0])
        out += struct.pack("<h2x4ih6x", frame.get("count", count), *rect, frame.get("first", first))
    for e in entries:
        out += struct.pack("<HhhBB", e.get("module", 0), e.get("x", 0), e.get("y", 0), 0, e.get("flags", 0))
    names = bytearray()
    first = 0
    for a in anims:
        count = len(a.get("frames", []))
        name_offset = a.get("name_offset", names_at + len(names))
        names += a.get("name", "").encode("utf-8") + b"\0"
        out += struct.pack("<hh4xi", a.get("count", count), a.get("first", first), name_offset)
        first += count
    for f in anim_frames:
        out += struct.pack("<HHhhB", f.get("frame", 0), f.get("ticks", 1), f.get("x", 0), f.get("y", 0),
                           f.get("flags", 0))
    header = counts + offsets
    for word, value in spec.get("header", {}).items():
        header[int(word)] = value
    return struct.pack("<14i", *header) + bytes(out) + bytes(names)


def write(spec, path):
    data = build(spec)
    with open(path, "wb") as f:
        written = f.write(data)
    if written != len(data):
        raise OSError("short write to %s" % path)


def main(argv):
    if len(argv) != 4 or argv[1] != "write":
        sys.stderr.write(__doc__)
        return 2
    spec = json.load(sys.stdin) if argv[2] == "-" else json.load(open(argv[2]))
    write(spec, argv[3])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
