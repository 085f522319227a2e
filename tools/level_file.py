#!/usr/bin/env python3
"""Writes a level collision and navigation file from a JSON description.

    level_file.py DESCRIPTION.json|- OUT.bin

The description is the one tools/levelfile writes with ToJson (see tools/levelfile/README.md):

    {"linkCapacity": -1, "idCapacity": -1, "findNeighbours": true,
     "areas": [[x, y, z, value], ...],
     "sectors": [{"categoryLayer": [8 bytes], "vertices": [[x, y, z], ...],
                  "layers": [{"edgeBytes": bool, "areas": bool,
                              "triangles": [{"v": [a, b, c], "state": s, "edge": e,
                                             "area": a, "neighbours": [n0, n1, n2],
                                             "links": [id, ...]}]}]}],
     "kd": [{"axis": a, "split": f, "side": s, "parent": p, "ids": [id, ...]}]}

With "findNeighbours" true the neighbours are found from shared edges (the neighbour across
the edge from corner a to corner b is the first triangle of the level with an edge from b to
a at the same positions) instead of being read. Capacities of -1 write the exact totals. The
int32 fields the reader ignores are written as 0. Written with the struct module alone, so
that the C++ writer has an independent reference.
"""
import json
import struct
import sys


def triangle_id(sector, layer, triangle):
    return (sector << 19) | (layer << 16) | (triangle << 1)


def find_neighbours(desc):
    def corner(sector, tri, i):
        verts = sector["vertices"]
        index = tri["v"][i]
        return tuple(verts[index]) if index < len(verts) else (0, 0, 0)

    first = {}
    for s, sector in enumerate(desc["sectors"]):
        for l, layer in enumerate(sector["layers"]):
            for t, tri in enumerate(layer["triangles"]):
                for i in range(3):
                    a, b = corner(sector, tri, i), corner(sector, tri, (i + 1) % 3)
                    if a != b and (a, b) not in first:
                        first[(a, b)] = triangle_id(s, l, t)
    for s, sector in enumerate(desc["sectors"]):
        for l, layer in enumerate(sector["layers"]):
            for t, tri in enumerate(layer["triangles"]):
                found = []
                for i in range(3):
                    a, b = corner(sector, tri, (i + 1) % 3), corner(sector, tri, i)
                    n = first.get((a, b), -1) if a != b else -1
                    if n == triangle_id(s, l, t):
                        n = -1
                    found.append(n)
                tri["neighbours"] = found


def write(desc):
    if desc.get("findNeighbours"):
        find_neighbours(desc)
    out = bytearray()
    put = lambda fmt, *v: out.extend(struct.pack("<" + fmt, *v))
    sectors = desc["sectors"]
    link_total = sum(len(t["links"]) for s in sectors for l in s["layers"] for t in l["triangles"])
    id_total = sum(len(n["ids"]) for n in desc["kd"])
    link_cap = desc.get("linkCapacity", -1)
    id_cap = desc.get("idCapacity", -1)
    put("i", len(sectors))
    put("i", link_cap if link_cap >= 0 else link_total)
    put("H", len(desc["areas"]))
    for x, y, z, _ in desc["areas"]:
        put("fff", x, y, z)
    for _, _, _, value in desc["areas"]:
        put("i", value)
    for sector in sectors:
        layers = sector["layers"]
        put("i", len(layers))
        for layer in layers:
            put("H", len(layer["triangles"]))
        put("i", 0)
        for layer in layers:
            for tri in layer["triangles"]:
                put("iii", *tri["neighbours"])
            for tri in layer["triangles"]:
                put("H", tri["state"])
        put("i", 0)
        for layer in layers:
            put("B", 1 if layer["edgeBytes"] else 0)
            if layer["edgeBytes"]:
                for tri in layer["triangles"]:
                    put("B", tri["edge"])
        put("i", 0)
        for layer in layers:
            put("B", 1 if layer["areas"] else 0)
            if layer["areas"]:
                for tri in layer["triangles"]:
                    put("H", tri["area"])
        put("i", 0)
        put("8B", *sector["categoryLayer"])
        put("ii", 0, 0)
        for layer in layers:
            for tri in layer["triangles"]:
                put("H", len(tri["links"]))
                for link in tri["links"]:
                    put("I", link)
        put("i", 0)
        put("H", len(sector["vertices"]))
        for x, y, z in sector["vertices"]:
            put("hhh", x, y, z)
        put("i", 0)
        for layer in layers:
            for tri in layer["triangles"]:
                put("HHH", *tri["v"])
    put("i", len(desc["kd"]))
    put("i", id_cap if id_cap >= 0 else id_total)
    for node in desc["kd"]:
        put("B", node["axis"])
        put("f", node["split"])
        put("B", node["side"])
        put("i", node["parent"])
        put("H", len(node["ids"]))
        for i in node["ids"]:
            put("I", i)
    return bytes(out)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    source = sys.stdin if argv[1] == "-" else open(argv[1], encoding="utf-8")
    with source:
        desc = json.load(source)
    data = write(desc)
    with open(argv[2], "wb") as f:
        f.write(data)
        f.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
