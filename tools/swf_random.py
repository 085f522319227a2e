#!/usr/bin/env python3
"""The movie player's random numbers, written independently of the C++ code so that a test
can compare the two: a lag-8 complement-multiply-with-carry generator with multiplier
716514398 and a fixed start.

    python3 tools/swf_random.py [COUNT]     # the first COUNT values (default 10), one a line
"""
import sys

START_Q = [0x0ECE59F5, 0x7BE3FAAD, 0x927D4636, 0x6DC8F60B,
           0x123C5E6F, 0xA7CFA077, 0x2BEC5B77, 0xB0DF8DF6]
START_C = 362436
START_I = 7
MULTIPLIER = 716514398
MASK32 = 0xFFFFFFFF


def values(count):
    """Yields the first count values after start-up."""
    q = list(START_Q)
    c = START_C
    i = START_I
    for _ in range(count):
        i = (i + 1) & 7
        t = MULTIPLIER * q[i] + c
        c = t >> 32
        x = ((t & MASK32) + c) & MASK32
        if x < c:
            x = (x + 1) & MASK32
            c = c + 1
        q[i] = (0xFFFFFFFE - x) & MASK32
        yield q[i]


def main(argv):
    count = int(argv[1]) if len(argv) > 1 else 10
    for v in values(count):
        print(v)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
