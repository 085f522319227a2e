"""The generated city's own vehicles (tools/city_generator.py): one of each kind the player can
take, parked at places the city leaves open for it, with their metatypes, their spawn records,
their doors and seats and their model files.

  car (kind 4)         "Car_parked_spawn" on the avenue just south of the player's spawn,
                       facing north like the player: the car the player starts beside
  moto (kind 5)        "Bike_parked_street" on the street east of the spawn's crossing
  boat (kind 6)        "Boat_moored" on the shore water south of the city
  helicopter (kind 7)  "Helicopter_pad" where the first part leaves it the most room
  airplane (kind 8)    "Airplane_shore", a seaplane on the shore water south of the city,
                       just east of the world's soft boundary, facing east along the shore
  jetpack (kind 41)    "Jetpack_pickup" waiting on the street west of the spawn

The models come from the vehicle model writer (tools/vehiclemodels' vehicle_models:
car_sedan.bdae with its doors' animations, bike_city.bdae, boat_speed.bdae, heli_city.bdae,
plane_prop.bdae, jetpack.bdae, their explode animations and the vehicles' pool files) and the
car's paint image. Their names begin as the game's vehicle models do ("car_", "bike_", "boat_",
"heli_", "plane"), which is what has them built by the game's actor factory (each body of its
own buffers). Positions are offsets from the spawn in world units (centimetres); rotations are
(w, x, y, z) scaled by 2147483647, and every model looks along its negative y.
"""
import math
import os
import subprocess

# The metatype indices of the city's vehicles; the jetpack takes the index the game spawns
# jetpacks by.
CAR_METATYPE, BIKE_METATYPE, BOAT_METATYPE = 660, 661, 662
HELICOPTER_METATYPE, AIRPLANE_METATYPE, JETPACK_METATYPE = 663, 664, 285

FACING_NORTH = [0, 0, 0, 2147483647]
FACING_SOUTH = [2147483647, 0, 0, 0]
FACING_EAST = [1518500249, 0, 0, 1518500249]
FACING_WEST = [1518500249, 0, 0, -1518500249]

# Their doors and seats, after the job car's layout 0 in "./VehicleDoorsAndSeats.gmap": the car
# opens its two front doors with their clips; the others take their rider at the body.
CAR_LAYOUT_INDEX, RIDER_LAYOUT_INDEX = 1, 2
CAR_LAYOUT = {"doors": [{"node": "door_fl-node", "seats": [0], "anim": "car_door_fl.bdae"},
                        {"node": "door_fr-node", "seats": [1], "anim": "car_door_fr.bdae"}],
              "seats": [{"node": "seat_0-node", "doors": [0]}, {"node": "seat_1-node", "doors": [1]}]}
RIDER_LAYOUT = {"doors": [{"node": "car_body-node", "seats": [0]}],
                "seats": [{"node": "car_body-node", "doors": [0]}]}
LAYOUTS = [CAR_LAYOUT, RIDER_LAYOUT]

# The vehicles' levels of detail by the camera's distance in metres (a vehicle drives its own
# at every distance): the whole car nearer than the first, its body, wheels, doors and one
# window box to the second (a door's panel draws only while the door opens or stands open), a
# box of its body alone (no wheels, windows or door panels) to the third, a lower one beyond. A
# car that draws three parts near by (body, windows, the tyres' one skin) draws one from 30 m
# on, where they are a few pixels; the helicopter and the airplane keep their rotors or
# propeller beside their far body. A model without the far bodies stays at its nearest two
# levels; the job car, of one level, has a class of its own.
LOD_CLASS = "car#1"
LOD_SWITCHES = [15, 30, 80, 80]
# How near a door a character stands to get in (the record's entry radius).
ENTRY_RADIUS = 250

