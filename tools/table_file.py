#!/usr/bin/env python3
"""Writes and reads the game's table files (.gmap, .array, .pyarray): headerless little-endian
values packed one after another.

Value descriptions (JSON), written in order:
  {"int": 1}  {"float": 1.0}  {"bool": true}  {"bool": 2} (any byte)  {"byte": 7}
  {"string": "text"}  {"bytes": "hex"} (a string of raw bytes)  {"raw": "hex"} (bytes, no count)
  {"list": [value, ...]}        int32 count, then the elements
  {"keyed": [[key, value], ...]} int32 count, then an int32 key before each element
  {"record": [value, ...]}      the fields one after another
  {"ints": [...]}  {"floats": [...]}  {"strings": [...]}   lists of plain values
A JSON array at the top is written value after value.

Schemas (for dump): "int", "float", "bool", "byte", "string", {"list": schema},
{"keyed": schema}, {"record": [schema, ...]}; a JSON array at the top reads value after value.

Commands:
  table_file.py write OUT DESCRIPTION.json|-
  table_file.py dump FILE SCHEMA.json|-            prints the values as JSON
  table_file.py profiles OUT PROFILES.json|-       "PhonePerformanceProfiles.gmap" from a list of
                                                   objects keyed by field name ("key" optional)
  table_file.py dump-profiles FILE                 prints the profiles as JSON objects
  table_file.py achievements OUT TABLES.json|-     "Achievements.gmap" from
      {"conditions": [{"kind", "statistic", "threshold"}, ...],
       "achievements": [{"category", "menuValue", "conditions": [index, ...], "conditionText",
                         "titleText", "trackingId", "trophyId"}, ...],
       "statistics": [{"flags", "displayType", "titleText"}, ...],
       "statisticCount": N}    (fields left out are 0; statistics are padded to N with zeros)
  table_file.py dump-achievements FILE             prints the three tables as JSON
  table_file.py version-alerts OUT ROWS.json|-     "VersionAlert.gmap" from
      [{"textId": N, "version": "1.4.1c", "skipped": N (optional, 0)}, ...]: the row count,
      then per row the skipped int32, the text id and the version string
  table_file.py dump-version-alerts FILE           prints the rows as JSON
  table_file.py mayhem OUT ROWS.json|-             "Mayhem.gmap" from [[heat, ...], ...]: the row
      count, then per row (one per crime kind) its value count and values (heat added at wanted
      levels 0 to 4, then at level 0 before a police witness)
  table_file.py factions OUT TABLE.json|-          "Factions.array" from {"relations": 7 rows of 7
      whole-unit values, "reserved": N (optional, 0)}: the reserved int32, then the rows
"""
import json
import struct
import sys


# --- writing ------------------------------------------------------------------------------

def encode_string(text):
    data = text.encode("utf-8") if isinstance(text, str) else bytes(text)
    return struct.pack("<i", len(data)) + data


def encode(value):
    if isinstance(value, list):
        return b"".join(encode(v) for v in value)
    if not isinstance(value, dict) or len(value) != 1:
        raise ValueError("a value is an object with one kind: %r" % (value,))
    kind, v = next(iter(value.items()))
    if kind == "int":
        return struct.pack("<i", v)
    if kind == "float":
        return struct.pack("<f", v)
    if kind == "bool":
        return struct.pack("<B", (1 if v else 0) if isinstance(v, bool) else v)
    if kind == "byte":
        return struct.pack("<B", v & 0xFF)
    if kind == "string":
        return encode_string(v)
    if kind == "bytes":
        return encode_string(bytes.fromhex(v))
    if kind == "raw":
        return bytes.fromhex(v)
    if kind == "list":
        return struct.pack("<i", len(v)) + b"".join(encode(e) for e in v)
    if kind == "keyed":
        return struct.pack("<i", len(v)) + b"".join(struct.pack("<i", k) + encode(e) for k, e in v)
    if kind == "record":
        return b"".join(encode(e) for e in v)
    if kind == "ints":
        return struct.pack("<i", len(v)) + b"".join(struct.pack("<i", e) for e in v)
    if kind == "floats":
        return struct.pack("<i", len(v)) + b"".join(struct.pack("<f", e) for e in v)
    if kind == "strings":
        return struct.pack("<i", len(v)) + b"".join(encode_string(e) for e in v)
    raise ValueError("unknown kind %r" % kind)


