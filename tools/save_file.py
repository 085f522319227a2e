#!/usr/bin/env python3
"""Writes and decodes the game's save files: the progress file (a header record in the clear
carrying a 16-byte key, then tagged records padded with 0x01 to 8-byte blocks and enciphered with
TEA, closed by an ENDX record holding the save hash of everything before it), the mission file
and the preferences file (plain tagged records).

A record is {"tag": "CASH" | -3 | 1129533768, "kind": KIND, "value": ...} with KIND one of
  int, pair [a, b], bool, float, int64, string (text or {"hex": ...}), position [x, y, z],
  outfit [a, b, c], skills [rep, points, heal, strength, driving, shooting], ammo [type, 0, n],
  weapon [id, clip, rounds, 0, locked], equipped [id, slot, hand], jump [index, done],
  header [version, kind, time, "key hex"], oldheader [version, kind, value], raw "hex"
and optionally "size" to store another payload size than the real one.

Progress files (write-progress): {"key": "32 hex digits", "time": microseconds,
  "header": -3 (default) | -2 | -1 | null, "records": [...],
  "endx": "auto" (default: the hash, for -3 files) | int | null (no ENDX),
  "length": 4096, "corrupt": [{"offset": n, "xor": byte}], "truncate": n, "encipher": true}
Mission and preferences files (write-plain): {"records": [...], "corrupt": [...], "truncate": n}

Commands:
  save_file.py write-progress OUT SPEC.json|-
  save_file.py write-plain OUT SPEC.json|-
  save_file.py decode-progress FILE     prints {"header", "records", "checksum_ok", "length"}
  save_file.py decode-plain FILE        prints {"records"}
  save_file.py check-progress FILE EXPECT.json|-   compares the decoded file with
        {"TAG": [value, ...], "_header": [...], "_checksum_ok": bool, "_length": n}: every value of
        a listed tag in file order; prints each difference and exits 1 when there is one
  save_file.py check-plain FILE EXPECT.json|-      the same for a mission file
  save_file.py decode-preferences FILE, check-preferences FILE EXPECT.json|-: preferences files,
        whose tags are small numbers (given as "-1", "0", ... "2989" in EXPECT)
  save_file.py weapon-id NAME           prints the Adler-32 of NAME started at 0
"""
import json
import struct
import sys
import zlib

# --- tags and kinds -------------------------------------------------------------------------


def tag_value(tag):
    if isinstance(tag, int):
        return tag
    if len(tag) != 4:
        raise ValueError("a tag has four characters: %r" % tag)
    return struct.unpack(">i", tag.encode("latin-1"))[0]


def tag_name(value):
    if value < 0:
        return value
    text = struct.pack(">i", value).decode("latin-1")
    return text if all(32 <= ord(c) < 127 for c in text) else value


PROGRESS_KINDS = {
    "FAOG": "string", "PEGO": "string", "USHP": "string",
    "ARMR": "pair", "STAT": "pair", "PPOS": "position", "PCUS": "outfit", "PSKI": "skills",
    "REVE": "bool", "AMMO": "ammo", "WEPN": "weapon", "WEQU": "equipped", "JUMP": "jump",
}
for _t in ("CASH SKIP LVL  OCLT RCAR ECAR TCON TWAN MDON SMDN RDON CDIE CBUS CFAL PCON WLIM TWEP TSAV "
           "TCAM TSNI TMOT THEL TCOV WEPV BCOL CCOL CACO PCOL PNID ARAB NITR CSMB WAVE ENDX MEDK TIME ESKP").split(" "):
    if _t:
        PROGRESS_KINDS[_t if len(_t) == 4 else _t + " "] = "int"
PROGRESS_KINDS["LVL "] = "int"
MISSION_KINDS = {"MMSK": "pair", "RUSC": "pair", "MINT": "int", "ENDX": "int"}
# The preferences file's small numeric tags (tag 13 is an int in files of minor version 0).
PREFERENCES_KINDS = {0: "int", 1: "int", 2: "int", 3: "int", 4: "int", 5: "int", 6: "int", 7: "float",
                     14: "int", 10: "string", 8: "int", 11: "bool", 12: "bool", 13: "bool", 9: "bool",
                     18: "int", 2989: "int"}