# The driving values, as the vehicle record names them: a 1.5 t car of 60 km/h (the city's
# blocks are ten metres), a 200 kg bike,
# a boat (its hull points float 20 units under the water's surface: the float depth is
# negative, a positive one pushes the hull down), a helicopter, a propeller plane and the jetpack.
CAR_VALUES = {"mass": 1500, "health": 100, "topSpeedKmh": 60, "maxSteerAngle": 35, "tireGrip": 1.0,
              "tireGripBrakingFactor": 0.5, "brakingBase": 12000, "brakingFactor": 1.0, "brakePower": 6000,
              "enginePower": 4500, "frontRearRatio": 0.4, "frontRearRatioBraking": 0.2,
              "brakeRatioReturnTime": 1.0, "skidDecaySpeed": 2.0, "dragForce": 500, "floatDepth": 100,
              "springStiffness": 30.0, "springDamping": 8.0, "springLengthOver": 10.0, "springLengthUnder": 10.0,
              "weightTransfer": 1.0, "steerSpeedFalloff": 0.5, "steerScale": 1.0, "crashFactor": 1.0,
              "layout": CAR_LAYOUT_INDEX, "explosionKind": 1,
              # What a crash sounds like at the player's wheel: above 60 km/h, above 30, below.
              "impactSoundBig": "env_car_crash_big", "impactSoundMedium": "env_car_crash_medium",
              "impactSoundSmall": "env_car_crash_small"}
BIKE_VALUES = dict(CAR_VALUES, mass=200, maxSteerAngle=30, brakingBase=1600, brakePower=400, enginePower=1200,
                   dragForce=70, springStiffness=4.0, layout=RIDER_LAYOUT_INDEX,
                   impactSoundBig="env_bike_impact_small", impactSoundMedium="env_bike_impact_small",
                   impactSoundSmall="env_bike_impact_small")
BOAT_VALUES = dict(CAR_VALUES, mass=800, topSpeedKmh=60, enginePower=6000, dragForce=400, floatDepth=-20,
                   layout=RIDER_LAYOUT_INDEX,
                   impactSoundBig="env_boat_impact_small", impactSoundMedium="env_boat_impact_small",
                   impactSoundSmall="env_boat_impact_small")
HELICOPTER_VALUES = {"mass": 1200, "health": 100, "topSpeedKmh": 150, "enginePower": 20000, "dragForce": 1000,
                     "maxSteerAngle": 30, "tireGrip": 1.0, "liftScale": 1.0, "crashFactor": 1.0,
                     "layout": RIDER_LAYOUT_INDEX, "explosionKind": 1}
AIRPLANE_VALUES = {"mass": 1200, "health": 100, "topSpeedKmh": 216, "enginePower": 30000, "brakePower": 20000,
                   "dragForce": 3000, "tireGrip": 1.0, "maxSteerAngle": 30, "springLengthOver": 100.0,
                   "springLengthUnder": 100.0, "crashFactor": 1.0, "layout": RIDER_LAYOUT_INDEX, "explosionKind": 1}
AIRPLANE_TRAILER = {"seaplane": True, "maxBankDeg": 45, "maxPitchDeg": 30, "stallSpeedKmh": 72}
JETPACK_VALUES = {"mass": 100, "health": 100, "topSpeedKmh": 40, "layout": RIDER_LAYOUT_INDEX, "explosionKind": 1}

# The taxi beside the spawn (the side missions' job car) drives as the car does, on the four
# wheels its model gains (name: place under its body).
JOB_CAR_VALUES = dict(CAR_VALUES, layout=0)
JOB_CAR_WHEELS = {"wheel_front_left-node": (-80, -130), "wheel_front_right-node": (80, -130),
                  "wheel_back_left-node": (-80, 130), "wheel_back_right-node": (80, 130)}

