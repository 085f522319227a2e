#!/usr/bin/env python3
"""Writes the game's level data: spawn records (the common record that opens every record, and
the records of the classes that add fields to it) and the files made of them.

A record is a JSON object with "type" (default "common") and the common fields, any of which may
be left out (0, "" or [] then):
  kind, name, param0, blips [int, ...], flags, listIndex, param1, isVehicle (bool),
  lodClassName, mapIcon, modelFile, sceneName, poolCount, param2, position [x, y, z], param3,
  rotation [w, x, y, z] (int32, each scaled by 2147483647), param4
the population code's names for three of them: "wantedLevels" (the blips: the wanted levels at
which the model is a police model), "preloadCount" (the pool count: instances made in advance and
kept) and "pooled" (bool: param2 1, the model is kept in spawn pools),
and, to write damaged records, "blipCount" (the count stored instead of len(blips)) and
"truncate" (keep only that many bytes of the record).
Types and what they add after the common record:
  common, transformation (kind 16), marker (kind 29): nothing
  car (4), moto (5), boat (6), helicopter (7), airplane (8), jetpack (41): the vehicle record
      "vehicle" {name: value} with the 52 items by the names of VEHICLE_ITEMS below (the list
      of item 13 is "spawnInts" [int, ...], "spawnIntCount" stores another count; bools as
      true/false, floats as numbers), each 0, false, "" or [] when left out; then the kind's
      trailer "trailer" {name: value} by the names of TRAILERS below (the car has none). The
      airplane's single front wheel is item 31, "spawnByte31"
  path (kind 23): "points" [[x, y, z], ...] as a count of values and int32 values; "values"
      [int, ...] instead stores those values as they are, "count" the count stored
  scenecamera (kind 12): "sceneCamera" {"flag": bool, "values": [3 floats], "lookAt": [x, y, z]}
      as one byte, three float32 and three int32 (the point the camera looks at)
  cinematiccamera (kind 43): the common fields only
  player (kind 13): "player" {name: value} with the 13 values by the names of PLAYER_ITEMS
      below, in that order, each an int32 but the three movement factors, which are floats
      (1.0 when left out); "health" 0 keeps the player's 300, "nameId" is -1 when left out
  npc (kind 10): "npc" {name: value} with the 34 fields by the names of NPC_ITEMS below, in
      stream order, each 0, false, "" or [] when left out ("burstLengths" and "burstWaits" are
      [min, max] in ms, "burstLengthCount"/"burstWaitCount" store other counts). A value the
      character takes from the record takes the fields of its type in the order the character
      lists them (health, faction, faction group, weapon, firing rate, bursts, cover shots, cover
      peek period, sweet spots, reload speed, cash, name id, model, animation set, the four
      bytes, the four guard values, voice, follower class); there are three bytes after the
      first, so attack-on-sight, the fourth, is an int32. 9, 28, 31, 33 and 34 are unused
  point (kind 14): int32 "reserved", "list" [int, ...] of metatypes with its count ("listCount"
      stores another), int32 "spawnType", int32 "spawnKind", each 0 or [] when left out
  zone (kind 15): the point's fields, then int32 "dayLimit", "nightLimit", and the box's two
      corners "boxMax" [x, y, z] and "boxMin" [x, y, z] as int32, the maximum first
  checkpoint (kind 11), teleport (kind 22), shop (kind 21): the trigger record "trigger"
      {"paramA": int, "paramB": int, "underwaterOnly": bool, "flagD": bool, "radius": int,
      "scriptIndex": int, "flagG": bool}, each 0 or false when left out
  item (kind 24): "item" {"secondValue": int, "pickupSound": str, "amount": int,
      "respawnPeriod": int, "weaponIndex": int (-1 when left out)}, the others 0 or ""
  parent (kind 28): "children" [str, ...] as a count and strings ("childCount" stores another
      count)
  jump (kind 40): the parent fields, then "boxMax" [x, y, z] and "boxMin" [x, y, z] as int32,
      the maximum first
  prop (kind 3), vending (35), gastank (36), radio (37), parrot (38), statue (39), tombdoor (42),
  and the train cars traincar (30), engine (31), passenger (32), explosive (33; "value4" its
  explosion kind) and cargo (34): the prop record "prop" {"value0": int,
      "factor0": float, "value1".."value4": int, "physicsEnabled": bool (true when left out),
      "health": int (100 when left out), "markerHeight": int, "keepDestroyed": bool, "flag1":
      bool, "factorB": float (100.0), "factorA": float (1.0), "extra": [12 ints]}, the others 0
  weapon (kind 9): "weapon" {name: value} with the 42 values by the names of WEAPON_ITEMS
      below ("dropped" is the string the game reads and drops), each 0, false or "" when
      left out
  projectile (kind 20): "projectile" {name: value} by the names of PROJECTILE_ITEMS below
  envzone (kind 27): the environment zone: "colors" [[r, g, b, a] x 3] (colour 0, 1, 2; each
      stored as four int32, alpha first and red last; opaque black when left out), "label",
      "lightZone", "altLightZone", "unused" (strings), "boxMax" [x, y, z] and "boxMin" [x, y, z]
      as int32, the maximum first, "dayAmbience", "nightAmbience" (strings), "wantedFactor"
      (float, 1.0 when left out); the record's order puts colour 2 first, colour 1 after the
      light zones and colour 0 after the sounds
  "extra": hex bytes appended after the record's fields
Kinds default to the type's.

Commands (every file spec may carry "truncate": keep that many bytes of the file):
  level_data.py record OUT SPEC.json|-      one record, the bytes only
  level_data.py objects OUT SPEC.json|-     a level objects or spawn-objects file:
      {"records": [...], "count": n} as an int32 count, then per record its int32 size and its
      bytes ("size" in a record stores another)
  level_data.py metatypes OUT SPEC.json|-   "./metatypes.gmap": {"templates": [...]} written
      like an objects file; a template with "index" n is the n-th of the file, the places no
      template takes are nameless templates of kind -1
  level_data.py lod OUT SPEC.json|-         "./lod.gmap": {"classes": [{"flag", "distances0",
      "name", "switch", "switch2", "mask0", "mask1", "entries": [[a, b, c, d, e]]}], "count"}:
      an int32 count, then per class an int32 0 and the class (float and bool lists counted)
  level_data.py highlights OUT SPEC.json|-  "./Highlights.array": {"models": [...], "icons":
      [...], "modelCount", "iconCount"}
"""
import json
import struct
import sys

