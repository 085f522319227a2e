#!/usr/bin/env python3
"""Compares two frames of the same size (PNG files written by headless runs, read with Pillow):
where they differ and how much of the frame that is.

  frame_diff.py A.png B.png

Prints one line:
  changed=<share of pixels where a channel differs by more than 24>
  box=<x0>,<y0>,<x1>,<y1> (the changed pixels' bounding box, inclusive; -1,-1,-1,-1 when none)
  blobs=<changed regions: 8-connected groups of changed cells of 8 x 8 pixels>
  largest=<share of the frame in the largest region's cells>

A frame of the same moment with something more drawn in it differs in a few small regions;
another camera, another light or another streaming state differs nearly everywhere.
"""
import sys

from PIL import Image, ImageChops

THRESHOLD = 24
CELL = 8


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    a = Image.open(argv[1]).convert("RGB")
    b = Image.open(argv[2]).convert("RGB")
    if a.size != b.size:
        print("frame_diff.py: %s is %dx%d, %s is %dx%d" % ((argv[1],) + a.size + (argv[2],) + b.size),
              file=sys.stderr)
        return 1
    width, height = a.size
    # The largest channel difference of each pixel, then the pixels beyond the threshold.
    r, g, b_ = ImageChops.difference(a, b).split()
    most = ImageChops.lighter(ImageChops.lighter(r, g), b_)
    changed = most.point(lambda v: 255 if v > THRESHOLD else 0)
    data = changed.tobytes()
    count = data.count(b"\xff")
    box = changed.getbbox()
    if box:
        box = (box[0], box[1], box[2] - 1, box[3] - 1)
    else:
        box = (-1, -1, -1, -1)
    # Cells holding a changed pixel, grouped by 8-connectivity.
    cols, rows = (width + CELL - 1) // CELL, (height + CELL - 1) // CELL
    cells = set()
    for y in range(height):
        row = data[y * width:(y + 1) * width]
        x = row.find(b"\xff")
        while x != -1:
            cells.add((x // CELL, y // CELL))
            x = row.find(b"\xff", (x // CELL + 1) * CELL)
    seen = set()
    blobs = 0
    largest = 0
    for start in cells:
        if start in seen:
            continue
        blobs += 1
        size = 0
        stack = [start]
        seen.add(start)
        while stack:
            cx, cy = stack.pop()
            size += 1
            for dx in (-1, 0, 1):
                for dy in (-1, 0, 1):
                    n = (cx + dx, cy + dy)
                    if n in cells and n not in seen:
                        seen.add(n)
                        stack.append(n)
        largest = max(largest, size)
    print("changed=%.5f box=%d,%d,%d,%d blobs=%d largest=%.5f" %
          ((count / float(width * height),) + box + (blobs, largest / float(cols * rows))))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
