#!/usr/bin/env python3
"""Writes files with a scrambled header, as the framework reads them with the scrambled-header
flag (and as redirected files are read).

  scrambled_header_file.py write IN OUT     OUT := IN with its first four bytes scrambled
  scrambled_header_file.py read IN OUT      OUT := IN with its first four bytes corrected
  scrambled_header_file.py table            prints the four correction values

The correction table is read from lib/kzf/include/kzf/io/HeaderCorrection.h, the one place
that defines it: byte q (0 to 3) of the file is stored as (byte - table[q]) mod 256.
"""
import os
import re
import sys

HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'lib', 'kzf', 'include', 'kzf', 'io',
                      'HeaderCorrection.h')


def table():
    with open(HEADER, encoding='ascii') as f:
        text = f.read()
    m = re.search(r'kHeaderCorrection\[4\]\s*=\s*\{([^}]*)\}', text)
    if not m:
        sys.exit('scrambled_header_file: no table in ' + HEADER)
    values = [int(v.strip(), 0) for v in m.group(1).split(',') if v.strip()]
    if len(values) != 4 or any(v < 0 or v > 255 for v in values):
        sys.exit('scrambled_header_file: bad table in ' + HEADER)
    return values


def convert(src, dst, sign):
    t = table()
    with open(src, 'rb') as f:
        data = bytearray(f.read())
    for q in range(min(4, len(data))):
        data[q] = (data[q] + sign * t[q]) & 0xFF
    with open(dst, 'wb') as f:
        f.write(data)


def main(argv):
    if len(argv) == 2 and argv[1] == 'table':
        print(' '.join('0x%02X' % v for v in table()))
    elif len(argv) == 4 and argv[1] in ('write', 'read'):
        convert(argv[2], argv[3], -1 if argv[1] == 'write' else 1)
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main(sys.argv)
