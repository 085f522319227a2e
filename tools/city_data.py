#!/usr/bin/env python3
"""Writes the city's world file "world.gmap" and packs and checks city parts' scene archives
(python3 struct and zipfile, Debian zip; JSON in).

  city_data.py world OUT SPEC.json|-
      {"parts": [{"key", "mask", "objects", "scene", "name", "value", "physics"}, ...],
       "count": n, "truncate": bytes}
      an int32 record count (len(parts) unless "count" is given), then per part: int32 key,
      int32 mask, strings objects, scene and name (int32 length, then the bytes), int32 value,
      string physics. Fields left out are 0 or empty; "truncate" keeps that many bytes of the
      file.

  city_data.py locations OUT SPEC.json|-
      {"locations": [{"player", "anchor", "interior", "rect": [c0, c1, c2, c3], "texture"}],
       "count": n, "truncate": bytes}
      "./Locations.gmap": an int32 count (len(locations) unless "count" is given), then per
      location: a byte playerMode, string anchor, a byte interior, four int32 map corners and
      string texture.

  city_data.py shopstock OUT SPEC.json|-
      {"entries": [{"addEquipped", "rentalIds", "outfitIds1", "outfitIds3", "shopName",
       "randomExtra", "outfitIds2", "weaponIds"}], "count": n, "truncate": bytes}
      "./ShopStock.gmap": an int32 count (len(entries) unless "count" is given), then per entry
      its int32 size (an entry's "size" stores another; its "truncate" cuts its bytes) and a
      byte addEquipped, the counted int32 lists rentalIds, outfitIds1 and outfitIds3, string
      shopName, a byte randomExtra and the counted lists outfitIds2 and weaponIds ("counts"
      {list: n} stores other counts).

  city_data.py trainpaths OUT SPEC.json|-
      {"names": [str, ...], "count": n, "lengths": [n, ...], "truncate": bytes}
      "./TrainPath.pyarray": an int32 count (len(names) unless "count" is given), then per name
      its int32 length (the byte length unless "lengths" gives another) and its UTF-8 bytes.

  city_data.py pack OUT SPEC.json|-
      {"scene": name, "streams": stream_files.py spec, "materials": scene description file,
       "method": "store"|"deflate", "omit": [names], "empty": [names],
       "patch": [{"file": name, "offset": n, "int32": v}]}
      the part's scene archive OUT: the seven streaming files of stream_files.py and, with
      "materials", the scene file that scene_file.py writes from that description, named
      "<scene>_materials.bdae"; packed by Debian zip, stored (-0) or deflated (-9). Files named
      in "omit" are left out, those in "empty" are packed with no bytes; "patch" overwrites
      int32 values of the streaming files (damaged archives for tests).

  city_data.py assemble OUTDIR [SPEC.json|-]
      a small two-part city in OUTDIR that World::Init loads: "world.gmap" naming the parts
      "city_in" (mask 1, objects "./city_in.bin", with levels of detail) and "city_out" (mask
      2, objects "./city_out.bin", collision file "level.bin", no levels of detail), their
      scene archives "city_in.bdae" and "city_out.bdae" (deflated; a grid of items over two
      batches and a materials scene file each), "metatypes.gmap", "lod.gmap" and the two
      objects files (through level_data.py). SPEC may replace any of "parts" (the world
      file's parts), "archives" ({scene: pack spec}), "objects" ({file: objects spec}),
      "metatypes" and "lod" (level_data.py specs), "locations" (the locations spec of
      "Locations.gmap"), "shopStock" (the shopstock spec of "ShopStock.gmap") and "trainPaths"
      (the trainpaths spec of "TrainPath.pyarray"; by default it names the path "rail_in" that
      "./city_in.bin" places).

  city_data.py check ARCHIVE SCENE
      reads the archive and prints one line per break of the streaming files' consistency
      (sizes, counts and offsets inside their files, record lengths, batch records for every
      batch used, id lists, selectors, the LOD tables); exit status 1 when there is one.
"""
import json
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))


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


def locations(spec):
    records = spec.get("locations", [])
    out = bytearray(i32(spec.get("count", len(records))))
    for r in records:
        out += bytes([1 if r.get("player") else 0]) + string(r.get("anchor", ""))
        out += bytes([1 if r.get("interior") else 0])
        out += struct.pack("<4i", *r.get("rect", [0, 0, 0, 0])) + string(r.get("texture", ""))
    if "truncate" in spec:
        out = out[: spec["truncate"]]
    return bytes(out)


def train_paths(spec):
    names = spec.get("names", [])
    lengths = spec.get("lengths", [])
    out = bytearray(i32(spec.get("count", len(names))))
    for i, name in enumerate(names):
        data = name.encode("utf-8")
        out += i32(lengths[i] if i < len(lengths) else len(data)) + data
    if "truncate" in spec:
        out = out[: spec["truncate"]]
    return bytes(out)


