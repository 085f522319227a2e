#!/usr/bin/env python3
"""Writes the vehicles' tables on table_file.py: the doors-and-seats table
("./VehicleDoorsAndSeats.gmap") and the two engine-sound pack tables ("./VehicleSoundPacks.gmap",
"./NPCVehicleSoundPacks.gmap") and the vehicles' camera values ("./VehicleCameras.gmap").

  vehicle_tables.py doors-and-seats OUT LAYOUTS.json|-
  vehicle_tables.py sound-packs OUT PACKS.json|-
  vehicle_tables.py npc-sound-packs OUT PACKS.json|-
  vehicle_tables.py cameras OUT CAMERAS.json|-

LAYOUTS is a list of layouts, one record each, in order:
  {"doors": [{"node": "door_00-node", "anim": "car_door_00.bdae" (optional, "" none),
              "seats": [seat, value, ...] (optional, [])}, ...],
   "seats": [{"node": "dummy_seat_00-node", "doors": [door, door, ...] (optional, [])}, ...],
   "openSound": "..." (optional), "closeSound": "..." (optional), "spare": "..." (optional)}
Each record is written as: the door animation files, the close sound, the door node names, the
open sound, the doors' seat lists, the spare string, the seats' door lists, the seat node names.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import table_file  # noqa: E402


def value_lists(lists):
    return {"list": [{"ints": list(values)} for values in lists]}


def encode_layout(layout):
    doors = layout.get("doors", [])
    seats = layout.get("seats", [])
    return {"record": [
        {"strings": [d.get("anim", "") for d in doors]},
        {"string": layout.get("closeSound", "")},
        {"strings": [d["node"] for d in doors]},
        {"string": layout.get("openSound", "")},
        value_lists(d.get("seats", []) for d in doors),
        {"string": layout.get("spare", "")},
        value_lists(s.get("doors", []) for s in seats),
        {"strings": [s["node"] for s in seats]},
    ]}


def encode_doors_and_seats(layouts):
    return table_file.encode({"list": [encode_layout(layout) for layout in layouts]})


# --- engine-sound packs ---------------------------------------------------------------------
#
# A pack of "./VehicleSoundPacks.gmap" holds, in file order, the fields below; what the engine
# sound makes of each (the vehicle builds its engine-sound controller from them):
#   1 float   pitch ramp time of every pitch change, seconds            "pitchRamp"
#   2 string  the first one-shot (the engine's start)                    "startSound"
#   3 int     emitter priority                                           "priority"
#   4 flag    emitters placed at the vehicle (3-D)                       "positional"
#   5 float   speed-change intensity scale (x 100 engine-speed units)    "intensityScale"
#   6 9 flags switches: 0 smoothing, 1 speed-change loop, 2 its pitch follows the speed,
#             3 first one-shot, 4 second one-shot (gear shift), 5-7 unused, 8 whine and
#             release pops (rows 21 to 29)                               "switches"
#   7 6 ints  lowest and highest engine speed, the label counts of list A and list B, the pop
#             count of rows 21 and 22, the range margin                  (from the lists) "minRpm" "maxRpm" "margin"
#   8 labels  list A: the on-throttle layers' loops                      "onLayers": [{"sound", "reference", "lower", "upper"}]
#   9 3 int lists: their reference speeds, lower and upper bounds
#  10 float   the on-throttle bank's gain                                "onGain"
#  11 labels  list B: the off-throttle layers' loops, 12 their three lists, 13 the bank's gain
#                                                                        "offLayers", "offGain"
#  14 5 ints  the pack id, then the vehicle's top pitch, idle pitch, pitch range and start
#             pitch (engine-speed units)                                 "id" "topPitch" "idlePitch" "pitchRange" "startPitch"
#  15 float   cutoff of the engine-speed filter (0..1)                   "cutoff"
#  16 int     speed-change loop's reference speed                        "changeReference"
#  17 string  speed-change loop                                          "changeSound"
#  18 float   speed-change loop's gain                                   "changeGain"
#  19 string  the second one-shot (gear shift)                           "shiftSound"
#  20 2 ints  speed-change loop's lower and upper bound                  "changeLower" "changeUpper"
#  21 int list one value per pop (kept, unused)                          "pops": [{"sound", "value"}]
#  22 labels  the release pops
#  23 float   the pops' gain                                             "popGain"
#  24 string  the whine loop                                             "whineSound"
#  25 float   the whine's gain                                           "whineGain"
#  26 3 ints  speed-change fade-in speed, its intensity thresholds (lower, upper) in 1/1000
#                                                                        "changeFadeIn" "changeThresholds"
#  27 string  the second whine loop                                      "whineSound2"
#  28 2 floats the whine's pitch drop and the second loop's gain         "whinePitchDrop" "whineGain2"
#  29 3 ints  the one-shots' gains in 1/100 (first, second), one unused  "shotGains"
# "./NPCVehicleSoundPacks.gmap": per pack the idle loop, the pack id, the drive loop
# ({"idle", "id", "drive"}).

def layer_lists(layers):
    return [{"ints": [layer.get(key, 0) for layer in layers]} for key in ("reference", "lower", "upper")]


def encode_sound_pack(p):
    on, off, pops = p.get("onLayers", []), p.get("offLayers", []), p.get("pops", [])
    switches = list(p.get("switches", [False] * 9))[:9]
    switches += [False] * (9 - len(switches))
    thresholds = p.get("changeThresholds", [0, 1000])
    gains = p.get("shotGains", [100, 100])
    return {"record": [
        {"float": p.get("pitchRamp", 0.1)},
        {"string": p.get("startSound", "")},
        {"int": p.get("priority", 0)},
        {"bool": p.get("positional", False)},
        {"float": p.get("intensityScale", 1.0)},
        {"record": [{"bool": bool(v)} for v in switches]},
        {"record": [{"int": v} for v in (p.get("minRpm", 0), p.get("maxRpm", 0), len(on), len(off), len(pops),
                                         p.get("margin", 0))]},
        {"strings": [layer["sound"] for layer in on]},
        {"record": layer_lists(on)},
        {"float": p.get("onGain", 1.0)},
        {"strings": [layer["sound"] for layer in off]},
        {"record": layer_lists(off)},
        {"float": p.get("offGain", 1.0)},
        {"record": [{"int": v} for v in (p["id"], p.get("topPitch", 0), p.get("idlePitch", 0),
                                         p.get("pitchRange", 0), p.get("startPitch", 0))]},
        {"float": p.get("cutoff", 1.0)},
        {"int": p.get("changeReference", 0)},
        {"string": p.get("changeSound", "")},
        {"float": p.get("changeGain", 1.0)},
        {"string": p.get("shiftSound", "")},
        {"record": [{"int": p.get("changeLower", 0)}, {"int": p.get("changeUpper", 0)}]},
        {"ints": [pop.get("value", 0) for pop in pops]},
        {"strings": [pop["sound"] for pop in pops]},
        {"float": p.get("popGain", 1.0)},
        {"string": p.get("whineSound", "")},
        {"float": p.get("whineGain", 1.0)},
        {"record": [{"int": p.get("changeFadeIn", 0)}, {"int": thresholds[0]}, {"int": thresholds[1]}]},
        {"string": p.get("whineSound2", "")},
        {"record": [{"float": p.get("whinePitchDrop", 0.0)}, {"float": p.get("whineGain2", 1.0)}]},
        {"record": [{"int": gains[0]}, {"int": gains[1]}, {"int": 0}]},
    ]}


def encode_sound_packs(packs):
    return table_file.encode({"list": [encode_sound_pack(p) for p in packs]})


def encode_npc_sound_packs(packs):
    return table_file.encode({"list": [{"record": [{"string": p.get("idle", "")}, {"int": p["id"]},
                                                   {"string": p.get("drive", "")}]} for p in packs]})


# The camera values: a list of {"model": the vehicle's model file, "distance", "elevation",
# "lookAtHeight", "lookAtDepth"} (world units; the cameras stand "distance" from the point they
# look at, "elevation" above it, and that point "lookAtHeight" above the vehicle's origin and
# "lookAtDepth" behind it), one record each: the model as a string, then the four int32 values.
def encode_cameras(cameras):
    return table_file.encode({"list": [{"record": [{"string": c["model"]}, {"int": c["distance"]},
                                                   {"int": c["elevation"]}, {"int": c.get("lookAtHeight", 0)},
                                                   {"int": c.get("lookAtDepth", 0)}]} for c in cameras]})


WRITERS = {"doors-and-seats": encode_doors_and_seats, "sound-packs": encode_sound_packs,
           "npc-sound-packs": encode_npc_sound_packs, "cameras": encode_cameras}


def main(argv):
    if len(argv) != 4 or argv[1] not in WRITERS:
        sys.stderr.write(__doc__)
        return 2
    try:
        data = WRITERS[argv[1]](table_file.load_json(argv[3]))
        table_file.write_file(argv[2], data)
    except (OSError, ValueError, KeyError, TypeError) as error:
        sys.stderr.write("vehicle_tables.py: %s\n" % error)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
