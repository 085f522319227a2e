#!/usr/bin/env python3
"""Writes the streaming files of one city part from a small description.

  stream_files.py write SPEC.json OUTDIR    the seven files and manifest.txt into OUTDIR
  stream_files.py encode ID...              the coded id list of the ids (sorted), as hex

As a module: build(spec) returns {file name: bytes}; write(spec, outdir) writes them.
Output depends on the spec only (random parts come from its seed).

Files written (all little-endian):
  stream_info.bin   box, work buffer size (the largest grid record less its size field, or the
                    largest level-of-detail segment's extension + vertex + index bytes), the
                    batch record stride R
  batch_info.bin    R, then the record of batch id b at 4 + b R: material index (int16), per
                    pass 30 signed bytes (the stream carrying vertex attribute 0..29, -1 for
                    none), then the batch's vertex-stream header as the engine's stream header
                    reader reads it (no vertices, an index description with no indices)
  bih_struct.bin    grid box, cell counts, cell offsets, gap-coded id lists
  bih_data.bin      item count, item table {record offset, batch id}, segment records
  lod_selector.bin  selector records
  lod_table.bin     LOD object table {record offset, word}, then one LOD object id (or -1) per
                    grid item id
  lod_data.bin      LOD object records, then the data of every LOD segment
  (the part's materials scene file is not written here: the binary scene file writer makes it)
  manifest.txt      for tests: "cell INDEX ID..." per non-empty cell, "item ID BATCH V X E" per
                    grid item, "lodsegment ID BATCH" per level-only segment and "lodoffset ID
                    OFFSET" per segment whose data lod_data.bin holds

Rules the files keep: a grid item's segment id is its item id; LOD-only segment ids follow the
item ids; every record length is 47 + E + V + X; ids in a cell list increase; every batch id
used has a record; selector indices are valid. Gap values use their shortest code.

SPEC (JSON object; every member optional unless said otherwise):
  seed        integer for the random parts (default 1)
  grid        {"min": [x,y,z], "max": [x,y,z], "cells": [nx,ny,nz]} (required)
  bounds      [6 floats] of stream_info.bin (default: the grid box)
  batches     list of batch descriptions; a batch's id is its "id" or its list position:
                material  index into the materials file (default 0)
                streams   [{"attribute": a, "type": t, "components": c}, ...] laid out
                          interleaved in that order, position (attribute 0) first; default a
                          float position, a float texture coordinate 0 and a byte colour 0
                normalizers  [[sx,sy,sz,ox,oy,oz], ...], one for positions and one per
                          texture-coordinate stream (default scale 1, offset 0)
                passes    number of passes (default 1) or a list of 30-value lists
                primitive primitive type of the index description (default 6, triangles)
  objects     grid items in id order:
                box       [6 floats] (required); the item lists in every cell it touches
                cells     [[x,y,z], ...] instead of the cells of the box
                batch     batch id (default 0)
                vertices  vertex count (default 4); indices  16-bit index count (default 6)
                quad      [r, g, b, a]: instead of random vertices, the box's x-y rectangle
                          at its middle z as two triangles (4 vertices, 6 indices), its
                          colour streams of that colour
                mesh      {"vertices": [[x, y, z, u, v, r, g, b, a], ...], "indices": [...]}:
                          instead of random vertices these, the position in float position
                          streams, (u, v) in float texture-coordinate streams, the colour in
                          byte colour streams, a normal [..., nx, ny, nz] after the colour in
                          the normal streams (attribute 17; zero without; other bytes zero);
                          16-bit indices
                billboard [r, g, b, a]: instead of random vertices, an upright rectangle
                          spanning the box's x and z extents at its middle y, wound
                          counter-clockwise seen from -y (4 vertices, 6 indices), its normal
                          streams (attribute 17) (0, -1, 0) as floats or signed bytes or
                          shorts (GL's normalised encoding), its colour streams of that colour
                layer     render layer (default 0); visible (default 1)
                ext       an extension block (below), null for none (E = 0)
  random_objects  {"count": n, "batches": [ids], "max_vertices": v, "max_indices": i,
                "max_cells": c (box extent in cells), "ext_probability": p}: n more items
                with random boxes inside the grid
  lod         {"selectors": [{"kind": "rang"|"proj", "first": [...], "second": [...],
                "name": text}],
               "objects": [{"selector": s, "box": [6], "word": w, "ext": block,
                "base": [item ids], "levels": [{"segments": [{"batch": b, "vertices": v,
                "indices": i, "box": [6], "layer": l, "ext": block, "mesh": mesh}],
                "ext": block}]}]}
              The levels listed are the finer ones; a last (base) level listing the base
              items is added. Without "lod" the LOD files are empty.
  work_buffer  overrides the work buffer size

Extension block: {"kind": k (default -1), "flags": f, "id": i, "body": body or null,
  "entries": [[a, b, c, d, flag], ...] or null} or {"absent": true} (the present byte 0) or
  {"raw": "hex bytes"}.
  body: {"angle": a, "x": x, "y": y, "user": [u1, u2, u3] or null, "fixtures": [fixture...]}
  fixture: {"shape": "circle", "radius": r, "center": [x, y], "bottom": b, "top": t} or
           {"shape": "polygon", "vertices": [[x, y, upper, lower], ...]} or {"shape": n} (any
           other kind code, no shape data); with "density", "restitution", "category" (default
           1), "mask" (default 0xFFFF).
"""
import json
import os
import random
import struct
import sys

