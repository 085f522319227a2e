#!/usr/bin/env python3
"""Generates the game's default city: a seeded, deterministic two-part city written through the
project's data writers (the same files for the same seed).

  city_generator.py OUTDIR [--seed N] [--assets PROGRAM] [--data DIR] [--scriptc PROGRAM]
                    [--characters PROGRAM] [--vehicles PROGRAM]

OUTDIR receives a copy of the files of DIR (the checkout's data folder: shaders and glsl.config)
when given, and city.json; the game's files go to its pack folder OUTDIR/_pack, which start-up
makes the current folder (the same names left at the top by an earlier layout are removed):
  world.gmap                  the two city parts: "city_in" (inside the city box, x below
                              100206) and "city_out" (east of it); the first names the level
                              collision file. Only one part streams at a time, so each also
                              carries copies of the other's items within BORDER of the box's
                              edge: from near the edge the camera looks across into them
  city_in.bdae, city_out.bdae each part's scene archive: the seven streaming files of
                              stream_files.py (blocks of textured buildings, streets, sidewalks,
                              parks with crates; levels of detail for the tall buildings) and
                              its materials scene file (material i samples texture i of
                              TEXTURES; all draw with the city's lit effect, which takes the
                              vertex colour as the baked light and the vertex normal towards
                              the day cycle's sun or moon)
  city_<kind>.tga             the textures, written by PROGRAM (tools/citygen's city_assets);
                              besides the city's, the sky box's faces (SKY_BOX) and the
                              reflection "city_cube.tga"
  city_in.bin, city_out.bin   level objects: the player's placement "Player" with the player
                              character there (PLAYER_NAME, the main character's model), checkpoints,
                              items (a heal power's pickup beside the start and a cash pickup
                              ahead of it among them; their model pickup_item.bdae, a crate
                              under a pulsing glow), a pair
                              of teleports, the camera loop "FlyLoop" (a path), a taxi beside the
                              start and the side missions' dormant pickups and drop-offs
  metatypes.gmap, lod.gmap, Locations.gmap, ShopStock.gmap
  car_job.bdae, VehicleDoorsAndSeats.gmap, VehicleSoundPacks.gmap, NPCVehicleSoundPacks.gmap,
  VehicleCameras.gmap
                              the side missions' vehicles' body with its doors, seats and
                              wheels, the city's vehicles' doors and seats, the engine
                              sound packs (tools/city_sounds.py: a car's and traffic's) and
                              where the vehicles' cameras stand
  car_sedan.bdae, bike_city.bdae, boat_speed.bdae, heli_city.bdae, plane_prop.bdae,
  jetpack.bdae and the rest of the vehicle model writer's files (--vehicles), car_paint.tga
                              the city's vehicles (tools/city_vehicles.py): a car beside the
                              spawn, a bike, a boat, a helicopter, an airplane and a jetpack
  level.bin                   the level collision file (level_file.py): the ground (roads,
                              crossings, sidewalks, lots and parks, one walkable and one
                              drivable network whose triangles share their edges, across the
                              parts too), the walls and roofs of the drawn buildings, the
                              crates, and the shore water south of the first part (water
                              triangles on a bed under the surface, where the boat floats)
  tarsa_water.bdae, ocean.bdae the shore's foam and water round the city and the ocean beyond
                              (city_assets model; city_water.tga)
  ground_lowres.bdae, far_pelvor.bdae
                              the far view: a low-resolution ground under the city and a
                              landmark tower north of it
  CustomEffects.bdae, CustomEffectsWithScaleOffset.bdae
                              the effects the in-game load makes its shared renderers of (and
                              "Multilight-fx", the sky's bodies and glows)
  PostEffects.bdae            the frame's bloom composite, "Bloom" (city_assets effects)
  sunOcclusion.soc            where the sun reaches in the morning, by day and in the evening:
                              a volume of one-bit samples per part (sun_occlusion_file.py)
  tarsa_lights.bdae, skybox_skinned.bdae, lensflare.bdae, backgroundtex.tga, add-*.tga
                              the day cycle's sky-light scene, sky box and lens flare with their
                              textures (sky_files.py)
  sfx_muzzle_flash{,_large}.bdae, sfx_lock.bdae, p_explosion_*.bdae, p_chainsaw_*.bdae
                              combat's impact flashes, six explosion kinds and the chainsaw's
                              two effects (city_assets model, each pulsing once; sfx_fire.tga,
                              by ImageMagick), and the target lock marker (its three named
                              nodes and "target_mesh", tinted by its material's colour)
  mission1_cine.bdae          the story's cinematic scene: a camera moving over the mission's
                              start, its position marker, a "go_" item, a "cine_" light
                              (city_assets model); its trigger file comes with the story
  weapon_*.bdae, projectile.bdae
                              the weapons' models by family, with the dummies, the "pos" marker,
                              the muzzle flash and its "shoot" and "idle" clips the weapons look
                              up, and the projectiles' model; metatypes.gmap holds the weapon and
                              projectile templates at the game's indices
  trail.tga                   the tyre marks' texture (ImageMagick)
  huds.sprite, huds_hi.sprite, huds.png, hud.json
                              the HUD's sprite sheet, its high-resolution variant and texture
                              (tools/hud_sheet.py, drawn with Pillow) and its description
  _packPc/*.pvr, _packDxt/*.dds, rest.pak
                              the streamed textures (STREAMED_TEXTURES: the facades' atlas, the
                              lightmap and its variants 01 to 03), 128 texels with every mip
                              level: PVR by pvr_file.py, DXT1 DDS by nvcompress; rest.pak zips
                              the PVR files
  irradiance.ird              the city's light: one irradiance volume over both parts
  LightZones.lzl, city_day.lzb, city_night.lzb, city_static.lzb
                              the light zones (light_zone_file.py): the city's day, a zone of
                              night all day, and a static zone for interiors
  str_info.bin, <pack>.<language>
                              the text packs, in LANGUAGES
  _packRes/SONRA_SDD.xml, _packRes/*.wav, *.ogg, music_city.srm, sounds.pak
                              the sounds (tools/city_sounds.py, sox and oggenc), their
                              description and the archive holding them
  RadioStation.gmap, RadioAds.array, CharacterSoundFX.gmap, timelines.gmap
                              the radio's stations and advertisements, the characters' voices
  _packRes/PhonePerformanceProfiles.gmap, _packRes/shaders{,Mid,Low}.pak
                              the device profiles and the shader packs (DIR's GLSL folder)
  Achievements.gmap, version.txt
  Mayhem.gmap, Factions.array the crime table (kinds 0 to 15) and the seven factions' relations
  Behaviors_pyarray.bin       the behaviour table: the four well-known behaviours and a few
                              children (behavior_spec)
  allscripts_pyarray.bin, ScriptNames.pyarray, ... the compiled story (STORY, through the script
                              compiler PROGRAM given with --scriptc): its scripts and tables
  anim_ingame.cst.desc.gmap, AnimationSets.gmap, anim_ingame_male.bdae, anim_ingame_female.bdae,
  anim_alligator.bdae         the characters' animation tables and (through the character
                              library writer PROGRAM given with --characters) their libraries
  char_pedestrians_male.bdae, char_pedestrians_female.bdae, char_maincharacter.bdae,
  char_ingame_*.bdae          the character model files (the same writer)
  city.json                   what the tests read: per part its box, item and triangle counts,
                              buildings and crates [x0, y0, x1, y1, height] and LOD object
                              boxes; the camera loop and the spawn point; the sky box's faces;
                              the water's bands and the landmark's box

As a module: city(seed) gives the description (parts with their items, the level's triangles,
objects, camera loop); world_triangles(city, part) the drawn triangles of a part with texture
index, uv and colour, as the reference renderer of the tests reads them.
"""
import argparse
import json
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import animation_tables  # noqa: E402
import behavior_table  # noqa: E402
import city_data  # noqa: E402
import city_sounds  # noqa: E402
import hud_sheet  # noqa: E402
import irradiance_file  # noqa: E402
import level_file  # noqa: E402
import light_zone_file  # noqa: E402
import pack_file  # noqa: E402
import sky_files  # noqa: E402
import stream_files  # noqa: E402
import table_file  # noqa: E402
import text_pack  # noqa: E402
import vehicle_tables  # noqa: E402
import city_vehicles  # noqa: E402

TEXTURES = ["city_facade_a.tga", "city_facade_b.tga", "city_facade_c.tga", "city_roof.tga",
            "city_asphalt.tga", "city_sidewalk.tga", "city_grass.tga", "city_crate.tga"]
FACADES = (0, 1, 2)
ROOF, ASPHALT, SIDEWALK, GRASS, CRATE = 3, 4, 5, 6, 7
TEXTURE_KINDS = [t[len("city_"):-len(".tga")] for t in TEXTURES] + ["sky", "sky_top", "sky_bottom", "cube", "water"]
# The sky box's faces (the sides share the gradient from the horizon up).
SKY_BOX = {"top": "city_sky_top.tga", "bottom": "city_sky_bottom.tga", "left": "city_sky.tga",
           "right": "city_sky.tga", "front": "city_sky.tga", "back": "city_sky.tga"}
# The effects files the in-game load takes its shared material renderers from, and the effect
# each must hold.
EFFECT_FILES = {"CustomEffects.bdae": "Multiligh-fx",
                "CustomEffectsWithScaleOffset.bdae": "MultilightWithScaleOffset-fx"}
# The languages of the text packs, in the game's language order.
LANGUAGES = ["en", "fr"]

BLOCK = 1024          # side of a block
ROAD = 160            # four lanes of 40
WALK = 48             # sidewalk band round a block's lot
TILE = 256            # world units of one texture repeat
LOD_HEIGHT = 1200     # buildings at least this tall get a finer level of detail
LOD_DISTANCE = 4000   # the finer level shows nearer than this
# The characters' levels of detail (their models' "_lod0", "_lod1", "_lod2" nodes) by the
# camera's distance in metres: without a class a character shows every level at once.
CHARACTER_LOD_CLASS = "character#1"
CHARACTER_LOD_SWITCHES = [15, 40, 80]
CITY_EDGE_X = 100206  # the streaming's city box ends here (x)
BORDER = BLOCK + ROAD  # how far across the edge each part carries copies of the other's items
FIXED_TIME = 1577836800  # 2020-01-01, the time of every file in the archives
PACK = "_pack"        # the folder under OUTDIR the game's files go to

# Baked light per face direction (the sun from +x, +y, above).
SHADE = {"top": 245, "+x": 215, "-x": 150, "+y": 230, "-y": 170}

# The first part lies between the world's soft boundary band (x 94000 to 98000, which pushes
# whatever is in it towards the world's centre, here west off the city) and the city box's edge:
# two columns of blocks and their closing road. Its grid goes on west into the band, unbuilt
# ("unbuilt" columns); the seed draws the contents of those blocks all the same, so that every
# block built has the contents of its place in the grid.
PARTS = [
    {"name": "city_in", "key": 1, "mask": 1, "origin": (97984, -1536), "blocks": (2, 3), "unbuilt": 2,
     "physics": "level.bin"},
    {"name": "city_out", "key": 2, "mask": 2, "origin": (100256, -1536), "blocks": (4, 3), "physics": ""},
]


class Mesh:
    """Vertices [x, y, z, u, v, r, g, b, a, nx, ny, nz] and triangle indices of one texture."""

    def __init__(self, texture):
        self.texture = texture
        self.vertices = []
        self.indices = []

    def quad(self, corners, uvs, shade):
        """A quad of four corners counter-clockwise seen from its front, its normal towards the
        front."""
        base = len(self.vertices)
        (ax, ay, az), (bx, by, bz), (cx, cy, cz) = corners[:3]
        e, f = (bx - ax, by - ay, bz - az), (cx - ax, cy - ay, cz - az)
        n = (e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0])
        length = math.sqrt(sum(c * c for c in n)) or 1.0
        normal = [c / length for c in n]
        for (x, y, z), (u, v) in zip(corners, uvs):
            self.vertices.append([x, y, z, u, v, shade, shade, shade, 255] + normal)
        self.indices += [base, base + 1, base + 2, base, base + 2, base + 3]

    def box(self):
        xs = [v[0] for v in self.vertices]
        ys = [v[1] for v in self.vertices]
        zs = [v[2] for v in self.vertices]
        return [min(xs), min(ys), min(zs), max(xs), max(ys), max(zs)]

    def triangles(self):
        for i in range(0, len(self.indices), 3):
            yield [self.vertices[self.indices[i + k]] for k in range(3)]


def ground(mesh, x0, y0, x1, y1, z=0, along_x=True, width=None):
    """A flat rectangle facing up; uv in tiles (roads: u across, v along)."""
    if width:
        if along_x:
            uv = [(0, x0 / width), (0, x1 / width), (1, x1 / width), (1, x0 / width)]
            corners = [(x0, y0, z), (x1, y0, z), (x1, y1, z), (x0, y1, z)]
            mesh.quad(corners, uv, SHADE["top"])
            return
        corners = [(x0, y0, z), (x1, y0, z), (x1, y1, z), (x0, y1, z)]
        uv = [(0, y0 / width), (1, y0 / width), (1, y1 / width), (0, y1 / width)]
        mesh.quad(corners, uv, SHADE["top"])
        return
    corners = [(x0, y0, z), (x1, y0, z), (x1, y1, z), (x0, y1, z)]
    mesh.quad(corners, [(x / TILE, y / TILE) for x, y, _ in corners], SHADE["top"])


def walls(mesh, x0, y0, x1, y1, z0, z1):
    """The four upright sides of a box, facing out; u along the wall, v up (floors)."""
    sides = [((x0, y0), (x1, y0), "-y"), ((x1, y0), (x1, y1), "+x"),
             ((x1, y1), (x0, y1), "+y"), ((x0, y1), (x0, y0), "-x")]
    for (ax, ay), (bx, by), face in sides:
        length = abs(bx - ax) + abs(by - ay)
        corners = [(ax, ay, z0), (bx, by, z0), (bx, by, z1), (ax, ay, z1)]
        uv = [(0, z0 / TILE), (length / TILE, z0 / TILE), (length / TILE, z1 / TILE), (0, z1 / TILE)]
        mesh.quad(corners, uv, SHADE[face])


def roof(mesh, x0, y0, x1, y1, z):
    corners = [(x0, y0, z), (x1, y0, z), (x1, y1, z), (x0, y1, z)]
    mesh.quad(corners, [(x / TILE, y / TILE) for x, y, _ in corners], SHADE["top"])