# --- reading ------------------------------------------------------------------------------

class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise ValueError("the file ends at %d; %d bytes wanted at %d" % (len(self.data), n, self.pos))
        piece = self.data[self.pos:self.pos + n]
        self.pos += n
        return piece

    def int(self):
        return struct.unpack("<i", self.take(4))[0]

    def float(self):
        return struct.unpack("<f", self.take(4))[0]

    def string(self):
        n = self.int()
        return self.take(max(n, 0)).decode("utf-8", "surrogateescape")


def decode(reader, schema):
    if isinstance(schema, list):
        return [decode(reader, s) for s in schema]
    if schema == "int":
        return reader.int()
    if schema == "float":
        return reader.float()
    if schema == "bool":
        return reader.take(1)[0] != 0
    if schema == "byte":
        return reader.take(1)[0]
    if schema == "string":
        return reader.string()
    kind, inner = next(iter(schema.items()))
    if kind == "list":
        return [decode(reader, inner) for _ in range(max(reader.int(), 0))]
    if kind == "keyed":
        out = []
        for _ in range(max(reader.int(), 0)):
            key = reader.int()
            out.append([key, decode(reader, inner)])
        return out
    if kind == "record":
        return [decode(reader, s) for s in inner]
    raise ValueError("unknown schema %r" % (schema,))


# --- performance profiles -------------------------------------------------------------------

LOD_OVERRIDE = {"record": ["string", {"list": "float"}, {"list": "float"}]}
SKIP_RULE = {"record": ["string", "int"]}

# The 54 fields in file order.
PROFILE_FIELDS = [
    ("civilianDespawnRadius", "int"),
    ("profileName", "string"),
    ("enableStreamingClearOnSuspend", "bool"),
    ("worldBufferKb", "int"),
    ("farPlaneHighResDist", "int"),
    ("farPlaneLowResDist", "int"),
    ("frameBufferScale", "float"),
    ("hiResAlphaMipMapToSkip", "int"),
    ("hiResMipMapToSkip", "int"),
    ("hudSpriteScale", "float"),
    ("loResMipMapToSkip", "int"),
    ("lodOverrides", {"list": LOD_OVERRIDE}),
    ("maxFemalePedestrianPreloadedInstances", "int"),
    ("maxMalePedestrianPreloadedInstances", "int"),
    ("maxSpawn", "int"),
    ("maxSpawnCivilians", "int"),
    ("maxSpawnParkedVehicles", "int"),
    ("maxSpawnVehicles", "int"),
    ("maxVehicleInstances", "int"),
    ("reserved1", "int"),
    ("minFemalePedestrianPreloadedInstances", "int"),
    ("minMalePedestrianPreloadedInstances", "int"),
    ("deviceTags", {"list": "string"}),
    ("npcAnimationSkipDistance", "float"),
    ("npcUpdatesPerFrame", "int"),
    ("reserved2", "int"),
    ("platform", "string"),
    ("shaderQuality", "int"),
    ("snipingViewRangeMod", "int"),
    ("streamingLookAheadFactor", "float"),
    ("streamingRadiusInner", "int"),
    ("streamingReduxMinRadiusFactor", "float"),
    ("streamingReduxSpeed1", "int"),
    ("streamingReduxSpeed2", "int"),
    ("streamingRadiusOuter", "int"),
    ("streamingTexMemThreshold1", "int"),
    ("streamingTexMemThreshold2", "int"),
    ("textureMipMapToSkipRules", {"list": SKIP_RULE}),
    ("textureMipMapToSkipDefault", "int"),
    ("transparentFadeDist1", "float"),
    ("transparentFadeDist2", "float"),
    ("useBillboardOptim", "bool"),
    ("useHDCarShaders", "bool"),
    ("useHDWaterShaders", "bool"),
    ("useLowMemFolder", "bool"),
    ("reserved3", "bool"),
    ("usePostEffects", "bool"),
    ("useRenderTarget", "bool"),
    ("useWaterFade", "bool"),
    ("usePackArchives", "bool"),
    ("vehicleDespawnRadius", "int"),
    ("waterFadeRange", "float"),
    ("waveFadeDist1", "float"),
    ("waveFadeDist2", "float"),
]
assert len(PROFILE_FIELDS) == 54