# --- save hash and TEA ------------------------------------------------------------------------

_TABLE = None


def _table():
    global _TABLE
    if _TABLE is None:
        table = [0] * 1280
        seed = 0x00100001
        for column in range(256):
            for row in range(5):
                seed = (seed * 125 + 3) % 0x2AAAAB
                high = (seed & 0xFFFF) << 16
                seed = (seed * 125 + 3) % 0x2AAAAB
                table[row * 256 + column] = high | (seed & 0xFFFF)
        _TABLE = table
    return _TABLE


def save_hash(data, row=0):
    table = _table()
    first, second = 0x7FED7FED, 0xEEEEEEEE
    for b in data:
        first = (table[row * 256 + b] ^ ((first + second) & 0xFFFFFFFF)) & 0xFFFFFFFF
        second = (b + first + second + ((second << 5) & 0xFFFFFFFF) + 3) & 0xFFFFFFFF
    return first


DELTA = 0x9E3779B9


def tea(data, key, decipher=False):
    k = struct.unpack("<4I", key)
    out = bytearray(data)
    for at in range(0, len(out) - len(out) % 8, 8):
        v0, v1 = struct.unpack_from("<2I", out, at)
        if decipher:
            total = (DELTA * 32) & 0xFFFFFFFF
            for _ in range(32):
                v1 = (v1 - ((((v0 << 4) + k[2]) ^ (v0 + total) ^ ((v0 >> 5) + k[3])) & 0xFFFFFFFF)) & 0xFFFFFFFF
                v0 = (v0 - ((((v1 << 4) + k[0]) ^ (v1 + total) ^ ((v1 >> 5) + k[1])) & 0xFFFFFFFF)) & 0xFFFFFFFF
                total = (total - DELTA) & 0xFFFFFFFF
        else:
            total = 0
            for _ in range(32):
                total = (total + DELTA) & 0xFFFFFFFF
                v0 = (v0 + ((((v1 << 4) + k[0]) ^ (v1 + total) ^ ((v1 >> 5) + k[1])) & 0xFFFFFFFF)) & 0xFFFFFFFF
                v1 = (v1 + ((((v0 << 4) + k[2]) ^ (v0 + total) ^ ((v0 >> 5) + k[3])) & 0xFFFFFFFF)) & 0xFFFFFFFF
        struct.pack_into("<2I", out, at, v0, v1)
    return bytes(out)


# --- records ----------------------------------------------------------------------------------

def encode_payload(kind, value):
    if kind == "int":
        return struct.pack("<i", value)
    if kind == "pair":
        return struct.pack("<ii", *value)
    if kind == "bool":
        return struct.pack("<B", (1 if value else 0) if isinstance(value, bool) else value)
    if kind == "float":
        return struct.pack("<f", value)
    if kind == "int64":
        return struct.pack("<q", value)
    if kind == "string":
        data = bytes.fromhex(value["hex"]) if isinstance(value, dict) else value.encode("utf-8")
        length = value.get("length", len(data)) if isinstance(value, dict) else len(data)
        return struct.pack("<i", length) + data
    if kind == "position":
        return struct.pack("<3f", *value)
    if kind in ("outfit", "ammo"):
        return struct.pack("<3i", *value)
    if kind == "skills":
        return struct.pack("<6i", *value)
    if kind == "weapon":
        return struct.pack("<4iB", *value)
    if kind == "equipped":
        return struct.pack("<iBB", *value)
    if kind == "jump":
        return struct.pack("<iB", *value)
    if kind == "header":
        version, file_kind, time, key = value
        return struct.pack("<iiq", version, file_kind, time) + bytes.fromhex(key)
    if kind == "oldheader":
        return struct.pack("<iiq", *value)
    if kind == "raw":
        return bytes.fromhex(value)
    raise ValueError("unknown kind %r" % kind)


