#!/usr/bin/env python3
"""Writes and reads the characters' animation tables: the descriptions
("./anim_ingame.cst.desc.gmap") and the animation sets ("./AnimationSets.gmap").

Descriptions file: int32 count N, then N records of 21 bytes, unpadded: clip (int32), second
value (int32), loop (byte), root motion mode (int32), sound (int32), kind (int32).
Sets file: int32 count S, then S rows of 236 int32 entries, entry i for logical animation i
(NAMES below; the last is the end marker).

JSON description (members left out take the defaults shown):
  {"descriptions": [{"clip": -1, "second": 0, "loop": false, "rootMotion": 0, "sound": -1,
                     "kind": 0}, ...],
   "sets": [{"fill": -1, "entries": {"Idle": 3, "Walk": "keep", "12": "inherit"}}, ...],
   "common": {...},        a row like those of "sets", put at row 57 (rows before it that
                           "sets" leaves out are all "keep")
   "setCount": S}          optional: the row count written (rows beyond those given are all
                           "keep"; fewer cut the table)
Entries are named by logical animation or by index; values are numbers or the markers "keep"
(-3) and "inherit" (-4).

Commands:
  animation_tables.py write OUTDIR TABLES.json|-   writes both files into OUTDIR
  animation_tables.py dump OUTDIR                  prints both files as JSON (each row with the
                                                   fill its entries take most, "common" not
                                                   split out), which writes the same bytes
"""
import json
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import table_file  # noqa: E402

DESCRIPTION_FILE = "anim_ingame.cst.desc.gmap"
SET_FILE = "AnimationSets.gmap"
COMMON_ROW = 57
ENTRIES = 236
KEEP, INHERIT = -3, -4
MARKERS = {"keep": KEEP, "inherit": INHERIT}

