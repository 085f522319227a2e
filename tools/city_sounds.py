#!/usr/bin/env python3
"""The generated city's sounds: short sounds made by sox (synth) and oggenc, the sound-pack
description that names them, the archive "sounds.pak", and the tables of the radio, the
characters' voices and the engine-sound packs.

    city_sounds.py PACKDIR      writes everything below into PACKDIR (the game's pack folder)

  _packRes/SONRA_SDD.xml       the description (tools/sound_pack.py): the groups "MUSIC", "SFX",
                               "VFX", "interface" and "m_int" with the group masks of the first
                               three, the banks (dialogue and one-liner banks load on demand), one
                               sound per label, the random events
  _packRes/<label>.wav|.ogg    the sounds: effects and loops as 16-bit PCM WAV (in memory),
                               radio items, music and long loops as Ogg Vorbis (streamed)
  _packRes/music_city.srm      one interactive-music stream (tools/music_stream_file.py)
  sounds.pak                   the same files stored (zip -0) without their folder
  RadioStation.gmap, RadioAds.array
                               the radio's stations (secondary items, main items, name, value)
                               and its advertisements (tools/table_file.py)
  CharacterSoundFX.gmap        the voices: one set of 94 columns per speaker (column 66 the set's
                               name), then the shared label
  timelines.gmap               the animation timelines: the walk's and the run's footsteps, two a
                               cycle, each starting the story's timeline script FOOTSTEP_SCRIPT
                               on the character (it plays the character's footstep event)
The engine-sound packs (vehicle_sound_packs, npc_vehicle_sound_packs) are written by the city
generator through tools/vehicle_tables.py.

Every file is the same for the same input: sox runs repeatable (-R), oggenc with a fixed serial
number, and the archive's members carry a fixed time.
"""
import json
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import sound_pack  # noqa: E402
import table_file  # noqa: E402

RATE = 22050
ARCHIVE = "sounds.pak"
DESCRIPTION = "SONRA_SDD.xml"
RES = "_packRes"
FIXED_TIME = 1262304000   # 2010-01-01, the archive members' time

# Groups: uid, name, bus, 3-D mode ("no" at the listener, "yes" placed in the world).
GROUPS = [(0, "MUSIC", "music", "no"), (1, "SFX", "sfx", "yes"), (2, "VFX", "voice", "yes"),
          (3, "interface", "sfx", "no"), (4, "m_int", "music", "no")]
MASKS = {"MUSIC": (1 << 0) | (1 << 4), "SFX": (1 << 1) | (1 << 3), "VFX": 1 << 2}
# Banks: uid, name, maximum playbacks, behaviour. Bank 0 is the engine's own.
BANKS = [(0, "DEFAULT", 64, "steal oldest"), (1, "SFX", 24, "steal oldest"),
         (2, "VFX_ONE_LINERS", 4, "steal oldest"), (3, "VFX_DIALOG", 2, "steal oldest"),
         (4, "ENGINES", 16, "steal lowest priority"), (5, "MUSIC", 4, "steal oldest"),
         (6, "FOOTSTEPS", 8, "steal oldest")]
GROUP = {name: uid for uid, name, _, _ in GROUPS}
BANK = {name: uid for uid, name, _, _ in BANKS}

# --- what the sounds are ------------------------------------------------------------------------
#
# A recipe is the sox synth arguments and effects after "synth"; "len" seconds. Loops hold a
# whole number of periods of their lowest tone, so that they repeat without a click.


def tone(seconds, *parts, fade=True, vol=0.5):
    effects = ["fade", "0.005", str(seconds), "0.03"] if fade else []
    return {"len": seconds, "synth": [str(seconds)] + list(parts), "effects": effects + ["vol", str(vol)]}


def loop(periods, hz, *parts, vol=0.5):
    seconds = periods / hz
    return {"len": seconds, "synth": ["%.6f" % seconds] + list(parts), "effects": ["vol", str(vol)]}


def impact(seconds=0.25, hz=90):
    return tone(seconds, "brownnoise", "sine", str(hz), vol=0.6)


def crash(seconds, vol=0.7):
    return tone(seconds, "whitenoise", vol=vol)