def encode_record(record):
    payload = encode_payload(record["kind"], record.get("value"))
    size = record.get("size", len(payload))
    return struct.pack("<ii", tag_value(record["tag"]), size) + payload


FORMATS = {"int": "<i", "pair": "<ii", "bool": "<B", "float": "<f", "int64": "<q", "position": "<3f",
           "outfit": "<3i", "ammo": "<3i", "skills": "<6i", "weapon": "<4iB", "equipped": "<iBB", "jump": "<iB",
           "header": "<iiq16s", "oldheader": "<iiq"}


def decode_records(data, kinds, start=0, stop_at_endx=True):
    """Reads records from start; returns (records, end offset, error or None)."""
    records = []
    at = start
    while len(data) - at >= 8:
        tag, size = struct.unpack_from("<ii", data, at)
        name = tag_name(tag)
        if tag == -3:
            kind = "header"
        elif tag == -2:
            kind = "oldheader"
        elif tag == -1:
            kind = "int"
        else:
            kind = kinds.get(name)
        if kind is None:
            return records, at, "unknown tag %r at %d" % (name, at)
        body = at + 8
        if kind == "string":
            if len(data) - body < 4:
                return records, at, "short record at %d" % at
            length = struct.unpack_from("<i", data, body)[0]
            if length < 0 or len(data) - body - 4 < length:
                return records, at, "bad string length %d at %d" % (length, at)
            raw = data[body + 4:body + 4 + length]
            value = raw.decode("utf-8", "surrogateescape")
            end = body + 4 + length
        else:
            fmt = FORMATS[kind]
            if len(data) - body < struct.calcsize(fmt):
                return records, at, "short record at %d" % at
            value = list(struct.unpack_from(fmt, data, body))
            end = body + struct.calcsize(fmt)
            if kind == "header":
                value[3] = value[3].hex()
            if kind in ("int", "float", "int64", "bool"):
                value = value[0]
            if kind == "bool":
                value = value != 0
        records.append({"tag": name, "kind": kind, "value": value, "size": size, "offset": at})
        at = end
        if stop_at_endx and name in ("ENDX", 2989):
            break
    return records, at, None


# --- files ------------------------------------------------------------------------------------

def apply_damage(data, spec):
    data = bytearray(data)
    for c in spec.get("corrupt", []):
        data[c["offset"]] ^= c.get("xor", 0xFF)
    if "truncate" in spec:
        del data[spec["truncate"]:]
    return bytes(data)


def write_progress(spec):
    key = bytes.fromhex(spec.get("key", "00" * 16))
    header = spec.get("header", -3)
    out = b""
    if header == -3:
        out += encode_record({"tag": -3, "kind": "header",
                              "value": [spec.get("version", 0x01040163), spec.get("format", 1),
                                        spec.get("time", 0), key.hex()]})
    elif header == -2:
        out += encode_record({"tag": -2, "kind": "oldheader", "value": [spec.get("version", 0x01040163), 1, 0]})
    elif header == -1:
        out += encode_record({"tag": -1, "kind": "int", "value": spec.get("headerValue", 0)})
    for record in spec.get("records", []):
        out += encode_record(record)
    endx = spec.get("endx", "auto" if header == -3 else None)
    if endx == "auto":
        out += encode_record({"tag": "ENDX", "kind": "int", "value": struct.unpack("<i", struct.pack("<I", save_hash(out)))[0]})
    elif endx is not None:
        out += encode_record({"tag": "ENDX", "kind": "int", "value": endx})
    if header == -3:
        n = len(out) - 40
        out += b"\x01" * ((8 - n % 8) % 8)
        if spec.get("encipher", True):
            out = out[:40] + tea(out[40:], key)
        length = spec.get("length", 4096)
        if len(out) < length:
            out += b"\x00" * (length - len(out))
    return apply_damage(out, spec)