def shop_stock(spec):
    entries = spec.get("entries", [])
    out = bytearray(i32(spec.get("count", len(entries))))
    for e in entries:
        counts = e.get("counts", {})

        def ids(name):
            values = e.get(name, [])
            return i32(counts.get(name, len(values))) + b"".join(i32(v) for v in values)
        data = bytes([1 if e.get("addEquipped") else 0]) + ids("rentalIds") + ids("outfitIds1")
        data += ids("outfitIds3") + string(e.get("shopName", "")) + bytes([1 if e.get("randomExtra") else 0])
        data += ids("outfitIds2") + ids("weaponIds")
        if "truncate" in e:
            data = data[: e["truncate"]]
        out += i32(e.get("size", len(data))) + data
    if "truncate" in spec:
        out = out[: spec["truncate"]]
    return bytes(out)


STREAM_FILES = ("stream_info.bin", "batch_info.bin", "bih_struct.bin", "bih_data.bin",
                "lod_selector.bin", "lod_table.bin", "lod_data.bin")


def pack(out, spec):
    import scene_file
    import stream_files
    files = {name: data for name, data in stream_files.build(spec.get("streams", {})).items()
             if name in STREAM_FILES}
    with tempfile.TemporaryDirectory() as folder:
        if "materials" in spec:
            name = spec["scene"] + "_materials.bdae"
            code = subprocess.call([sys.executable, scene_file.__file__, spec["materials"],
                                    os.path.join(folder, name)])
            if code != 0:
                raise SystemExit("%s: the scene file writer failed" % spec["materials"])
            files[name] = None
        for p in spec.get("patch", []):
            data = bytearray(files[p["file"]])
            struct.pack_into("<i", data, p["offset"], p["int32"])
            files[p["file"]] = bytes(data)
        for name in spec.get("omit", []):
            files.pop(name, None)
        for name in spec.get("empty", []):
            files[name] = b""
        for name, data in files.items():
            if data is not None:
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)
        level = "-0" if spec.get("method", "deflate") == "store" else "-9"
        target = os.path.abspath(out)
        if os.path.exists(target):
            os.remove(target)
        subprocess.check_call(["zip", "-q", "-X", level, target] + sorted(files), cwd=folder)


MATERIALS = "record t\n  f32 1\nend\nroot t\n"


def default_city():
    def streams(seed, lod):
        spec = {"seed": seed, "grid": {"min": [-1000, -1000, -100], "max": [1000, 1000, 400],
                                       "cells": [8, 8, 1]},
                "batches": [{}, {}],
                "objects": [{"box": [-50, -50, 0, 50, 50, 40]}, {"box": [300, 300, 0, 400, 400, 60], "batch": 1}],
                "random_objects": {"count": 30, "batches": [0, 1], "max_cells": 1}}
        if lod:
            spec["lod"] = {"selectors": [{"kind": "rang", "first": [150], "second": [10], "name": "tree#1"}],
                           "objects": [{"selector": 0, "box": [-50, -50, 0, 50, 50, 40], "base": [0],
                                        "levels": [{"segments": [{"batch": 1, "box": [-50, -50, 0, 50, 50, 40]}]}]}]}
        return spec
    return {
        "parts": [{"key": 1, "mask": 1, "objects": "./city_in.bin", "scene": "city_in", "name": "inner",
                   "physics": ""},
                  {"key": 2, "mask": 2, "objects": "./city_out.bin", "scene": "city_out", "name": "outer",
                   "physics": "level.bin"}],
        "archives": {"city_in": {"streams": streams(1, True)}, "city_out": {"streams": streams(2, False)}},
        "objects": {
            "city_in.bin": {"records": [{"type": "point", "name": "spawn_in"},
                                        {"type": "transformation", "name": "spot_in", "flags": 1},
                                        {"type": "zone", "name": "zone_in", "list": [1]},
                                        {"type": "path", "name": "rail_in",
                                         "points": [[-800, -600, 0], [0, -600, 0], [800, -600, 0]]}]},
            "city_out.bin": {"records": [{"type": "transformation", "name": "spot_out", "flags": 1}]}},
        "metatypes": {"templates": [{"type": "transformation", "name": "spot"}]},
        "lod": {"classes": [{"name": "tree#1", "distances0": [3000], "switch": [3000], "switch2": [3000]}]},
        "locations": {"locations": [{"anchor": "spot_in", "interior": True, "rect": [100, 0, -100, -50],
                                     "texture": "map_in.png"},
                                    {"player": True, "anchor": "", "rect": [1000, 0, -1000, -800],
                                     "texture": "map.png"}]},
        "shopStock": {"entries": [{"shopName": "garage", "rentalIds": [1, 2]},
                                  {"shopName": "guns", "weaponIds": [10, 11], "randomExtra": True,
                                   "addEquipped": True}]},
        "trainPaths": {"names": ["rail_in"]},
    }


