#!/usr/bin/env python3
"""Writes an interactive-music stream ("SrmF" file) from a JSON description and WAV segments.

    music_stream_file.py OUT.srm < DESCRIPTION.json

The segments are WAV files of one format, written by another tool (sox -e signed-integer -b 16,
-e ima-adpcm or -e ms-adpcm); their "data" bytes go into the stream as they stand, their "fmt "
chunk gives the stream's format ("Afmt") and, for Microsoft ADPCM, its coefficients ("Msae").

    {"segments":    [{"wav": "a.wav", "cues": [100, 900]}, ...],
     "playlists":   [{"mode": 0, "loops": 1,
                      "groups": [{"kind": 0, "history": -1, "loops": 1, "plays": 1,
                                  "entries": [{"segment": 0, "start": 1, "end": 0, "loops": 2,
                                               "weight": 1}]}]}],
     "states":      [{"name": "calm", "playlist": 0}],
     "rules":       [{"kind": 0, "sync": 6, "start": 0, "end": 0, "fadein": 0.5,
                      "fadeinend": 0.5, "fadeout": 1.0, "fadeoutdelay": 0.0}],
     "transitions": [[{"rule": -1, "flag": 0}, {"rule": 0, "flag": 1}], ...],
     "odd":         {...}}

"cues" are frames inside the segment after its start (the reader adds frame 0 and the last
frame). Playlist entries are numbered in the order they are listed across the playlist's groups.
"transitions" holds one list per source state, one item per target state in state order.

"odd" writes files a reader must refuse or tolerate: "magic" (other four bytes), "cut" (the
chunk area ends that many bytes early while the header still promises it), "counts" (tag ->
record count written instead of the real one), "rule_size" (bytes per rule record, padded with
zeros), "unterminated" (state names fill their records without a terminating zero), "tags"
(extra chunks [tag, hex payload] written first).

Layout: "SrmF", header length N = 16, N header bytes whose bytes 12..15 hold the audio data
offset, the chunk area (tag, uint32 size, payload; record chunks hold an int32 count and that
many records of equal size), 8 bytes not read, then the segments' data. Little-endian.
"""
import json
import struct
import sys

HEADER_LENGTH = 16


def read_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 12 or data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("%s: not a RIFF WAVE file" % path)
    pos, fmt, body, fact = 12, None, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        payload = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = payload
        elif tag == b"data" and body is None:
            body = payload
        elif tag == b"fact":
            fact = struct.unpack_from("<I", payload, 0)[0]
        pos += 8 + size + (size & 1)
    if fmt is None or body is None:
        raise ValueError("%s: no fmt or data chunk" % path)
    codec, channels, rate, _, align, bits = struct.unpack_from("<HHIIHH", fmt, 0)
    extra = fmt[18:] if len(fmt) > 18 else b""   # behind WAVEFORMATEX's extra size
    if codec == 1:
        frames = len(body) // align
    elif fact is not None:
        frames = fact
    else:
        raise ValueError("%s: ADPCM without fact chunk" % path)
    return {"codec": codec, "channels": channels, "rate": rate, "align": align, "bits": bits,
            "extra": extra, "data": body, "frames": frames}


def chunk(tag, payload):
    return tag + struct.pack("<I", len(payload)) + payload


def records(tag, items, odd):
    count = odd.get("counts", {}).get(tag.decode(), len(items))
    return chunk(tag, struct.pack("<i", count) + b"".join(items))


def build(desc):
    odd = desc.get("odd", {})
    wavs = [read_wav(s["wav"]) for s in desc["segments"]]
    first = wavs[0]
    for w in wavs[1:]:
        for key in ("codec", "channels", "rate", "align"):
            if w[key] != first[key]:
                raise ValueError("segments of different formats")
    area = b""
    for tag, payload in odd.get("tags", []):
        area += chunk(tag.encode(), bytes.fromhex(payload))
    area += chunk(b"Afmt", struct.pack("<HHIHH", first["codec"], first["channels"], first["rate"], first["align"], 16))
    if first["codec"] == 2:
        extra = first["extra"]
        # What follows the extra size: samples per block, coefficient count, the pairs.
        spb, count = struct.unpack_from("<Hh", extra, 0)
        area += chunk(b"Msae", struct.pack("<hh", spb, count) + extra[4:4 + 4 * count])

    segm, cues, audio = [], [], b""
    for index, (s, w) in enumerate(zip(desc["segments"], wavs)):
        segm.append(struct.pack("<iiiiii", len(audio), len(w["data"]), w["frames"], 0, 0, 0))
        for frame in s.get("cues", []):
            cues.append(struct.pack("<iii", 0, index, frame))
        audio += w["data"]
    area += records(b"Segm", segm, odd)
    area += records(b"Cues", cues, odd)

    plst, grps, grpe = [], [], []
    for p_index, p in enumerate(desc.get("playlists", [])):
        plst.append(struct.pack("<ii", p.get("mode", 0), p.get("loops", 1)))
        entry = 0
        for g_index, g in enumerate(p.get("groups", [])):
            grps.append(struct.pack("<iiiiii", p_index, 0, g.get("kind", 0), g.get("history", -1), g.get("loops", 1),
                                    g.get("plays", 1)))
            for e in g.get("entries", []):
                grpe.append(struct.pack("<iiiiiiii", p_index, entry, g_index, e["segment"], e.get("start", 0),
                                        e.get("end", 0), e.get("loops", 1), e.get("weight", 1)))
                entry += 1
    area += records(b"Plst", plst, odd)
    area += records(b"Grps", grps, odd)
    area += records(b"Grpe", grpe, odd)

    states = desc.get("states", [])
    width = max([len(s["name"].encode()) + 1 for s in states] + [1])
    stat = []
    for s in states:
        name = s["name"].encode()
        body = name + b"\0" * (width - len(name)) if not odd.get("unterminated") else name.ljust(width - 1, b"x")
        stat.append(struct.pack("<i", s["playlist"]) + body)
    area += records(b"Stat", stat, odd)

    rule_size = odd.get("rule_size", 36)
    rule = []
    for r in desc.get("rules", []):
        packed = struct.pack("<iiiiffffi", r.get("kind", 0), r.get("sync", 0), r.get("start", 0), r.get("end", 0),
                             r.get("fadein", 0.0), r.get("fadeinend", 0.0), r.get("fadeout", 0.0),
                             r.get("fadeoutdelay", 0.0), 0)
        rule.append(packed.ljust(rule_size, b"\0")[:rule_size])
    area += records(b"Rule", rule, odd)

    trsn = []
    for source, targets in enumerate(desc.get("transitions", [])):
        for t in targets:
            trsn.append(struct.pack("<iiii", source, 0, t.get("rule", -1), t.get("flag", 0)))
    area += records(b"Trsn", trsn, odd)

    audio_offset = 8 + HEADER_LENGTH + len(area) + 8
    header = struct.pack("<iiii", 0, 0, 0, audio_offset)
    written_area = area[:len(area) - odd.get("cut", 0)]
    out = odd.get("magic", "SrmF").encode() + struct.pack("<I", HEADER_LENGTH) + header + written_area
    if odd.get("cut", 0):
        return out
    return out + b"\0" * 8 + audio


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    data = build(json.load(sys.stdin))
    with open(argv[1], "wb") as f:
        if f.write(data) != len(data):
            sys.stderr.write("short write to %s\n" % argv[1])
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