TYPE_KINDS = {"common": 0, "transformation": 16, "marker": 29, "path": 23, "car": 4, "moto": 5,
              "boat": 6, "helicopter": 7, "airplane": 8, "jetpack": 41, "npc": 10,
              "point": 14, "zone": 15, "checkpoint": 11, "teleport": 22, "shop": 21,
              "item": 24, "parent": 28, "jump": 40, "prop": 3, "vending": 35, "gastank": 36,
              "radio": 37, "parrot": 38, "statue": 39, "tombdoor": 42, "traincar": 30,
              "engine": 31, "passenger": 32, "explosive": 33, "cargo": 34, "weapon": 9,
              "projectile": 20, "player": 13, "envzone": 27, "scenecamera": 12, "cinematiccamera": 43}
PROP_TYPES = ("prop", "vending", "gastank", "radio", "parrot", "statue", "tombdoor", "traincar",
              "engine", "passenger", "explosive", "cargo")

# The vehicle record's items in stream order: i int32, f float32, b one byte, s string, l int32
# count and int32 values.
VEHICLE_ITEMS = (
    ("interiorAtLod1", "b"), ("animationSetIndex", "i"), ("brakingBase", "i"), ("brakingFactor", "f"),
    ("burnoutAllowed", "b"), ("spawnByte2", "b"), ("fullWheelPhysics", "b"),
    ("spawnInt8a", "i"), ("spawnInt8b", "i"), ("dragForce", "i"), ("ramDamageFactor", "i"), ("spawnInt8e", "i"),
    ("crushHeight", "f"), ("spawnRadioStation", "i"), ("skidDecaySpeed", "f"), ("spawnFlag12", "b"),
    ("spawnInts", "l"), ("turretLimitB", "i"), ("enginePower", "i"), ("tuning16", "f"), ("spawnValue17", "i"),
    ("tuning18", "f"), ("explosionKind", "i"), ("floatDepth", "i"),
    ("frontRearRatio", "f"), ("frontRearRatioBraking", "f"), ("brakeRatioReturnTime", "f"),
    ("gearbox", "i"), ("impactSoundBig", "s"), ("cacheMorphTarget", "b"), ("riderHeight", "i"), ("spawnKind", "i"),
    ("crushable", "b"), ("canCrush", "b"), ("turretValue29", "i"), ("turretValue30", "i"), ("spawnByte31", "b"),
    ("mass", "i"), ("turretLimitA", "i"), ("health", "i"), ("topSpeedKmh", "i"), ("impactSoundMedium", "s"),
    ("turretValue37", "i"), ("weaponId", "i"), ("engineSoundEntry", "i"),
    ("unused40", "b"), ("fixedDriverPose", "b"), ("driverLean", "b"),
    ("brakePower", "i"), ("layout", "i"), ("spawnValue43", "i"), ("impactSoundSmall", "s"), ("engineSoundProfile", "i"),
    ("spawnTuning46", "f"), ("springDamping", "f"), ("springLengthOver", "f"), ("springLengthUnder", "f"),
    ("springStiffness", "f"), ("steerSpeedFalloff", "f"), ("steerScale", "f"), ("tireGrip", "f"),
    ("tireGripBrakingFactor", "f"),
    ("crashFactor", "f"), ("spawnInt48", "i"), ("maxSteerAngle", "i"), ("weightTransfer", "f"), ("skidWidth", "i"),
    ("liftScale", "f"),
)
# The weapon record's 42 values in stream order.
WEAPON_ITEMS = (
    ("ammoType", "i"), ("attackAngle", "i"), ("clipSize", "i"), ("heatRecoveryTime", "i"), ("looping", "b"),
    ("value6", "i"), ("value7", "i"), ("shotDamage", "i"), ("damageType", "i"), ("partnerIndex", "i"),
    ("value11", "i"), ("value12", "i"), ("dropped", "s"), ("value14", "i"), ("value15", "i"), ("maxAmmo", "i"),
    ("maxCone", "i"), ("meleeDamage", "i"), ("meleeDamageType", "i"), ("meleeReach", "i"), ("meleeDistance", "i"),
    ("minCone", "i"), ("npcReloadSound", "s"), ("npcFireSound", "s"), ("npcReleaseSound", "s"), ("pellets", "i"),
    ("value27", "i"), ("value28", "i"), ("value29", "i"), ("range", "i"), ("playerReloadSound", "s"),
    ("value32", "i"), ("playerFireSound", "s"), ("fireRate", "i"), ("heatPerShot", "i"),
    ("playerReleaseSound", "s"), ("traceWidth", "i"), ("classSlot", "i"), ("flags", "i"), ("throwCooldown", "i"),
    ("kind", "i"), ("value42", "i"),
)
# The projectile record's eleven values in stream order.
PROJECTILE_ITEMS = (
    ("ignored", "i"), ("explosionScale", "i"), ("damage", "i"), ("blastRadius", "i"), ("explosionSound", "s"),
    ("explosionKind", "i"), ("fuse", "i"), ("flags", "i"), ("size", "i"), ("speed", "i"), ("gravity", "i"),
)
# The player's record after the common record: voice set, faction group, model index, base
# animation set, the walk, run and sprint factors of the animator's root motion, the starting
# health, the name text id and four reserved values.
PLAYER_ITEMS = (("voiceSet", "i", 0), ("factionGroup", "i", 0), ("modelIndex", "i", 0),
                ("animationSet", "i", 0), ("walkFactor", "f", 1.0), ("runFactor", "f", 1.0),
                ("sprintFactor", "f", 1.0), ("health", "i", 0), ("nameId", "i", -1),
                ("reserved0", "i", 0), ("reserved1", "i", 0), ("reserved2", "i", 0),
                ("reserved3", "i", 0))

