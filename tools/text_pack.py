#!/usr/bin/env python3
"""Writes the game's text files and converts pack texts as the game does.

"str_info.bin": u16 language count, the language codes, u16 pack count, then per pack its name,
u16 key count and the keys; strings are a u16 length and the bytes. Pack text files
"<pack>.<code>": u16 text count, then per text a u16 length and the UTF-8 bytes. All numbers
little-endian.

Commands:
  text_pack.py write FOLDER SPEC.json|-
      SPEC: {"languages": ["en", "fr", ...], "packs": [{"name": "menu", "keys": ["a", "b"],
             "texts": {"en": ["...", ...], "fr": [...]}}],
             "counts": {"menu.en": 9}}   (optional: a text count to store instead of the real one)
      Texts are strings or {"hex": "..."}. Names and codes go into the index as given (the game
      lower-cases them); the pack files are named in lower case, as the game looks for them.
  text_pack.py convert SPEC.json|-
      SPEC: {"language": index, "texts": ["hex", ...]}; prints a JSON list of the converted texts
      as hex: the markup conversion (a space before ! ? ; becomes &nbsp;, | the byte 17, \\\\ one
      backslash, \\0 and \\1 the font tags, a backslash before anything else or at the end goes),
      cut to 1023 bytes at a whole UTF-8 character, then for French (index 1) the capitals with
      the accents of the game's table made plain.
"""
import json
import os
import struct
import sys
import unicodedata

OPEN_TAG = b'<font color="#FFFF33">'
CLOSE_TAG = b"</font>"
LIMIT = 1023
# The French capitals the game makes plain; the plain letter comes from Unicode's decomposition.
FRENCH_CAPITALS = "\u00c0\u00c2\u00c8\u00c9\u00ca\u00cb\u00ce\u00cf\u00d4\u00d9\u00db\u00c7"
PLAIN = {ch.encode("utf-8"): unicodedata.normalize("NFD", ch)[0].encode("ascii") for ch in FRENCH_CAPITALS}


def cut(data):
    if len(data) <= LIMIT:
        return data
    n = LIMIT
    while n > 0 and (data[n] & 0xC0) == 0x80:
        n -= 1
    return data[:n]


def convert(data, language):
    data = cut(data)
    out = bytearray()
    i = 0
    while i < len(data):
        c = data[i:i + 1]
        if c in (b"!", b"?", b";"):
            if out.endswith(b" "):
                del out[-1]
                out += b"&nbsp;"
            out += c
        elif c == b"|":
            out.append(17)
        elif c == b"\\":
            if i + 1 < len(data):
                i += 1
                nxt = data[i:i + 1]
                if nxt == b"\\":
                    out += b"\\"
                elif nxt == b"0":
                    out += OPEN_TAG
                elif nxt == b"1":
                    out += CLOSE_TAG
        else:
            out += c
        i += 1
    out = cut(bytes(out))
    if language == 1:
        for accented, plain in PLAIN.items():
            out = out.replace(accented, plain)
    return out


def short(data):
    return struct.pack("<H", len(data)) + data


def text_bytes(text):
    return bytes.fromhex(text["hex"]) if isinstance(text, dict) else text.encode("utf-8")


def write(folder, spec):
    index = struct.pack("<H", len(spec["languages"]))
    index += b"".join(short(code.encode("utf-8")) for code in spec["languages"])
    index += struct.pack("<H", len(spec["packs"]))
    for pack in spec["packs"]:
        index += short(pack["name"].encode("utf-8"))
        index += struct.pack("<H", len(pack["keys"]))
        index += b"".join(short(key.encode("utf-8")) for key in pack["keys"])
    with open(os.path.join(folder, "str_info.bin"), "wb") as f:
        f.write(index)
    counts = spec.get("counts", {})
    for pack in spec["packs"]:
        for code, texts in pack.get("texts", {}).items():
            name = ("%s.%s" % (pack["name"], code)).lower()
            data = struct.pack("<H", counts.get(name, len(texts)))
            data += b"".join(short(text_bytes(t)) for t in texts)
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


def load_json(arg):
    if arg == "-":
        return json.load(sys.stdin)
    with open(arg, encoding="utf-8") as f:
        return json.load(f)


def main(argv):
    try:
        if len(argv) == 4 and argv[1] == "write":
            write(argv[2], load_json(argv[3]))
        elif len(argv) == 3 and argv[1] == "convert":
            spec = load_json(argv[2])
            print(json.dumps([convert(bytes.fromhex(t), spec["language"]).hex() for t in spec["texts"]]))
        else:
            sys.stderr.write(__doc__)
            return 2
    except (ValueError, KeyError, struct.error, OSError) as e:
        sys.stderr.write("text_pack.py: %s\n" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
