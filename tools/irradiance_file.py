#!/usr/bin/env python3
"""Writes irradiance files for tests and benchmarks, and interpolates them as a reference.

  irradiance_file.py write SPEC.json OUT
  irradiance_file.py interpolate FILE VOLUME LAYER POINTS

SPEC is a JSON object:
  magic    (default 0x5368494D), version (default 2), count (default: number of volumes)
  truncate number of bytes cut off the end of the file (default 0)
  volumes  list of objects:
    min, max  [x, y, z]          cell  cell size          radius  radius of influence
    layers    layer count (default 1)
    records   number of records to write (default: the grid's cells times the layers)
    fill      {"kind": "random", "seed": n, "lo": -1, "hi": 1}
              {"kind": "constant", "values": [33 floats]}
              {"kind": "linear", "base": b, "x": ax, "y": ay, "z": az, "layer": al,
               "index": ai}: float j of cell (x, y, z) in layer k is
               base + ax x + ay y + az z + al k + ai j

Values go through 32-bit floats as the engine stores them; NaN and Infinity are allowed in
the JSON. The cell counts per axis follow the engine's rule, in 32-bit float arithmetic:
trunc((max - min) / cell + 0.5) + 1.

interpolate reads volume VOLUME (0-based) of FILE, layer LAYER, and prints for each line
"x y z" of POINTS the 27 coefficients and the 3 specular intensities that scipy's
RegularGridInterpolator (linear) gives over the cell grid.
"""
import json
import math
import random
import struct
import sys

MAGIC = 0x5368494D
FLOATS = 33


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def cell_counts(vmin, vmax, cell):
    counts = []
    for lo, hi in zip(vmin, vmax):
        lo, hi, c = f32(lo), f32(hi), f32(cell)
        v = f32(f32(f32(hi - lo) / c) + 0.5)
        if not math.isfinite(v) or v < 0 or v > 1e7:
            return None
        counts.append(int(v) + 1)
    return counts


def records_for(volume):
    fill = volume.get('fill', {'kind': 'random', 'seed': 1})
    layers = int(volume.get('layers', 1))
    counts = None
    try:
        counts = cell_counts(volume['min'], volume['max'], volume['cell'])
    except (ZeroDivisionError, OverflowError):
        counts = None
    if 'records' in volume:
        total = int(volume['records'])
    elif counts is None or layers < 1:
        total = 0
    else:
        total = counts[0] * counts[1] * counts[2] * layers
    kind = fill['kind']
    if kind == 'random':
        rng = random.Random(fill.get('seed', 1))
        lo, hi = fill.get('lo', -1.0), fill.get('hi', 1.0)
        for _ in range(total):
            yield [rng.uniform(lo, hi) for _ in range(FLOATS)]
    elif kind == 'constant':
        values = fill['values']
        assert len(values) == FLOATS
        for _ in range(total):
            yield values
    elif kind == 'linear':
        nx, ny, nz = counts if counts else (max(total, 1), 1, 1)
        per_layer = nx * ny * nz
        for r in range(total):
            k, c = divmod(r, per_layer)
            z, rest = divmod(c, nx * ny)
            y, x = divmod(rest, nx)
            base = (fill.get('base', 0.0) + fill.get('x', 0.0) * x + fill.get('y', 0.0) * y +
                    fill.get('z', 0.0) * z + fill.get('layer', 0.0) * k)
            yield [base + fill.get('index', 0.0) * j for j in range(FLOATS)]
    else:
        raise SystemExit('unknown fill kind: %s' % kind)


def write(spec_path, out_path):
    with open(spec_path) as f:
        spec = json.load(f)
    out = encode(spec)
    with open(out_path, 'wb') as f:
        f.write(out)


def encode(spec):
    """The bytes of the file SPEC (a parsed JSON object, as above) describes."""
    volumes = spec.get('volumes', [])
    out = bytearray()
    out += struct.pack('<IIi', spec.get('magic', MAGIC) & 0xFFFFFFFF, spec.get('version', 2) & 0xFFFFFFFF,
                       spec.get('count', len(volumes)))
    for v in volumes:
        out += struct.pack('<8fi', *v['min'], *v['max'], v['cell'], v.get('radius', 0.0),
                           int(v.get('layers', 1)))
        for rec in records_for(v):
            out += struct.pack('<33f', *rec)
    cut = int(spec.get('truncate', 0))
    if cut:
        out = out[:max(len(out) - cut, 0)]
    return bytes(out)


def read_volumes(data):
    magic, version, count = struct.unpack_from('<IIi', data, 0)
    if magic != MAGIC or version != 2:
        raise SystemExit('not an irradiance file')
    pos = 12
    volumes = []
    for _ in range(count):
        h = struct.unpack_from('<8fi', data, pos)
        vmin, vmax, cell, radius, layers = h[0:3], h[3:6], h[6], h[7], h[8]
        counts = cell_counts(vmin, vmax, cell)
        pos += 36
        n = counts[0] * counts[1] * counts[2]
        volumes.append((vmin, vmax, cell, radius, layers, counts, pos))
        pos += n * layers * 4 * FLOATS
    return volumes


def interpolate(path, index, layer, points_path):
    import numpy as np
    from scipy.interpolate import RegularGridInterpolator

    with open(path, 'rb') as f:
        data = f.read()
    vmin, _, cell, _, _, (nx, ny, nz), first = read_volumes(data)[index]
    n = nx * ny * nz
    records = np.frombuffer(data, dtype='<f4', count=n * FLOATS, offset=first + layer * n * FLOATS * 4)
    # record x + nx (y + ny z): z slowest
    grid = records.astype(np.float64).reshape(nz, ny, nx, FLOATS).transpose(2, 1, 0, 3)
    axes = [np.float64(vmin[a]) + np.arange(c, dtype=np.float64) * np.float64(cell)
            for a, c in enumerate((nx, ny, nz))]
    interp = RegularGridInterpolator(axes, grid, method='linear')
    points = np.loadtxt(points_path, dtype=np.float64, ndmin=2)
    values = interp(points)
    keep = list(range(27)) + [30, 31, 32]
    for row in values[:, keep]:
        print(' '.join(repr(float(v)) for v in row))


def main(argv):
    if len(argv) == 4 and argv[1] == 'write':
        write(argv[2], argv[3])
    elif len(argv) == 6 and argv[1] == 'interpolate':
        interpolate(argv[2], int(argv[3]), int(argv[4]), argv[5])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
