#!/usr/bin/env python3
"""Writes the engine's scrambled checksum lists: text triples of stored name, logical name and
decimal CRC-32, whitespace-separated, then the six-character end marker, the whole scrambled
with the list key. The engine file system's loadChecksumList restores and reads them: opening
a logical name then opens its stored file, checked against the CRC.

  checksum_list.py write [--key K] OUT STORED LOGICAL CRC [STORED LOGICAL CRC ...]
      CRC "auto" is the CRC-32 of the file STORED (as this tool finds it).
  checksum_list.py scramble [--key K] IN OUT      OUT := IN scrambled, nothing added
  checksum_list.py descramble [--key K] IN OUT    OUT := IN restored
  checksum_list.py values                         prints the key and the marker

The key (default: the game's) and the marker are read from
lib/Quarra/include/quarra/io/ChecksumListFormat.h, the one place that defines them.
"""
import os
import re
import sys
import zlib

HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'lib', 'Quarra', 'include', 'quarra', 'io',
                      'ChecksumListFormat.h')


def values():
    with open(HEADER, encoding='ascii') as f:
        text = f.read()
    marker = re.search(r'kChecksumListMarker\[\]\s*=\s*"([^"]*)"', text)
    key = re.search(r'kChecksumListKey\s*=\s*([-0-9xXa-fA-F]+)\s*;', text)
    if not marker or not key or len(marker.group(1)) != 6:
        sys.exit('checksum_list: no marker or key in ' + HEADER)
    return int(key.group(1), 0), marker.group(1).encode('ascii')


# C's truncating division and remainder, which the engine's routine uses.
def cdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def cmod(a, b):
    return a - cdiv(a, b) * b


def signed8(x):
    x &= 0xFF
    return x - 256 if x >= 128 else x


def _steps(key, count, byte_at):
    """Runs the engine's restoring routine; byte_at(i, v) gives the stored byte at i given the
    running value v. Yields (stored byte, restored byte)."""
    if key == 0:
        sys.exit('checksum_list: the key must not be 0')
    v = key
    history = [0, 0, 0]
    for i in range(count):
        stored = byte_at(i, v) & 0xFF
        e = signed8(stored) - v
        if e < 0:
            e += 256
        history[i % 3] = signed8(e)
        f = cmod(cdiv(e, 2) * cmod(e, 2), key)
        t = cdiv(sum(history), 3)
        v = cmod(v + f * ((i % 3) - 1) + t, 256)
        if v < 0:
            v += 256
        yield stored, e & 0xFF


def scramble(plain, key):
    out = bytes(stored for stored, _ in _steps(key, len(plain), lambda i, v: plain[i] + v))
    # The routine restores whatever it is given; check that it gives back the plain bytes.
    assert descramble(out, key) == bytes(plain)
    return out


def descramble(data, key):
    return bytes(restored for _, restored in _steps(key, len(data), lambda i, v: data[i]))


def take_key(args):
    key, _ = values()
    if len(args) >= 2 and args[0] == '--key':
        key = int(args[1], 0)
        args = args[2:]
    return key, args


def main(argv):
    if not argv:
        sys.exit(__doc__)
    command, args = argv[0], argv[1:]
    if command == 'values':
        key, marker = values()
        print(key, marker.decode('ascii'))
        return
    key, args = take_key(args)
    if command in ('scramble', 'descramble'):
        if len(args) != 2:
            sys.exit(__doc__)
        with open(args[0], 'rb') as f:
            data = f.read()
        out = scramble(data, key) if command == 'scramble' else descramble(data, key)
        with open(args[1], 'wb') as f:
            f.write(out)
        return
    if command != 'write' or len(args) < 1 or (len(args) - 1) % 3 != 0:
        sys.exit(__doc__)
    _, marker = values()
    out, triples = args[0], args[1:]
    lines = []
    for i in range(0, len(triples), 3):
        stored, logical, crc = triples[i:i + 3]
        if any(c.isspace() for c in stored + logical) or not stored or not logical:
            sys.exit('checksum_list: names must not be empty or hold white space')
        if crc == 'auto':
            with open(stored, 'rb') as f:
                crc = str(zlib.crc32(f.read()))
        lines.append('%s %s %s\n' % (stored, logical, crc))
    text = ''.join(lines).encode('utf-8') + marker
    with open(out, 'wb') as f:
        f.write(scramble(text, key))


if __name__ == '__main__':
    main(sys.argv[1:])
