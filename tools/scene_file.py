#!/usr/bin/env python3
"""Writes a binary scene file (.bdae) from a scene description, with Python's struct module.

  scene_file.py DESCRIPTION OUT

The description language and the layout are those of the C++ writer in tools/scenefile
(SceneDescription.h, SceneFileWriter.h); both writers produce the same bytes for the same
description. In short: a 60-byte header, the relocation table (entry 0, then the root field and
every pointer field of the resident data and the blocks in file order), the resident data (the
dependency record, then the records in order, each aligned), the block area (table, then each
block: a lead word and its records, padded to 4), the stream area (per on-demand record: its
relocation entries and its data, padded to 4).
"""
import struct
import sys

HEADER = 60


class DescriptionError(Exception):
    pass


def align_up(v, a):
    return (v + a - 1) // a * a


def tokenize(line):
    tokens = []
    i = 0
    n = len(line)
    while i < n:
        c = line[i]
        if c in ' \t\r':
            i += 1
        elif c == '#':
            break
        elif c == '"':
            i += 1
            out = bytearray()
            closed = False
            while i < n:
                d = line[i]
                i += 1
                if d == '"':
                    closed = True
                    break
                if d == '\\':
                    if i >= n:
                        break
                    e = line[i]
                    i += 1
                    simple = {'n': b'\n', 't': b'\t', '0': b'\0', '\\': b'\\', '"': b'"'}
                    if e in simple:
                        out += simple[e]
                    elif e == 'x':
                        h = line[i:i + 2]
                        if len(h) != 2 or any(ch not in '0123456789abcdefABCDEF' for ch in h):
                            raise DescriptionError('\\x needs two hex digits')
                        out.append(int(h, 16))
                        i += 2
                    else:
                        raise DescriptionError('unknown escape \\' + e)
                else:
                    out += d.encode('utf-8')
            if not closed:
                raise DescriptionError('unterminated text')
            tokens.append((bytes(out), True))
        else:
            j = i
            while j < n and line[j] not in ' \t\r#':
                j += 1
            tokens.append((line[i:j], False))
            i = j
    return tokens


def integer(s):
    neg = s.startswith('-')
    body = s[1:] if neg else s
    if body[:2] in ('0x', '0X') and len(body) > 2:
        v = int(body[2:], 16)
    elif body.isdigit():
        v = int(body, 10)
    else:
        raise DescriptionError('not a number: ' + s)
    if v > 0xFFFFFFFF:
        raise DescriptionError('number too large: ' + s)
    return -v if neg else v


def valid_name(s):
    return bool(s) and all(c.isalnum() or c in '_.-' for c in s)