def assemble(outdir, spec):
    city = default_city()
    city.update(spec)
    os.makedirs(outdir, exist_ok=True)
    with open(os.path.join(outdir, "world.gmap"), "wb") as f:
        f.write(world({"parts": city["parts"]}))
    with open(os.path.join(outdir, "Locations.gmap"), "wb") as f:
        f.write(locations(city["locations"]))
    with open(os.path.join(outdir, "ShopStock.gmap"), "wb") as f:
        f.write(shop_stock(city["shopStock"]))
    with open(os.path.join(outdir, "TrainPath.pyarray"), "wb") as f:
        f.write(train_paths(city["trainPaths"]))
    with tempfile.TemporaryDirectory() as folder:
        materials = os.path.join(folder, "materials.txt")
        with open(materials, "w") as f:
            f.write(MATERIALS)
        for scene, pack_spec in city["archives"].items():
            pack_spec = dict(pack_spec)
            pack_spec.setdefault("scene", scene)
            pack_spec.setdefault("materials", materials)
            pack(os.path.join(outdir, scene + ".bdae"), pack_spec)
    level_data = os.path.join(os.path.dirname(os.path.abspath(__file__)), "level_data.py")
    outputs = [("objects", name, s) for name, s in city["objects"].items()]
    outputs += [("metatypes", "metatypes.gmap", city["metatypes"]), ("lod", "lod.gmap", city["lod"])]
    for command, name, s in outputs:
        process = subprocess.run([sys.executable, level_data, command, os.path.join(outdir, name), "-"],
                                 input=json.dumps(s).encode())
        if process.returncode != 0:
            raise SystemExit("%s: level_data.py %s failed" % (name, command))


def decode_ids(blob, start, end):
    """The ids of one cell's list, or an error text."""
    ids, at, base = [], start, 0
    while at < end:
        if blob[at] != 0xFF:
            value, at = blob[at], at + 1
        elif at + 3 > end:
            return None, "a value cut at byte %d" % at
        elif blob[at + 1] != 0xFF or blob[at + 2] != 0xFF:
            value, at = blob[at + 1] * 256 + blob[at + 2], at + 3
        elif at + 7 > end:
            return None, "a value cut at byte %d" % at
        else:
            value, at = struct.unpack_from(">I", blob, at + 3)[0], at + 7
        base += value
        ids.append(base)
        base += 1
    return ids, None


