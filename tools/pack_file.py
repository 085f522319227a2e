#!/usr/bin/env python3
"""Writes PACK archives for the engine's tests: a 12-byte header (tag, directory offset,
directory length), the entries' data, then the directory of 64-byte records (name padded with
NUL to 56 bytes, data offset, data length), all little-endian.

  pack_file.py OUT NAME=FILE...      entries in the order given
  pack_file.py --tag TAG OUT ...     another 4-byte tag than "PACK"

A NAME longer than 56 bytes is refused; one of exactly 56 bytes has no terminator.
"""
import struct
import sys


def main(argv):
    tag = b'PACK'
    if len(argv) >= 2 and argv[0] == '--tag':
        tag = argv[1].encode('latin-1')
        argv = argv[2:]
        if len(tag) != 4:
            sys.exit('pack_file: the tag has 4 bytes')
    if not argv:
        sys.exit(__doc__)
    out, specs = argv[0], argv[1:]
    data = bytearray()
    records = bytearray()
    for spec in specs:
        name, sep, path = spec.partition('=')
        if not sep:
            sys.exit('pack_file: NAME=FILE expected, got ' + spec)
        raw = name.encode('utf-8')
        if len(raw) > 56:
            sys.exit('pack_file: name longer than 56 bytes: ' + name)
        with open(path, 'rb') as f:
            content = f.read()
        records += raw.ljust(56, b'\0') + struct.pack('<ii', 12 + len(data), len(content))
        data += content
    with open(out, 'wb') as f:
        f.write(tag + struct.pack('<ii', 12 + len(data), len(records)))
        f.write(data)
        f.write(records)


if __name__ == '__main__':
    main(sys.argv[1:])
