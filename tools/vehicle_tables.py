#!/usr/bin/env python3
"""Writes the vehicles' doors-and-seats table ("./VehicleDoorsAndSeats.gmap") on table_file.py.

  vehicle_tables.py doors-and-seats OUT LAYOUTS.json|-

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


def main(argv):
    if len(argv) != 4 or argv[1] != "doors-and-seats":
        sys.stderr.write(__doc__)
        return 2
    try:
        data = encode_doors_and_seats(table_file.load_json(argv[3]))
        table_file.write_file(argv[2], data)
    except (OSError, ValueError, KeyError, TypeError) as error:
        sys.stderr.write("vehicle_tables.py: %s\n" % error)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