def profile_value(schema, value):
    """The value description of one profile field given as plain JSON."""
    if schema in ("int", "float", "bool", "string"):
        defaults = {"int": 0, "float": 0.0, "bool": False, "string": ""}
        return {schema: defaults[schema] if value is None else value}
    inner = schema["list"]
    items = value or []
    if inner == "string":
        return {"strings": items}
    if inner is LOD_OVERRIDE:
        return {"list": [{"record": [{"string": o.get("name", "")}, {"floats": o.get("first", [])},
                                     {"floats": o.get("second", [])}]} for o in items]}
    return {"list": [{"record": [{"string": r.get("pattern", "")}, {"int": r.get("levels", 0)}]} for r in items]}


def encode_profiles(profiles):
    out = struct.pack("<i", len(profiles))
    for i, p in enumerate(profiles):
        unknown = set(p) - {name for name, _ in PROFILE_FIELDS} - {"key"}
        if unknown:
            raise ValueError("unknown profile fields: %s" % ", ".join(sorted(unknown)))
        out += struct.pack("<i", p.get("key", i))
        for name, schema in PROFILE_FIELDS:
            out += encode(profile_value(schema, p.get(name)))
    return out


def decode_profiles(data):
    reader = Reader(data)
    profiles = []
    for _ in range(max(reader.int(), 0)):
        p = {"key": reader.int()}
        for name, schema in PROFILE_FIELDS:
            value = decode(reader, schema)
            if schema == {"list": LOD_OVERRIDE}:
                value = [{"name": n, "first": a, "second": b} for n, a, b in value]
            elif schema == {"list": SKIP_RULE}:
                value = [{"pattern": n, "levels": levels} for n, levels in value]
            p[name] = value
        profiles.append(p)
    return profiles


# --- achievements ---------------------------------------------------------------------------

CONDITION_FIELDS = ["kind", "statistic", "threshold"]
ACHIEVEMENT_FIELDS = ["category", "menuValue", "conditions", "conditionText", "titleText", "trackingId", "trophyId"]
STATISTIC_FIELDS = ["flags", "displayType", "titleText"]


def check_fields(record, fields, what):
    unknown = set(record) - set(fields)
    if unknown:
        raise ValueError("unknown %s fields: %s" % (what, ", ".join(sorted(unknown))))


def encode_achievements(tables):
    check_fields(tables, ["conditions", "achievements", "statistics", "statisticCount"], "table")
    conditions = tables.get("conditions", [])
    achievements = tables.get("achievements", [])
    statistics = list(tables.get("statistics", []))
    statistics += [{}] * max(0, tables.get("statisticCount", 0) - len(statistics))
    out = struct.pack("<i", len(conditions))
    for c in conditions:
        check_fields(c, CONDITION_FIELDS, "condition")
        out += struct.pack("<3i", *(c.get(f, 0) for f in CONDITION_FIELDS))
    out += struct.pack("<i", len(achievements))
    for a in achievements:
        check_fields(a, ACHIEVEMENT_FIELDS, "achievement")
        indices = a.get("conditions", [])
        out += struct.pack("<3i", a.get("category", 0), a.get("menuValue", 0), len(indices))
        out += b"".join(struct.pack("<i", k) for k in indices)
        out += struct.pack("<4i", *(a.get(f, 0) for f in ACHIEVEMENT_FIELDS[3:]))
    out += struct.pack("<i", len(statistics))
    for s in statistics:
        check_fields(s, STATISTIC_FIELDS, "statistic")
        out += struct.pack("<3i", *(s.get(f, 0) for f in STATISTIC_FIELDS))
    return out


def decode_achievements(data):
    reader = Reader(data)
    conditions = [dict(zip(CONDITION_FIELDS, [reader.int() for _ in range(3)])) for _ in range(max(reader.int(), 0))]
    achievements = []
    for _ in range(max(reader.int(), 0)):
        a = {"category": reader.int(), "menuValue": reader.int()}
        a["conditions"] = [reader.int() for _ in range(max(reader.int(), 0))]
        for f in ACHIEVEMENT_FIELDS[3:]:
            a[f] = reader.int()
        achievements.append(a)
    statistics = [dict(zip(STATISTIC_FIELDS, [reader.int() for _ in range(3)])) for _ in range(max(reader.int(), 0))]
    if reader.pos != len(data):
        raise ValueError("%d bytes after the tables" % (len(data) - reader.pos))
    return {"conditions": conditions, "achievements": achievements, "statistics": statistics}


