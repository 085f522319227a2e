#!/usr/bin/env python3
"""Writes sun-occlusion files ("sunOcclusion.soc") and samples them as a reference, with numpy.

  sun_occlusion_file.py write SPEC.json OUT
  sun_occlusion_file.py sample FILE QUERIES.json

write makes OUT from SPEC, a JSON object:
  magic         four characters (default "SoIM")
  version       int (default 2; 1 writes no set counts)
  defaultFactor float (default 1.0)
  volumeCount   the count written (default: the volumes given)
  volumes       list of {id, min [x, y, z], max [x, y, z], cell (0: one sample a set),
                sets (default 1), bits: a list of 0/1 in sample order, set after set, or
                "seed": n for random bits; "bitBytes": that many random bytes of bits
                instead, whatever the grid}
  truncate      bytes cut off the end (default 0)
The grid has (int)((max - min) / cell + 0.5) + 1 samples per axis; sample (x, y, z) of set s is
bit i % 8 of byte i / 8 with i = ((z ny) + y) nx + x + s nx ny nz.

sample reads FILE as the game does and prints, one line per query {"volume": index, "p": [x, y,
z], "set": s}, the trilinear blend of the volume's eight samples round p (each axis: f =
max(0, (p - min) / cell), n - 1 at most; the lower index and the next, clamped, weighted by the
fraction), as a float; "fast": true gives the lower corner's bit alone.
"""
import json
import random
import struct
import sys

import numpy as np


def grid(vmin, vmax, cell):
    if cell == 0:
        return (1, 1, 1)
    return tuple(int((hi - lo) / cell + 0.5) + 1 for lo, hi in zip(vmin, vmax))


def volume_bits(v):
    nx, ny, nz = grid(v["min"], v["max"], v.get("cell", 0.0))
    count = nx * ny * nz * v.get("sets", 1)
    if "bits" in v:
        bits = list(v["bits"]) + [0] * max(0, count - len(v["bits"]))
        return bits[:count]
    rng = random.Random(v.get("seed", 1))
    return [rng.randint(0, 1) for _ in range(count)]