def block_contents(rng, bx, by):
    """The lot of a block at (bx, by): buildings [x0, y0, x1, y1, height, facade] or a park."""
    lot = (ROAD + WALK, ROAD + WALK, BLOCK - WALK, BLOCK - WALK)
    if rng.random() < 0.2:
        crates = []
        for _ in range(rng.randint(2, 5)):
            cx = rng.randrange(lot[0] + 64, lot[2] - 128, 16)
            cy = rng.randrange(lot[1] + 64, lot[3] - 128, 16)
            crates.append([bx + cx, by + cy, bx + cx + 64, by + cy + 64, 64])
        return {"park": True, "crates": crates, "buildings": []}
    buildings = []
    split = rng.choice([1, 2, 2])
    size = (lot[2] - lot[0]) // split
    for i in range(split):
        for j in range(split):
            if split == 2 and rng.random() < 0.15:
                continue
            x0 = bx + lot[0] + i * size + 16
            y0 = by + lot[1] + j * size + 16
            w = size - 32 - rng.randrange(0, size // 4, 16)
            d = size - 32 - rng.randrange(0, size // 4, 16)
            tall = rng.random() < 0.3
            height = rng.randrange(1400, 3000, 64) if tall else rng.randrange(256, 1100, 64)
            buildings.append([x0, y0, x0 + w, y0 + d, height, rng.choice(FACADES)])
    return {"park": False, "crates": [], "buildings": buildings}


def part_layout(rng, part):
    """Meshes per item of a part: the ground per block, each building's walls and roof, crates."""
    ox, oy = part["origin"]
    nx, ny = part["blocks"]
    items = []       # {"mesh": Mesh, "lod": index or None}
    lods = []        # {"box", "base": [item indices], "finer": [Mesh, ...]}
    buildings = []
    all_crates = []
    for _ in range(part.get("unbuilt", 0) * ny):
        block_contents(rng, 0, 0)
    for i in range(nx):
        for j in range(ny):
            bx, by = ox + i * BLOCK, oy + j * BLOCK
            asphalt, walk, grass = Mesh(ASPHALT), Mesh(SIDEWALK), Mesh(GRASS)
            # Roads along the south and west sides, the crossing at the south-west corner.
            ground(asphalt, bx + ROAD, by, bx + BLOCK, by + ROAD, along_x=True, width=ROAD)
            ground(asphalt, bx, by + ROAD, bx + ROAD, by + BLOCK, along_x=False, width=ROAD)
            ground(asphalt, bx, by, bx + ROAD, by + ROAD)
            # The part's east and north edges close with a road too.
            if i == nx - 1:
                ground(asphalt, bx + BLOCK, by + ROAD, bx + BLOCK + ROAD, by + BLOCK, along_x=False, width=ROAD)
                ground(asphalt, bx + BLOCK, by, bx + BLOCK + ROAD, by + ROAD)
            if j == ny - 1:
                ground(asphalt, bx + ROAD, by + BLOCK, bx + BLOCK, by + BLOCK + ROAD, along_x=True, width=ROAD)
                ground(asphalt, bx, by + BLOCK, bx + ROAD, by + BLOCK + ROAD)
                if i == nx - 1:
                    ground(asphalt, bx + BLOCK, by + BLOCK, bx + BLOCK + ROAD, by + BLOCK + ROAD)
            # The sidewalk band round the lot.
            a, b = ROAD, BLOCK
            ground(walk, bx + a, by + a, bx + b, by + a + WALK)
            ground(walk, bx + a, by + b - WALK, bx + b, by + b)
            ground(walk, bx + a, by + a + WALK, bx + a + WALK, by + b - WALK)
            ground(walk, bx + b - WALK, by + a + WALK, bx + b, by + b - WALK)
            contents = block_contents(rng, bx, by)
            lot = Mesh(GRASS if contents["park"] else SIDEWALK)
            ground(lot, bx + a + WALK, by + a + WALK, bx + b - WALK, by + b - WALK)
            for mesh in (asphalt, walk, lot):
                items.append({"mesh": mesh, "lod": None})
            if contents["crates"]:
                crates = Mesh(CRATE)
                for x0, y0, x1, y1, h in contents["crates"]:
                    all_crates.append([x0, y0, x1, y1, h])
                    walls(crates, x0, y0, x1, y1, 0, h)
                    roof(crates, x0, y0, x1, y1, h)
                items.append({"mesh": crates, "lod": None})
            for x0, y0, x1, y1, h, facade in contents["buildings"]:
                wall, top = Mesh(facade), Mesh(ROOF)
                walls(wall, x0, y0, x1, y1, 0, h)
                roof(top, x0, y0, x1, y1, h)
                first = len(items)
                items.append({"mesh": wall, "lod": None})
                items.append({"mesh": top, "lod": None})
                buildings.append([x0, y0, x1, y1, h])
                if h >= LOD_HEIGHT:
                    # The finer level: the same walls, the roof with a machine room on it.
                    finer_top = Mesh(ROOF)
                    roof(finer_top, x0, y0, x1, y1, h)
                    cx, cy = (x0 + x1) // 2, (y0 + y1) // 2
                    walls(finer_top, cx - 96, cy - 64, cx + 96, cy + 64, h, h + 96)
                    roof(finer_top, cx - 96, cy - 64, cx + 96, cy + 64, h + 96)
                    lods.append({"box": [x0, y0, 0, x1, y1, h + 96], "base": [first, first + 1],
                                 "finer": [wall, finer_top]})
                    items[first]["lod"] = items[first + 1]["lod"] = len(lods) - 1
    return items, lods, buildings, all_crates


def city(seed=1):
    rng = random.Random(seed)
    parts = []
    for p in PARTS:
        items, lods, buildings, crates = part_layout(rng, p)
        ox, oy = p["origin"]
        nx, ny = p["blocks"]
        box = [ox, oy, 0, ox + nx * BLOCK + ROAD, oy + ny * BLOCK + ROAD, 3200]
        parts.append(dict(p, items=items, lods=lods, buildings=buildings, crates=crates, box=box))
    assert parts[0]["box"][3] < CITY_EDGE_X < parts[1]["box"][0]
    # The copies come after a part's own items; they have no finer levels and no collision
    # (the level file holds each item once).
    borrowed = [[{"mesh": item["mesh"], "lod": None, "borrowed": True} for item in parts[1 - k]["items"]
                 if item["mesh"].box()[0] < CITY_EDGE_X + BORDER and item["mesh"].box()[3] > CITY_EDGE_X - BORDER]
                for k in range(len(parts))]
    for p, copies in zip(parts, borrowed):
        p["items"] += copies
    # Streets run along y = origin + k BLOCK + ROAD / 2.
    oy = PARTS[0]["origin"][1]
    south, north = oy + BLOCK + ROAD // 2, oy + 2 * BLOCK + ROAD // 2
    # The legs north run along the city's west road and the outer part's closing east road, so
    # that the camera flies in the streets all round and never through a block.
    west, east = parts[0]["box"][0] + ROAD // 2, parts[1]["box"][3] - ROAD // 2
    loop = [[west, south, 420], [east, south, 420], [east, north, 760], [west, north, 760]]
    # The player's spawn: the first part's second crossing on the south street, a block east of
    # the story's offer.
    spawn = [PARTS[0]["origin"][0] + BLOCK + ROAD // 2, south, 0]
    # The first part's west road begins just inside the band; its outermost lane's middle (a
    # lane is 40 wide) lies beyond it.
    assert all(p["box"][0] + ROAD // 8 > city_vehicles.SOFT_BOUNDARY_X for p in parts)
    return {"seed": seed, "parts": parts, "loop": loop, "spawn": spawn}


def world_triangles(c, part):
    """(texture, [[x, y, z, u, v, r, g, b, a, nx, ny, nz] x 3]) of every triangle of a part's grid items (the
    base levels of detail); `part` is an index."""
    out = []
    for item in c["parts"][part]["items"]:
        for t in item["mesh"].triangles():
            out.append((item["mesh"].texture, t))
    return out


def lod_triangles(c, part, eye):
    """world_triangles with the finer level of each building nearer than LOD_DISTANCE to eye."""
    p = c["parts"][part]
    near = set()
    for k, lod in enumerate(p["lods"]):
        b = lod["box"]
        d2 = sum(max(b[a] - eye[a], 0, eye[a] - b[a + 3]) ** 2 for a in range(3))
        if d2 < LOD_DISTANCE ** 2:
            near.add(k)
    out = []
    for item in p["items"]:
        if item["lod"] in near:
            continue
        for t in item["mesh"].triangles():
            out.append((item["mesh"].texture, t))
    for k in sorted(near):
        for mesh in p["lods"][k]["finer"]:
            for t in mesh.triangles():
                out.append((mesh.texture, t))
    return out


# The city's vertices: float position and texture coordinate, a normal of signed bytes (the
# fourth 0), which the lit effect turns to the sun, and the byte colour (the baked light); in the
# order of their attributes, as the engine reads a vertex layout.
CITY_STREAMS = [{"attribute": 0, "type": 6, "components": 3}, {"attribute": 1, "type": 6, "components": 2},
                {"attribute": 17, "type": 0, "components": 4}, {"attribute": 18, "type": 1, "components": 4}]


def stream_spec(c, part, seed):
    p = c["parts"][part]
    # The grid spans the copies of the other part's items too.
    boxes = [item["mesh"].box() for item in p["items"]]
    box = [min([p["box"][a]] + [b[a] for b in boxes]) for a in range(3)] + \
          [max([p["box"][a + 3]] + [b[a + 3] for b in boxes]) for a in range(3)]
    cells = [max(1, int((box[3] - box[0]) // 512)), max(1, int((box[4] - box[1]) // 512)), 1]
    grid = {"min": [box[0], box[1], -100], "max": [box[3], box[4], box[5]], "cells": cells}
    batches = [{"id": t, "material": t, "streams": CITY_STREAMS} for t in range(len(TEXTURES))]
    objects = []
    for item in p["items"]:
        mesh = item["mesh"]
        objects.append({"box": mesh.box(), "batch": mesh.texture,
                        "mesh": {"vertices": mesh.vertices, "indices": mesh.indices}})
    spec = {"seed": seed, "grid": grid, "batches": batches, "objects": objects}
    if p["lods"]:
        spec["lod"] = {
            "selectors": [{"kind": "rang", "first": [LOD_DISTANCE], "second": [200], "name": "building#1"}],
            "objects": [{"selector": 0, "box": lod["box"], "base": lod["base"],
                         "levels": [{"segments": [{"batch": m.texture, "box": m.box(),
                                                   "mesh": {"vertices": m.vertices, "indices": m.indices}}
                                                  for m in lod["finer"]]}]}
                        for lod in p["lods"]]}
    return spec


# --- level collision file -----------------------------------------------------------------

GROUND_STATE = 1          # surface kind 0 (ground), bit 0
WALL_STATE = (1 << 1) | 1
# The layers of each part's sector, by category (road, sidewalk, park, building base,
# intersection): the crossings are the intersections.
ROAD_LAYER, WALK_LAYER, PARK_LAYER, BASE_LAYER, CROSSING_LAYER = 0, 1, 2, 3, 4
WATER_LAYER = 5           # the boat's water (tools/city_vehicles.py), the level's category 6
GROUND_LAYERS = {ASPHALT: ROAD_LAYER, SIDEWALK: WALK_LAYER, GRASS: PARK_LAYER}


def ground_cells(c):
    """The walkable and drivable ground as rectangles [x0, y0, x1, y1, part, layer]: the drawn
    roads, crossings, sidewalks, lots and parks, each lot cut round the footprints of what stands
    on it (building bases), and a road joining the two parts across the city box's edge."""
    cells = []
    for k, p in enumerate(c["parts"]):
        solids = [s[:4] for s in p["buildings"] + p["crates"]]
        for item in p["items"]:
            mesh = item["mesh"]
            if item.get("borrowed") or mesh.texture not in GROUND_LAYERS:
                continue
            for q in range(0, len(mesh.vertices), 4):
                corners = mesh.vertices[q:q + 4]
                x0, y0 = min(v[0] for v in corners), min(v[1] for v in corners)
                x1, y1 = max(v[0] for v in corners), max(v[1] for v in corners)
                layer = GROUND_LAYERS[mesh.texture]
                if layer == ROAD_LAYER and x1 - x0 == ROAD and y1 - y0 == ROAD:
                    layer = CROSSING_LAYER
                inside = [s for s in solids if s[0] >= x0 and s[2] <= x1 and s[1] >= y0 and s[3] <= y1]
                if not inside:
                    cells.append([x0, y0, x1, y1, k, layer])
                    continue
                xs = sorted({x0, x1} | {v for s in inside for v in (s[0], s[2])})
                ys = sorted({y0, y1} | {v for s in inside for v in (s[1], s[3])})
                for i in range(len(xs) - 1):
                    for j in range(len(ys) - 1):
                        cx, cy = (xs[i] + xs[i + 1]) / 2, (ys[j] + ys[j + 1]) / 2
                        under = any(s[0] < cx < s[2] and s[1] < cy < s[3] for s in inside)
                        cells.append([xs[i], ys[j], xs[i + 1], ys[j + 1], k, BASE_LAYER if under else layer])
    # The parts leave a gap across the city box's edge: a road over it, a crossing beside each
    # row of crossings, joins their streets.
    west, east = c["parts"][0]["box"][3], c["parts"][1]["box"][0]
    oy, rows = c["parts"][0]["origin"][1], c["parts"][0]["blocks"][1]
    ys = sorted({oy + j * BLOCK + d for j in range(rows + 1) for d in (0, ROAD)})
    for j in range(len(ys) - 1):
        crossing = (ys[j] - oy) % BLOCK == 0
        cells.append([west, ys[j], east, ys[j + 1], 0, CROSSING_LAYER if crossing else ROAD_LAYER])
    return cells


def cell_triangles(cells):
    """Triangles (part, layer, [three corners]) covering the cells so that every edge between
    two of them is shared whole: a cell with corners of others on its sides is a fan from its
    centre through all of them, counter-clockwise from above."""
    on_x, on_y = {}, {}
    for x0, y0, x1, y1, _, _ in cells:
        for x, y in ((x0, y0), (x1, y0), (x1, y1), (x0, y1)):
            on_x.setdefault(x, set()).add(y)
            on_y.setdefault(y, set()).add(x)
    out = []
    for x0, y0, x1, y1, part, layer in cells:
        bottom = [(x, y0) for x in sorted(on_y[y0]) if x0 < x < x1]
        right = [(x1, y) for y in sorted(on_x[x1]) if y0 < y < y1]
        top = [(x, y1) for x in sorted(on_y[y1], reverse=True) if x0 < x < x1]
        left = [(x0, y) for y in sorted(on_x[x0], reverse=True) if y0 < y < y1]
        ring = [(x0, y0)] + bottom + [(x1, y0)] + right + [(x1, y1)] + top + [(x0, y1)] + left
        if len(ring) == 4:
            out.append((part, layer, [ring[0], ring[1], ring[2]]))
            out.append((part, layer, [ring[0], ring[2], ring[3]]))
            continue
        centre = ((x0 + x1) // 8 * 4, (y0 + y1) // 8 * 4)
        for a, b in zip(ring, ring[1:] + ring[:1]):
            out.append((part, layer, [centre, a, b]))
    return out


def level_description(c):
    """One sector per part with six layers: the roads, the sidewalks and lots, the parks, the
    building bases (walls, roofs and crates, and the ground under them), the crossings and the
    water (the first part's shore water, where the boat floats). The
    ground is one walkable and one drivable network: its triangles share every edge with their
    neighbours, across blocks and parts."""
    sectors = []
    for p in c["parts"]:
        sectors.append({"vertices": [], "index": {}, "layers": [[] for _ in range(WATER_LAYER + 1)]})

    def add(sector, layer, corners, state):
        s = sectors[sector]
        ids = []
        for x, y, z in corners:
            key = (int(x) // 4, int(y) // 4, int(z))
            if key not in s["index"]:
                s["index"][key] = len(s["vertices"])
                s["vertices"].append(list(key))
            ids.append(s["index"][key])
        s["layers"][layer].append({"v": ids, "state": state, "edge": 0, "area": 0, "neighbours": [-1, -1, -1],
                                   "links": []})

    for part, layer, corners in cell_triangles(ground_cells(c)):
        add(part, layer, [(x, y, 0) for x, y in corners], GROUND_STATE)
    for k, p in enumerate(c["parts"]):
        for item in p["items"]:
            mesh = item["mesh"]
            if item.get("borrowed") or mesh.texture in GROUND_LAYERS:
                continue
            for t in mesh.triangles():
                upright = t[0][2] != t[1][2] or t[1][2] != t[2][2]
                add(k, BASE_LAYER, [v[:3] for v in t], WALL_STATE if upright else GROUND_STATE)
    for part, corners in city_vehicles.water_triangles(c):
        add(part, WATER_LAYER, corners, GROUND_STATE)
    out = []
    for s in sectors:
        if len(s["vertices"]) > 0xFFFF:
            raise ValueError("a sector holds at most 65535 vertices")
        if any(len(layer) > 0x8000 for layer in s["layers"]):
            raise ValueError("a layer holds at most 32768 triangles")
        out.append({"categoryLayer": [ROAD_LAYER, WALK_LAYER, PARK_LAYER, BASE_LAYER, CROSSING_LAYER, 254, WATER_LAYER, 254],
                    "vertices": s["vertices"],
                    "layers": [{"edgeBytes": False, "areas": False, "triangles": t} for t in s["layers"]]})
    desc = {"linkCapacity": -1, "idCapacity": -1, "findNeighbours": True, "areas": [], "sectors": out}
    desc["kd"] = kd_tree(desc)
    return desc


def kd_tree(desc, max_leaf=32, max_depth=40):
    """A median-split tree over x and y listing each triangle in every leaf its box touches."""
    ids, boxes = [], []
    for s, sector in enumerate(desc["sectors"]):
        verts = sector["vertices"]
        for l, layer in enumerate(sector["layers"]):
            for t, tri in enumerate(layer["triangles"]):
                corners = [(verts[i][0] * 4.0, verts[i][1] * 4.0, float(verts[i][2])) for i in tri["v"]]
                ids.append(level_file.triangle_id(s, l, t))
                boxes.append(([min(c[a] for c in corners) for a in range(3)],
                              [max(c[a] for c in corners) for a in range(3)]))
    nodes = []

    def build(items, region, depth, parent, side):
        index = len(nodes)
        nodes.append({"axis": 0, "split": 0.0, "side": side, "parent": parent, "ids": []})
        if len(items) > max_leaf and depth < max_depth:
            for axis in sorted((0, 1), key=lambda a: -(region[1][a] - region[0][a])):
                centres = sorted((boxes[i][0][axis] + boxes[i][1][axis]) * 0.5 for i in items)
                split = struct.unpack("<f", struct.pack("<f", centres[len(centres) // 2]))[0]
                low = [i for i in items if boxes[i][0][axis] <= split]
                high = [i for i in items if boxes[i][1][axis] >= split]
                if len(low) == len(items) or len(high) == len(items):
                    continue
                nodes[index]["axis"], nodes[index]["split"] = axis, split
                lo_region = (list(region[0]), list(region[1]))
                hi_region = (list(region[0]), list(region[1]))
                lo_region[1][axis] = split
                hi_region[0][axis] = split
                build(low, lo_region, depth + 1, index, 1)
                build(high, hi_region, depth + 1, index, 0)
                return
        nodes[index]["ids"] = [ids[i] for i in items]
    lo = [min(b[0][a] for b in boxes) for a in range(3)]
    hi = [max(b[1][a] for b in boxes) for a in range(3)]
    build(list(range(len(ids))), (lo, hi), 0, -1, 0)
    return nodes


# --- level objects ------------------------------------------------------------------------

# The pickup that charges the player's heal power, by the metatype index the game charges that
# power from; one lies beside the player's start.
POWER_PICKUP = "PowerPickupHeal"
POWER_PICKUP_METATYPE = 273
# A cash pickup on the street ahead of the start (the game adds cash for this metatype index);
# the HUD's money display shows the gain and rolls it into the total.
CASH_PICKUP = "Cash"
CASH_PICKUP_METATYPE = 78
CASH_PICKUP_AMOUNT = 250
# The items' model: a crate with a glow above it whose pulse is the "pickup" clip the items loop.
ITEM_MODEL = "pickup_item.bdae"
ITEM_PULSE_MS = 1000


def item_model():
    return ["effect Pickup default", "texture sfx_fire.tga", "node pickup -", "box pickup -15 -15 15 15 0 30 1 1",
            "node pickup_glow-node pickup 0 0 45", "quad pickup_glow-node -20 -20 20 20 0 1 1",
            "animate pickup_glow-node %d" % ITEM_PULSE_MS, "clip pickup 0 %d" % ITEM_PULSE_MS]

# The player character: its metatype (found by the record's name: a player of the main
# character's model) and its record at the spawn, facing north up the avenue from the spawn's
# crossing to the next street (a half turn about z: the model looks along its negative y).
PLAYER_NAME = "MainCharacter"
PLAYER_METATYPE = 650
PLAYER_MODEL = "char_maincharacter.bdae"
FACING_NORTH = [0, 0, 0, 2147483647]


def player_records(c):
    return [{"type": "player", "name": PLAYER_NAME, "position": c["spawn"], "rotation": FACING_NORTH,
             # Active with its node shown.
             "flags": 3, "modelFile": PLAYER_MODEL,
             # The animation tables' base row 0; no name text.
             "player": {"animationSet": 0, "nameId": -1}}]


def player_metatypes():
    return [{"index": PLAYER_METATYPE, "type": "player", "name": PLAYER_NAME, "modelFile": PLAYER_MODEL}]


# The side missions' job vehicles (the ambulance, the van and the taxi) and points (the
# collection job's pickups, the new delivery points, the rescue job's drop-offs and the new
# pickups with their passenger), by the metatype indices the jobs are offered and staged by. A
# taxi waits beside the start; each part has dormant pickups and drop-offs along its south road.
JOB_VEHICLES = [(11, "Ambulance"), (404, "Van"), (496, "Taxi")]
JOB_POINTS = [(99, "CollectionPoint"), (100, "DeliveryPoint"), (101, "DropOffPoint"), (133, "PassengerPoint")]
JOB_POINT_RADIUS = 300
IDENTITY = [2147483647, 0, 0, 0]
# The job vehicles' body: a plain box a car long (city_assets model).
JOB_CAR_MODEL = "car_job.bdae"
# How near a door a character stands to get into the parked taxi (the record's entry radius).
JOB_CAR_ENTRY_RADIUS = 200


# Where a character stands at a door, on the ground outside the body's side: beside it, not in
# it (getting out leaves the character where its door node is).
JOB_CAR_DOOR_X = 130


# The job car's one level of detail: its whole body is level 0 (the "_lod0" node), as a vehicle
# model's nearest level, under a LOD class of that one level. A vehicle whose level 0 never showed
# would keep its occupants out of sight, their animations held, with no door animation to show
# its inside: getting in would never end.
JOB_CAR_BODY = "car_lod0"
JOB_CAR_TYRES = "wheels-mesh"
JOB_CAR_LOD_CLASS = "vehicle#1"


def job_car_model():
    lines = ["effect Weapon body default", "texture city_roof.tga", "node %s -" % JOB_CAR_BODY,
             "box %s -90 -200 90 200 0 150 1 1" % JOB_CAR_BODY]
    for side, x in (("l", -JOB_CAR_DOOR_X), ("r", JOB_CAR_DOOR_X)):
        lines.append("node door_%s-node %s %d 0 0" % (side, JOB_CAR_BODY, x))
    for seat, (x, y) in enumerate(((-40, 40), (40, 40), (-40, -60), (40, -60))):
        lines.append("node seat_%d-node %s %d %d 40" % (seat, JOB_CAR_BODY, x, y))
    # Its wheels, as a car finds them by name, so that it drives. The four tyres are one skinned
    # draw, each turning with its wheel's node, hung under the front left wheel, whose box (the
    # four tyres') gives the car its wheels' radius from their height; the skin's own node stands
    # back at the model's origin, since a skin's box is a box of the model.
    for wheel, (x, y) in city_vehicles.JOB_CAR_WHEELS.items():
        lines.append("node %s %s %d %d 0" % (wheel, JOB_CAR_BODY, x, y))
    x, y = city_vehicles.JOB_CAR_WHEELS["wheel_front_left-node"]
    lines.append("node %s wheel_front_left-node %d %d 0" % (JOB_CAR_TYRES, -x, -y))
    lines += ["skin %s %s -15 -35 15 35 0 70 1 1" % (JOB_CAR_TYRES, wheel) for wheel in city_vehicles.JOB_CAR_WHEELS]
    return lines


# Their doors and seats (layout 0 of "./VehicleDoorsAndSeats.gmap"): the left door leads to the
# driver's seat and the one behind it, the right door to the other two. The city's vehicles take
# the engine-sound packs of id 0 (city_sounds.py), the records' default.
JOB_CAR_LAYOUT = {"doors": [{"node": "door_l-node", "seats": [0, 2]}, {"node": "door_r-node", "seats": [1, 3]}],
                  "seats": [{"node": "seat_%d-node" % k, "doors": [k % 2]} for k in range(4)]}


# The taxi's camera stands nearer and higher than a street car's and looks at the middle of its
# box: the taxi waits across the street beside the spawn with its back to a building, which pulls
# the camera in to its face; from there it still looks down on the roof rather than into the body.
JOB_CAR_CAMERA = {"model": JOB_CAR_MODEL, "distance": 450, "elevation": 250, "lookAtHeight": 90, "lookAtDepth": 0}


def job_metatypes():
    return ([{"index": index, "type": "car", "name": name, "isVehicle": True, "modelFile": JOB_CAR_MODEL}
             for index, name in JOB_VEHICLES] +
            [{"index": index, "type": "checkpoint", "name": name, "trigger": {"radius": JOB_POINT_RADIUS}}
             for index, name in JOB_POINTS])


def job_records(c, part):
    p = c["parts"][part]
    ox, oy = p["origin"]
    records = []
    if part == 0:
        records.append({"type": "car", "name": "Taxi_start", "flags": 3, "isVehicle": True, "rotation": IDENTITY,
                        "param0": JOB_CAR_ENTRY_RADIUS, "vehicle": city_vehicles.JOB_CAR_VALUES,
                        "modelFile": JOB_CAR_MODEL, "lodClassName": JOB_CAR_LOD_CLASS,
                        "position": [c["spawn"][0] + 400, c["spawn"][1] - 40, 0]})
    # Along the part's south road, a block apart, closer in a part too narrow for that: the last
    # stands at its closing road at most.
    spacing = min(BLOCK, p["blocks"][0] * BLOCK // 3)
    for k, name in enumerate(("CollectionPoint", "CollectionPoint", "DropOffPoint", "DropOffPoint")):
        records.append({"type": "checkpoint", "name": "%s_%s_%d" % (name, p["name"], k),
                        "position": [ox + k * spacing + ROAD // 2, oy + ROAD // 2, 0],
                        "trigger": {"radius": JOB_POINT_RADIUS}})
    return records


def cash_pickup_record(c):
    """The cash pickup 400 units north of the start (out of the pickup's reach there)."""
    # Active with its node wanted: the level puts it in the world's list, where the pickup pass looks.
    return {"type": "item", "name": CASH_PICKUP + "_start", "modelFile": ITEM_MODEL, "flags": 3,
            "position": [c["spawn"][0], c["spawn"][1] + 400, 0],
            "item": {"amount": CASH_PICKUP_AMOUNT, "respawnPeriod": 60}}


# The environment zones: each part of the city a zone from the city box's edge outwards, with its
# ambience by day and by night (city_sounds.AMBIENCE) and the city's light zone, and in the first
# part the default zone (no box) that holds wherever the camera is in no zone.
ENV_ZONES = [{"name": "EnvZone_downtown", "day": "amb_downtown_day", "night": "amb_downtown_night"},
             {"name": "EnvZone_harbour", "day": "amb_harbour_day", "night": "amb_harbour_night"}]
ENV_ZONE_HEIGHT = (-2000, 40000)


def env_zone_box(c, part):
    box = c["parts"][part]["box"]
    x0, x1 = (box[0] - 20000, CITY_EDGE_X) if part == 0 else (CITY_EDGE_X, box[3] + 20000)
    return [x0, box[1] - 20000, ENV_ZONE_HEIGHT[0]], [x1, box[4] + 20000, ENV_ZONE_HEIGHT[1]]


def env_zone_records(c, part):
    zone = ENV_ZONES[part]
    low, high = env_zone_box(c, part)
    record = {"type": "envzone", "name": zone["name"], "position": [(a + b) // 2 for a, b in zip(low, high)],
              "lightZone": "city_day", "boxMin": low, "boxMax": high, "dayAmbience": zone["day"],
              "nightAmbience": zone["night"], "colors": [[255, 255, 255, 255]] * 3}
    records = [record]
    if part == 0:
        records.append(dict(record, name="EnvZoneDefault", boxMin=[0, 0, 0], boxMax=[0, 0, 0]))
    return records


def with_character_lod(specs):
    """The specs, each character's (type "npc" or "player") given the characters' LOD class."""
    for spec in specs:
        if spec.get("type") in ("npc", "player"):
            spec.setdefault("lodClassName", CHARACTER_LOD_CLASS)
    return specs


def checkpoint_places(c, part):
    """(x, y) of a part's two checkpoints. The outer part's stand on its street's second and third
    crossings; the first part's hold the story's first mission: its offer (the second) a block
    west of the spawn on the spawn's street, its second stop (the first) a block north of the
    spawn."""
    p = c["parts"][part]
    ox, oy = p["origin"]
    if part == 0:
        sx, sy = c["spawn"][0], c["spawn"][1]
        return [(sx, sy + BLOCK), (sx - BLOCK, sy)]
    return [(ox + (k + 1) * BLOCK + ROAD // 2, oy + BLOCK + ROAD // 2) for k in range(2)]


def objects_spec(c, part, rng):
    p = c["parts"][part]
    ox, oy = p["origin"]
    records = []
    if part == 0:
        records.append({"type": "transformation", "name": "Player", "position": c["spawn"], "flags": 1,
                        "rotation": FACING_NORTH})
        records += player_records(c)
        records.append({"type": "path", "name": "FlyLoop", "points": c["loop"]})
        # A placed camera scripts can switch to (above the spawn's crossing, looking at the
        # spawn) and a cut-scene camera record.
        sx, sy, sz = c["spawn"]
        records.append({"type": "scenecamera", "name": "SceneCamera_start", "position": [sx - 600, sy - 600, sz + 400],
                        "sceneCamera": {"lookAt": [sx, sy, sz + 100]}})
        records.append({"type": "cinematiccamera", "name": "CinematicCamera_start", "position": [sx, sy - 800, sz + 300]})
        records.append({"type": "item", "name": POWER_PICKUP + "_start", "modelFile": ITEM_MODEL,
                        "position": [c["spawn"][0] - 150, c["spawn"][1] + 40, 0],
                        "item": {"amount": 1, "respawnPeriod": 60}})
        records.append(cash_pickup_record(c))
    checkpoints = checkpoint_places(c, part)
    for k, (x, y) in enumerate(checkpoints):
        records.append({"type": "checkpoint", "name": "%s_checkpoint_%d" % (p["name"], k),
                        "position": [x, y, 0],
                        # No wanted-level bounds (-1): a mission's checkpoint takes the player at any level.
                        "trigger": {"radius": 120, "paramA": -1, "paramB": -1}})
    for k in range(3):
        # On an avenue of the grid east of its first; one drawn among the part's unbuilt columns
        # stands on the part's closing road instead.
        unbuilt, columns = p.get("unbuilt", 0), p["blocks"][0]
        column = rng.randrange(1, unbuilt + columns) - unbuilt
        x = ox + (column if column >= 0 else columns) * BLOCK + ROAD // 2
        y = oy + rng.randrange(0, p["blocks"][1]) * BLOCK + ROAD + 200
        records.append({"type": "item", "name": "%s_item_%d" % (p["name"], k), "modelFile": ITEM_MODEL,
                        "position": [x, y, 0],
                        "item": {"amount": 100, "respawnPeriod": 60}})
    # The teleport on the part's west road, a block north of the first checkpoint's street, and a
    # walk along the roads from that checkpoint to it.
    (fx, fy), teleport = checkpoints[0], [ox + ROAD // 2, checkpoints[0][1] + BLOCK]
    records.append({"type": "teleport", "name": "teleport_%s" % p["name"],
                    "position": teleport + [0], "trigger": {"radius": 80}})
    records.append({"type": "path", "name": "%s_path_0" % p["name"],
                    "points": [[fx, fy, 0], [teleport[0], fy, 0], teleport + [0]]})
    records += spawn_records(c, part)
    records += env_zone_records(c, part)
    records += job_records(c, part)
    if part == 0:
        records += city_life_records(c)
        records += mission_walk_records(c)
        records += city_vehicles.records(c, BLOCK, (ROAD + WALK, BLOCK - WALK))
        records += encounter_records(c)
    if c.get("noVehicles"):
        # The benchmarks' city without vehicles: none placed and none spawned by the zones.
        people = {index for index, kind, *_ in POPULATION if kind == "npc"}
        records = [r for r in records if not r.get("isVehicle")]
        for r in records:
            if r["type"] == "zone":
                r["list"] = [index for index in r["list"] if index in people]
    for r in records:
        if r["type"] in MAP_ICONS:
            r.setdefault("mapIcon", MAP_ICONS[r["type"]])
    return {"records": with_character_lod(records)}


# --- people placed near the player's spawn -------------------------------------------------

# Three pedestrians walk to and fro along the street and the avenue of the spawn's crossing;
# they and a guard load out of the world, and the story's CityLife script brings each in at its
# spot ("Spot_" and its name) and sets the pedestrians on their paths. The guard of a gang
# stands a block west on the street and attacks a player who comes into its zone. Their names
# begin with their metatypes'.
WALKERS = [("Pedestrian_Male_walker_0", (-500, 50), (500, 50)),
           ("Pedestrian_Female_walker_1", (500, -50), (-500, -50)),
           # Along the avenue's east sidewalk, clear of the car parked south of the spawn.
           ("Pedestrian_Male_walker_2", (120, -700), (120, 450))]
GUARD_METATYPE = 648
GUARD_NAME = "Guard_spawn"
GUARD_OFFSET = (-700, -40)
GUARD_ZONE = 400
CIVILIAN_FACTION, SYNDICATE_FACTION = 1, 5


def city_life_metatypes():
    return [{"index": GUARD_METATYPE, "type": "npc", "name": "Guard", "modelFile": "char_ped_m01.bdae",
             "listIndex": 0},
            {"index": MISSION_CAR_METATYPE, "type": "car", "name": "Mission1_Car", "isVehicle": True,
             "modelFile": JOB_CAR_MODEL}]


def walker_npc():
    # The pedestrians' values: a civilian without a weapon, no cash, the base animation set.
    return {"health": 100, "faction": CIVILIAN_FACTION, "firingRate": 1.0, "engageFactorFar": 1.0,
            "reloadSpeed": 1.0, "guardDetectionRadius": 1000.0, "guardDetectionAngle": 60.0,
            "nameId": -1, "animationSet": 0, "burstLengths": [0, 0], "burstWaits": [0, 0]}


def guard_npc():
    # A pistol (weapon 3) fired in bursts, cover peeks of up to three shots, and the zone.
    return {"health": 150, "faction": SYNDICATE_FACTION, "weaponIndex": 3, "firingRate": 0.5,
            "burstLengths": [300, 600], "burstWaits": [500, 1000], "coverShots": 3, "coverPeekPeriod": 1500,
            "engageFactorNear": 0.2, "engageFactorFar": 0.8, "reloadSpeed": 1.0, "cash": 50,
            "guardZoneRadius": float(GUARD_ZONE), "guardDetectionRadius": 600.0, "guardProximityRadius": 300.0,
            "guardDetectionAngle": 60.0, "nameId": -1, "animationSet": 0}


# The first mission's target: where it comes into the world, the path it walks north along the
# avenue a block west of the spawn, and, 400 beyond the path's end, its car (parked there from
# the start, with its own model: a vehicle of a pooled metatype spawned by a script has no
# model to stand in the world with). All of it lies east of x 98000, outside the world's soft
# boundary band (94000 to 98000), whose push a walker cannot walk against: the car faces east,
# along the street, so that its doors open onto the avenue rather than into the band.
MISSION_WALK = ((-BLOCK, 400), (-BLOCK, 1000))
MISSION_CAR = (-BLOCK, 1400)
# The car's metatype, by the car's name (a level object takes the template its name begins with).
MISSION_CAR_METATYPE = 649


def mission_walk_records(c):
    sx, sy = c["spawn"][0], c["spawn"][1]
    (ax, ay), (bx, by) = MISSION_WALK
    first = [sx + ax, sy + ay, 0]
    assert min(first[0], sx + bx, sx + MISSION_CAR[0]) > 98000
    return [{"type": "path", "name": "Mission1_path", "points": [first, [sx + bx, sy + by, 0]]},
            {"type": "transformation", "name": "Spot_Mission1_Target", "position": first, "flags": 1,
             "rotation": FACING_NORTH},
            {"type": "car", "name": "Mission1_Car", "flags": 3, "isVehicle": True,
             "rotation": city_vehicles.FACING_EAST, "param0": JOB_CAR_ENTRY_RADIUS, "modelFile": JOB_CAR_MODEL,
             "lodClassName": JOB_CAR_LOD_CLASS,
             "position": [sx + MISSION_CAR[0], sy + MISSION_CAR[1], 0]}]


def city_life_records(c):
    sx, sy = c["spawn"][0], c["spawn"][1]
    records = []
    for name, (ax, ay), (bx, by) in WALKERS:
        first = [sx + ax, sy + ay, 0]
        records.append({"type": "path", "name": name + "_path", "points": [first, [sx + bx, sy + by, 0]]})
        records.append({"type": "transformation", "name": "Spot_" + name, "position": first, "flags": 1,
                        "rotation": FACING_NORTH})
        model = "char_ped_f01.bdae" if "Female" in name else "char_ped_m01.bdae"
        records.append({"type": "npc", "name": name, "position": first, "rotation": FACING_NORTH, "flags": 0,
                        "modelFile": model, "npc": walker_npc()})
    post = [sx + GUARD_OFFSET[0], sy + GUARD_OFFSET[1], 0]
    records.append({"type": "transformation", "name": "Spot_" + GUARD_NAME, "position": post, "flags": 1,
                    "rotation": FACING_NORTH})
    records.append({"type": "npc", "name": GUARD_NAME, "position": post,
                    "rotation": FACING_NORTH, "flags": 0, "modelFile": "char_ped_m01.bdae",
                    "npc": guard_npc()})
    return records


# --- random encounters ---------------------------------------------------------------------

# The encounter markers (kind 29) stand on the street crossings of the outer part that lie 3500
# to 6000 units from the player's spawn, where the game stages an encounter around a player who
# has not moved; the spot (a parent marker, kind 28) waits out of the world with its children
# until an encounter moves it onto its marker. The story's encounter table names both metatypes
# (tools/default_story.txt). No name of an encounter object may begin with "spot" (metatype 0).
ENCOUNTER_SPOT_METATYPE = 670
ENCOUNTER_MARKER_METATYPE = 671
ENCOUNTER_SPOT = "EncounterCamp"
ENCOUNTER_MARKER = "EncounterMarker"
ENCOUNTER_CHILDREN = [("CampFlag_0", (0, 120)), ("CampFlag_1", (120, 0))]


def encounter_metatypes():
    return [{"index": ENCOUNTER_SPOT_METATYPE, "type": "parent", "name": ENCOUNTER_SPOT},
            {"index": ENCOUNTER_MARKER_METATYPE, "type": "marker", "name": ENCOUNTER_MARKER}]


def encounter_records(c):
    sx, sy = c["spawn"][0], c["spawn"][1]
    records = []
    ox, oy = PARTS[1]["origin"]
    nx, ny = PARTS[1]["blocks"]
    k = 0
    for i in range(nx + 1):
        for j in range(ny + 1):
            x, y = ox + i * BLOCK + ROAD // 2, oy + j * BLOCK + ROAD // 2
            if 3500 <= math.hypot(x - sx, y - sy) <= 6000:
                records.append({"type": "marker", "name": "%s_%d" % (ENCOUNTER_MARKER, k), "position": [x, y, 0],
                                "rotation": IDENTITY})
                k += 1
    assert k >= 2
    # The spot and its children wait by the spawn; the children are laid out around their parent.
    base = [sx - 300, sy - 300, 0]
    names = []
    for name, (dx, dy) in ENCOUNTER_CHILDREN:
        records.append({"type": "transformation", "name": name, "position": [base[0] + dx, base[1] + dy, 0],
                        "rotation": IDENTITY})
        names.append(name)
    records.append({"type": "parent", "name": ENCOUNTER_SPOT + "_0", "position": base, "rotation": IDENTITY,
                    "children": names})
    return records


# --- spawn zones and points ----------------------------------------------------------------

# The spawn metatypes: zones (kind 15) and points (kind 14) at their indices; the player's
# vehicle points take the indices the game sorts them by (car 437, boat 425, aircraft 423).
SPAWN_METATYPES = [(600, "Civilians", 15), (601, "Traffic", 15), (602, "PlacedTraffic", 15),
                   (603, "ParkedCars", 15), (604, "ParkedBoats", 15), (605, "ParkedPlanes", 15),
                   (606, "ParkedHelis", 15), (607, "Cops", 15), (608, "SpawnSpot", 14),
                   (609, "CarParkingSpot", 14),
                   (437, "PlayerCarPoint", 14), (425, "PlayerBoatPoint", 14), (423, "PlayerAircraftPoint", 14)]
# A car parked by a parked-car zone comes from the list of its point's own metatype (the first
# point of a metatype loaded gives its pool the list): the parking spots list the city's cars.
PARKING_SPOT_CARS = [643, 644]
# The population the zones spawn: (index, record type, name, model file, pooled, preload count,
# wanted levels). Civilians and police on foot wear the pedestrian models; the cars and boats
# are pooled models made in the background, the city's own car and boat with their values
# (tools/city_vehicles.py); police cars and boats serve wanted levels 1 to 5. Vehicles are made
# only by the background spawns of their preload counts, and moving traffic and parked cars
# share the two cars' pools (three in all: more traffic crowds the streets the program's
# vehicle runs drive).
# A character names its model, not the model file: the character pool hands out an instance of
# the file showing that model alone (a file name matches none, and the whole file, every model
# and level of it, was loaded for each character).
POPULATION = [(640, "npc", "Pedestrian_Male", "char_ped_m01.bdae", False, 0, []),
              (641, "npc", "Pedestrian_Female", "char_ped_f01.bdae", False, 0, []),
              (642, "npc", "PoliceOfficer", "char_cop.bdae", False, 0, [1, 2, 3, 4, 5]),
              (643, "car", "Sedan", "car_sedan.bdae", True, 2, []),
              (644, "car", "Hatchback", "car_sedan.bdae", True, 1, []),
              (645, "boat", "Speedboat", "boat_speed.bdae", True, 1, []),
              (646, "car", "PoliceCar", "car_sedan.bdae", True, 1, [1, 2, 3, 4, 5]),
              (647, "boat", "PoliceBoat", "boat_speed.bdae", True, 0, [1, 2, 3, 4, 5])]
# Who drives the population's vehicles when they are spawned moving (the vehicle record's int
# list): the pedestrians drive the city's cars, the police officer the police's. The speedboat
# only ever stands parked; a boat's list starting with a metatype gives it the police lights.
POPULATION_DRIVERS = {643: [640, 641], 644: [640, 641], 646: [642], 647: [642]}
# The population's vehicles drive as the city's own car and boat do (tools/city_vehicles.py).
POPULATION_VALUES = {"car": city_vehicles.CAR_VALUES, "boat": city_vehicles.BOAT_VALUES}
POPULATION_TRAILERS = {"boat": {"alwaysAfloat": True}}
# Each part's zones: (metatype name, spawn kind, type, day limit, night limit, metatypes spawned).
# A zone spawns while its category's count over the whole population is within its limit, and
# the city's eight placed vehicles count as parked: the parked-car zones' limits leave room for
# the profile's parked budget above them.
SPAWN_ZONES = [("Civilians", 0, 0, 12, 6, [640, 641]), ("Traffic", 1, 0, 6, 4, [643, 644]),
               ("Traffic", 1, 1, 6, 4, [643, 644]), ("PlacedTraffic", 1, 2, 4, 2, [643]),
               ("ParkedCars", 2, 1, 14, 12, [643, 644]), ("ParkedBoats", 2, 2, 2, 2, [645]),
               ("ParkedPlanes", 2, 3, 1, 1, []), ("ParkedHelis", 2, 4, 1, 1, []), ("Cops", 5, 0, 2, 3, [])]


def spawn_metatypes():
    spots = [{"index": index, "type": "point" if kind == 14 else "zone", "name": name, "kind": kind}
             for index, name, kind in SPAWN_METATYPES]
    people = [{"index": index, "type": kind, "name": name, "modelFile": model, "listIndex": 0,
               "isVehicle": kind != "npc", "pooled": pooled, "preloadCount": preload, "wantedLevels": levels}
              for index, kind, name, model, pooled, preload, levels in POPULATION]
    # The civilians spawned from their templates (by the zones, or the story's target) live: the
    # pedestrians' values, health among them (a template without them spawned a character of
    # health 0, which its behaviour took for dying).
    for p in people:
        if p["index"] in (640, 641):
            p["npc"] = walker_npc()
        if p["type"] in POPULATION_VALUES:
            # Their models taken from the scene-node pools (flag 0x400), at the vehicles' level
            # of detail, with their driving values and drivers.
            p.update({"flags": 0x400, "lodClassName": city_vehicles.LOD_CLASS,
                      "param0": city_vehicles.ENTRY_RADIUS,
                      "vehicle": dict(POPULATION_VALUES[p["type"]],
                                      spawnInts=POPULATION_DRIVERS.get(p["index"], []))})
            if p["type"] in POPULATION_TRAILERS:
                p["trailer"] = POPULATION_TRAILERS[p["type"]]
    return spots + people


def spawn_records(c, part):
    """A part's spawn zones, each over the whole part, and the points its zones of placed
    vehicles, parked vehicles and police take, on the part's roads; the first part also holds
    the player's vehicle points."""
    p = c["parts"][part]
    ox, oy = p["origin"]
    x0, y0, _, x1, y1, _ = p["box"]
    street = oy + BLOCK + ROAD // 2
    closing_road = x1 - ROAD // 2
    # The police points' road: the west avenue, but in the first part its closing road, away from
    # the west road the story's target walks to its car.
    police_road = closing_road if part == 0 else ox + ROAD // 2
    records = []
    for k, (name, kind, kind_type, day, night, spawned) in enumerate(SPAWN_ZONES):
        records.append({"type": "zone", "name": "%s_%s_%d" % (name, p["name"], k), "spawnKind": kind,
                        "list": spawned,
                        "spawnType": kind_type, "dayLimit": day, "nightLimit": night,
                        "position": [(x0 + x1) // 2, (y0 + y1) // 2, 0],
                        "boxMax": [x1, y1, 1000], "boxMin": [x0, y0, -1000]})
    # Points along the street between the crossings (the roads' rotation: facing +x), and
    # police points along their road.
    along = [1518500249, 0, 0, 1518500249]   # w, x, y, z of a quarter turn about z
    spots = [(2, 0), (2, 1), (1, 0), (1, 1), (1, 2), (2, 2), (3, 0), (4, 1)]
    for n, (spot_type, k) in enumerate(spots):
        # k counts the grid's columns, the unbuilt ones among them.
        column = k - p.get("unbuilt", 0)
        if column >= 0:
            x = ox + column * BLOCK + ROAD + 200 + 300 * (n % 2)
        elif spot_type in (3, 4):
            # In an unbuilt column: a point of the parked planes or helicopters, which park nothing
            # on a street, stands on the part's closing road instead (its zone keeps a place to
            # spawn at); the others are left out.
            x = closing_road
        else:
            continue
        y = street + (40 if spot_type == 2 else -40)
        # These car points list nothing, so they park nothing: a car parked there stood in the
        # lane the bike east of the spawn rides, and beside the first mission's guard post.
        records.append({"type": "point", "name": "SpawnSpot_%s_%d" % (p["name"], n), "spawnType": spot_type,
                        "spawnKind": 1 if spot_type == 2 and k < 2 else 2, "position": [x, y, 0],
                        "rotation": along})
    # The parking spots: in the middle of each block along the street north of it, which the
    # camera's loop flies along too: the parked-car ring (2300 to 3600 units round a centre 1500
    # to 2000 ahead of the camera) then finds one wherever the camera looks along that street.
    north = oy + 2 * BLOCK + ROAD // 2
    for k in range(p["blocks"][0]):
        records.append({"type": "point", "name": "CarParkingSpot_%s_north_%d" % (p["name"], k), "spawnType": 1,
                        "spawnKind": 2, "position": [ox + k * BLOCK + ROAD + 400, north - 40, 0],
                        "rotation": along, "list": PARKING_SPOT_CARS})
    for k in range(2):
        records.append({"type": "point", "name": "SpawnSpot_%s_cop_%d" % (p["name"], k), "spawnType": 0,
                        "spawnKind": 5, "position": [police_road, oy + (k + 1) * BLOCK + ROAD + 300, 0]})
    if part == 0:
        for name, kind_type in (("PlayerCarPoint", 1), ("PlayerBoatPoint", 2), ("PlayerAircraftPoint", 3)):
            records.append({"type": "point", "name": name, "spawnType": kind_type, "spawnKind": 2,
                            "position": [c["spawn"][0] + 200, c["spawn"][1] + 40, 0], "rotation": along})
    return records


# --- the rest of the game's data -----------------------------------------------------------

def irradiance_spec(c):
    """One volume over both parts: a sky-blue ambient with more light from above, and the sun's
    specular direction; the same in every cell."""
    lo = [min(p["box"][a] for p in c["parts"]) for a in range(3)]
    hi = [max(p["box"][a + 3] for p in c["parts"]) for a in range(3)]
    values = [0.0] * irradiance_file.FLOATS
    for channel, (ambient, above) in enumerate([(0.85, 0.25), (0.88, 0.25), (0.95, 0.3)]):
        values[channel * 9] = ambient
        values[channel * 9 + 2] = above     # the band along z
    values[27:30] = [0.5, 0.5, 0.7071]
    values[30:33] = [0.4, 0.4, 0.35]
    return {"volumes": [{"min": lo, "max": hi, "cell": 1024, "radius": 512,
                         "fill": {"kind": "constant", "values": values}}]}


# The texts the game asks for by number (pack 3, the in-game texts; pack 4, the HUD's): the
# rest of each pack holds its key as text, so that a missing translation shows which one.
KNOWN_TEXTS = {
    (3, 39): ("Not enough cash.", "Pas assez d'argent."),
    (3, 40): ("Nothing to repair.", "Rien \u00e0 r\u00e9parer."),
    (3, 237): ("Wasted. Hospital fee paid.", "Mort. Frais d'h\u00f4pital pay\u00e9s."),
    (3, 239): ("Busted. Fine paid.", "Arr\u00eat\u00e9. Amende pay\u00e9e."),
    (3, 313): ("Tap the machine to buy a drink.", "Touchez la machine pour acheter une boisson."),
    (3, 535): ("Escaped after %d s: +%d respect", "\u00c9chapp\u00e9 apr\u00e8s %d s : +%d respect"),
    (3, 577): ("First completion.", "Premi\u00e8re r\u00e9ussite."),
    (4, 5): ("Not enough storage space.", "Espace de stockage insuffisant."),
    (4, 6): ("A new version is available.", "Une nouvelle version est disponible."),
    (4, 7): ("Alert", "Alerte"),
}
PACKS = [("menu", 16), ("dialogs", 16), ("missions", 16), ("ingame", 600), ("hud", 16)]


def text_spec():
    packs = []
    for index, (name, count) in enumerate(PACKS):
        keys = ["%s_%04d" % (name, k) for k in range(count)]
        texts = {code: [] for code in LANGUAGES}
        for k, key in enumerate(keys):
            known = KNOWN_TEXTS.get((index, k))
            for j, code in enumerate(LANGUAGES):
                texts[code].append(known[j] if known else "%s (%s)" % (key, code))
        packs.append({"name": name, "keys": keys, "texts": texts})
    return {"languages": LANGUAGES, "packs": packs}


def profile_table():
    """The device profiles: one for Mesa's software renderer (found by its renderer name) and
    the fallback for every other device. The streaming radii follow from the far distance. The
    population's limits count the city's own eight vehicles as parked ones: the parked-car
    budget leaves room for six more."""
    base = {"civilianDespawnRadius": 6000, "worldBufferKb": 16384, "farPlaneHighResDist": 10000,
            "farPlaneLowResDist": 30000, "frameBufferScale": 1.0, "hudSpriteScale": 1.0,
            "maxFemalePedestrianPreloadedInstances": 4, "maxMalePedestrianPreloadedInstances": 4,
            "maxSpawn": 40, "maxSpawnCivilians": 15, "maxSpawnParkedVehicles": 14, "maxSpawnVehicles": 8,
            "maxVehicleInstances": 16, "minFemalePedestrianPreloadedInstances": 2,
            "minMalePedestrianPreloadedInstances": 2, "npcAnimationSkipDistance": 30.0, "npcUpdatesPerFrame": 4,
            "platform": "linux", "shaderQuality": 2, "streamingLookAheadFactor": 1.0,
            "streamingReduxMinRadiusFactor": 0.5, "streamingReduxSpeed1": 10, "streamingReduxSpeed2": 20,
            "streamingTexMemThreshold1": 48, "streamingTexMemThreshold2": 56, "transparentFadeDist1": 0.5,
            "transparentFadeDist2": 0.9, "useBillboardOptim": True, "useWaterFade": True,
            "vehicleDespawnRadius": 8000, "waterFadeRange": 0.5, "waveFadeDist1": 0.5, "waveFadeDist2": 0.9}
    # The software renderer's streaming buffer is smaller: the generated city needs a few dozen
    # kilobytes of it, and a buffer of the phone's size costs a tenth of a second of the start
    # on its upload alone.
    software = dict(base, key=0, profileName="mesa", deviceTags=["llvmpipe", "softpipe"], shaderQuality=1,
                    worldBufferKb=4096)
    # Other devices draw through the render targets and composite the frame with bloom.
    default = dict(base, key=1, profileName="desktop", deviceTags=["DEFAULT"], useRenderTarget=True,
                   usePostEffects=True)
    return [software, default]


def shader_pack(data_dir):
    """The checkout's GLSL folder (its stages and pack index) as a shader pack."""
    folder = os.path.join(data_dir, "GLSL") if data_dir else None
    entries = []
    if folder and os.path.isdir(folder):
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as f:
                entries.append(("GLSL/" + name, f.read()))
    return pack_file.encode(entries)


# The logical animations that loop; every other plays once.
LOOPING_ANIMATIONS = ["Idle", "Idle2", "Walk", "Run", "Sprint", "Backwalk", "Backrun", "Jogging", "Swim", "SwimIdle",
                      "AimIdle", "AimWalk", "AimRun", "VehicleDriver", "VehicleIdle", "VehiclePassenger", "DeadIdle",
                      "DownIdle"]


# Clips of the generated character libraries (tools/animlib): the logical animations that have
# one of their own; every other plays the idle clip.
CHARACTER_CLIPS = {"Idle": 0, "Idle2": 0, "AimIdle": 6, "Walk": 1, "Backwalk": 1, "AimWalk": 13, "Run": 2,
                   "Sprint": 2, "Backrun": 2, "Jogging": 2, "AimRun": 13, "Reload": 3, "Shoot": 4, "Throw": 4,
                   "Aim": 6, "JumpWalk": 17, "JumpRun": 17, "Die": 19}
# The seat actions' door variants: a door opened or closed (0.6 s), getting in and getting out
# (0.8 s each; thrown and pushed out like getting out), so that each step of getting into or out
# of a vehicle takes its time and shows.
SEAT_ACTION_CLIPS = {20: ["VehicleOpenDoor", "VehicleCloseDoor", "VehicleCloseDoorFromInside", "VehicleOpenDoorFromInside",
                          "VehicleThrowDriverOut", "VehiclePushOut"],
                     21: ["VehicleEnter"],
                     22: ["VehicleExit", "VehicleEject", "VehicleDriverThrownOut", "VehiclePushedOut"]}
CHARACTER_CLIPS.update({name + side: clip for clip, names in SEAT_ACTION_CLIPS.items() for name in names
                        for side in ("Left", "Right")})
UPPER_BODY_ANIMATIONS = ["Reload", "Shoot", "Throw"]
FULL_BODY_ANIMATIONS = ["Die"]
# How the animator takes root motion (the description's mode): the clips that carry the character
# forward give it their root's forward motion as its velocity (7); standing ones stop it (6).
ROOT_MOTION = {"Walk": 7, "Run": 7, "Sprint": 7, "Jogging": 7, "Idle": 6, "Idle2": 6, "AimIdle": 6}
# The animations that step (the walk and run clips) and their footsteps' timeline
# (tools/city_sounds.py writes the timelines).
FOOTSTEP_TIMELINES = {name: city_sounds.WALK_TIMELINE for name in ("Walk", "Backwalk")}
FOOTSTEP_TIMELINES.update({name: city_sounds.RUN_TIMELINE for name in ("Run", "Sprint", "Backrun", "Jogging")})


def animation_spec():
    """The characters' animation tables: a description per logical animation (its clip in the
    generated libraries), base row 0 mapping each animation to its own, and an empty common row
    57."""
    looping = set(animation_tables.INDEX[name] for name in LOOPING_ANIMATIONS)
    clips = {animation_tables.INDEX[name]: clip for name, clip in CHARACTER_CLIPS.items()}
    kinds = {animation_tables.INDEX[name]: 3 for name in UPPER_BODY_ANIMATIONS}
    kinds.update({animation_tables.INDEX[name]: 1 for name in FULL_BODY_ANIMATIONS})
    modes = {animation_tables.INDEX[name]: mode for name, mode in ROOT_MOTION.items()}
    steps = {animation_tables.INDEX[name]: timeline for name, timeline in FOOTSTEP_TIMELINES.items()}
    return {"descriptions": [{"clip": clips.get(i, 0), "loop": i in looping, "kind": kinds.get(i, 0),
                              "rootMotion": modes.get(i, 0), "sound": steps.get(i, -1)}
                             for i in range(len(animation_tables.NAMES) - 1)],
            "sets": [{"fill": -1, "entries": {str(i): i for i in range(len(animation_tables.NAMES) - 1)}}],
            "common": {"fill": "keep"}}


# Heat a crime adds, by crime kind 0 to 15: at wanted levels 0 to 4, then at level 0 before a
# police witness. Petty crimes only count while the police look on; killing or shooting at the
# police always does; kind 15 is the police taking the player as their target on sight.
CRIMES = [
    [0, 10, 10, 10, 10, 40],         # 0 bumping into someone
    [10, 20, 20, 20, 20, 60],        # 1 punching a civilian
    [20, 30, 30, 30, 30, 100],       # 2 stealing a parked car
    [30, 30, 40, 40, 40, 100],       # 3 pulling a driver out of a car
    [20, 20, 30, 30, 30, 100],       # 4 running someone over
    [40, 40, 40, 40, 40, 100],       # 5 killing a civilian
    [10, 10, 10, 10, 10, 60],        # 6 shooting in the street
    [60, 50, 50, 50, 50, 100],       # 7 hitting a police officer
    [100, 100, 80, 60, 60, 200],     # 8 killing a police officer
    [60, 60, 60, 60, 60, 100],       # 9 wrecking a police car
    [30, 30, 30, 30, 30, 100],       # 10 blowing up a car
    [10, 10, 10, 10, 10, 30],        # 11 crashing into a car
    [0, 0, 0, 0, 0, 20],             # 12 damaging a street prop
    [50, 50, 50, 50, 50, 100],       # 13 killing a gang member in front of the police
    [100, 100, 100, 100, 100, 200],  # 14 stealing a police car
    [100, 0, 0, 0, 0, 100],          # 15 seen by the police while wanted
]

# Relations of the seven factions (Player, Civilian, Police, Assassinos, Disciples, Syndicate,
# Zombies) in whole units: the police hunt the player, the gangs fight everyone but their own,
# and nobody likes the zombies. The loader takes the lower triangle; the table is symmetric.
FACTIONS = [
    [1, 0, -1, -1, -1, -1, -1],
    [0, 1, 1, 0, 0, 0, -1],
    [-1, 1, 1, -1, -1, -1, -1],
    [-1, 0, -1, 1, -1, -1, -1],
    [-1, 0, -1, -1, 1, -1, -1],
    [-1, 0, -1, -1, -1, 1, -1],
    [-1, -1, -1, -1, -1, -1, 1],
]


# Character properties the generated behaviours test: the path pause countdown and fleeing.
PROP_PATH_PAUSE = 3
PROP_FLEEING = 160
# The story's AI scripts by index (tools/default_story.txt, category ai): a character's step
# along its movement order, and its death once its health has run out.
AI_WALK = 0
AI_DIE = 1


def behavior_spec():
    """The behaviour table (tools/behavior_table.py): the four behaviours the game knows by name
    and a few children. A non-player character flees while it is scared, and may not stop before
    the fear is over; otherwise it is calm (a parent that only gates its children): it stands
    while its path pauses, else wanders. Whatever its child, a non-player character carries out
    its movement order every frame (the root's update action, the story's AI script AI_WALK): on
    foot it walks its path or to its destination. The player's root has an on-foot child. A
    character entering Die (its health run out) dies (the story's AI script AI_DIE)."""
    return {"behaviors": [
        {"name": "Character", "update": AI_WALK,
         "transitions": [{"target": "Flee", "condition": "(prop %d)" % PROP_FLEEING},
                         {"target": "Pause", "condition": "(gt (prop %d) 0)" % PROP_PATH_PAUSE},
                         {"target": "Wander"}]},
        {"name": "Calm", "activation": "(not (prop %d))" % PROP_FLEEING},
        {"name": "Wander", "parent": "Calm"},
        {"name": "Pause", "parent": "Calm"},
        {"name": "Flee", "release": "(not (prop %d))" % PROP_FLEEING},
        {"name": "Player", "transitions": [{"target": "PlayerOnFoot"}]},
        {"name": "PlayerOnFoot"},
        {"name": "Die", "enter": AI_DIE},
        {"name": "Shutdown"}]}


def write_game_data(outdir, c, assets, data_dir):
    """Beside the city: the effects files, the irradiance file, the text packs, the device
    profiles and shader packs in "_packRes", the achievements, the crime and faction tables, the
    version, the behaviour table and the characters' animation tables."""
    for name, effect in EFFECT_FILES.items():
        # The sky's bodies and glows draw with an effect of the custom effects file too.
        sky = ["Multilight-fx"] if name == "CustomEffects.bdae" else []
        run([assets, "effects", os.path.join(outdir, name), effect] + sky)
    run([assets, "effects", os.path.join(outdir, "PostEffects.bdae"), "Bloom"])
    res = os.path.join(outdir, "_packRes")
    os.makedirs(res, exist_ok=True)
    pack = shader_pack(data_dir)
    descriptions, sets = animation_tables.encode(animation_spec())
    files = {"irradiance.ird": irradiance_file.encode(irradiance_spec(c)),
             "Achievements.gmap": table_file.encode_achievements({"statisticCount": 0}),
             "Mayhem.gmap": table_file.encode_mayhem(CRIMES),
             "Factions.array": table_file.encode_factions({"relations": FACTIONS}),
             "version.txt": b"1.0.0.97",
             "Behaviors_pyarray.bin": behavior_table.encode(behavior_spec()),
             animation_tables.DESCRIPTION_FILE: descriptions,
             animation_tables.SET_FILE: sets,
             os.path.join("_packRes", "PhonePerformanceProfiles.gmap"): table_file.encode_profiles(profile_table()),
             "VehicleDoorsAndSeats.gmap": vehicle_tables.encode_doors_and_seats([JOB_CAR_LAYOUT] + city_vehicles.LAYOUTS),
             "VehicleSoundPacks.gmap": vehicle_tables.encode_sound_packs(city_sounds.vehicle_sound_packs()),
             "NPCVehicleSoundPacks.gmap": vehicle_tables.encode_npc_sound_packs(city_sounds.npc_vehicle_sound_packs()),
             "VehicleCameras.gmap": vehicle_tables.encode_cameras([JOB_CAR_CAMERA] + city_vehicles.CAMERAS)}
    for quality in ("shaders.pak", "shadersMid.pak", "shadersLow.pak"):
        files[os.path.join("_packRes", quality)] = pack
    for name, data in files.items():
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(data)
    text_pack.write(outdir, text_spec())
    write_city_sounds(outdir)


def write_city_sounds(outdir):
    """The city's sounds, their description, "sounds.pak" and the radio and voice tables
    (tools/city_sounds.py), with a fire sound for each weapon of the weapon table."""
    labels = set()
    for template in weapon_templates():
        weapon = template.get("weapon", {})
        for key in ("playerFireSound", "npcFireSound", "playerReleaseSound", "npcReleaseSound"):
            if weapon.get(key, "weapon_reload") != "weapon_reload":
                labels.add(weapon[key])
    city_sounds.write(outdir, sorted(labels))


# --- the water and the far view --------------------------------------------------------------

FOAM = 160            # the foam's band along the shore
SHORE = 2400          # the shore water's band beyond the foam
OCEAN = 40000         # how far the ocean reaches beyond the city
WATER_Z = -12         # the water's surface, below the city's ground
# The water effect's techniques, as the load picks them: other devices, HD. The effect is the
# unlit textured one: it has no wave inputs for the load's wave values.
WATER_TECHNIQUES = ["low", "hd"]
# The far view's landmark: a tower north of the city, beyond the streaming's reach.
LANDMARK = {"offset": (0, 16000), "side": 900, "height": 7000}


def city_box(c):
    return [min(p["box"][0] for p in c["parts"]), min(p["box"][1] for p in c["parts"]),
            max(p["box"][3] for p in c["parts"]), max(p["box"][4] for p in c["parts"])]


def landmark_box(c):
    """The landmark's box [x0, y0, z0, x1, y1, z1]."""
    box = city_box(c)
    cx, cy = (box[0] + box[2]) / 2 + LANDMARK["offset"][0], box[3] + LANDMARK["offset"][1]
    half = LANDMARK["side"] / 2
    return [cx - half, cy - half, 0, cx + half, cy + half, LANDMARK["height"]]


def ring(box, near, far):
    """The rectangles [x0, y0, x1, y1] of the band between near and far beyond the box, by side
    (west, east, south, north; the corners go with west and east), side by side without
    overlapping. Every band is cut on one grid, whose lines lie at each band's near and far
    distance: neighbouring rectangles, in one band or two, then share their corners, and no corner
    lies inside another's edge (where the rasteriser would leave a crack of single pixels)."""
    x0, y0, x1, y1 = box
    distances = sorted({0, FOAM, SHORE, OCEAN})
    xs = [x0 - d for d in reversed(distances)] + [x1 + d for d in distances]
    ys = [y0 - d for d in reversed(distances)] + [y1 + d for d in distances]
    sides = {"west": [], "east": [], "south": [], "north": []}
    for i in range(len(xs) - 1):
        for j in range(len(ys) - 1):
            cx, cy = (xs[i] + xs[i + 1]) / 2, (ys[j] + ys[j + 1]) / 2
            beyond = max(x0 - cx, cx - x1, y0 - cy, cy - y1)
            if not near < beyond < far:
                continue
            side = "west" if cx < x0 else "east" if cx > x1 else "south" if cy < y0 else "north"
            sides[side].append([xs[i], ys[j], xs[i + 1], ys[j + 1]])
    return sides


def water_models(c):
    """The model files' descriptions (city_assets model): the shore's foam and water round the
    city ("tarsa_water.bdae": the foam's meshes under nodes whose names hold "foam"), the ocean
    beyond ("ocean.bdae"), each a node per side, the low-resolution ground of the far view
    ("ground_lowres.bdae") and its landmark ("far_pelvor.bdae")."""
    box = city_box(c)

    def quads(node, rects, z, grey, tile):
        return ["quad %s %g %g %g %g %g %g %g %d" % (node, r[0], r[1], r[2], r[3], z,
                                                      max(1, round((r[2] - r[0]) / tile)),
                                                      max(1, round((r[3] - r[1]) / tile)), grey) for r in rects]

    water = ["effect Water " + " ".join(WATER_TECHNIQUES), "texture city_water.tga"]

    def band(name, near, far, z, grey, tile):
        """A node of each side's rectangle of the band, each drawing its own mesh."""
        lines = []
        for side, rects in ring(box, near, far).items():
            lines += ["node %s_%s -" % (name, side)] + quads("%s_%s" % (name, side), rects, z, grey, tile)
        return lines

    shore = water + band("shore_foam", 0, FOAM, WATER_Z + 2, 255, TILE) + band("shore_water", FOAM, SHORE, WATER_Z, 205,
                                                                              TILE * 2)
    ocean = water + band("ocean", SHORE, OCEAN, WATER_Z, 175, TILE * 16)
    # The sea also lies under the island and its shore water, below both: the far view's ground
    # is drawn only where the streamed city ends, so this is what shows near the camera where a
    # streamed part has no ground yet (across the city box's edge, before the other part
    # streams). It reaches under the ocean's inner edge, so no crack opens between the two.
    margin = SHORE + TILE * 16
    ocean += ["node ocean_under -"] + quads("ocean_under", [[box[0] - margin, box[1] - margin, box[2] + margin,
                                                             box[3] + margin]], WATER_Z - 8, 175, TILE * 16)
    ground = ["effect GroundLowRes default", "texture city_grass.tga", "node ground_lowres -"]
    # The far view's stand-in for the whole city, drawn beyond the streamed parts' reach.
    margin = SHORE
    ground += quads("ground_lowres", [[box[0] - margin, box[1] - margin, box[2] + margin, box[3] + margin]],
                    WATER_Z - 8, 230, TILE * 8)
    x0, y0, z0, x1, y1, z1 = landmark_box(c)
    landmark = ["effect Landmark default", "texture city_facade_c.tga", "node far_pelvor -",
                "box far_pelvor %g %g %g %g %g %g 3 %d" % (x0, y0, x1, y1, z0, z1, z1 // 600)]
    return {"tarsa_water.bdae": shore, "ocean.bdae": ocean, "ground_lowres.bdae": ground, "far_pelvor.bdae": landmark}


# Combat's effect scenes: the impact flashes of gunshots and the six explosion kinds, each a
# textured shape whose scale pulses once over the effect's length (size, milliseconds).
EFFECT_MODELS = {"sfx_muzzle_flash.bdae": (20, 100), "sfx_muzzle_flash_large.bdae": (40, 150),
                 "p_explosion_regular_00.bdae": (150, 600), "p_explosion_large_00.bdae": (300, 900),
                 "p_explosion_01.bdae": (200, 700), "p_explosion_grenade_00.bdae": (150, 500),
                 "p_explosion_cannon_00.bdae": (250, 800), "p_explosion_rpg_00.bdae": (200, 700)}


# The target lock marker: its soft, hard and shoot nodes and the ring mesh tinted by its
# material's colour.
LOCK_MODEL = "sfx_lock.bdae"


def lock_model():
    return ["effect Lock default", "texture sfx_fire.tga", "tint", "node lock -", "node target_soft lock",
            "node target_hard lock", "node target_shoot lock", "node target_mesh target_soft",
            "quad target_mesh -40 -40 40 40 0 1 1"]


# The story's cinematic scene (tools/default_story.txt plays it when its mission starts): a camera
# moving over the mission's start checkpoint, the scene's position marker on that checkpoint, the
# mission's target item bound to the scene ("go_"), a cinematic light ("cine_") and a stand-in
# actor; the camera's move is the scene's timeline.
CINEMATIC_SCENE = "mission1_cine.bdae"
CINEMATIC_MS = 5000


def cinematic_model(c):
    p = c["parts"][0]
    # The mission starts at its offer, the first part's second checkpoint.
    start = checkpoint_places(c, 0)[1]
    return ["effect Cine default", "texture sfx_fire.tga",
            "node marker_scene_position-node - %d %d 0" % start,
            "node camera-node - 0 -600 900", "camera camera-node",
            "node cine_key - 0 0 1200", "light cine_key",
            "node go_%s_item_1 - 0 0 0" % p["name"],
            "node actor-node - 0 0 0", "box actor-node -40 -40 40 40 0 180 1 1",
            "move camera-node %d 0 600 900" % CINEMATIC_MS]


def effect_models():
    models = {LOCK_MODEL: lock_model()}
    for name, (size, ms) in list(EFFECT_MODELS.items()) + list(CHAINSAW_EFFECTS.items()):
        lines = ["effect Sfx default", "texture sfx_fire.tga", "node effect -"]
        if name.startswith("sfx_"):
            lines.append("quad effect %d %d %d %d 0 1 1" % (-size, -size, size, size))
        else:
            lines.append("box effect %d %d %d %d 0 %d 1 1" % (-size, -size, size, size, 2 * size))
        models[name] = lines + ["animate effect %d" % ms]
    return models


# --- weapons ---------------------------------------------------------------------------------

# The weapon kinds 1..43: (kind, name, metatype index, model family, class slot, ammunition type).
# The metatype indices are the ones the game makes each kind from; kinds 7, 18, 27 and 43 have
# no name of their own.
WEAPONS = [
    (1, "Fists", 244, None, 0, -1), (2, "AluBat", 8, "melee", 1, -1), (3, "NailBat", 333, "melee", 1, -1),
    (4, "Machete", 309, "melee", 1, -1), (5, "PoliceBaton", 368, "melee", 1, -1),
    (6, "Chainsaw", 80, "chainsaw", 1, -1), (7, "Weapon07", 398, "melee", 1, -1),
    (8, "Beretta", 51, "pistol", 2, 0), (9, "DoubleBeretta", 194, "pistol", 2, 0),
    (10, "DEagle", 176, "pistol", 2, 1), (11, "DoubleDEagle", 196, "pistol", 2, 1),
    (12, "DEagleGold", 177, "pistol", 2, 1), (13, "DoubleDEagleGold", 197, "pistol", 2, 1),
    (14, "Uzi", 506, "pistol", 2, 2), (15, "DoubleUzi", 202, "pistol", 2, 2),
    (16, "UziGold", 507, "pistol", 2, 2), (17, "DoubleUziGold", 203, "pistol", 2, 2),
    (18, "Weapon18", 519, "rifle", 3, 21), (19, "Shotgun", 410, "rifle", 3, 3),
    (20, "SawedShotgun", 401, "pistol", 3, 4), (21, "DoubleSawedShotgun", 200, "pistol", 3, 4),
    (22, "AK47", 1, "rifle", 3, 5), (23, "AK47Gold", 2, "rifle", 3, 5), (24, "LAPA", 294, "rifle", 3, 6),
    (25, "M16", 301, "rifle", 3, 20), (26, "Sniper", 416, "rifle", 3, 9), (27, "Weapon27", 174, "rifle", 3, 22),
    (28, "GrenadeLauncher", 268, "thrown", 4, 7), (29, "MolotovCocktail", 326, "thrown", 4, 8),
    (30, "Football", 248, "thrown", 4, 13), (31, "AntiTankSniper", 15, "rifle", 5, 19),
    (32, "FlameThrower", 245, "rifle", 5, 10), (33, "RPG", 379, "launcher", 5, 11),
    (34, "RPGGold", 380, "launcher", 5, 14), (35, "Minigun", 321, "launcher", 5, 12),
    (36, "Gatling", 265, "mounted", 5, -1), (37, "PlaneGatling", 364, "mounted", 5, -1),
    (38, "BoatGatling", 55, "mounted", 5, -1), (39, "SwatGatling", 477, "mounted", 5, -1),
    (40, "TankCannon", 493, "mounted", 5, 18), (41, "TankCannonAssn", 494, "mounted", 5, 18),
    (42, "HeliCannon", 274, "mounted", 5, 17), (43, "Weapon43", 521, "mounted", 5, -1),
]
# The projectiles' metatype indices by the ammunition types that launch them.
PROJECTILES = {7: 267, 8: 325, 11: 389, 12: 319, 13: 37, 14: 270, 17: 68, 18: 67}
# Flag bits of the weapon record.
MOUNTED, MELEE, SECOND_MODEL, USABLE_DRIVING, ALTERNATE, HEAVY_ROUNDS, PREFERRED = (
    1 << 2, 1 << 3, 1 << 5, 1 << 6, 1 << 9, 1 << 10, 1 << 12)
DOUBLES = (9, 11, 13, 15, 17, 21)
LOOPING = (32, 35, 36, 37, 38, 39)
# Each family's tuning: clip, capacity, damage of a shot, pellets, range, shots a second,
# narrowest and widest cone, cone widening a shot, recovery (ms), trace width.
FAMILY_TUNING = {
    "melee": (0, 0, 0, 0, 150, 2, 0, 0, 0, 0, 0),
    "chainsaw": (0, 0, 0, 0, 150, 4, 0, 0, 0, 0, 0),
    "pistol": (12, 120, 20, 1, 3000, 4, 1, 6, 1, 600, 2),
    "rifle": (30, 240, 30, 1, 5000, 8, 1, 8, 1, 800, 3),
    "thrown": (1, 10, 0, 1, 1500, 1, 0, 0, 0, 0, 0),
    "launcher": (1, 10, 0, 1, 6000, 1, 0, 0, 0, 0, 0),
    "mounted": (100, 1000, 40, 1, 5000, 8, 1, 4, 1, 500, 4),
}
# Each family's model: (file, body box x0 y0 x1 y1 z0 z1, barrel end y). Guns point along -y,
# the way their shots leave (the negated second axis of the muzzle's transformation).
WEAPON_MODELS = {
    "melee": ("weapon_melee.bdae", (-2, -60, 2, 8, -2, 2), None),
    "chainsaw": ("weapon_chainsaw.bdae", (-5, -70, 5, 10, -6, 6), None),
    "pistol": ("weapon_pistol.bdae", (-1.5, -20, 1.5, 4, -3, 3), -20),
    "rifle": ("weapon_rifle.bdae", (-2, -80, 2, 20, -4, 4), -80),
    "thrown": ("weapon_thrown.bdae", (-4, -4, 4, 4, -4, 4), None),
    "launcher": ("weapon_launcher.bdae", (-5, -100, 5, 20, -5, 5), -100),
    "mounted": ("weapon_mounted.bdae", (-20, -20, 20, 20, 0, 30), -140),
}
PROJECTILE_MODEL = "projectile.bdae"
# The chainsaw's two effect scenes, which its model's particle dummies carry.
CHAINSAW_EFFECTS = {"p_chainsaw_bloodsplatter_00.bdae": (8, 300), "p_chainsaw_smoke_00.bdae": (12, 400)}
# The weapon's clips over its one animation (ms): the shot, then the rest.
WEAPON_CLIPS = {"shoot": (0, 100), "idle": (100, 200)}


def weapon_models():
    """The weapons' model files (city_assets model): a body with its dummies ("hand_dummy-node";
    "rocket_dummy_gun-node" on launchers and mounted guns; "flash_dummy_gun-node" and
    "gun_barrel-node" on mounted guns; the chainsaw's "p_bloodsplatter_00-node" and
    "p_smokesparks_00-node"), a "pos" marker, and on guns a muzzle flash ("muzzle_flash-mesh",
    drawn with a material of its own) whose pulse gives the "shoot" and "idle" clips; and the
    projectiles' model."""
    models = {}
    for family, (name, box, barrel) in WEAPON_MODELS.items():
        x0, y0, x1, y1, z0, z1 = box
        lines = ["effect Weapon body default", "texture city_roof.tga", "node %s - " % family,
                 "box %s %g %g %g %g %g %g 1 1" % (family, x0, y0, x1, y1, z0, z1),
                 "node hand_dummy-node %s 0 0 0" % family, "node pos %s 0 0 %g" % (family, z0),
                 "quad pos -2 -2 2 2 0 1 1"]
        muzzle = family
        if family == "mounted":
            lines += ["node gun_barrel-node %s 0 0 %g" % (family, z1 - 8),
                      "box gun_barrel-node -3 %g 3 0 -3 3 1 1" % barrel,
                      "node flash_dummy_gun-node gun_barrel-node 0 %g 0" % barrel,
                      "node rocket_dummy_gun-node gun_barrel-node 0 %g 0" % (barrel / 2)]
            muzzle = "flash_dummy_gun-node"
        elif family == "launcher":
            lines.append("node rocket_dummy_gun-node %s 0 %g 0" % (family, barrel))
        elif family == "chainsaw":
            lines += ["node p_bloodsplatter_00-node %s 0 %g 0" % (family, y0),
                      "node p_smokesparks_00-node %s 0 %g %g" % (family, y1, z1)]
        if barrel is not None:
            y = 0 if family == "mounted" else barrel
            lines += ["texture sfx_fire.tga", "node muzzle_flash %s 0 %g 0" % (muzzle, y),
                      "quad muzzle_flash -4 -4 4 4 0 1 1",
                      "animate muzzle_flash %d" % max(end for _, end in WEAPON_CLIPS.values())]
            lines += ["clip %s %d %d" % (clip, start, end) for clip, (start, end) in WEAPON_CLIPS.items()]
        models[name] = lines
    models[PROJECTILE_MODEL] = ["effect Weapon body default", "texture city_roof.tga", "node projectile -",
                                "box projectile -3 -12 3 12 -3 3 1 1"]
    return models


def weapon_templates():
    """The weapon and projectile metatypes (level_data.py templates) at their indices."""
    templates = []
    for kind, name, meta, family, slot, ammo in WEAPONS:
        clip, capacity, damage, pellets, reach, rate, cone0, cone1, widen, recovery, trace = FAMILY_TUNING.get(
            family or "melee")
        flags = 0
        if family in (None, "melee", "chainsaw"):
            flags |= MELEE
        if kind in DOUBLES:
            flags |= SECOND_MODEL | ALTERNATE
        if family == "pistol":
            flags |= USABLE_DRIVING
        if family == "mounted":
            flags |= MOUNTED | HEAVY_ROUNDS
        if kind in (8, 22):
            flags |= PREFERRED
        if kind == 19 or kind in (20, 21):
            pellets, damage = 6, 60
        if kind in (26, 27, 31):
            reach, rate, damage = 12000, 1, 100
        weapon = {"ammoType": ammo, "attackAngle": 60, "clipSize": clip, "heatRecoveryTime": recovery,
                  "looping": kind in LOOPING, "shotDamage": damage, "damageType": 1, "maxAmmo": capacity,
                  "maxCone": cone1, "meleeDamage": 25, "meleeDamageType": 0, "meleeReach": 120,
                  "meleeDistance": -1, "minCone": cone0, "pellets": pellets, "range": reach,
                  "fireRate": rate, "heatPerShot": widen, "traceWidth": trace, "classSlot": slot,
                  "flags": flags, "throwCooldown": 800 if family == "thrown" else 0, "kind": kind,
                  "partnerIndex": kind - 1 if kind in DOUBLES else 0}
        if family not in (None, "melee", "chainsaw", "thrown"):
            label = "weapon_" + name.lower()
            weapon.update({"playerFireSound": label, "npcFireSound": label, "playerReloadSound": "weapon_reload",
                           "npcReloadSound": "weapon_reload"})
            if kind in LOOPING:
                weapon.update({"playerReleaseSound": label + "_release", "npcReleaseSound": label + "_release"})
        template = {"index": meta, "type": "weapon", "name": "Weapon_" + name, "weapon": weapon}
        if family:
            template["modelFile"] = WEAPON_MODELS[family][0]
        templates.append(template)
    for ammo, meta in PROJECTILES.items():
        templates.append({"index": meta, "type": "projectile", "name": "Projectile_%d" % ammo,
                          "modelFile": PROJECTILE_MODEL,
                          "projectile": {"damage": 100, "blastRadius": 300, "explosionKind": 0,
                                         "fuse": 2500 if ammo == 7 else 0, "speed": 2000, "size": 10}})
    return sorted(templates, key=lambda t: t["index"])


def sky(zenith, upper, lower, horizon, far_city, fog, fog_start=15000.0, fog_end=90000.0):
    """A sky record: colours 0-3 from the zenith down, 4-7 mirrored below the horizon, the far
    city's lit and dark halves, the fog."""
    colors = [zenith, upper, lower, horizon, horizon, lower, upper, zenith, far_city[0], far_city[1], fog]
    return {"enabled": True, "colors": colors, "fogStart": fog_start, "fogEnd": fog_end}


def light_zone_spec():
    """The city's light zones: the day (keys at dawn, morning, noon, evening and night with
    the sun and moon lights and the sky's colours), a zone of night all day and a static zone
    for interiors. The city's lit surfaces add the ambient and the sun's light on the faces
    turned to it: by day the two stay near 1 together, so that sunlit facades and streets keep
    their texture's colours instead of burning out."""
    def key(hour, ambient, sun, moon, sky_record, boost, extra=1.0):
        return {"hour": hour, "ambient": ambient, "lightmap": [1.0, 1.0, 1.0, boost], "extraFactor": extra,
                "extraFactorGlare": extra * 1.5, "sky": sky_record,
                "cubeMap": {"enabled": True, "minRef": [20, 20, 30], "maxRef": [200, 200, 220]},
                "lights": [{"diffuse": sun, "specular": sun, "specularColor": sun},
                           {"diffuse": moon, "specular": moon, "specularColor": moon}]}
    day = [
        key(5, [60, 55, 70], [255, 150, 90], [60, 70, 110],
            sky([40, 50, 110], [120, 100, 140], [230, 150, 110], [255, 190, 130], ([200, 150, 120], [90, 70, 70]),
                [200, 160, 140], 8000.0, 60000.0), 0.2),
        key(8, [95, 95, 100], [235, 215, 185], [60, 70, 110],
            sky([60, 110, 200], [110, 160, 230], [170, 200, 240], [210, 225, 245], ([230, 230, 230], [120, 120, 130]),
                [200, 215, 235]), 0.0),
        key(12, [105, 105, 110], [225, 225, 210], [60, 70, 110],
            sky([40, 100, 210], [90, 150, 235], [160, 200, 245], [220, 235, 250], ([240, 240, 240], [130, 130, 140]),
                [210, 225, 245]), 0.0),
        key(18, [95, 80, 75], [235, 160, 100], [60, 70, 110],
            sky([50, 60, 140], [150, 110, 150], [240, 140, 90], [255, 170, 100], ([220, 150, 110], [90, 60, 60]),
                [220, 160, 130], 8000.0, 60000.0), 0.3),
        key(21, [35, 40, 62], [40, 45, 70], [60, 66, 100],
            sky([5, 8, 25], [10, 15, 40], [20, 25, 55], [35, 40, 70], ([60, 60, 90], [20, 20, 35]), [25, 30, 50],
                5000.0, 40000.0), 1.0),
    ]
    night = [key(0, [35, 40, 62], [40, 45, 70], [60, 66, 100],
                 sky([5, 8, 25], [10, 15, 40], [20, 25, 55], [35, 40, 70], ([60, 60, 90], [20, 20, 35]),
                     [25, 30, 50], 5000.0, 40000.0), 1.0)]
    static = [key(0, [150, 150, 150], [200, 200, 200], [200, 200, 200],
                  sky([120, 120, 120], [120, 120, 120], [120, 120, 120], [120, 120, 120], ([120, 120, 120], [60, 60, 60]),
                      [120, 120, 120]), 0.0)]
    return {"zones": [
        {"file": "city_day.lzb", "name": "city_day", "lightNames": ["sun", "moon"], "keys": day},
        {"file": "city_night.lzb", "name": "city_night", "lightNames": ["sun", "moon"], "keys": night},
        {"file": "city_static.lzb", "name": "city_static", "static": True, "lightNames": ["sun", "moon"],
         "keys": static}]}


def write_light_zones(outdir):
    light_zone_file.write(light_zone_spec(), outdir)


# The sun-occlusion volumes: one per part over its ground and the lower floors, a sample every
# SUN_CELL units, a set per time of day (morning, day, evening) with the sun where the sky-light
# scene has it then.
SUN_CELL = 256
SUN_HEIGHT = 768
SUN_SET_HOURS = [7.0, 12.0, 17.0]


def sun_occlusion_spec(c):
    import sun_occlusion_file
    directions = [sky_files.sun_direction(h) for h in SUN_SET_HOURS]
    volumes = []
    for k, p in enumerate(c["parts"]):
        x0, y0, _, x1, y1, _ = p["box"]
        boxes = [[b[0], b[1], 0, b[2], b[3], b[4]] for b in p["buildings"]] + \
                [[b[0], b[1], 0, b[2], b[3], b[4]] for b in p["crates"]]
        vmin, vmax = (x0, y0, 0), (x0 + (x1 - x0) // SUN_CELL * SUN_CELL, y0 + (y1 - y0) // SUN_CELL * SUN_CELL, SUN_HEIGHT)
        volumes.append({"id": k, "min": list(vmin), "max": list(vmax), "cell": SUN_CELL, "sets": len(directions),
                        "bits": sun_occlusion_file.bake(boxes, vmin, vmax, SUN_CELL, directions)})
    return {"version": 2, "defaultFactor": 1.0, "volumes": volumes}


def write_sun_occlusion(outdir, c):
    import sun_occlusion_file
    with open(os.path.join(outdir, "sunOcclusion.soc"), "wb") as f:
        f.write(sun_occlusion_file.encode(sun_occlusion_spec(c)))


def write_models(outdir, c, assets):
    models = list(water_models(c).items()) + list(effect_models().items()) + list(weapon_models().items())
    models.append((CINEMATIC_SCENE, cinematic_model(c)))
    models.append((JOB_CAR_MODEL, job_car_model()))
    models.append((ITEM_MODEL, item_model()))
    for name, lines in models:
        run([assets, "model", os.path.join(outdir, name), "-"], ("\n".join(lines) + "\n").encode())
    # The tyre marks' texture: a dark band with darker treads across it, half transparent; the
    # effects' texture: a hot glow fading to red.
    run(["convert", "-size", "64x64", "xc:rgba(40,40,40,0.8)", "-fill", "rgba(15,15,15,0.9)",
         "-draw", "rectangle 0,0 7,63", "-draw", "rectangle 16,0 23,63", "-draw", "rectangle 32,0 39,63",
         "-draw", "rectangle 48,0 55,63", os.path.join(outdir, "trail.tga")])
    run(["convert", "-size", "32x32", "radial-gradient:#ffe080-#c03000", "-alpha", "set",
         os.path.join(outdir, "sfx_fire.tga")])


# The streamed textures: the facades' atlas and the city's lightmap with its three time-of-day
# variants, as PVR files (pvr_file.py) for the PC pack and as mip-mapped DXT1 DDS files
# (nvcompress) for the DXT pack; the PVR files also go into "rest.pak" (zip).
STREAMED_TEXTURES = ["city_atlas", "city_lightmap", "city_lightmap01", "city_lightmap02", "city_lightmap03"]
STREAMED_SIZE = 128
# Each variant's light: a vertical gradient between two colours.
LIGHTMAP_COLOURS = {"city_lightmap": ("#fff4d8", "#b0a080"), "city_lightmap01": ("#ffd0a0", "#806040"),
                    "city_lightmap02": ("#6070a0", "#202840"), "city_lightmap03": ("#c0d0ff", "#506080")}


def write_streamed_textures(game):
    import pvr_file
    pc = os.path.join(game, "_packPc")
    dxt = os.path.join(game, "_packDxt")
    os.makedirs(pc, exist_ok=True)
    os.makedirs(dxt, exist_ok=True)
    with tempfile.TemporaryDirectory() as folder:
        sources = {}
        atlas = os.path.join(folder, "city_atlas.png")
        half = STREAMED_SIZE // 2
        faces = [os.path.join(game, t) for t in TEXTURES[:4]]
        run(["convert", "(", faces[0], faces[1], "+append", ")", "(", faces[2], faces[3], "+append", ")", "-append",
             "-resize", "%dx%d!" % (STREAMED_SIZE, STREAMED_SIZE), atlas])
        sources["city_atlas"] = atlas
        for name, (top, bottom) in LIGHTMAP_COLOURS.items():
            sources[name] = os.path.join(folder, name + ".png")
            run(["convert", "-size", "%dx%d" % (STREAMED_SIZE, STREAMED_SIZE), "gradient:%s-%s" % (top, bottom),
                 "-fill", "#00000040", "-draw", "rectangle %d,%d %d,%d" % (half // 2, half // 2, half, half),
                 sources[name]])
        for name in STREAMED_TEXTURES:
            pvr_file.write(os.path.join(pc, name + ".pvr"), sources[name], "rgba8888", True, STREAMED_SIZE)
            run(["nvcompress", "-bc1", "-nocuda", sources[name], os.path.join(dxt, name + ".dds")])
    names = [name + ".pvr" for name in STREAMED_TEXTURES]
    for name in names:
        os.utime(os.path.join(pc, name), (FIXED_TIME, FIXED_TIME))
    target = os.path.abspath(os.path.join(game, "rest.pak"))
    if os.path.exists(target):
        os.remove(target)
    subprocess.check_call(["zip", "-q", "-X", "-9", target] + names, cwd=pc)


# --- the map textures ---------------------------------------------------------------------

MAP_SIZE = 1024
MAP_MARGIN = BLOCK // 2
# The minimap glyphs (the HUD sheet's marker animations) of the placed objects' types; the others
# keep glyph 0, the sheet's plain marker.
MAP_ICONS = {"item": 7, "checkpoint": 11, "teleport": 12}
# Colours of the map: the ground around the city, the blocks, the roads.
MAP_GROUND = (70, 96, 70)
MAP_BLOCK = (168, 158, 132)
MAP_ROAD = (60, 60, 66)


def map_rect(boxes):
    """A preset's map bounds [maxX, maxY, minX, minY] (the location record's order): the square
    around the boxes ([x0, y0, z0, x1, y1, z1]) with a margin of half a block, so that a texel
    covers as much ground across as along."""
    x0, y0 = min(b[0] for b in boxes), min(b[1] for b in boxes)
    x1, y1 = max(b[3] for b in boxes), max(b[4] for b in boxes)
    side = max(x1 - x0, y1 - y0) + 2 * MAP_MARGIN
    cx, cy = (x0 + x1) // 2, (y0 + y1) // 2
    return [cx + side // 2, cy + side // 2, cx - side // 2, cy - side // 2]


def map_image(c, rect, size=MAP_SIZE):
    """The map texture of bounds `rect` (map_rect's order), drawn from the parts' blocks and
    streets with Pillow: world x to the right, world y up (texel y = size (1 - (y - minY) /
    (maxY - minY)))."""
    from PIL import Image, ImageDraw
    max_x, max_y, min_x, min_y = rect
    image = Image.new("RGB", (size, size), MAP_GROUND)
    draw = ImageDraw.Draw(image)

    def px(x, y):
        return (size * (x - min_x) / (max_x - min_x), size * (1 - (y - min_y) / (max_y - min_y)))

    def box(x0, y0, x1, y1, colour):
        (a, b), (e, f) = px(x0, y1), px(x1, y0)
        draw.rectangle([round(a), round(b), round(e) - 1, round(f) - 1], fill=colour)

    for p in c["parts"]:
        ox, oy = p["origin"]
        nx, ny = p["blocks"]
        box(ox, oy, ox + nx * BLOCK + ROAD, oy + ny * BLOCK + ROAD, MAP_BLOCK)
        # Streets along x and avenues along y, ROAD wide, every BLOCK from the part's origin.
        for k in range(ny + 1):
            box(ox, oy + k * BLOCK, ox + nx * BLOCK + ROAD, oy + k * BLOCK + ROAD, MAP_ROAD)
        for k in range(nx + 1):
            box(ox + k * BLOCK, oy, ox + k * BLOCK + ROAD, oy + ny * BLOCK + ROAD, MAP_ROAD)
    return image


def map_presets(c):
    """(texture name, bounds) of the world presets: one per part, then the whole city."""
    presets = [(p["name"] + "_map.png", map_rect([p["box"]])) for p in c["parts"]]
    presets.append(("city_map.png", map_rect([p["box"] for p in c["parts"]])))
    return presets


# The GPS route's material: the default library's blended vertex-colour effect without depth.
ROUTE_EFFECT = "Custom Non Textured Blend No Depth=Unlit Non Textured Blend No Depth"


def write_maps(game, c, assets, vehicles):
    for name, rect in map_presets(c):
        map_image(c, rect).save(os.path.join(game, name))
    # The vehicle model writer makes "CustomNonTextured.bdae" with the route's effect beside the
    # boats' own; written here as well, one file would replace the other and the route would
    # draw with the engine's pink stand-in for a missing effect.
    if not vehicles:
        run([assets, "effects", os.path.join(game, "CustomNonTextured.bdae"), ROUTE_EFFECT])


def run(args, data=None):
    process = subprocess.run(args, input=data, capture_output=True)
    if process.returncode != 0:
        raise SystemExit("%s failed: %s" % (" ".join(args[:3]), process.stderr.decode(errors="replace")))


# The default story's source, compiled into the pack folder.
STORY = os.path.join(HERE, "default_story.txt")


def generate(outdir, seed, assets, data_dir=None, scriptc=None, characters=None, vehicles=None, no_vehicles=False):
    c = city(seed)
    c["noVehicles"] = no_vehicles
    os.makedirs(outdir, exist_ok=True)
    if data_dir:
        for name in os.listdir(data_dir):
            source = os.path.join(data_dir, name)
            target = os.path.join(outdir, name)
            if os.path.isdir(source):
                shutil.copytree(source, target, dirs_exist_ok=True)
            else:
                shutil.copyfile(source, target)
    # The game's files go to the pack folder, which start-up makes the current folder; an
    # earlier run's are replaced whole.
    game = os.path.join(outdir, PACK)
    if os.path.isdir(game):
        shutil.rmtree(game)
    os.makedirs(game)
    run([assets, "textures", game, "64", str(seed)])
    write_streamed_textures(game)
    with tempfile.TemporaryDirectory() as folder:
        materials = os.path.join(folder, "materials.bdae")
        run([assets, "materials", materials] + TEXTURES)
        for k, p in enumerate(c["parts"]):
            streams = stream_files.build(stream_spec(c, k, seed + k))
            packed = os.path.join(folder, p["name"])
            os.makedirs(packed)
            for name in city_data.STREAM_FILES:
                with open(os.path.join(packed, name), "wb") as f:
                    f.write(streams[name])
            shutil.copyfile(materials, os.path.join(packed, p["name"] + "_materials.bdae"))
            # The archive stores the files' times: one fixed time keeps its bytes the same.
            for name in os.listdir(packed):
                os.utime(os.path.join(packed, name), (FIXED_TIME, FIXED_TIME))
            target = os.path.abspath(os.path.join(game, p["name"] + ".bdae"))
            if os.path.exists(target):
                os.remove(target)
            subprocess.check_call(["zip", "-q", "-X", "-9", target] + sorted(os.listdir(packed)), cwd=packed)
    world = {"parts": [{"key": p["key"], "mask": p["mask"], "objects": "./%s.bin" % p["name"], "scene": p["name"],
                        "name": p["name"], "physics": p["physics"]} for p in c["parts"]]}
    files = {"world.gmap": city_data.world(world),
             # Location 2 is the city the in-game load selects; 0 and 1 its two parts.
             "Locations.gmap": city_data.locations({"locations": [
                 {"player": k == len(c["parts"]), "anchor": "", "rect": [int(v) for v in rect], "texture": name}
                 for k, (name, rect) in enumerate(map_presets(c))]}),
             "ShopStock.gmap": city_data.shop_stock({"entries": []}),
             "level.bin": level_file.write(level_description(c))}
    for name, data in files.items():
        with open(os.path.join(game, name), "wb") as f:
            f.write(data)
    rng = random.Random(seed * 7919 + 1)
    level_data = os.path.join(HERE, "level_data.py")
    outputs = [("objects", p["name"] + ".bin", objects_spec(c, k, rng)) for k, p in enumerate(c["parts"])]
    outputs += [("metatypes", "metatypes.gmap", {"templates": with_character_lod(sorted(
        [{"index": 0, "type": "transformation", "name": "spot"},
         {"index": POWER_PICKUP_METATYPE, "type": "item", "name": POWER_PICKUP, "item": {"amount": 1}},
         {"index": CASH_PICKUP_METATYPE, "type": "item", "name": CASH_PICKUP, "item": {"amount": CASH_PICKUP_AMOUNT}}] +
        weapon_templates() + spawn_metatypes() + job_metatypes() + player_metatypes() + city_life_metatypes() +
        city_vehicles.metatypes() + encounter_metatypes(),
        key=lambda t: t["index"]))}),
                ("lod", "lod.gmap", {"classes": [{"name": "building#1", "distances0": [LOD_DISTANCE],
                                                   "switch": [LOD_DISTANCE], "switch2": [LOD_DISTANCE]},
                                                  {"name": JOB_CAR_LOD_CLASS, "distances0": [LOD_DISTANCE],
                                                   "switch": [LOD_DISTANCE], "switch2": [LOD_DISTANCE]},
                                                  {"name": city_vehicles.LOD_CLASS,
                                                   "distances0": city_vehicles.LOD_SWITCHES,
                                                   "switch": city_vehicles.LOD_SWITCHES,
                                                   "switch2": city_vehicles.LOD_SWITCHES},
                                                  {"name": CHARACTER_LOD_CLASS,
                                                   "distances0": CHARACTER_LOD_SWITCHES,
                                                   "switch": CHARACTER_LOD_SWITCHES,
                                                   "switch2": CHARACTER_LOD_SWITCHES}]})]
    for command, name, spec in outputs:
        run([sys.executable, level_data, command, os.path.join(game, name), "-"], json.dumps(spec).encode())
    write_game_data(game, c, assets, data_dir)
    write_light_zones(game)
    write_models(game, c, assets)
    write_maps(game, c, assets, vehicles)
    sky_files.write(game, assets, run)
    write_sun_occlusion(game, c)
    hud_sheet.write(game)
    if scriptc:
        run([scriptc, STORY, game])
    if characters:
        run([characters, game])
    if vehicles:
        city_vehicles.write_models(game, vehicles)
    # The same files at the top are an earlier layout's: left there, they would still be found
    # through the data folder behind the pack folder.
    kept = set(os.listdir(data_dir)) if data_dir else set()
    for name in os.listdir(game):
        old = os.path.join(outdir, name)
        if name in kept or not os.path.lexists(old):
            continue
        if os.path.isdir(old) and not os.path.islink(old):
            shutil.rmtree(old)
        else:
            os.remove(old)
    summary = {"seed": seed, "loop": c["loop"], "spawn": c["spawn"], "textures": TEXTURES, "skyBox": SKY_BOX,
               "languages": LANGUAGES,
               "water": {"box": city_box(c), "foam": FOAM, "shore": SHORE, "ocean": OCEAN, "z": WATER_Z,
                         "techniques": WATER_TECHNIQUES},
               "landmark": landmark_box(c),
               "parts": [{"name": p["name"], "box": p["box"], "items": len(p["items"]),
                          "triangles": sum(len(i["mesh"].indices) // 3 for i in p["items"]),
                          "buildings": p["buildings"], "crates": p["crates"],
                          "lods": [lod["box"] for lod in p["lods"]]} for p in c["parts"]]}
    with open(os.path.join(outdir, "city.json"), "w") as f:
        json.dump(summary, f, indent=1)
    return c


def main(argv):
    parser = argparse.ArgumentParser(description="Generates the default city.")
    parser.add_argument("outdir")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--assets", required=True, help="the city_assets program")
    parser.add_argument("--data", help="a data folder copied in first")
    parser.add_argument("--scriptc", help="the script compiler, which compiles the default story")
    parser.add_argument("--characters", help="the character library writer (tools/animlib), which writes the "
                                             "characters' three animation libraries and their model files")
    parser.add_argument("--vehicles", help="the vehicle model writer (tools/vehiclemodels), which writes the city's "
                                           "vehicles' models (tools/city_vehicles.py)")
    parser.add_argument("--no-vehicles", action="store_true",
                        help="the same city without its vehicles: none placed, none spawned (for the benchmarks "
                             "that compare the frame with and without them)")
    a = parser.parse_args(argv[1:])
    generate(a.outdir, a.seed, a.assets, a.data, a.scriptc, a.characters, a.vehicles, a.no_vehicles)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