RECORD_HEADER = 47
DESCRIPTOR = 50
F32 = struct.Struct('<f')
TEXCOORD_ATTRIBUTES = range(1, 17)
VALUE_SIZES = {0: 1, 1: 1, 2: 2, 3: 2, 4: 4, 5: 4, 6: 4}
DEFAULT_STREAMS = [{"attribute": 0, "type": 6, "components": 3},
                   {"attribute": 1, "type": 6, "components": 2},
                   {"attribute": 18, "type": 1, "components": 4}]


def encode_value(value):
    """The shortest gap code of one value."""
    if value < 0xFF:
        return bytes([value])
    if value < 0xFFFF:
        return bytes([0xFF, value >> 8, value & 0xFF])
    return bytes([0xFF, 0xFF, 0xFF]) + struct.pack('>I', value)


def encode_ids(ids):
    out = bytearray()
    base = 0
    for i in sorted(set(ids)):
        out += encode_value(i - base)
        base = i + 1
    return bytes(out)


def f32(x):
    return F32.unpack(F32.pack(x))[0]


def ext_block(ext):
    """The bytes of one extension block; None gives no bytes at all."""
    if ext is None:
        return b''
    if 'raw' in ext:
        return bytes.fromhex(ext['raw'])
    if ext.get('absent'):
        return b'\x00'
    b = bytearray(b'\x01')
    b += struct.pack('<hHi', ext.get('kind', -1), ext.get('flags', 0), ext.get('id', 0))
    body = ext.get('body')
    b.append(1 if body else 0)
    if body:
        b += struct.pack('<fff', body.get('angle', 0.0), body.get('x', 0.0), body.get('y', 0.0))
        user = body.get('user')
        b.append(1 if user else 0)
        if user:
            b += struct.pack('<3I', *user)
        fixtures = body.get('fixtures', [])
        b += struct.pack('<I', len(fixtures))
        for fx in fixtures:
            shape = fx.get('shape', 0)
            if shape == 'circle':
                b.append(1)
                cx, cy = fx.get('center', [0.0, 0.0])
                b += struct.pack('<5f', fx.get('radius', 1.0), cx, cy, fx.get('bottom', 0.0), fx.get('top', 1.0))
            elif shape == 'polygon':
                b.append(2)
                vs = fx['vertices']
                b += struct.pack('<I', len(vs))
                for v in vs:
                    b += struct.pack('<4f', *v)
            else:
                b.append(int(shape) & 0xFF)
            b += struct.pack('<ffHH', fx.get('density', 0.0), fx.get('restitution', 0.0),
                             fx.get('category', 1), fx.get('mask', 0xFFFF))
    entries = ext.get('entries')
    b.append(1 if entries is not None else 0)
    if entries is not None:
        b += struct.pack('<H', len(entries))
        for a, c, d, e, flag in entries:
            b += struct.pack('<4HB', a, c, d, e, 1 if flag else 0)
    return bytes(b)