def pack(bits):
    out = bytearray((len(bits) + 7) // 8)
    for i, b in enumerate(bits):
        if b:
            out[i // 8] |= 1 << (i % 8)
    return bytes(out)


def encode(spec):
    version = spec.get("version", 2)
    volumes = spec.get("volumes", [])
    out = bytearray(spec.get("magic", "SoIM").encode("latin-1")[:4].ljust(4, b"\0"))
    out += struct.pack("<if", version, spec.get("defaultFactor", 1.0))
    out += struct.pack("<i", spec.get("volumeCount", len(volumes)))
    for v in volumes:
        out += struct.pack("<i3f3ff", v.get("id", 0), *v["min"], *v["max"], v.get("cell", 0.0))
        if version > 1:
            out += struct.pack("<i", v.get("sets", 1))
        out += struct.pack("<i", 0)
        if "bitBytes" in v:
            # A grid the reader must refuse may be too big to make: only the bytes asked for.
            rng = random.Random(v.get("seed", 1))
            data = bytes(rng.randrange(256) for _ in range(v["bitBytes"]))
        else:
            data = pack(volume_bits(v))
        out += data
    cut = spec.get("truncate", 0)
    return bytes(out[:len(out) - cut] if cut else out)


def read(data):
    """The volumes as the game reads them: (defaultFactor, [dict(min, max, cell, n, sets, bits)])."""
    if data[:4] != b"SoIM":
        return 1.0, []
    version, factor = struct.unpack_from("<if", data, 4)
    if version < 1:
        return 1.0, []
    (count,) = struct.unpack_from("<i", data, 12)
    at = 16
    volumes = []
    for _ in range(max(0, count)):
        vid, *box = struct.unpack_from("<i3f3ff", data, at)
        at += 32
        sets = 1
        if version > 1:
            (sets,) = struct.unpack_from("<i", data, at)
            at += 4
        at += 4
        vmin, vmax, cell = box[0:3], box[3:6], box[6]
        n = grid(vmin, vmax, cell)
        total = n[0] * n[1] * n[2] * sets
        raw = np.frombuffer(data[at:at + (total + 7) // 8], dtype=np.uint8)
        at += (total + 7) // 8
        bits = np.unpackbits(raw, bitorder="little")[:total].reshape(sets, n[2], n[1], n[0]).astype(np.float64)
        volumes.append({"min": np.array(vmin), "cell": cell, "n": np.array(n), "bits": bits})
    return factor, volumes


def sample(v, p, s, fast=False):
    bits = v["bits"][s]
    if v["cell"] == 0:
        return float(bits[0, 0, 0])
    n = v["n"]
    f = np.maximum(0.0, (np.array(p, dtype=np.float64) - v["min"]) / v["cell"])
    f = np.where(f >= n, n - 1, f)
    i = f.astype(int)
    t = f - i
    lo = np.clip(i, 0, n - 1)
    hi = np.clip(i + 1, 0, n - 1)
    if fast:
        return float(bits[lo[2], lo[1], lo[0]])
    total = 0.0
    for dz in (0, 1):
        for dy in (0, 1):
            for dx in (0, 1):
                w = (t[0] if dx else 1 - t[0]) * (t[1] if dy else 1 - t[1]) * (t[2] if dz else 1 - t[2])
                x = hi[0] if dx else lo[0]
                y = hi[1] if dy else lo[1]
                z = hi[2] if dz else lo[2]
                total += w * bits[z, y, x]
    return total


def bake(boxes, vmin, vmax, cell, directions):
    """The bits of a volume over vmin..vmax with samples every `cell` units, one set per sun
    direction: 1 where the ray from the sample towards the sun leaves every box untouched (a
    numpy slab test of each sample's ray against all boxes [x0, y0, z0, x1, y1, z1])."""
    n = grid(vmin, vmax, cell)
    zs, ys, xs = np.meshgrid(*[vmin[a] + cell * np.arange(n[a]) for a in (2, 1, 0)], indexing="ij")
    points = np.stack([xs.ravel(), ys.ravel(), zs.ravel()], axis=1)
    lo = np.array([b[0:3] for b in boxes], dtype=np.float64)
    hi = np.array([b[3:6] for b in boxes], dtype=np.float64)
    bits = []
    if len(boxes) == 0:
        return [1] * (len(points) * len(directions))
    for d in directions:
        d = np.array(d, dtype=np.float64)
        d = d / np.linalg.norm(d)
        # An axis the ray runs along: inside the slab or never in it.
        along = d == 0
        with np.errstate(divide="ignore", invalid="ignore"):
            inv = np.where(along, 0.0, 1.0 / np.where(along, 1.0, d))
        for first in range(0, len(points), 512):
            p = points[first:first + 512]
            t1 = (lo[None, :, :] - p[:, None, :]) * inv
            t2 = (hi[None, :, :] - p[:, None, :]) * inv
            inside = (p[:, None, :] >= lo[None, :, :]) & (p[:, None, :] <= hi[None, :, :])
            t1 = np.where(along, -np.inf, t1)
            t2 = np.where(along, np.inf, t2)
            near = np.minimum(t1, t2).max(axis=2)
            far = np.maximum(t1, t2).min(axis=2)
            within = (inside | ~along).all(axis=2)
            blocked = (within & (far >= np.maximum(near, 0.0)) & (far >= 0.0)).any(axis=1)
            bits.extend(int(not b) for b in blocked)
    return bits


def main(argv):
    if len(argv) == 4 and argv[1] == "write":
        with open(argv[2]) as f:
            spec = json.load(f)
        with open(argv[3], "wb") as f:
            f.write(encode(spec))
        return 0
    if len(argv) == 4 and argv[1] == "sample":
        with open(argv[2], "rb") as f:
            _, volumes = read(f.read())
        with open(argv[3]) as f:
            queries = json.load(f)
        for q in queries:
            print("%.9g" % sample(volumes[q["volume"]], q["p"], q.get("set", 0), q.get("fast", False)))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