# The NPC record after the common record (kind 10), in stream order.
NPC_ITEMS = (("neverRandom", "b"), ("health", "i"), ("fightsBack", "b"), ("faction", "i"),
             ("burstLengths", "l"), ("burstWaits", "l"), ("prefersMelee", "b"),
             ("factionGroup", "i"), ("text", "s"), ("weaponIndex", "i"), ("coverShots", "i"),
             ("firingRate", "f"), ("randomPedestrian", "i"), ("engageFactorNear", "f"),
             ("spawnGroup", "i"), ("engageFactorFar", "f"), ("reloadSpeed", "f"),
             ("guardZoneRadius", "f"), ("guardDetectionRadius", "f"), ("prefersThrowable", "b"),
             ("guardProximityRadius", "f"), ("coverPeekPeriod", "i"), ("cash", "i"),
             ("nameId", "i"), ("modelIndex", "i"), ("guardDetectionAngle", "f"),
             ("animationSet", "i"), ("field28", "f"), ("attackPlayerOnSight", "i"),
             ("voiceIndex", "i"), ("field31", "f"), ("followerClass", "i"), ("field33", "i"),
             ("field34", "i"))
NPC_COUNTS = {"burstLengths": "burstLengthCount", "burstWaits": "burstWaitCount"}

# Each vehicle kind's trailer after the vehicle record.
TRAILERS = {
    "car": (),
    "moto": (("unused", "i"), ("reverseSpeedCap", "i")),
    "boat": (("unused0", "i"), ("alwaysAfloat", "b"), ("recordValue", "i"), ("unused3", "i")),
    "jetpack": (("unusedLabel", "s"), ("impactSound", "s"), ("unused", "i")),
    "helicopter": (("impactSound", "s"), ("impactSoundAlt", "s")),
    "airplane": (("seaplane", "b"), ("maxBankDeg", "i"), ("maxPitchDeg", "i"), ("impactSound", "s"),
                 ("impactSoundAlt", "s"), ("stallSpeedKmh", "i")),
}