# --- version alerts -----------------------------------------------------------------------

VERSION_ALERT_FIELDS = ["skipped", "textId", "version"]


def encode_version_alerts(rows):
    out = struct.pack("<i", len(rows))
    for r in rows:
        check_fields(r, VERSION_ALERT_FIELDS, "version alert")
        out += struct.pack("<2i", r.get("skipped", 0), r.get("textId", 0)) + encode_string(r.get("version", ""))
    return out


def decode_version_alerts(data):
    reader = Reader(data)
    rows = []
    for _ in range(max(reader.int(), 0)):
        skipped, text_id = reader.int(), reader.int()
        rows.append({"skipped": skipped, "textId": text_id, "version": decode(reader, "string")})
    if reader.pos != len(data):
        raise ValueError("%d bytes after the rows" % (len(data) - reader.pos))
    return rows


# --- crimes and factions ---------------------------------------------------------------------

FACTION_COUNT = 7


def check_ints(values, what):
    if not isinstance(values, list) or not all(isinstance(v, int) and not isinstance(v, bool) for v in values):
        raise ValueError("%s is not a list of integers: %r" % (what, values))


def encode_mayhem(rows):
    if not isinstance(rows, list):
        raise ValueError("the crime table is a list of rows")
    out = struct.pack("<i", len(rows))
    for i, row in enumerate(rows):
        check_ints(row, "crime row %d" % i)
        out += struct.pack("<i", len(row)) + struct.pack("<%di" % len(row), *row)
    return out


def encode_factions(table):
    if not isinstance(table, dict) or set(table) - {"relations", "reserved"}:
        raise ValueError("the factions table is {\"relations\": [...], \"reserved\": N}")
    rows = table.get("relations")
    if not isinstance(rows, list) or len(rows) != FACTION_COUNT:
        raise ValueError("the relations are %d rows" % FACTION_COUNT)
    out = struct.pack("<i", table.get("reserved", 0))
    for i, row in enumerate(rows):
        check_ints(row, "relations row %d" % i)
        if len(row) != FACTION_COUNT:
            raise ValueError("relations row %d has %d values, not %d" % (i, len(row), FACTION_COUNT))
        out += struct.pack("<%di" % FACTION_COUNT, *row)
    return out


# --- command line ---------------------------------------------------------------------------

def load_json(arg):
    if arg == "-":
        return json.load(sys.stdin)
    with open(arg, encoding="utf-8") as f:
        return json.load(f)


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    command, path = argv[1], argv[2]
    try:
        if command == "write" and len(argv) == 4:
            write_file(path, encode(load_json(argv[3])))
        elif command == "dump" and len(argv) == 4:
            with open(path, "rb") as f:
                reader = Reader(f.read())
            values = decode(reader, load_json(argv[3]))
            if reader.pos != len(reader.data):
                raise ValueError("%d bytes after the values" % (len(reader.data) - reader.pos))
            json.dump(values, sys.stdout)
            sys.stdout.write("\n")
        elif command == "profiles" and len(argv) == 4:
            write_file(path, encode_profiles(load_json(argv[3])))
        elif command == "achievements" and len(argv) == 4:
            write_file(path, encode_achievements(load_json(argv[3])))
        elif command == "dump-achievements" and len(argv) == 3:
            with open(path, "rb") as f:
                json.dump(decode_achievements(f.read()), sys.stdout)
            sys.stdout.write("\n")
        elif command == "version-alerts" and len(argv) == 4:
            write_file(path, encode_version_alerts(load_json(argv[3])))
        elif command == "dump-version-alerts" and len(argv) == 3:
            with open(path, "rb") as f:
                json.dump(decode_version_alerts(f.read()), sys.stdout)
            sys.stdout.write("\n")
        elif command == "mayhem" and len(argv) == 4:
            write_file(path, encode_mayhem(load_json(argv[3])))
        elif command == "factions" and len(argv) == 4:
            write_file(path, encode_factions(load_json(argv[3])))
        elif command == "dump-profiles" and len(argv) == 3:
            with open(path, "rb") as f:
                json.dump(decode_profiles(f.read()), sys.stdout)
            sys.stdout.write("\n")
        else:
            sys.stderr.write(__doc__)
            return 2
    except (ValueError, KeyError, struct.error, OSError) as e:
        sys.stderr.write("table_file.py: %s\n" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