# label -> (recipe, group, bank, format, loop, extra attributes)
def effect(recipe, group="SFX", bank="SFX", fmt="pcm", looped=False, **extra):
    return {"recipe": recipe, "group": group, "bank": bank, "format": fmt, "loop": looped, "extra": extra}


# Placed sounds: the world's units are centimetres (a character runs some 470 a second), so a
# sound is at full level within 3 m and fades out to its floor at 60 m.
PLACED = {"refdistance": 300.0, "maxdistance": 6000.0, "rolloff": 1.0}

# The game's labels (effects, loops, interface, music) and the sounds they get.
EFFECTS = {
    "car_open_door": effect(tone(0.2, "square", "300-200"), **PLACED),
    "car_close_door": effect(impact(0.2, 120), **PLACED),
    "car_explode": effect(tone(1.2, "brownnoise", "sine", "50"), **PLACED),
    "car_fire": effect(loop(40, 40, "brownnoise"), looped=True, **PLACED),
    "car_failing": effect(tone(0.8, "sawtooth", "80-40"), **PLACED),
    "env_bike_impact_small": effect(impact(), **PLACED),
    "env_boat_impact_small": effect(impact(0.3, 70), **PLACED),
    "env_car_impact_small": effect(impact(0.3, 100), **PLACED),
    # A crash into something: the crunch of the body (white noise), brighter than the thud of a landing after
    # a jump (env_car_impact_small).
    "env_car_crash_small": effect(crash(0.4), **PLACED),
    "env_car_crash_medium": effect(crash(0.6), **PLACED),
    "env_car_crash_big": effect(crash(0.9, vol=0.9), **PLACED),
    "env_bike_start_burn": effect(tone(0.6, "pinknoise", "sawtooth", "120-300"), **PLACED),
    "env_bus_brake_air": effect(tone(0.6, "whitenoise", vol=0.3), **PLACED),
    "env_grenade_lands": effect(impact(0.15, 300), **PLACED),
    "env_impact_bullet_body": effect(impact(0.1, 200), **PLACED),
    "env_npc_impact_bullet_body": effect(impact(0.1, 180), **PLACED),
    "env_jetpack_boost": effect(tone(0.5, "pinknoise"), **PLACED),
    "env_parrot_idle": effect(tone(0.3, "sine", "1800-2400"), **PLACED),
    "env_splash_body": effect(tone(0.5, "whitenoise", "sine", "150", vol=0.4), **PLACED),
    "env_splash_vehicle": effect(tone(0.7, "whitenoise", "sine", "90", vol=0.5), **PLACED),
    "env_swim_sprint": effect(tone(0.4, "pinknoise", vol=0.3), **PLACED),
    "env_tank_crush_car": effect(impact(0.8, 60), **PLACED),
    "env_tomb_door_opening": effect(tone(1.5, "brownnoise", "sawtooth", "40-60", vol=0.4), **PLACED),
    "explosion": effect(tone(1.5, "brownnoise", "sine", "40", vol=0.8), **PLACED),
    "sfx_chainsaw": effect(loop(30, 60, "sawtooth", "60", "square", "120"), looped=True, **PLACED),
    "sfx_cop_siren_1": effect(loop(2, 1, "sine", "700-1000"), looped=True, **PLACED),
    "sfx_cop_siren_2": effect(loop(4, 2, "sine", "650-900"), looped=True, **PLACED),
    "sfx_cop_siren_3": effect(loop(8, 4, "square", "800-1100", vol=0.3), looped=True, **PLACED),
    "sfx_cop_siren_4": effect(loop(1, 1, "sine", "600-1200"), looped=True, **PLACED),
    "sfx_jetpack": effect(loop(40, 80, "pinknoise", "sawtooth", "80"), looped=True, **PLACED),
    "sfx_jetpack_boost_stop": effect(tone(0.3, "pinknoise"), **PLACED),
    "sfx_jetpack_flames": effect(loop(30, 60, "brownnoise"), looped=True, **PLACED),
    "sfx_monorail_ride_loop": effect(loop(25, 50, "brownnoise", "sine", "50"), looped=True, **PLACED),
    "sfx_nitro": effect(loop(40, 100, "pinknoise", "sawtooth", "100"), looped=True, **PLACED),
    "sfx_nitro_end": effect(tone(0.3, "pinknoise"), **PLACED),
    "sfx_parrot_fly": effect(loop(10, 20, "sine", "400", "pinknoise"), looped=True, **PLACED),
    "sfx_potion_of_ancestors_defense": effect(tone(0.8, "sine", "300-600")),
    "sfx_potion_of_ancestors_rage": effect(tone(0.8, "sawtooth", "600-200")),
    "sfx_propane_explosion": effect(tone(1.2, "brownnoise", "sine", "45", vol=0.8), **PLACED),
    "sfx_propane_fume_loop": effect(loop(20, 40, "whitenoise", vol=0.2), looped=True, **PLACED),
    "sfx_vending_machine": effect(tone(0.6, "square", "200", "sine", "400"), **PLACED),
    "sfx_vodoo_scroll": effect(tone(0.9, "sine", "200-800")),
    "sfx_wanted": effect(tone(0.5, "square", "880", vol=0.3), group="interface"),
    "sfx_menu_cutscene_skip": effect(tone(0.15, "sine", "1000"), group="interface"),
    "weapon_dry": effect(impact(0.08, 800), **PLACED),
    "weapon_reload": effect(tone(0.3, "square", "500-300", vol=0.3), **PLACED),
    "gun_rocket": effect(tone(0.7, "pinknoise", "sawtooth", "200-80"), **PLACED),
    "menu_back": effect(tone(0.1, "sine", "600"), group="interface"),
    "menu_list": effect(tone(0.05, "sine", "900"), group="interface"),
    "menu_ok": effect(tone(0.12, "sine", "1200"), group="interface"),
    "race_321": effect(tone(0.3, "sine", "660"), group="interface"),
    "race_go": effect(tone(0.6, "sine", "990"), group="interface"),
    "race_checkpoint": effect(tone(0.3, "sine", "880-1320"), group="interface"),
    "mission_start": effect(tone(1.0, "sine", "440", "sine", "660"), group="interface"),
    "mission_end": effect(tone(1.5, "sine", "660", "sine", "880"), group="MUSIC", bank="MUSIC"),
    "mission_task_appear": effect(tone(0.4, "sine", "770"), group="interface"),
    "cash": effect(tone(0.3, "square", "1500-2000", vol=0.3), group="interface"),
    "pickup": effect(tone(0.25, "sine", "800-1600"), group="interface"),
    "car_radio_tune": effect(tone(0.6, "whitenoise", "sine", "300-2000", vol=0.3), group="MUSIC", bank="MUSIC"),
    "menu": effect(loop(48, 4, "sine", "220", "sine", "330", vol=0.3), group="MUSIC", bank="MUSIC", fmt="ogg",
                   looped=True, loadingflags="none"),
    # Vehicles' loops and one-shots beyond the cars' engine pack.
    "skid_long": effect(loop(20, 40, "pinknoise", vol=0.35), looped=True, **PLACED),
    "brake_long": effect(loop(20, 40, "whitenoise", vol=0.25), looped=True, **PLACED),
    "bus_brake": effect(loop(20, 40, "whitenoise", "sine", "900", vol=0.25), looped=True, **PLACED),
    "tank_accelerate": effect(tone(0.8, "sawtooth", "40-80", vol=0.5), **PLACED),
    "tank_turret_move": effect(loop(30, 60, "square", "60", vol=0.25), looped=True, **PLACED),
    "boat_water_loop": effect(loop(20, 20, "brownnoise", vol=0.35), looped=True, **PLACED),
    "helicopter_start": effect(tone(1.5, "sawtooth", "10-20", vol=0.5), **PLACED),
    "helicopter_loop": effect(loop(20, 20, "square", "20", "brownnoise", vol=0.5), looped=True, **PLACED),
    "helicopter_stop": effect(tone(1.5, "sawtooth", "20-8", vol=0.5), **PLACED),
    "plane_idle": effect(loop(30, 60, "sawtooth", "60", vol=0.4), looped=True, **PLACED),
    "plane_ride": effect(loop(60, 120, "sawtooth", "120", vol=0.4), looped=True, **PLACED),
    "jet_loop_1": effect(loop(40, 80, "pinknoise", "sine", "80", vol=0.4), looped=True, **PLACED),
    "jet_loop_2": effect(loop(80, 160, "pinknoise", "sine", "160", vol=0.4), looped=True, **PLACED),
    "jet_loop_3": effect(loop(120, 240, "whitenoise", "sine", "240", vol=0.4), looped=True, **PLACED),
    "jet_up": effect(loop(60, 120, "pinknoise", "sawtooth", "120", vol=0.4), looped=True, **PLACED),
    "blaster_destroyed": effect(impact(0.4, 250), **PLACED),
    "grenade_arm": effect(tone(0.15, "square", "1500", vol=0.3), **PLACED),
    "molotov_arm": effect(tone(0.3, "pinknoise", "sine", "300", vol=0.3), **PLACED),
    "car_cb": effect(tone(0.5, "square", "700-500", vol=0.3), group="interface"),
    "trophy": effect(tone(0.8, "sine", "880", "sine", "1320", vol=0.4), group="interface"),
    "tutorial_appear": effect(tone(0.3, "sine", "660-990", vol=0.3), group="interface"),
    "sfx_menu_minus_plus": effect(tone(0.05, "sine", "1100"), group="interface"),
    # The in-game menu's music.
    "map": effect(loop(32, 4, "sine", "196", "sine", "294", vol=0.3), group="MUSIC", bank="MUSIC", fmt="ogg",
                  looped=True, loadingflags="none"),
    # A footstep: a short soft thump at the walker's feet, heard only near it.
    "footstep": effect(tone(0.09, "brownnoise", "sine", "110", vol=0.5), bank="FOOTSTEPS", refdistance=200.0,
                       maxdistance=2500.0, rolloff=1.0),
}