def i32(value):
    return struct.pack("<i", value)


def string(text):
    data = text.encode("utf-8")
    return i32(len(data)) + data


def common(spec, kind):
    spec = dict(spec)
    if "wantedLevels" in spec:
        spec["blips"] = spec["wantedLevels"]
    if "preloadCount" in spec:
        spec["poolCount"] = spec["preloadCount"]
    if "pooled" in spec:
        spec["param2"] = 1 if spec["pooled"] else 0
    blips = spec.get("blips", [])
    out = bytearray()
    out += i32(spec.get("kind", kind))
    out += string(spec.get("name", ""))
    out += i32(spec.get("param0", 0))
    out += i32(spec.get("blipCount", len(blips)))
    for b in blips:
        out += i32(b)
    out += i32(spec.get("flags", 0))
    out += i32(spec.get("listIndex", 0))
    out += i32(spec.get("param1", 0))
    out += struct.pack("<B", 1 if spec.get("isVehicle", False) else 0)
    out += string(spec.get("lodClassName", ""))
    out += i32(spec.get("mapIcon", 0))
    out += string(spec.get("modelFile", ""))
    out += string(spec.get("sceneName", ""))
    out += i32(spec.get("poolCount", 0))
    out += i32(spec.get("param2", 0))
    position = spec.get("position", [0, 0, 0])
    for v in position:
        out += i32(v)
    out += i32(spec.get("param3", 0))
    for v in spec.get("rotation", [0, 0, 0, 0]):
        out += i32(v)
    out += i32(spec.get("param4", 0))
    return out