def decode_progress(data):
    result = {"length": len(data), "header": None, "records": [], "checksum_ok": None}
    start = 0
    if len(data) >= 40 and struct.unpack_from("<i", data, 0)[0] == -3:
        header, _, _ = decode_records(data, {}, 0, False)
        result["header"] = header[0]["value"]
        key = bytes.fromhex(header[0]["value"][3])
        n = (len(data) - 40) // 8 * 8
        data = data[:40] + tea(data[40:40 + n], key, decipher=True) + data[40 + n:]
        start = 40
    records, end, error = decode_records(data, PROGRESS_KINDS, start)
    if start == 0 and records and records[0]["tag"] in (-1, -2):
        result["header"] = records[0]["value"]
    result["records"] = records
    result["error"] = error
    for r in records:
        if r["tag"] == "ENDX" and start == 40:
            result["checksum_ok"] = (r["value"] & 0xFFFFFFFF) == save_hash(data[:r["offset"]])
    return result


def write_plain(spec):
    out = b"".join(encode_record(r) for r in spec.get("records", []))
    return apply_damage(out, spec)


def decode_plain(data, kinds):
    records, _, error = decode_records(data, kinds, 0)
    header = records[0]["value"] if records and records[0]["tag"] == -3 else None
    return {"header": header, "records": records, "error": error, "length": len(data)}


def check(decoded, expected):
    differences = []
    for name, want in expected.items():
        if name == "_header":
            got = decoded.get("header")
        elif name == "_checksum_ok":
            got = decoded.get("checksum_ok")
        elif name == "_length":
            got = decoded.get("length")
        elif name == "_error":
            got = decoded.get("error")
        else:
            want_tag = name if (len(name) == 4 and not name.lstrip("-").isdigit()) else int(name)
            got = [r["value"] for r in decoded["records"] if r["tag"] == want_tag]
        if isinstance(want, list) and isinstance(got, list) and len(want) == len(got):
            same = all(abs(a - b) <= 1e-4 * max(1.0, abs(a)) if isinstance(a, float) else a == b
                       for a, b in zip(want, got))
        else:
            same = want == got
        if not same:
            differences.append("%s: expected %s, decoded %s" % (name, json.dumps(want), json.dumps(got)))
    for d in differences:
        print(d)
    return 1 if differences else 0


def load_json(arg):
    if arg == "-":
        return json.load(sys.stdin)
    with open(arg, encoding="utf-8") as f:
        return json.load(f)


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    command = argv[1]
    try:
        if command == "write-progress" and len(argv) == 4:
            with open(argv[2], "wb") as f:
                f.write(write_progress(load_json(argv[3])))
        elif command == "write-plain" and len(argv) == 4:
            with open(argv[2], "wb") as f:
                f.write(write_plain(load_json(argv[3])))
        elif command == "decode-progress":
            with open(argv[2], "rb") as f:
                print(json.dumps(decode_progress(f.read())))
        elif command == "decode-plain":
            kinds = dict(MISSION_KINDS)
            kinds.update(PREFERENCES_KINDS)
            with open(argv[2], "rb") as f:
                print(json.dumps(decode_plain(f.read(), kinds)))
        elif command == "check-progress" and len(argv) == 4:
            with open(argv[2], "rb") as f:
                return check(decode_progress(f.read()), load_json(argv[3]))
        elif command == "check-plain" and len(argv) == 4:
            kinds = dict(MISSION_KINDS)
            kinds.update(PREFERENCES_KINDS)
            with open(argv[2], "rb") as f:
                return check(decode_plain(f.read(), kinds), load_json(argv[3]))
        elif command in ("decode-preferences", "check-preferences"):
            with open(argv[2], "rb") as f:
                decoded = decode_plain(f.read(), PREFERENCES_KINDS)
            if command == "check-preferences" and len(argv) == 4:
                return check(decoded, load_json(argv[3]))
            print(json.dumps(decoded))
        elif command == "weapon-id":
            print(zlib.adler32(argv[2].encode("utf-8"), 0))
        else:
            sys.stderr.write(__doc__)
            return 2
    except (ValueError, KeyError, struct.error, OSError) as e:
        sys.stderr.write("save_file.py: %s\n" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