# Where their cameras stand ("./VehicleCameras.gmap", by model): the distance from and height above
# the point looked at, and that point's height above the model's origin and depth behind it. The
# two-wheeler and the boat are looked at from closer than the car, the aircraft from further off.
CAMERAS = [
    {"model": "car_sedan.bdae", "distance": 600, "elevation": 170, "lookAtHeight": 110, "lookAtDepth": 0},
    {"model": "bike_city.bdae", "distance": 450, "elevation": 130, "lookAtHeight": 90, "lookAtDepth": 0},
    {"model": "boat_speed.bdae", "distance": 600, "elevation": 180, "lookAtHeight": 100, "lookAtDepth": 0},
    {"model": "heli_city.bdae", "distance": 900, "elevation": 250, "lookAtHeight": 150, "lookAtDepth": 0},
    {"model": "plane_prop.bdae", "distance": 1100, "elevation": 300, "lookAtHeight": 150, "lookAtDepth": 0},
]

# (type, metatype, name, model, spawn offset, rotation, values, trailer)
VEHICLES = [
    ("car", CAR_METATYPE, "Car_parked_spawn", "car_sedan.bdae", (0, -330), FACING_NORTH, CAR_VALUES, {}),
    ("moto", BIKE_METATYPE, "Bike_parked_street", "bike_city.bdae", (820, 30), FACING_EAST, BIKE_VALUES,
     {"reverseSpeedCap": 3}),
    ("jetpack", JETPACK_METATYPE, "Jetpack_pickup", "jetpack.bdae", (-260, 60), FACING_NORTH, JETPACK_VALUES, {}),
]
# Placed by the city's corners rather than by the spawn: (type, metatype, name, model, place,
# rotation, values, trailer), the place by the part's box.
HELICOPTER = ("helicopter", HELICOPTER_METATYPE, "Helicopter_pad", "heli_city.bdae", FACING_NORTH,
              HELICOPTER_VALUES, {})
AIRPLANE = ("airplane", AIRPLANE_METATYPE, "Airplane_shore", "plane_prop.bdae", FACING_EAST, AIRPLANE_VALUES,
            AIRPLANE_TRAILER)
BOAT = ("boat", BOAT_METATYPE, "Boat_moored", "boat_speed.bdae", FACING_EAST, BOAT_VALUES, {"alwaysAfloat": True})
# The helicopter's pad: where the first part leaves the most room round it (its rotor reaches
# 500), in a park where it has one; the boat: 900 units south of the shore below the spawn. The
# airplane takes off from the water: its wings span 14 m, ten times the streets' width, and
# caught on the first row's buildings from any street. It waits 300 units east of the world's
# soft boundary (the band of x 94000 to 98000, which pushes every vehicle in it towards the
# world's centre: a plane in it rolled west at full speed before its pilot touched a key), 1900
# units out from the shore, its wings clear of the moored boat, with 1900 units of water ahead
# to take off in.
PAD_GRID = 64
PAD_CRATE_CLEARANCE = 300
MOORING_DEPTH = 900
SOFT_BOUNDARY_X = 98000
TAKE_OFF_START = (SOFT_BOUNDARY_X + 300, -1900)
# The boat's water: the shore water south of the first part (from its south edge out to
# WATER_REACH) is water in the level's physics too, its triangles (category 6, the level's water)
# on a bed WATER_BED under the game's water surface (height 0), so that the boat floats and
# whoever walks off the shore swims.
WATER_REACH = 2400
WATER_BED = -400


def metatypes():
    kinds = [(t, index, name.split("_")[0], model) for t, index, name, model, *_ in VEHICLES]
    kinds += [(t, index, name.split("_")[0], model) for t, index, name, model, *_ in (HELICOPTER, AIRPLANE, BOAT)]
    return [{"index": index, "type": t, "name": name, "isVehicle": True, "modelFile": model,
             "lodClassName": LOD_CLASS} for t, index, name, model in kinds]


def record(kind, name, model, position, rotation, values, trailer):
    spec = {"type": kind, "name": name, "flags": 3, "isVehicle": True, "rotation": rotation,
            "param0": ENTRY_RADIUS, "modelFile": model, "lodClassName": LOD_CLASS,
            "position": [int(v) for v in position], "vehicle": values}
    if trailer:
        spec["trailer"] = trailer
    return spec


