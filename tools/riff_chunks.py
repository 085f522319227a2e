#!/usr/bin/env python3
"""Adds chunks to a WAV file that another tool wrote, following the published RIFF layout.

Real WAV files carry more than "fmt " and "data": LIST/INFO chunks, chunks of odd size followed
by a pad byte, chunks before "fmt ", and data split into several "data" chunks. This writer
takes a RIFF/WAVE file, inserts such chunks and writes it anew with the RIFF size fixed:

    riff_chunks.py IN OUT [--list TEXT] [--insert WHERE:TAG:SIZE]... [--split BYTES] [--fact N]

  --list TEXT              a "LIST" chunk of form "INFO" holding an "ICMT" comment (the text,
                           zero-terminated, padded to an even size), right after "fmt "
  --insert WHERE:TAG:SIZE  a chunk with the four-character TAG and SIZE bytes of filler (an
                           odd SIZE gets its pad byte); WHERE is before-fmt, after-fmt,
                           between-data (between the two halves of a split) or end
  --split BYTES            the first "data" chunk becomes two at BYTES into its data (rounded
                           down to the "fmt " chunk's block align)
  --fact N                 the "fact" chunk's sample count becomes N (libsndfile writes a count
                           of about half the frames into stereo IMA ADPCM files); a file without
                           one gets it after "fmt "

Each chunk's bytes stay as the input had them; the chunks keep their order otherwise.
"""
import argparse
import struct
import sys


def read_chunks(data):
    if len(data) < 12 or data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("not a RIFF WAVE file")
    chunks = []
    pos = 12
    while pos + 8 <= len(data):
        tag = data[pos:pos + 4]
        size = struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if len(body) != size:
            raise ValueError("chunk %r runs past the end of the file" % tag)
        chunks.append([tag, body])
        pos += 8 + size + (size & 1)
    return chunks


def filler(tag, size):
    pattern = (tag * (size // 4 + 1))[:size]
    return bytes(pattern)


def list_chunk(text):
    comment = text.encode("utf-8") + b"\0"
    if len(comment) & 1:
        comment += b"\0"
    return [b"LIST", b"INFO" + b"ICMT" + struct.pack("<I", len(comment)) + comment]


def write(chunks):
    body = b"WAVE"
    for tag, data in chunks:
        body += tag + struct.pack("<I", len(data)) + data
        if len(data) & 1:
            body += b"\0"
    return b"RIFF" + struct.pack("<I", len(body)) + body


def build(data, lists=(), inserts=(), split=None, fact=None):
    chunks = read_chunks(data)
    if fact is not None:
        facts = [c for c in chunks if c[0] == b"fact"]
        if facts:
            facts[0][1] = struct.pack("<I", fact) + facts[0][1][4:]
        else:
            at = [c[0] for c in chunks].index(b"fmt ") + 1 if any(c[0] == b"fmt " for c in chunks) else 0
            chunks.insert(at, [b"fact", struct.pack("<I", fact)])
    tags = [c[0] for c in chunks]
    if b"fmt " not in tags or b"data" not in tags:
        raise ValueError("the file has no \"fmt \" or no \"data\" chunk")
    fmt = chunks[tags.index(b"fmt ")][1]
    align = max(1, struct.unpack_from("<H", fmt, 12)[0])
    placed = {"before-fmt": [], "after-fmt": [], "between-data": [], "end": []}
    for text in lists:
        placed["after-fmt"].append(list_chunk(text))
    for spec in inserts:
        where, tag, size = spec.split(":")
        if where not in placed or len(tag) != 4:
            raise ValueError("bad --insert %r" % spec)
        placed[where].append([tag.encode("ascii"), filler(tag.encode("ascii"), int(size))])
    out = []
    split_done = False
    for tag, body in chunks:
        if tag == b"fmt ":
            out += placed["before-fmt"]
            out.append([tag, body])
            out += placed["after-fmt"]
        elif tag == b"data" and split is not None and not split_done:
            at = min(len(body), split // align * align)
            out.append([b"data", body[:at]])
            out += placed["between-data"]
            out.append([b"data", body[at:]])
            split_done = True
        else:
            out.append([tag, body])
    out += placed["end"]
    return write(out)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--list", action="append", default=[])
    parser.add_argument("--insert", action="append", default=[])
    parser.add_argument("--split", type=int)
    parser.add_argument("--fact", type=int)
    args = parser.parse_args(argv)
    with open(args.input, "rb") as f:
        data = f.read()
    try:
        result = build(data, args.list, args.insert, args.split, args.fact)
    except ValueError as e:
        print("riff_chunks: %s: %s" % (args.input, e), file=sys.stderr)
        return 1
    with open(args.output, "wb") as f:
        f.write(result)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