class Batch:
    def __init__(self, desc):
        self.material = desc.get('material', 0)
        self.streams = []
        offset = 0
        for s in desc.get('streams', DEFAULT_STREAMS):
            self.streams.append((offset, s['attribute'], s['type'], s['components']))
            offset += VALUE_SIZES[s['type']] * s['components']
        self.stride = offset
        if self.stride == 0 or self.streams[0][1] != 0:
            raise ValueError('a batch needs a position stream first')
        texcoords = sum(1 for s in self.streams if s[1] in TEXCOORD_ATTRIBUTES)
        self.normalizers = desc.get('normalizers', [[1, 1, 1, 0, 0, 0]] * (texcoords + 1))
        if len(self.normalizers) != texcoords + 1:
            raise ValueError('one normaliser for positions and one per texture coordinate stream')
        passes = desc.get('passes', 1)
        if isinstance(passes, int):
            stream_of = [-1] * 30
            for k, s in enumerate(self.streams):
                if s[1] < 30:
                    stream_of[s[1]] = k
            passes = [stream_of] * passes
        self.passes = passes
        self.primitive = desc.get('primitive', 6)

    def record(self):
        b = bytearray(struct.pack('<h', self.material))
        for p in self.passes:
            if len(p) != 30:
                raise ValueError('a pass map has 30 entries')
            b += struct.pack('<30b', *p)
        b += b'\x00' + struct.pack('<I', len(self.streams))
        for offset, attribute, vtype, components in self.streams:
            b += struct.pack('<IHHHH', offset, attribute, vtype, components, self.stride)
        for n in self.normalizers:
            b += struct.pack('<6f', *n)
        b += struct.pack('<I', 0)
        b += struct.pack('<6I', self.primitive, 1, 0, 0, 0, 0)
        return bytes(b)

    def vertex_data(self, rng, count, box):
        """Positions inside the box when they are three floats; other bytes random."""
        out = bytearray()
        for _ in range(count):
            v = bytearray(rng.getrandbits(8) for _ in range(self.stride))
            offset, _, vtype, components = self.streams[0]
            if vtype == 6 and components == 3:
                p = [box[a] + (box[a + 3] - box[a]) * rng.random() for a in range(3)]
                v[offset:offset + 12] = struct.pack('<3f', *p)
            out += v
        return bytes(out)


    def quad_data(self, box, colour):
        """The box's x-y rectangle at its middle z, counter-clockwise seen from +z, every vertex
        of the colour (r, g, b, a bytes) in its byte colour streams; other bytes zero."""
        z = (box[2] + box[5]) / 2
        out = bytearray()
        for x, y in ((box[0], box[1]), (box[3], box[1]), (box[3], box[4]), (box[0], box[4])):
            v = bytearray(self.stride)
            for offset, attribute, vtype, components in self.streams:
                if attribute == 0 and vtype == 6 and components == 3:
                    v[offset:offset + 12] = struct.pack('<3f', x, y, z)
                elif attribute in (18, 19) and vtype in (0, 1) and components == 4:
                    v[offset:offset + 4] = bytes(colour)
            out += v
        return bytes(out)

    def mesh_data(self, vertices):
        """Explicit vertices [x, y, z, u, v, r, g, b, a] or [..., a, nx, ny, nz] with a normal;
        other bytes zero."""
        out = bytearray()
        for vertex in vertices:
            x, y, z, u, w, r, g, b, a = vertex[:9]
            normal = vertex[9:12] if len(vertex) >= 12 else (0.0, 0.0, 0.0)
            v = bytearray(self.stride)
            for offset, attribute, vtype, components in self.streams:
                if attribute == 0 and vtype == 6 and components >= 3:
                    v[offset:offset + 12] = struct.pack('<3f', x, y, z)
                elif attribute in TEXCOORD_ATTRIBUTES and vtype == 6 and components >= 2:
                    v[offset:offset + 8] = struct.pack('<2f', u, w)
                elif attribute in (18, 19) and vtype in (0, 1) and components == 4:
                    v[offset:offset + 4] = bytes((r, g, b, a))
                elif attribute == 17 and components >= 3:
                    v[offset:offset + VALUE_SIZES[vtype] * 3] = normal_bytes(normal, vtype)
            out += v
        return bytes(out)

    def billboard_data(self, box, colour):
        """The upright rectangle of the box facing -y; other bytes zero."""
        y = (box[1] + box[4]) / 2
        out = bytearray()
        for x, z in ((box[0], box[2]), (box[3], box[2]), (box[3], box[5]), (box[0], box[5])):
            v = bytearray(self.stride)
            for offset, attribute, vtype, components in self.streams:
                if attribute == 0 and vtype == 6 and components >= 3:
                    v[offset:offset + 12] = struct.pack('<3f', x, y, z)
                elif attribute == 17 and components >= 3:
                    v[offset:offset + VALUE_SIZES[vtype] * 3] = normal_bytes((0.0, -1.0, 0.0), vtype)
                elif attribute in (18, 19) and vtype in (0, 1) and components == 4:
                    v[offset:offset + 4] = bytes(colour)
            out += v
        return bytes(out)