def helicopter_pad(c, block, lot):
    """The pad: of the points of a PAD_GRID over the first part's lots (`lot`: a lot's corners
    within its `block`), the one farthest from the city's buildings (the northern of equals)
    that stands PAD_CRATE_CLEARANCE clear of its crates."""
    part = c["parts"][0]
    (ox, oy), (nx, ny) = part["origin"], part["blocks"]
    buildings = [b for p in c["parts"] for b in p["buildings"]]

    def distance(b, x, y):
        return math.hypot(max(b[0] - x, 0, x - b[2]), max(b[1] - y, 0, y - b[3]))

    best = None
    for i in range(nx):
        for j in range(ny):
            bx, by = ox + i * block, oy + j * block
            for x in range(bx + lot[0], bx + lot[1] + 1, PAD_GRID):
                for y in range(by + lot[0], by + lot[1] + 1, PAD_GRID):
                    if any(distance(b, x, y) < PAD_CRATE_CLEARANCE for b in part["crates"]):
                        continue
                    clearance = min((distance(b, x, y) for b in buildings), default=float("inf"))
                    if best is None or (clearance, y) > best[0]:
                        best = ((clearance, y), (x, y))
    assert best is not None, "no point of the first part's lots is clear of its crates"
    return best[1]


def records(c, block, lot):
    """The spawn records of the first part's vehicles."""
    sx, sy = c["spawn"][0], c["spawn"][1]
    out = [record(kind, name, model, (sx + dx, sy + dy, 0), rotation, values, trailer)
           for kind, _, name, model, (dx, dy), rotation, values, trailer in VEHICLES]
    x0, y0 = c["parts"][0]["box"][0], c["parts"][0]["box"][1]
    kind, _, name, model, rotation, values, trailer = HELICOPTER
    pad = helicopter_pad(c, block, lot)
    out.append(record(kind, name, model, (pad[0], pad[1], 0), rotation, values, trailer))
    kind, _, name, model, rotation, values, trailer = AIRPLANE
    assert x0 < TAKE_OFF_START[0] < c["parts"][0]["box"][3] and -WATER_REACH < TAKE_OFF_START[1] < 0
    out.append(record(kind, name, model, (TAKE_OFF_START[0], y0 + TAKE_OFF_START[1], 0), rotation, values, trailer))
    kind, _, name, model, rotation, values, trailer = BOAT
    out.append(record(kind, name, model, (sx, y0 - MOORING_DEPTH, 0), rotation, values, trailer))
    return out


def water_triangles(c):
    """The water's triangles (part, [three corners]) under the shore water south of the first
    part, counter-clockwise from above."""
    x0, y0, x1 = c["parts"][0]["box"][0], c["parts"][0]["box"][1], c["parts"][0]["box"][3]
    south = y0 - WATER_REACH
    corners = [(x0, south, WATER_BED), (x1, south, WATER_BED), (x1, y0, WATER_BED), (x0, y0, WATER_BED)]
    return [(0, [corners[0], corners[1], corners[2]]), (0, [corners[0], corners[2], corners[3]])]


def write_models(game, vehicles):
    """The models through the vehicle model writer, and the car's paint (white, a red body, a
    dark second colour)."""
    process = subprocess.run([vehicles, game], capture_output=True)
    if process.returncode != 0:
        raise SystemExit("vehicle_models failed: %s" % process.stderr.decode(errors="replace"))
    # Written with an (opaque) alpha channel: the game's textures take 32-bit pixels, and a 24-bit
    # file of ImageMagick's byte order is logged as converted when the load makes its texture.
    process = subprocess.run(["convert", "-size", "1x1", "xc:#ffffff", "xc:#c02020", "xc:#303030", "+append",
                              "-alpha", "set", "-type", "TrueColorAlpha", os.path.join(game, "car_paint.tga")],
                             capture_output=True)
    if process.returncode != 0:
        raise SystemExit("the car's paint failed: %s" % process.stderr.decode(errors="replace"))