NAMES = [
    "AaGameFirstAnimation", "Aim", "AimBackRun", "AimBackWalk", "AimIdle", "AimRun",
    "AimWalk", "Backrun", "Backrun_Sub", "Backwalk", "Backwalk_Sub", "BeggingSit",
    "BeggingSitReceive", "BeggingStand", "BeggingStandReceive", "BikeHarleyStandIdle", "BikeMountLeft", "BikeMountRight",
    "BikeStandIdle", "Bumped", "BumpedBack", "BumpedFront", "BumpedLeft", "BumpedRight",
    "Burnout", "CarHitBack01", "CarHitBack02", "CarHitBackGetUp01", "CarHitBackGetUp02", "CarHitBackIdle01",
    "CarHitBackIdle02", "CarHitFront", "CarHitFrontGetUp", "CarHitFrontIdle", "CarHitLeft", "CarHitLeftGetUp",
    "CarHitLeftIdle", "CarHitRight", "CarHitRightGetUp", "CarHitRightIdle", "CheckHead", "CheckLegs",
    "CheckTorso", "Climb", "Climb100cmPart1", "Climb100cmPart2", "Climb100cmPart3", "Climb300cmPart1",
    "Climb300cmPart2", "Climb300cmPart3", "Climb50cmPart1", "Climb50cmPart2", "Climb50cmPart3", "ClimbWater",
    "CoupleSit", "CoupleSit01", "DanceBootyshake", "DanceBreakdance", "DanceCapoeira", "DanceRetrostep",
    "DanceRobot", "DanceStrip", "DeadIdle", "DeadIdleWater", "Die", "DownIdle",
    "DownKicked", "DownToIdle", "ExtinguishFire", "Fall", "FallDown", "Flinch",
    "ForceDoor", "GetUp", "GrenadeFront", "GunFlinch", "HandgunFront", "HandsUp",
    "Hurdle", "Idle", "Idle2", "Idle2_Sub", "IdleLeft", "IdleLeftToShoot",
    "IdleRight", "IdleRightToShoot", "IdleSit", "IdleToDead01", "IdleToDead02", "Idle_Sub",
    "JetpackHorizontal", "JetpackLanding", "JetpackLandingEnd", "JetpackLandingStart", "JetpackTakeoff", "JetpackTakeoffEnd",
    "JetpackTakeoffStart", "JetpackVertical", "Jogging", "JoggingIdle", "JumpRun", "JumpRunGrabClimb",
    "JumpRunGrabPart1", "JumpRunGrabPart2", "JumpRunLand", "JumpWalk", "Kneeling", "KneelingBegin",
    "KneelingEnd", "Land01", "Land02", "Land03", "LeaveCover", "Listen",
    "Listen01", "Listen02", "MakeOutFemale", "MakeOutMale", "MaleSit", "Melee",
    "MeleeFlinch01", "MeleeFlinch02", "MeleeFlinch03", "MeleeFlinchReturn01", "MeleeFlinchReturn02", "MeleeFlinchReturn03",
    "MeleeHit01", "MeleeHit02", "MeleeHit03", "MeleeHitReturn01", "MeleeHitReturn02", "MeleeHitReturn03",
    "MeleeKick01", "MeleeKick02", "Outofbreath", "PhoneAnswer", "PhoneHangup", "PhoneTalk",
    "PhoneTalk01", "PhoneTalk02", "PhoneTalkListen", "PlantBomb", "Pose", "Prostrate",
    "Reload", "RollDown", "Run", "RunFall", "RunToIdle", "Run_Sub",
    "Shoot", "ShootBackRun", "ShootBackWalk", "ShootIdle", "ShootRun", "ShootToIdleLeft",
    "ShootToIdleRight", "ShootWalk", "Sneeze", "Sprint", "Swim", "SwimIdle",
    "SwimSprint", "TakeCover", "Talk", "Talk01", "Talk02", "Taunt",
    "TauntIdle", "Throw", "ThrowIdle", "Turn", "VehicleCloseDoorFromInside", "VehicleCloseDoorFromInsideLeft",
    "VehicleCloseDoorFromInsideRight", "VehicleCloseDoorLeft", "VehicleCloseDoorRight", "VehicleDriver", "VehicleDriverAim", "VehicleDriverThrownOutLeft",
    "VehicleDriverThrownOutRight", "VehicleEject", "VehicleEjectLeft", "VehicleEjectRight", "VehicleEnter", "VehicleEnterLeft",
    "VehicleEnterRight", "VehicleExit", "VehicleExitLeft", "VehicleExitRight", "VehicleFix", "VehicleIdle",
    "VehicleLeanBack", "VehicleLeanForward", "VehicleMovingIdle", "VehicleOpenDoorFromInsideLeft", "VehicleOpenDoorFromInsideRight", "VehicleOpenDoorLeft",
    "VehicleOpenDoorRight", "VehiclePassenger", "VehiclePushOutLeft", "VehiclePushOutRight", "VehiclePushedOutLeft", "VehiclePushedOutRight",
    "VehicleReverse", "VehicleRightPassengerAim", "VehicleThrowDriverOut", "VehicleThrowDriverOutLeft", "VehicleThrowDriverOutRight", "VehicleTurnLeft",
    "VehicleTurnRight", "VehicleUseDoor", "Walk", "WalkDrunkMale", "WalkDrunkTripMale", "WalkInDaShit",
    "WalkLeft", "WalkPutHairInPlace", "WalkRight", "Walk_Sub", "WaterFlinch", "WaveHand",
    "WeaponDeathExplosive01", "WeaponDeathExplosive02", "WeaponDeathExplosive03", "WeaponDeathHeavy01", "WeaponDeathHeavy02", "WeaponDeathHeavy03",
    "WeaponDeathLight01", "WeaponDeathLight02", "WeaponDeathLight03", "WeaponDeathShotgunBack", "WeaponDeathSniper01", "WeaponDeathSniper02",
    "WeaponDeathSniper03", "ZzGameLastAnimation",
]
assert len(NAMES) == ENTRIES
INDEX = {name: i for i, name in enumerate(NAMES)}

DESCRIPTION_FIELDS = [("clip", "<i", -1), ("second", "<i", 0), ("loop", "<B", False), ("rootMotion", "<i", 0),
                      ("sound", "<i", -1), ("kind", "<i", 0)]
RECORD_BYTES = 21