def fields(layout, values, counts=None):
    unknown = set(values) - {n for n, _ in layout} - set((counts or {}).values())
    if unknown:
        raise SystemExit("unknown fields: %s" % ", ".join(sorted(unknown)))
    out = bytearray()
    for name, kind in layout:
        if kind == "i":
            out += i32(values.get(name, 0))
        elif kind == "f":
            out += struct.pack("<f", values.get(name, 0.0))
        elif kind == "b":
            out += struct.pack("<B", 1 if values.get(name, False) else 0)
        elif kind == "s":
            out += string(values.get(name, ""))
        else:
            items = values.get(name, [])
            out += i32(values.get(counts[name], len(items)))
            out += b"".join(i32(v) for v in items)
    return out


def record(spec):
    kind_name = spec.get("type", "common")
    if kind_name not in TYPE_KINDS:
        raise SystemExit("unknown record type: %s" % kind_name)
    out = common(spec, TYPE_KINDS[kind_name])
    if kind_name == "path":
        if "values" in spec:
            values = spec["values"]
        else:
            values = [int(v) for p in spec.get("points", []) for v in p]
        out += i32(spec.get("count", len(values)))
        for v in values:
            out += i32(v)
    elif kind_name in TRAILERS:
        out += fields(VEHICLE_ITEMS, spec.get("vehicle", {}), {"spawnInts": "spawnIntCount"})
        out += fields(TRAILERS[kind_name], spec.get("trailer", {}))
    elif kind_name == "player":
        values = spec.get("player", {})
        for name, code, default in PLAYER_ITEMS:
            out += struct.pack("<" + code, values.get(name, default))
    elif kind_name == "npc":
        out += fields(NPC_ITEMS, spec.get("npc", {}), NPC_COUNTS)
    elif kind_name in ("point", "zone"):
        values = spec.get("list", [])
        out += i32(spec.get("reserved", 0)) + i32(spec.get("listCount", len(values)))
        out += b"".join(i32(v) for v in values)
        out += i32(spec.get("spawnType", 0)) + i32(spec.get("spawnKind", 0))
        if kind_name == "zone":
            out += i32(spec.get("dayLimit", 0)) + i32(spec.get("nightLimit", 0))
            for v in list(spec.get("boxMax", [0, 0, 0])) + list(spec.get("boxMin", [0, 0, 0])):
                out += i32(v)
    elif kind_name in ("checkpoint", "teleport", "shop"):
        t = spec.get("trigger", {})
        b = lambda v: struct.pack("<B", 1 if v else 0)
        out += i32(t.get("paramA", 0)) + i32(t.get("paramB", 0)) + b(t.get("underwaterOnly", False))
        out += b(t.get("flagD", False)) + i32(t.get("radius", 0)) + i32(t.get("scriptIndex", 0))
        out += b(t.get("flagG", False))
    elif kind_name == "item":
        t = spec.get("item", {})
        out += i32(t.get("secondValue", 0)) + string(t.get("pickupSound", ""))
        out += i32(t.get("amount", 0)) + i32(t.get("respawnPeriod", 0)) + i32(t.get("weaponIndex", -1))
    elif kind_name in ("parent", "jump"):
        children = spec.get("children", [])
        out += i32(spec.get("childCount", len(children)))
        for c in children:
            out += string(c)
        if kind_name == "jump":
            for v in spec.get("boxMax", [0, 0, 0]) + spec.get("boxMin", [0, 0, 0]):
                out += i32(v)
    elif kind_name in PROP_TYPES:
        t = spec.get("prop", {})
        b = lambda v: struct.pack("<B", 1 if v else 0)
        f = lambda v: struct.pack("<f", v)
        extra = list(t.get("extra", []))[:12]
        extra += [0] * (12 - len(extra))
        out += i32(t.get("value0", 0)) + f(t.get("factor0", 0.0)) + i32(t.get("value1", 0))
        out += i32(t.get("value2", 0)) + i32(t.get("value3", 0)) + i32(t.get("value4", 0))
        out += b(t.get("physicsEnabled", True)) + i32(t.get("health", 100)) + i32(t.get("markerHeight", 0))
        out += b(t.get("keepDestroyed", False)) + b(t.get("flag1", False))
        out += f(t.get("factorB", 100.0)) + f(t.get("factorA", 1.0))
        out += b"".join(i32(v) for v in extra)
    elif kind_name == "envzone":
        colours = list(spec.get("colors", [])) + [[0, 0, 0, 255]] * 3
        colour = lambda c: i32(c[3]) + i32(c[2]) + i32(c[1]) + i32(c[0])
        out += colour(colours[2]) + string(spec.get("label", "")) + string(spec.get("lightZone", ""))
        out += string(spec.get("altLightZone", "")) + colour(colours[1]) + string(spec.get("unused", ""))
        for v in list(spec.get("boxMax", [0, 0, 0])) + list(spec.get("boxMin", [0, 0, 0])):
            out += i32(v)
        out += string(spec.get("dayAmbience", "")) + string(spec.get("nightAmbience", ""))
        out += colour(colours[0]) + struct.pack("<f", spec.get("wantedFactor", 1.0))
    elif kind_name == "scenecamera":
        t = spec.get("sceneCamera", {})
        out += struct.pack("<B", 1 if t.get("flag", False) else 0)
        out += b"".join(struct.pack("<f", v) for v in t.get("values", [0.0, 0.0, 0.0]))
        out += b"".join(i32(int(v)) for v in t.get("lookAt", [0, 0, 0]))
    elif kind_name == "weapon":
        out += fields(WEAPON_ITEMS, spec.get("weapon", {}))
    elif kind_name == "projectile":
        out += fields(PROJECTILE_ITEMS, spec.get("projectile", {}))
    out += bytes.fromhex(spec.get("extra", ""))
    if "truncate" in spec:
        out = out[: spec["truncate"]]
    return bytes(out)


