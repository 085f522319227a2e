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


def encode(entries, tag=b'PACK'):
    """The archive of (name, bytes) entries, in the order given."""
    data = bytearray()
    records = bytearray()
    for name, content in entries:
        raw = name.encode('utf-8')
        if len(raw) > 56:
            raise ValueError('name longer than 56 bytes: ' + name)
        records += raw.ljust(56, b'\0') + struct.pack('<ii', 12 + len(data), len(content))
        data += content
    return tag + struct.pack('<ii', 12 + len(data), len(records)) + bytes(data) + bytes(records)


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
    entries = []
    for spec in specs:
        name, sep, path = spec.partition('=')
        if not sep:
            sys.exit('pack_file: NAME=FILE expected, got ' + spec)
        with open(path, 'rb') as f:
            entries.append((name, f.read()))
    try:
        archive = encode(entries, tag)
    except ValueError as e:
        sys.exit('pack_file: ' + str(e))
    with open(out, 'wb') as f:
        f.write(archive)


if __name__ == '__main__':
    main(sys.argv[1:])