class Writer:
    def __init__(self):
        self.base = 0
        self.blockmode = 0
        self.flags = 0
        self.dependency = None        # (length, bytes)
        self.root = None              # (name, offset)
        self.entry0 = None
        self.regions = [{'kind': 'resident', 'name': 'resident', 'records': []}]
        self.region_names = {'resident': 0}
        self.records = []             # dict(region, align, bytes, name)
        self.labels = {}              # name -> ('record', id) | ('block', region)
        self.pointers = []            # (record id, offset, target place)
        self.ondemand = []            # (record id, offset, stream region, first, last)

    def place(self, s):
        name, _, off = s.partition('+')
        if not valid_name(name):
            raise DescriptionError('not a place: ' + s)
        offset = integer(off) if off else 0
        if offset < 0:
            raise DescriptionError('not a place: ' + s)
        return (name, offset)

    def read(self, text):
        record = None
        for number, line in enumerate(text.split('\n'), 1):
            try:
                record = self.statement(line, record)
            except DescriptionError as e:
                raise DescriptionError('line %d: %s' % (number, e))
        if record is not None:
            raise DescriptionError('record %s has no end' % record['name'])

    def statement(self, line, record):
        t = tokenize(line)
        if not t:
            return record
        k = t[0][0]
        args = t[1:]
        if record is not None:
            data = record['bytes']
            if k == 'end' and not args:
                rid = len(self.records)
                self.records.append(record)
                self.regions[record['region']]['records'].append(rid)
                self.labels[record['name']] = ('record', rid)
                for off, target in record['pointers']:
                    self.pointers.append((rid, off, target))
                for off, stream, first, last in record['ondemand']:
                    self.ondemand.append((rid, off, stream, first, last))
                return None
            if k in ('u8', 'u16', 'u32', 'i32'):
                if not args or any(q for _, q in args):
                    raise DescriptionError(k + ' takes numbers')
                width = {'u8': 1, 'u16': 2, 'u32': 4, 'i32': 4}[k]
                for a, _ in args:
                    v = integer(a) % (1 << (8 * width))
                    data += v.to_bytes(width, 'little')
            elif k == 'f32':
                if not args or any(q for _, q in args):
                    raise DescriptionError('f32 takes numbers')
                for a, _ in args:
                    data += struct.pack('<f', float(a))
            elif k in ('text', 'bytes') and len(args) == 1 and args[0][1]:
                data += args[0][0]
                if k == 'text':
                    data += b'\0'
            elif k == 'zero' and len(args) == 1:
                data += bytes(integer(args[0][0]))
            elif k == 'ptr' and len(args) == 1:
                record['pointers'].append((len(data), self.place(args[0][0])))
                data += bytes(4)
            elif k == 'ondemand' and len(args) == 3:
                name = args[0][0]
                stream = self.region_names.get(name)
                if stream is None or self.regions[stream]['kind'] != 'stream':
                    raise DescriptionError('no stream named ' + name)
                record['ondemand'].append((len(data), stream, integer(args[1][0]), integer(args[2][0])))
                data += bytes(28)
            else:
                raise DescriptionError('unknown field statement ' + k)
            return record

        if k in ('base', 'blockmode', 'flags') and len(args) == 1:
            v = integer(args[0][0])
            if k == 'base':
                self.base = v & 0xFFFFFFFF
            elif k == 'blockmode':
                self.blockmode = v & 0xFFFFFFFF
            else:
                self.flags = v & 0xFFFF
        elif k == 'dependency' and len(args) == 1 and args[0][1]:
            name = args[0][0]
            self.dependency = (len(name) + 1, name + b'\0') if name else None
        elif k == 'dependency-raw' and len(args) == 2 and args[1][1]:
            self.dependency = (integer(args[0][0]) & 0xFFFFFFFF, args[1][0])
        elif k in ('root', 'entry0') and len(args) == 1:
            setattr(self, k, self.place(args[0][0]))
        elif k in ('block', 'stream') and len(args) == 1:
            name = args[0][0]
            if not valid_name(name) or name in self.region_names:
                raise DescriptionError(k + ' needs a new name')
            self.region_names[name] = len(self.regions)
            self.regions.append({'kind': k, 'name': name, 'records': []})
            if k == 'block':
                self.labels[name] = ('block', len(self.regions) - 1)
        elif k == 'record' and len(args) >= 1:
            name = args[0][0]
            if not valid_name(name):
                raise DescriptionError('record needs a name')
            region, align = 0, 4
            opts = args[1:]
            if len(opts) % 2:
                raise DescriptionError('record options come in pairs')
            for i in range(0, len(opts), 2):
                key, value = opts[i][0], opts[i + 1][0]
                if key == 'in':
                    if value not in self.region_names:
                        raise DescriptionError('no region named ' + value)
                    region = self.region_names[value]
                elif key == 'align':
                    align = integer(value)
                    if align not in (1, 2, 4):
                        raise DescriptionError('align is 1, 2 or 4')
                else:
                    raise DescriptionError('unknown record option ' + key)
            return {'name': name, 'region': region, 'align': align, 'bytes': bytearray(),
                    'pointers': [], 'ondemand': []}
        else:
            raise DescriptionError('unknown statement ' + k)
        return record

    def build(self):
        # Offsets of the records inside their regions.
        inner = {}
        size = []
        for r, region in enumerate(self.regions):
            cursor = 4 if region['kind'] == 'block' else 0
            for rid in region['records']:
                cursor = align_up(cursor, self.records[rid]['align'])
                inner[rid] = cursor
                cursor += len(self.records[rid]['bytes'])
            size.append(align_up(cursor, 4))

        def resolve(p):
            name, offset = p
            if name not in self.labels:
                raise DescriptionError('the name "%s" names no record' % name)
            kind, ident = self.labels[name]
            if kind == 'block':
                region, start, length = ident, 0, size[ident]
            else:
                rec = self.records[ident]
                region, start, length = rec['region'], inner[ident], len(rec['bytes'])
            if offset > length:
                raise DescriptionError('offset beyond its record')
            return region, start + offset, length - offset

        fields = {}
        order = []
        for rid, off, target in self.pointers:
            slot = (self.records[rid]['region'], inner[rid] + off)
            t = resolve(target)
            if self.regions[slot[0]]['kind'] == 'stream' and t[0] != slot[0]:
                raise DescriptionError('a pointer of an on-demand record designates a place outside its data')
            if slot not in fields:
                order.append(slot)
            fields[slot] = t

        stream_entries = [0] * len(self.regions)
        n = 1 + (1 if self.root else 0)
        for slot in order:
            if self.regions[slot[0]]['kind'] == 'stream':
                stream_entries[slot[0]] += 1
            else:
                n += 1

        limit = HEADER + 4 * n
        dependency_at = 40
        cursor = limit
        if self.dependency:
            dependency_at = cursor
            cursor += 4 + align_up(len(self.dependency[1]), 4)
        at = [0] * len(self.regions)
        at[0] = cursor
        cursor += size[0]
        boundary = cursor
        blocks = [r for r, g in enumerate(self.regions) if g['kind'] == 'block']
        streams = [r for r, g in enumerate(self.regions) if g['kind'] == 'stream']
        if blocks:
            cursor += 8 * len(blocks)
            for r in blocks:
                at[r] = cursor
                cursor += size[r]
        block_area = cursor - boundary
        stream_start = cursor
        for r in streams:
            at[r] = cursor + 4 * stream_entries[r]
            cursor += 4 * stream_entries[r] + size[r]
        total = cursor

        out = bytearray(total)

        def put(offset, fmt, *values):
            struct.pack_into(fmt, out, offset, *values)

        put(0, '<4sHHIIIIIIIIIIIII', b'BRES', 0, self.flags, HEADER, total, n, self.base, HEADER, 0,
            0, dependency_at, 0, block_area, len(blocks), self.blockmode, total - stream_start)
        if self.dependency:
            length, data = self.dependency
            put(dependency_at, '<I', length)
            out[dependency_at + 4:dependency_at + 4 + len(data)] = data
        for j, r in enumerate(blocks):
            put(boundary + 8 * j, '<II', size[r], at[r])
        for rid, rec in enumerate(self.records):
            start = at[rec['region']] + inner[rid]
            out[start:start + len(rec['bytes'])] = rec['bytes']
        for rid, off, stream, first, last in self.ondemand:
            rec = self.records[rid]
            region, start, left = rec['region'], inner[rid] + off, len(rec['bytes']) - off
            if left < 28:
                raise DescriptionError('an on-demand record needs 28 bytes')
            put(at[region] + start, '<iiIIIII', first, last, 0, stream_entries[stream],
                at[stream] - 4 * stream_entries[stream], size[stream], 0)

        def address(region, offset):
            return (self.base + at[region] + offset) & 0xFFFFFFFF

        slots = []
        if self.root:
            region, start, _ = resolve(self.root)
            put(32, '<I', address(region, start))
            slots.append(32)
        stream_slots = {r: [] for r in streams}
        for slot in order:
            t = fields[slot]
            if self.regions[slot[0]]['kind'] == 'stream':
                stream_slots[slot[0]].append((slot[1], t[1] - slot[1]))
            else:
                put(at[slot[0]] + slot[1], '<I', address(t[0], t[1]))
                slots.append(at[slot[0]] + slot[1])
        slots.sort()
        if self.entry0:
            region, start, _ = resolve(self.entry0)
            entry0 = address(region, start)
        else:
            entry0 = (self.base + 24) & 0xFFFFFFFF
        put(HEADER, '<I', entry0)
        for i, s in enumerate(slots):
            put(HEADER + 4 * (i + 1), '<I', (self.base + s) & 0xFFFFFFFF)
        for r in streams:
            count = stream_entries[r]
            table = at[r] - 4 * count
            for i, (slot, relative) in enumerate(sorted(stream_slots[r])):
                put(table + 4 * i, '<I', slot + 4 * count - 4 * i)
                put(at[r] + slot, '<i', relative)
        return bytes(out)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], encoding='utf-8') as f:
        text = f.read()
    w = Writer()
    try:
        w.read(text)
        data = w.build()
    except DescriptionError as e:
        sys.stderr.write('%s: %s\n' % (argv[1], e))
        return 1
    with open(argv[2], 'wb') as f:
        f.write(data)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
