#!/usr/bin/env python3
"""Writes PVR texture files with the published legacy 52-byte header (version 2):

  pvr_file.py INPUT OUTPUT [--format rgba8888|rgb888|rgb565] [--no-mipmaps] [--size N]

INPUT is any image ImageMagick's convert reads; it is scaled to a square of N texels (default:
its width, which must then be a power of two and equal its height). The header's thirteen little-endian 32-bit
words: header size 52, height, width, mip-map count (levels below the top), flags (pixel type in
the low byte, 0x100 mip-mapped, 0x8000 with alpha), data size, bits per texel, red, green, blue
and alpha masks, the tag "PVR!" and the surface count 1. The levels follow from the largest to
1 x 1, the top one scaled by convert and each
further one the 2 x 2 box average of the one above.

As a module: write(path, source, fmt, mipmaps, size) writes the file of an image file;
levels(source, size, fmt, mipmaps) gives the level bytes.
"""
import argparse
import struct
import subprocess
import sys

# pixel type, bits per texel, masks (r, g, b, a)
FORMATS = {
    "rgba8888": (0x12, 32, (0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000)),
    "rgb888": (0x15, 24, (0x0000FF, 0x00FF00, 0xFF0000, 0)),
    "rgb565": (0x13, 16, (0xF800, 0x07E0, 0x001F, 0)),
}
FLAG_MIPMAP = 0x100
FLAG_ALPHA = 0x8000


def rgba(source, size):
    """The image scaled to size x size, as RGBA bytes."""
    out = subprocess.run(["convert", source, "-filter", "box", "-resize", "%dx%d!" % (size, size), "-depth", "8",
                          "rgba:-"], capture_output=True, check=True).stdout
    if len(out) != size * size * 4:
        raise ValueError("convert gave %d bytes for %dx%d" % (len(out), size, size))
    return out


def pixels(data, fmt):
    if fmt == "rgba8888":
        return data
    if fmt == "rgb888":
        return b"".join(data[i:i + 3] for i in range(0, len(data), 4))
    out = bytearray()
    for i in range(0, len(data), 4):
        r, g, b = data[i], data[i + 1], data[i + 2]
        out += struct.pack("<H", ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3))
    return bytes(out)


def image_size(source):
    out = subprocess.run(["identify", "-format", "%w %h", source], capture_output=True, check=True).stdout
    width, height = out.split()[:2]
    return int(width), int(height)


def halve(data, size):
    """The 2 x 2 box average of RGBA bytes of a square of size texels (rounded to nearest)."""
    half = size // 2
    out = bytearray(half * half * 4)
    row = size * 4
    for y in range(half):
        top = 2 * y * row
        for x in range(half):
            at = top + 8 * x
            o = (y * half + x) * 4
            for c in range(4):
                out[o + c] = (data[at + c] + data[at + 4 + c] + data[at + row + c] + data[at + row + 4 + c] + 2) // 4
    return bytes(out)


def levels(source, size, fmt, mipmaps):
    top = rgba(source, size)
    out = [pixels(top, fmt)]
    while mipmaps and size > 1:
        top = halve(top, size)
        size //= 2
        out.append(pixels(top, fmt))
    return out


def write(path, source, fmt="rgba8888", mipmaps=True, size=0):
    if not size:
        width, height = image_size(source)
        if width != height:
            raise ValueError("a square image is needed, not %dx%d" % (width, height))
        size = width
    if size < 1 or size & (size - 1):
        raise ValueError("a power-of-two size is needed, not %d" % size)
    kind, bits, masks = FORMATS[fmt]
    data = levels(source, size, fmt, mipmaps)
    flags = kind | (FLAG_MIPMAP if len(data) > 1 else 0) | (FLAG_ALPHA if masks[3] else 0)
    total = sum(len(level) for level in data)
    header = struct.pack("<13I", 52, size, size, len(data) - 1, flags, total, bits, masks[0], masks[1],
                         masks[2], masks[3], 0x21525650, 1)
    with open(path, "wb") as f:
        f.write(header)
        for level in data:
            f.write(level)
    return total


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--format", choices=sorted(FORMATS), default="rgba8888")
    parser.add_argument("--no-mipmaps", action="store_true")
    parser.add_argument("--size", type=int, default=0)
    args = parser.parse_args()
    try:
        write(args.output, args.input, args.format, not args.no_mipmaps, args.size)
    except (ValueError, OSError, subprocess.CalledProcessError) as error:
        print("pvr_file.py: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