def floats(values):
    return i32(len(values)) + b"".join(struct.pack("<f", v) for v in values)


def bools(values):
    return i32(len(values)) + b"".join(struct.pack("<B", 1 if v else 0) for v in values)


def lod(spec):
    classes = spec.get("classes", [])
    out = bytearray(i32(spec.get("count", len(classes))))
    for c in classes:
        out += i32(0)
        out += struct.pack("<B", 1 if c.get("flag", False) else 0)
        out += floats(c.get("distances0", []))
        out += string(c.get("name", ""))
        out += floats(c.get("switch", []))
        out += floats(c.get("switch2", []))
        out += bools(c.get("mask0", []))
        out += bools(c.get("mask1", []))
        entries = c.get("entries", [])
        out += i32(len(entries))
        for e in entries:
            out += struct.pack("<ffBBB", e[0], e[1], e[2], e[3], e[4])
    return bytes(out)


def highlights(spec):
    models = spec.get("models", [])
    icons = spec.get("icons", [])
    out = bytearray(i32(spec.get("modelCount", len(models))))
    for m in models:
        out += string(m)
    out += i32(spec.get("iconCount", len(icons)))
    for v in icons:
        out += i32(v)
    return bytes(out)


def objects(spec):
    records = spec.get("records", [])
    out = bytearray(i32(spec.get("count", len(records))))
    for r in records:
        data = record(r)
        out += i32(r.get("size", len(data)))
        out += data
    return bytes(out)


def metatypes(spec):
    placed = []
    for t in spec.get("templates", []):
        at = t.get("index", len(placed))
        if at < len(placed):
            raise SystemExit("template index %d taken" % at)
        placed += [{"kind": -1}] * (at - len(placed))
        placed.append({k: v for k, v in t.items() if k != "index"})
    return objects({**spec, "records": placed})


def main(argv):
    writers = {"record": record, "objects": objects, "lod": lod, "highlights": highlights,
               "metatypes": metatypes}
    if len(argv) != 4 or argv[1] not in writers:
        sys.stderr.write(__doc__)
        return 2
    source = sys.stdin if argv[3] == "-" else open(argv[3])
    spec = json.load(source)
    data = writers[argv[1]](spec)
    if argv[1] != "record" and "truncate" in spec:
        data = data[: spec["truncate"]]
    with open(argv[2], "wb") as f:
        f.write(data)
        f.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