def encode_descriptions(descriptions):
    out = struct.pack("<i", len(descriptions))
    for d in descriptions:
        table_file.check_fields(d, [f for f, _, _ in DESCRIPTION_FIELDS], "description")
        for field, fmt, default in DESCRIPTION_FIELDS:
            value = d.get(field, default)
            out += struct.pack(fmt, int(value))
    return out


def entry_value(value):
    if isinstance(value, str):
        if value not in MARKERS:
            raise ValueError("unknown entry value %r" % value)
        return MARKERS[value]
    return int(value)


def entry_index(key):
    if key in INDEX:
        return INDEX[key]
    if key.isdigit() and int(key) < ENTRIES:
        return int(key)
    raise ValueError("unknown logical animation %r" % key)


def row_entries(row):
    table_file.check_fields(row, ["fill", "entries"], "set")
    entries = [entry_value(row.get("fill", -1))] * ENTRIES
    for key, value in row.get("entries", {}).items():
        entries[entry_index(key)] = entry_value(value)
    return entries


def encode_sets(tables):
    rows = [row_entries(r) for r in tables.get("sets", [])]
    if "common" in tables:
        rows += [[KEEP] * ENTRIES for _ in range(len(rows), COMMON_ROW + 1)]
        rows[COMMON_ROW] = row_entries(tables["common"])
    if "setCount" in tables:
        count = tables["setCount"]
        rows = rows[:count] + [[KEEP] * ENTRIES for _ in range(len(rows), count)]
    return struct.pack("<i", len(rows)) + b"".join(struct.pack("<%di" % ENTRIES, *r) for r in rows)


def encode(tables):
    table_file.check_fields(tables, ["descriptions", "sets", "common", "setCount"], "table")
    return encode_descriptions(tables.get("descriptions", [])), encode_sets(tables)


def decode_descriptions(data):
    reader = table_file.Reader(data)
    out = []
    for _ in range(max(reader.int(), 0)):
        d = {}
        for field, fmt, _ in DESCRIPTION_FIELDS:
            value = struct.unpack(fmt, reader.take(struct.calcsize(fmt)))[0]
            d[field] = bool(value) if field == "loop" else value
        out.append(d)
    if reader.pos != len(data):
        raise ValueError("%s: %d bytes after the records" % (DESCRIPTION_FILE, len(data) - reader.pos))
    return out


def marker_name(value):
    for name, marker in MARKERS.items():
        if marker == value:
            return name
    return value


def decode_sets(data):
    reader = table_file.Reader(data)
    rows = []
    for _ in range(max(reader.int(), 0)):
        entries = list(struct.unpack("<%di" % ENTRIES, reader.take(4 * ENTRIES)))
        fill = max(set(entries), key=lambda v: (entries.count(v), -v))
        rows.append({"fill": marker_name(fill),
                     "entries": {NAMES[i]: marker_name(v) for i, v in enumerate(entries) if v != fill}})
    if reader.pos != len(data):
        raise ValueError("%s: %d bytes after the rows" % (SET_FILE, len(data) - reader.pos))
    return rows


def write(tables, outdir):
    descriptions, sets = encode(tables)
    os.makedirs(outdir, exist_ok=True)
    table_file.write_file(os.path.join(outdir, DESCRIPTION_FILE), descriptions)
    table_file.write_file(os.path.join(outdir, SET_FILE), sets)


def dump(outdir):
    with open(os.path.join(outdir, DESCRIPTION_FILE), "rb") as f:
        descriptions = decode_descriptions(f.read())
    with open(os.path.join(outdir, SET_FILE), "rb") as f:
        sets = decode_sets(f.read())
    return {"descriptions": descriptions, "sets": sets}


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    command, outdir = argv[1], argv[2]
    try:
        if command == "write" and len(argv) == 4:
            write(table_file.load_json(argv[3]), outdir)
        elif command == "dump" and len(argv) == 3:
            json.dump(dump(outdir), sys.stdout, sort_keys=True)
            sys.stdout.write("\n")
        else:
            sys.stderr.write(__doc__)
            return 2
    except (ValueError, KeyError, struct.error, OSError) as e:
        sys.stderr.write("animation_tables.py: %s\n" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