# The engine sounds of the city's cars (the pack of vehicle_sound_packs): saw-tooth loops at
# the engine's firing rate per layer, and the one-shots.
ENGINE_LOOPS = {"engine_idle": 45, "engine_low": 70, "engine_mid": 100, "engine_high": 140,
                "engine_off_low": 60, "engine_off_high": 110, "npc_engine_idle": 45, "npc_engine_drive": 90}
for _label, _hz in ENGINE_LOOPS.items():
    EFFECTS[_label] = effect(loop(2 * _hz // 5, _hz, "sawtooth", str(_hz), "square", str(2 * _hz), vol=0.4),
                             bank="ENGINES", looped=True, **PLACED)
EFFECTS["engine_start"] = effect(tone(0.8, "sawtooth", "30-60", "pinknoise", vol=0.5), bank="ENGINES", **PLACED)
EFFECTS["engine_stop"] = effect(tone(0.5, "sawtooth", "50-20", vol=0.5), bank="ENGINES", **PLACED)
EFFECTS["engine_shift"] = effect(impact(0.12, 160), bank="ENGINES", **PLACED)

# The environment zones' ambience (the generator's zones name them), one a zone and time of day:
# a steady tone of the zone's own pitch over a low rumble, heard at the listener (no place), so
# that the cross-fade between two zones can be told apart by pitch.
# (Pitches apart from the menu music's 220 and 330 Hz and the mission jingles'.)
AMBIENCE = {"amb_downtown_day": 370, "amb_downtown_night": 277, "amb_harbour_day": 587, "amb_harbour_night": 466}
for _label, _hz in AMBIENCE.items():
    EFFECTS[_label] = effect(loop(2 * _hz, _hz, "sine", str(_hz), vol=0.3), group="interface", looped=True)



def weapon_effects(labels):
    """Weapon fire: a short crack per fire label (the weapon table's), lower for "_release"."""
    sounds = {}
    for i, label in enumerate(sorted(labels)):
        hz = 150 + 37 * (i % 10)
        sounds[label] = effect(impact(0.12 if label.endswith("_release") else 0.18, hz), **PLACED)
    return sounds


# --- the radio ----------------------------------------------------------------------------------

STATIONS = [("radio_rock", 0, [196, 247, 294]), ("radio_pop", 1, [262, 330, 392]),
            ("radio_talk", 2, [150, 180, 210]), ("radio_classic", 3, [440, 554, 659])]


def radio_items():
    """Per station its main items, secondary items (label, recipe) and the advertisements."""
    stations = []
    for name, value, notes in STATIONS:
        main = [("%s_song_%d" % (name, i), tone(4.0, "pluck", str(notes[i]), "sine", str(notes[i] // 2), vol=0.4))
                for i in range(len(notes))]
        secondary = [("%s_dj_%d" % (name, i), tone(2.0, "sawtooth", str(notes[i] // 2), "pinknoise", vol=0.25))
                     for i in range(2)]
        stations.append({"name": name, "value": value, "main": main, "secondary": secondary})
    ads = [("radio_ad_%d" % i, tone(2.5, "square", str(300 + 100 * i), vol=0.2)) for i in range(2)]
    return stations, ads


# --- the voices ---------------------------------------------------------------------------------

# Events the city's characters meet (see the character sound manager's event table): 10 aimed
# at, 17 bumped, 21 idle, 3 car stolen, 4 vehicle stolen, 19 and 22 falls and hits.
EVENT_COLUMNS = {10: 0, 17: 22, 21: 48, 3: 24, 4: 91, 19: 23, 22: 58, 25: 75, 53: 29, 20: 46}
SPEAKERS = [("MainCharacter", 140), ("Pedestrian_Male", 120), ("Pedestrian_Female", 220), ("Guard", 100),
            ("Assassinos", 110)]
LEVEL_STEMS = ["env_assassinos_bike_stolen", "env_assassinos_car_stolen", "env_assassinos_vehicle_stolen",
               "env_assassinos_bumped_bike", "env_assassinos_aimed", "env_assassinos_bumped", "env_assassinos_idle"]
SHARED_VOICE = "voice_shared_cheer"
# The footstep: an event of the character sound sets no game code plays by itself (column 79),
# the same label in every set; the walk and run timelines start the story's timeline script 0
# (tools/default_story.txt: ObjectPlaySFX of this event on its subject) at each step.
FOOTSTEP_EVENT = 89
FOOTSTEP_COLUMN = 79
FOOTSTEP_LABEL = "footstep"
FOOTSTEP_SCRIPT = 0
# Timelines by index: the walk clip (800 ms) steps at 0 and 400 ms, the run clip (600 ms) at 0
# and 300 ms; times in frames at 30 a second, as the table keeps them (the game reads frame 12 as
# 400 ms, 9 as 300 ms).
WALK_TIMELINE, RUN_TIMELINE = 0, 1
TIMELINES = [{"frames": [0, 12], "scripts": [FOOTSTEP_SCRIPT] * 2},
             {"frames": [0, 9], "scripts": [FOOTSTEP_SCRIPT] * 2}]


def voice(hz, seconds=0.5):
    # A vowel-like buzz: a saw-tooth with a falling pitch.
    return tone(seconds, "sawtooth", "%d-%d" % (hz, hz * 3 // 4), "sine", str(hz * 2), vol=0.4)


def voice_sets():
    """The sets' columns and the voice sounds (label, recipe)."""
    sets, sounds = [], []
    for speaker, hz in SPEAKERS:
        columns = [""] * 94
        columns[66] = speaker
        columns[FOOTSTEP_COLUMN] = FOOTSTEP_LABEL
        for event, column in EVENT_COLUMNS.items():
            label = "voice_%s_%d" % (speaker.lower(), event)
            columns[column] = label
            sounds.append((label, voice(hz + event)))
        sets.append(columns)
    for i, stem in enumerate(LEVEL_STEMS):
        for j, suffix in enumerate(("_vesk", "_l1", "_l2", "_l3")):
            sounds.append((stem + suffix, voice(110 + 10 * i + 5 * j)))
    sounds.append((SHARED_VOICE, voice(300)))
    return sets, sounds


# --- the engine-sound packs ---------------------------------------------------------------------

CAR_PACK = 0   # the id a vehicle record names by default
NPC_PACK = 0


def vehicle_sound_packs():
    """The player's car's engine sound: four on-throttle layers over the engine speed, two
    off-throttle layers, start and gear-shift one-shots (tools/vehicle_tables.py's fields)."""
    on = [{"sound": "engine_idle", "reference": 1000, "lower": 0, "upper": 2200},
          {"sound": "engine_low", "reference": 2500, "lower": 1500, "upper": 3800},
          {"sound": "engine_mid", "reference": 4000, "lower": 3000, "upper": 5500},
          {"sound": "engine_high", "reference": 5800, "lower": 4800, "upper": 8000}]
    off = [{"sound": "engine_off_low", "reference": 2000, "lower": 0, "upper": 4000},
           {"sound": "engine_off_high", "reference": 5000, "lower": 3500, "upper": 8000}]
    return [{"id": CAR_PACK, "pitchRamp": 0.1, "startSound": "engine_start", "priority": 10, "positional": True,
             "intensityScale": 1.0, "switches": [True, False, False, True, True, False, False, False, False],
             "minRpm": 800, "maxRpm": 7000, "margin": 200, "onLayers": on, "onGain": 1.0, "offLayers": off,
             "offGain": 0.8, "topPitch": 6000, "idlePitch": 1000, "pitchRange": 5000, "startPitch": 1500,
             "cutoff": 0.2, "shiftSound": "engine_shift", "shotGains": [100, 80]}]


def npc_vehicle_sound_packs():
    return [{"idle": "npc_engine_idle", "id": NPC_PACK, "drive": "npc_engine_drive"}]


# --- writing ------------------------------------------------------------------------------------

def run(command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def synthesize(path, recipe, fmt):
    """Writes the recipe as 16-bit mono PCM WAV, or through oggenc as Ogg Vorbis."""
    wav = path if fmt == "pcm" else path + ".tmp.wav"
    run(["sox", "-R", "-n", "-r", str(RATE), "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "wavpcm", wav,
         "synth"] + recipe["synth"] + recipe["effects"])
    if fmt != "pcm":
        run(["oggenc", "-Q", "-q", "3", "--serial", "1", "-o", path, wav])
        os.remove(wav)


def music_stream(res, work):
    """One interactive-music stream: two states ("calm", "chase") over two PCM segments."""
    segments = []
    for i, notes in enumerate((("220", "277"), ("330", "415"))):
        wav = os.path.join(work, "music_seg%d.wav" % i)
        run(["sox", "-R", "-n", "-r", str(RATE), "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "wavpcm",
             wav, "synth", "2", "sine", notes[0], "sine", notes[1], "vol", "0.3"])
        segments.append({"wav": wav, "cues": [RATE // 2, RATE]})
    description = {
        "segments": segments,
        "playlists": [{"mode": 0, "loops": 0, "groups": [{"kind": 0, "history": -1, "loops": 0, "plays": 1,
                                                          "entries": [{"segment": i, "start": 1, "end": 0,
                                                                       "loops": 0, "weight": 1}]}]}
                      for i in range(2)],
        "states": [{"name": "calm", "playlist": 0}, {"name": "chase", "playlist": 1}],
        "rules": [{"kind": 0, "sync": 6, "start": 0, "end": 0, "fadein": 0.5, "fadeinend": 0.5, "fadeout": 1.0,
                   "fadeoutdelay": 0.0}],
        "transitions": [[{"rule": -1, "flag": 0}, {"rule": 0, "flag": 1}],
                        [{"rule": 0, "flag": 1}, {"rule": -1, "flag": 0}]]}
    subprocess.run([sys.executable, os.path.join(HERE, "music_stream_file.py"), os.path.join(res, "music_city.srm")],
                   input=json.dumps(description).encode(), check=True)


def description(sounds):
    """The sound-pack description of the sounds (label -> effect), in label order."""
    items, events = [], []
    for uid, (label, e) in enumerate(sorted(sounds.items())):
        item = {"uid": uid, "label": label, "format": e["format"], "group": GROUP[e["group"]],
                "bank": BANK[e["bank"]], "priority": 5 if e["bank"] == "VFX_DIALOG" else 0}
        if e["loop"]:
            item["loop"] = "yes"
        item["loadingflags"] = e["extra"].get("loadingflags", "load to ram" if e["format"] == "pcm" else "none")
        for key, value in e["extra"].items():
            if key != "loadingflags":
                item[key] = value
        items.append(item)
    uid_of = {item["label"]: item["uid"] for item in items}
    # One event: the city's voices cheer with one of three takes, not the same twice in a row.
    takes = [uid_of["voice_shared_cheer"], uid_of["voice_maincharacter_21"], uid_of["voice_guard_21"]]
    events.append({"uid": 0, "label": "cheer", "type": "random", "value": ", ".join(map(str, takes)),
                   "params": "1;100"})
    return {"sounds": {"size": len(items), "items": items},
            "groups": {"size": len(GROUPS), "items": [{"uid": u, "name": n, "bus": b, "pos3d": p}
                                                       for u, n, b, p in GROUPS]},
            "groupmasks": [{"label": name, "mask": mask} for name, mask in MASKS.items()],
            "banks": {"size": len(BANKS), "items": [{"uid": u, "name": n, "maxplaybacks": m, "behaviour": b}
                                                     for u, n, m, b in BANKS]},
            "events": {"size": len(events), "items": events}}


def all_sounds(weapon_labels=()):
    """Every sound of the city: label -> effect."""
    sounds = dict(EFFECTS)
    sounds.update(weapon_effects(weapon_labels))
    sounds["music_city"] = effect(None, group="MUSIC", bank="MUSIC", fmt="srm", looped=True, loadingflags="none")
    stations, ads = radio_items()
    for s in stations:
        for label, recipe in s["main"] + s["secondary"]:
            sounds[label] = effect(recipe, group="MUSIC", bank="MUSIC", fmt="ogg")
    for label, recipe in ads:
        sounds[label] = effect(recipe, group="MUSIC", bank="MUSIC", fmt="ogg")
    _, voices = voice_sets()
    for label, recipe in voices:
        bank = "VFX_DIALOG" if label.startswith("env_assassinos") else "VFX_ONE_LINERS"
        sounds[label] = effect(recipe, group="VFX", bank=bank, **PLACED)
    return sounds


def tables():
    """The radio, voice and timeline tables: file name -> bytes."""
    stations, ads = radio_items()
    station_table = table_file.encode([{"int": len(stations)}] + [
        {"record": [{"strings": [label for label, _ in s["secondary"]]},
                    {"strings": [label for label, _ in s["main"]]},
                    {"string": s["name"]}, {"int": s["value"]}]} for s in stations])
    sets, _ = voice_sets()
    voice_table = table_file.encode([{"int": len(sets)}] +
                                    [{"record": [{"string": c} for c in columns]} for columns in sets] +
                                    [{"int": 0}, {"string": SHARED_VOICE}, {"string": ""}])
    return {"RadioStation.gmap": station_table,
            "RadioAds.array": table_file.encode({"strings": [label for label, _ in ads]}),
            "CharacterSoundFX.gmap": voice_table,
            "timelines.gmap": table_file.encode([{"int": len(TIMELINES)}] +
                                                [{"record": [{"ints": t["frames"]}, {"ints": t["scripts"]}]}
                                                 for t in TIMELINES])}


def write(packdir, weapon_labels=()):
    """Writes the sounds, the description, the archive and the tables; weapon_labels are the
    weapon table's fire sounds."""
    res = os.path.join(packdir, RES)
    os.makedirs(res, exist_ok=True)
    sounds = all_sounds(weapon_labels)
    members = []
    with tempfile.TemporaryDirectory() as work:
        for label, e in sorted(sounds.items()):
            if e["format"] == "srm":
                continue
            name = label + (".wav" if e["format"] == "pcm" else ".ogg")
            synthesize(os.path.join(res, name), e["recipe"], e["format"])
            members.append(name)
        music_stream(res, work)
    members.append("music_city.srm")
    root = sound_pack.build(description(sounds))
    ET.indent(root)
    text = '<?xml version="1.0" ?>\n' + ET.tostring(root, encoding="unicode") + "\n"
    with open(os.path.join(res, DESCRIPTION), "w", encoding="utf-8") as f:
        f.write(text)
    members.append(DESCRIPTION)
    for name in members:
        os.utime(os.path.join(res, name), (FIXED_TIME, FIXED_TIME))
    archive = os.path.abspath(os.path.join(packdir, ARCHIVE))
    if os.path.exists(archive):
        os.remove(archive)
    # Stored, without folders or extra attributes, in a fixed order.
    subprocess.run(["zip", "-0", "-X", "-q", archive] + sorted(members), cwd=res, check=True)
    for name, data in tables().items():
        with open(os.path.join(packdir, name), "wb") as f:
            f.write(data)
    return sounds


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    write(argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
