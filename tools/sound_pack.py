#!/usr/bin/env python3
"""Writes a sound-pack document (the XML description of a game's sounds) from a JSON description.

    sound_pack.py OUT.xml < DESCRIPTION.json

The description is one JSON object; every key is optional:

    {"sounds":     {"size": 3, "items": [{"uid": 0, "label": "rain", "format": "ogg"}, ...]},
     "groups":     {"size": 2, "items": [{"uid": 1, "name": "music", "bus": "music", "pos3d": "no"}]},
     "groupmasks": [{"label": "ambient", "mask": 6}],
     "banks":      {"size": 1, "items": [{"uid": 1, "name": "fx", "behaviour": "steal oldest"}]},
     "events":     {"size": 1, "items": [{"uid": 0, "label": "steps", "type": "random",
                                          "value": "3, 5 ,7", "params": "2;100"}]},
     "raw":        "text appended inside the root as it stands (for damaged documents)"}

Collections become the elements "sounds", "groups", "banks" and "events" under the root
"soundpack", each with its "size" attribute (left out when the collection has no "size" key) and
one child element per item ("sound", "group", "bank", "event"; an item may name another element
with "element"). Every other key of an item is written as an attribute, its value as text, in the
order given. "groupmasks" holds "groupmask" elements. The document is written by Python's
xml.etree, so attribute values are escaped as XML needs; "raw" is the way to write a document
that is not well-formed.
"""
import json
import sys
import xml.etree.ElementTree as ET

COLLECTIONS = (("sounds", "sound"), ("groups", "group"), ("banks", "bank"), ("events", "event"))


def text(value):
    if isinstance(value, bool):
        return "yes" if value else "no"
    return str(value)


def build(description):
    root = ET.Element("soundpack")
    for collection, child in COLLECTIONS:
        spec = description.get(collection)
        if spec is None:
            continue
        node = ET.SubElement(root, collection)
        if "size" in spec:
            node.set("size", text(spec["size"]))
        for item in spec.get("items", []):
            element = ET.SubElement(node, item.get("element", child))
            for key, value in item.items():
                if key != "element":
                    element.set(key, text(value))
    masks = description.get("groupmasks")
    if masks is not None:
        node = ET.SubElement(root, "groupmasks")
        for item in masks:
            element = ET.SubElement(node, "groupmask")
            for key, value in item.items():
                element.set(key, text(value))
    return root


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    description = json.load(sys.stdin)
    root = build(description)
    ET.indent(root)
    body = ET.tostring(root, encoding="unicode")
    raw = description.get("raw")
    if raw is not None:
        body = body.replace("</soundpack>", raw + "</soundpack>") if body.endswith("</soundpack>") else body + raw
    document = '<?xml version="1.0" ?>\n' + body + "\n"
    with open(argv[1], "w", encoding="utf-8") as out:
        if out.write(document) != len(document):
            sys.stderr.write("short write to %s\n" % argv[1])
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
