#!/usr/bin/env python3
"""Writes the city's world file "world.gmap" (python3 struct, JSON in).

  city_data.py world OUT SPEC.json|-
      {"parts": [{"key", "mask", "objects", "scene", "name", "value", "physics"}, ...],
       "count": n, "truncate": bytes}
      an int32 record count (len(parts) unless "count" is given), then per part: int32 key,
      int32 mask, strings objects, scene and name (int32 length, then the bytes), int32 value,
      string physics. Fields left out are 0 or empty; "truncate" keeps that many bytes of the
      file.
"""
import json
import struct
import sys


def i32(value):
    return struct.pack("<i", value)


def string(text):
    data = text.encode("utf-8")
    return i32(len(data)) + data


def world(spec):
    parts = spec.get("parts", [])
    out = bytearray(i32(spec.get("count", len(parts))))
    for p in parts:
        out += i32(p.get("key", 0)) + i32(p.get("mask", 0))
        out += string(p.get("objects", "")) + string(p.get("scene", "")) + string(p.get("name", ""))
        out += i32(p.get("value", 0)) + string(p.get("physics", ""))
    if "truncate" in spec:
        out = out[: spec["truncate"]]
    return bytes(out)


def main(argv):
    if len(argv) != 4 or argv[1] not in ("world",):
        raise SystemExit(__doc__)
    source = sys.stdin if argv[3] == "-" else open(argv[3])
    spec = json.load(source)
    with open(argv[2], "wb") as f:
        f.write(world(spec))


if __name__ == "__main__":
    main(sys.argv)
