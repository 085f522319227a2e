#!/usr/bin/env python3
"""Writes the game's level data: spawn records (the common record that opens every record, and
the records of the classes that add fields to it) and the files made of them.

A record is a JSON object with "type" (default "common") and the common fields, any of which may
be left out (0, "" or [] then):
  kind, name, param0, blips [int, ...], flags, listIndex, param1, isVehicle (bool),
  lodClassName, mapIcon, modelFile, sceneName, poolCount, param2, position [x, y, z], param3,
  rotation [w, x, y, z] (int32, each scaled by 2147483647), param4
and, to write damaged records, "blipCount" (the count stored instead of len(blips)) and
"truncate" (keep only that many bytes of the record).
Types and what they add after the common record:
  common, transformation (kind 16), marker (kind 29): nothing
  path (kind 23): "points" [[x, y, z], ...] as a count of values and int32 values; "values"
      [int, ...] instead stores those values as they are, "count" the count stored
Kinds default to the type's.

Commands:
  level_data.py record OUT SPEC.json|-    one record, the bytes only
  level_data.py objects OUT SPEC.json|-   a level objects file: {"records": [...]} as an int32
      count, then per record its int32 size and its bytes ("size" in a record stores another)
"""
import json
import struct
import sys

TYPE_KINDS = {"common": 0, "transformation": 16, "marker": 29, "path": 23}


def i32(value):
    return struct.pack("<i", value)


def string(text):
    data = text.encode("utf-8")
    return i32(len(data)) + data


def common(spec, kind):
    blips = spec.get("blips", [])
    out = bytearray()
    out += i32(spec.get("kind", kind))
    out += string(spec.get("name", ""))
    out += i32(spec.get("param0", 0))
    out += i32(spec.get("blipCount", len(blips)))
    for b in blips:
        out += i32(b)
    out += i32(spec.get("flags", 0))
    out += i32(spec.get("listIndex", 0))
    out += i32(spec.get("param1", 0))
    out += struct.pack("<B", 1 if spec.get("isVehicle", False) else 0)
    out += string(spec.get("lodClassName", ""))
    out += i32(spec.get("mapIcon", 0))
    out += string(spec.get("modelFile", ""))
    out += string(spec.get("sceneName", ""))
    out += i32(spec.get("poolCount", 0))
    out += i32(spec.get("param2", 0))
    position = spec.get("position", [0, 0, 0])
    for v in position:
        out += i32(v)
    out += i32(spec.get("param3", 0))
    for v in spec.get("rotation", [0, 0, 0, 0]):
        out += i32(v)
    out += i32(spec.get("param4", 0))
    return out


def record(spec):
    kind_name = spec.get("type", "common")
    if kind_name not in TYPE_KINDS:
        raise SystemExit("unknown record type: %s" % kind_name)
    out = common(spec, TYPE_KINDS[kind_name])
    if kind_name == "path":
        if "values" in spec:
            values = spec["values"]
        else:
            values = [int(v) for p in spec.get("points", []) for v in p]
        out += i32(spec.get("count", len(values)))
        for v in values:
            out += i32(v)
    if "truncate" in spec:
        out = out[: spec["truncate"]]
    return bytes(out)


def objects(spec):
    records = spec.get("records", [])
    out = bytearray(i32(spec.get("count", len(records))))
    for r in records:
        data = record(r)
        out += i32(r.get("size", len(data)))
        out += data
    return bytes(out)


def main(argv):
    if len(argv) != 4 or argv[1] not in ("record", "objects"):
        sys.stderr.write(__doc__)
        return 2
    source = sys.stdin if argv[3] == "-" else open(argv[3])
    spec = json.load(source)
    data = record(spec) if argv[1] == "record" else objects(spec)
    with open(argv[2], "wb") as f:
        f.write(data)
        f.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