def check(files, scene):
    """The consistency breaks of a part's streaming files ({name: bytes}), as lines."""
    breaks = []

    def need(name):
        if name not in files:
            breaks.append("%s: missing" % name)
            return None
        return files[name]

    need(scene + "_materials.bdae")
    stride = None
    info = need("stream_info.bin")
    if info is not None:
        if len(info) < 32:
            breaks.append("stream_info.bin: %d bytes, 32 needed" % len(info))
        else:
            box = struct.unpack_from("<6f", info)
            if any(box[i] > box[i + 3] for i in range(3)):
                breaks.append("stream_info.bin: the box's minimum exceeds its maximum")
            work, stride = struct.unpack_from("<ii", info, 24)
            if work < 0:
                breaks.append("stream_info.bin: work buffer size %d" % work)
            if stride < 2:
                breaks.append("stream_info.bin: batch record size %d, 2 needed" % stride)
                stride = None
    batches = need("batch_info.bin")

    items = 0
    data = need("bih_data.bin")
    if data is not None:
        if len(data) < 4:
            breaks.append("bih_data.bin: %d bytes, no item count" % len(data))
            data = None
        else:
            items = struct.unpack_from("<i", data)[0]
            if items < 0 or 4 + 8 * items > len(data):
                breaks.append("bih_data.bin: %d items do not fit the file" % items)
                data = None
    for i in range(items if data is not None else 0):
        offset, batch = struct.unpack_from("<ii", data, 4 + 8 * i)
        if offset < 0 or offset + 47 > len(data):
            breaks.append("bih_data.bin: item %d's record at %d lies outside the file" % (i, offset))
            continue
        length, _, = struct.unpack_from("<ii", data, offset)
        v, x = struct.unpack_from("<ii", data, offset + 32)
        e = struct.unpack_from("<i", data, offset + 43)[0]
        if min(v, x, e) < 0 or length != 47 + e + v + x:
            breaks.append("bih_data.bin: item %d's record length %d is not 47 + %d + %d + %d" % (i, length, e, v, x))
        elif offset + length > len(data):
            breaks.append("bih_data.bin: item %d's record reaches past the file" % i)
        if batches is not None and stride is not None and (batch < 0 or 4 + (batch & 0x1FFF) * stride + stride > len(batches)):
            breaks.append("batch_info.bin: no record for batch %d of item %d" % (batch, i))

    grid = need("bih_struct.bin")
    if grid is not None:
        if len(grid) < 36:
            breaks.append("bih_struct.bin: %d bytes, 36 needed" % len(grid))
        else:
            nx, ny, nz = struct.unpack_from("<3i", grid, 24)
            cells = nx * ny * nz
            if min(nx, ny, nz) <= 0 or 36 + 4 * (cells + 1) > len(grid):
                breaks.append("bih_struct.bin: %d x %d x %d cells do not fit the file" % (nx, ny, nz))
            else:
                table = struct.unpack_from("<%di" % (cells + 1), grid, 36)
                blob = grid[36 + 4 * (cells + 1):]
                for c in range(cells):
                    start, end = table[c], table[c + 1]
                    if start < 0 or start > end or end > len(blob):
                        breaks.append("bih_struct.bin: cell %d's bytes %d to %d lie outside the item lists" % (c, start, end))
                        continue
                    ids, error = decode_ids(blob, start, end)
                    if error:
                        breaks.append("bih_struct.bin: cell %d: %s" % (c, error))
                    elif ids and data is not None and ids[-1] >= items:
                        breaks.append("bih_struct.bin: cell %d names item %d of %d" % (c, ids[-1], items))

    selectors = files.get("lod_selector.bin", b"")
    if selectors:
        count, at = 0, 0
        while at < len(selectors):
            if at + 8 > len(selectors):
                breaks.append("lod_selector.bin: selector %d cut" % count)
                break
            kind = selectors[at:at + 4]
            k = struct.unpack_from("<i", selectors, at + 4)[0]
            if kind not in (b"proj", b"rang"):
                breaks.append("lod_selector.bin: selector %d of kind %r" % (count, kind))
            if k < 1 or at + 12 + 8 * (k - 1) > len(selectors):
                breaks.append("lod_selector.bin: selector %d's %d levels do not fit the file" % (count, k))
                break
            at += 8 + 8 * (k - 1)
            length = struct.unpack_from("<i", selectors, at)[0]
            if length < 1 or at + 4 + length > len(selectors) or selectors[at + 3 + length] != 0:
                breaks.append("lod_selector.bin: selector %d's name is cut or not ended" % count)
                break
            at += 4 + length
            count += 1
        lod_data = need("lod_data.bin")
        lod_table = need("lod_table.bin")
        if lod_table is not None:
            objects = struct.unpack_from("<i", lod_table)[0] if len(lod_table) >= 4 else -1
            if objects < 0 or 8 + 8 * objects > len(lod_table):
                breaks.append("lod_table.bin: %d LOD objects do not fit the file" % objects)
            else:
                for i in range(objects):
                    offset = struct.unpack_from("<i", lod_table, 4 + 8 * i)[0]
                    if lod_data is not None and (offset < 0 or offset >= len(lod_data)):
                        breaks.append("lod_table.bin: LOD object %d's record at %d lies outside lod_data.bin" % (i, offset))
                at = 4 + 8 * objects
                entries = struct.unpack_from("<i", lod_table, at)[0]
                if entries < 0 or at + 4 + 4 * entries > len(lod_table):
                    breaks.append("lod_table.bin: %d segment entries do not fit the file" % entries)
                else:
                    for j, lod in enumerate(struct.unpack_from("<%di" % entries, lod_table, at + 4)):
                        if lod < -1 or lod >= objects:
                            breaks.append("lod_table.bin: segment %d names LOD object %d of %d" % (j, lod, objects))
    return breaks


def main(argv):
    if len(argv) == 4 and argv[1] == "check":
        try:
            with zipfile.ZipFile(argv[2]) as archive:
                files = {name: archive.read(name) for name in archive.namelist()}
        except (OSError, zipfile.BadZipFile) as error:
            print("%s: not a readable zip archive (%s)" % (argv[2], error))
            return 1
        breaks = check(files, argv[3])
        for line in breaks:
            print("%s: %s" % (argv[2], line))
        return 1 if breaks else 0
    if argv[1:2] == ["assemble"] and len(argv) in (3, 4):
        spec = {}
        if len(argv) == 4:
            spec = json.load(sys.stdin if argv[3] == "-" else open(argv[3]))
        assemble(argv[2], spec)
        return 0
    if len(argv) != 4 or argv[1] not in ("world", "pack", "locations", "shopstock", "trainpaths"):
        raise SystemExit(__doc__)
    source = sys.stdin if argv[3] == "-" else open(argv[3])
    spec = json.load(source)
    if argv[1] == "pack":
        pack(argv[2], spec)
        return 0
    writers = {"world": world, "locations": locations, "shopstock": shop_stock, "trainpaths": train_paths}
    with open(argv[2], "wb") as f:
        f.write(writers[argv[1]](spec))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