def normal_bytes(normal, vtype):
    """A normal in a stream of floats (6), signed bytes (0) or signed shorts (2), the integers
    in GL's normalised encoding (-1 the lowest value, 1 the highest)."""
    if vtype == 6:
        return struct.pack('<3f', *normal)
    if vtype == 0:
        return struct.pack('<3b', *(max(-128, min(127, round(c * 127.5 - 0.5))) for c in normal))
    if vtype == 2:
        return struct.pack('<3h', *(max(-32768, min(32767, round(c * 32767.5 - 0.5))) for c in normal))
    return bytes(VALUE_SIZES[vtype] * 3)


def index_data(rng, vertices, indices):
    return struct.pack('<%dH' % indices, *(rng.randrange(max(vertices, 1)) for _ in range(indices)))


def mesh_indices(mesh):
    count = len(mesh['vertices'])
    indices = mesh['indices']
    if any(not 0 <= i < min(count, 0x10000) for i in indices):
        raise ValueError('a mesh index names no vertex')
    return struct.pack('<%dH' % len(indices), *indices)


def cells_of_box(grid, box):
    lo, hi, n = grid['min'], grid['max'], grid['cells']
    ranges = []
    for a in range(3):
        size = (hi[a] - lo[a]) / n[a]
        first = int((box[a] - lo[a]) // size)
        last = int((box[a + 3] - lo[a]) // size)
        first = min(max(first, 0), n[a] - 1)
        last = min(max(last, 0), n[a] - 1)
        ranges.append(range(first, last + 1))
    return [(x, y, z) for z in ranges[2] for y in ranges[1] for x in ranges[0]]


def random_objects(spec, rng, batch_ids):
    r = spec['random_objects']
    grid = spec['grid']
    lo, hi, n = grid['min'], grid['max'], grid['cells']
    out = []
    for _ in range(r.get('count', 0)):
        box = [0.0] * 6
        for a in range(3):
            size = (hi[a] - lo[a]) / n[a]
            extent = size * r.get('max_cells', 1.5) * rng.random()
            start = lo[a] + (hi[a] - lo[a] - extent) * rng.random()
            box[a], box[a + 3] = start, start + extent
        o = {'box': box, 'batch': rng.choice(r.get('batches', batch_ids)),
             'vertices': rng.randint(1, r.get('max_vertices', 16)),
             'indices': 3 * rng.randint(0, r.get('max_indices', 24) // 3),
             'layer': rng.randint(-3, 3), 'visible': rng.randint(0, 1)}
        if rng.random() < r.get('ext_probability', 0.0):
            o['ext'] = random_ext(rng)
        out.append(o)
    return out


def random_ext(rng):
    ext = {'kind': rng.choice([-1, 1, 2, 5]), 'flags': rng.choice([0, 0x10, 0x03]), 'id': rng.randint(0, 1000)}
    if rng.random() < 0.6:
        fixtures = []
        for _ in range(rng.randint(0, 3)):
            kind = rng.choice(['circle', 'polygon', 3])
            fx = {'shape': kind, 'density': rng.random(), 'restitution': rng.random(),
                  'category': rng.randint(1, 0xFFFF), 'mask': rng.randint(0, 0xFFFF)}
            if kind == 'circle':
                fx.update(radius=rng.random() + 0.1, center=[rng.random(), rng.random()], bottom=0.0, top=2.0)
            elif kind == 'polygon':
                fx['vertices'] = [[rng.random(), rng.random(), 1.0, 0.0] for _ in range(rng.randint(2, 4))]
            fixtures.append(fx)
        ext['body'] = {'angle': rng.random(), 'x': rng.random() * 10, 'y': rng.random() * 10,
                       'user': [rng.getrandbits(32) for _ in range(3)] if rng.random() < 0.5 else None,
                       'fixtures': fixtures}
    if rng.random() < 0.5:
        ext['entries'] = [[rng.getrandbits(16) for _ in range(4)] + [rng.randint(0, 1)]
                          for _ in range(rng.randint(0, 4))]
    return ext


def box_bytes(box):
    return struct.pack('<6f', *box)


def build(spec):
    rng = random.Random(spec.get('seed', 1))
    grid = spec['grid']
    batches = {}
    for i, b in enumerate(spec.get('batches', [{}])):
        batches[b.get('id', i)] = Batch(b)
    if any(not 0 <= b < 0x10000 for b in batches):
        raise ValueError('batch ids are 16-bit')

    objects = list(spec.get('objects', []))
    if 'random_objects' in spec:
        objects += random_objects(spec, rng, sorted(batches))
    for o in objects:
        if o.get('batch', 0) not in batches:
            raise ValueError('batch %d has no description' % o.get('batch', 0))

    # Grid items: records of segment id = item id.
    count = len(objects)
    table_end = 4 + 8 * count
    records = bytearray()
    table = bytearray(struct.pack('<I', count))
    manifest = []
    work = 0
    item_parts = []
    cells = {}
    n = grid['cells']
    for i, o in enumerate(objects):
        batch = batches[o.get('batch', 0)]
        vertices, indices = o.get('vertices', 4), o.get('indices', 6)
        if 'mesh' in o:
            vdata = batch.mesh_data(o['mesh']['vertices'])
            xdata = mesh_indices(o['mesh'])
        elif 'quad' in o or 'billboard' in o:
            vertices, indices = 4, 6
            if 'quad' in o:
                vdata = batch.quad_data(o['box'], o['quad'])
            else:
                vdata = batch.billboard_data(o['box'], o['billboard'])
            xdata = struct.pack('<6H', 0, 1, 2, 0, 2, 3)
        else:
            vdata = batch.vertex_data(rng, vertices, o['box'])
            xdata = index_data(rng, vertices, indices)
        edata = ext_block(o.get('ext'))
        length = RECORD_HEADER + len(edata) + len(vdata) + len(xdata)
        table += struct.pack('<Ii', table_end + len(records), o.get('batch', 0))
        records += struct.pack('<Ii', length, i) + box_bytes(o['box'])
        records += struct.pack('<IIhB', len(vdata), len(xdata), o.get('layer', 0), 1 if o.get('visible', 1) else 0)
        records += struct.pack('<I', len(edata)) + edata + vdata + xdata
        work = max(work, length - 4)
        item_parts.append((edata, vdata, xdata))
        manifest.append('item %d %d %d %d %d' % (i, o.get('batch', 0), len(vdata), len(xdata), len(edata)))
        for c in o.get('cells') or cells_of_box(grid, o['box']):
            if not all(0 <= c[a] < n[a] for a in range(3)):
                raise ValueError('cell %s is outside the grid' % (c,))
            cells.setdefault(c[0] + n[0] * (c[1] + n[1] * c[2]), set()).add(i)

    cell_count = n[0] * n[1] * n[2]
    offsets = bytearray()
    blob = bytearray()
    for c in range(cell_count):
        offsets += struct.pack('<I', len(blob))
        ids = cells.get(c)
        if ids:
            blob += encode_ids(ids)
            manifest.append('cell %d %s' % (c, ' '.join(str(i) for i in sorted(ids))))
    offsets += struct.pack('<I', len(blob))
    bih_struct = box_bytes(grid['min'] + grid['max']) + struct.pack('<3i', *n) + bytes(offsets) + bytes(blob)

    # Levels of detail.
    lod = spec.get('lod')
    selectors = bytearray()
    lod_table = b''
    lod_data = b''
    if lod:
        for s in lod.get('selectors', []):
            kind = s.get('kind', 'rang').encode()
            first, second = s.get('first', []), s.get('second', [])
            if kind not in (b'rang', b'proj') or len(first) != len(second):
                raise ValueError('selectors are "rang" or "proj" with two lists of one length')
            name = s.get('name', '').encode() + b'\x00'
            selectors += kind + struct.pack('<i', len(first) + 1)
            selectors += struct.pack('<%df' % len(first), *first) + struct.pack('<%df' % len(second), *second)
            selectors += struct.pack('<i', len(name)) + name
        lod_objects = lod.get('objects', [])
        segment_of = [-1] * count
        next_id = count
        # Segment data first gets its place after the object records: build records with
        # placeholders, then patch the offsets.
        pieces = []          # (descriptor list index, data bytes)
        object_records = []
        for k, lo in enumerate(lod_objects):
            if not 0 <= lo.get('selector', 0) < len(lod.get('selectors', [])):
                raise ValueError('LOD object %d names no selector' % k)
            levels = []
            for lv in lo.get('levels', []):
                segs = []
                for sg in lv.get('segments', []):
                    batch = batches[sg.get('batch', 0)]
                    v, x = sg.get('vertices', 4), sg.get('indices', 6)
                    if 'mesh' in sg:
                        data = (ext_block(sg.get('ext')), batch.mesh_data(sg['mesh']['vertices']), mesh_indices(sg['mesh']))
                    else:
                        data = (ext_block(sg.get('ext')), batch.vertex_data(rng, v, sg['box']), index_data(rng, v, x))
                    segs.append([next_id, sg.get('batch', 0), sg['box'], data, sg.get('layer', 0)])
                    manifest.append('lodsegment %d %d' % (next_id, sg.get('batch', 0)))
                    next_id += 1
                levels.append((segs, lv.get('ext', {'absent': True})))
            base = []
            for item in lo.get('base', []):
                if not 0 <= item < count:
                    raise ValueError('base item %d is not a grid item' % item)
                segment_of[item] = k
                o = objects[item]
                base.append([item, o.get('batch', 0), o['box'], item_parts[item], o.get('layer', 0)])
            levels.append((base, {'absent': True}))
            object_records.append((lo, levels))
        # Lay out: object records, then the segment data.
        def object_bytes(lo, levels, offset_of):
            b = bytearray(struct.pack('<i', lo.get('selector', 0)) + box_bytes(lo['box']))
            b += struct.pack('<i', len(levels)) + ext_block(lo.get('ext', {'absent': True}))
            for segs, lext in levels:
                b += struct.pack('<I', len(segs))
                for sid, bid, box, (e, v, x), layer in segs:
                    b += struct.pack('<ii', sid, bid) + box_bytes(box)
                    b += struct.pack('<iiiih', offset_of[sid], len(e), len(v), len(x), layer)
                b += ext_block(lext)
            return bytes(b)
        zero = {}
        for lo, levels in object_records:
            for segs, _ in levels:
                for s in segs:
                    zero[s[0]] = 0
        sizes = [len(object_bytes(lo, lv, zero)) for lo, lv in object_records]
        at = sum(sizes)
        offset_of = {}
        data = bytearray()
        for lo, levels in object_records:
            for segs, _ in levels:
                for sid, _, _, (e, v, x), _ in segs:
                    if sid in offset_of:
                        continue
                    offset_of[sid] = at + len(data)
                    data += e + v + x
                    work = max(work, len(e) + len(v) + len(x))
        out = bytearray()
        entries = bytearray(struct.pack('<I', len(object_records)))
        for (lo, levels) in object_records:
            entries += struct.pack('<Ii', len(out), lo.get('word', 0))
            out += object_bytes(lo, levels, offset_of)
        lod_data = bytes(out + data)
        lod_table = bytes(entries) + struct.pack('<I', count) + struct.pack('<%di' % count, *segment_of)
        for sid, off in sorted(offset_of.items()):
            manifest.append('lodoffset %d %d' % (sid, off))

    # Batch records.
    records_by_id = {b: batch.record() for b, batch in batches.items()}
    stride = (max(len(r) for r in records_by_id.values()) + 3) & ~3
    batch_info = bytearray(struct.pack('<I', stride))
    for b in range(max(records_by_id) + 1):
        r = records_by_id.get(b, b'')
        batch_info += r + bytes(stride - len(r))

    bounds = spec.get('bounds', grid['min'] + grid['max'])
    work = spec.get('work_buffer', work)
    stream_info = box_bytes(bounds) + struct.pack('<ii', work, stride)
    return {
        'stream_info.bin': stream_info,
        'batch_info.bin': bytes(batch_info),
        'bih_struct.bin': bih_struct,
        'bih_data.bin': bytes(table + records),
        'lod_selector.bin': bytes(selectors),
        'lod_table.bin': lod_table,
        'lod_data.bin': lod_data,
        'manifest.txt': ('\n'.join(manifest) + '\n').encode(),
    }


def write(spec, outdir):
    os.makedirs(outdir, exist_ok=True)
    for name, data in build(spec).items():
        with open(os.path.join(outdir, name), 'wb') as f:
            f.write(data)


def main(argv):
    if len(argv) >= 3 and argv[0] == 'write':
        with open(argv[1]) as f:
            write(json.load(f), argv[2])
        return 0
    if len(argv) >= 1 and argv[0] == 'encode':
        print(encode_ids(int(a, 0) for a in argv[1:]).hex())
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
