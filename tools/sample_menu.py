#!/usr/bin/env python3
"""Writes the sample menu movie the program shows with -swfFile menus/sample.swf (the game opens
menus/sample.abc), through tools/movie_file.py.

    sample_menu.py OUT.abc [SPEC.json]

The movie is 240 x 181 pixels at 30 frames a second: a blue panel over all of it,
a 4 x 4 bitmap stretched over a square, a yellow square that a clip moves 4 pixels to the right
every frame (30 frames, then again from the start), and two red button clips, btn_sound at
(30, 120) and btn_text at (140, 120), each 80 x 40 pixels. The script of the first frame gives
them onRelease handlers that trace "btn_sound playSound " and what playSound("click") answers,
and "btn_text getString " and what getString("hud", "hud_0007") answers. A button symbol
(DefineButton2) at (30, 20), 60 x 30 pixels, shows a green rectangle, a lighter one under the
cursor and a darker one pressed, and its release traces "sample button released"; a clip at
(140, 20) plays a morph shape (DefineMorphShape) from a 40-pixel orange square to a wider violet
one over its 30 frames. A text field "message" at (20, 88), 200 x 24 pixels, starts with "Tap a button"
in white DejaVu Sans of 12 pixels, which the script of the first frame replaces with an HTML line,
"Tap a red button" with "red" in orange and "button" in bold; the right button's release also
sets its text to what getString("hud", "hud_0007") answers.

SPEC.json, when given, gets the description movie_file.py wrote the movie from (what
tools/movie_reference.py draws).
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import movie_file  # noqa: E402

WIDTH, HEIGHT = 240, 181
BUTTONS = {"btn_sound": (30, 120), "btn_text": (140, 120)}
BUTTON_SIZE = (80, 40)
# The text field "message": where it stands, its size (pixels) and its first text.
FIELD_AT, FIELD_SIZE, FIELD_TEXT = (20, 88), (200, 24), "Tap a button"
# The line the first frame's script gives the field as HTML.
FIELD_HTML = 'Tap a <font color="#FFA030">red</font> <b>button</b>'


def rectangle(shape_id, width, height, fill):
    return {"tag": "DefineShape", "id": shape_id, "bounds": [0, width, 0, height], "fills": [fill],
            "records": [{"move": [0, 0], "fill0": 1}, {"edge": [width, 0]}, {"edge": [0, height]},
                        {"edge": [-width, 0]}, {"edge": [0, -height]}]}


def set_message(args):
    """message.text = getString(args...) as action records."""
    return [{"op": "Push", "values": [["string", "message"]]}, {"code": 0x1C},
            {"op": "Push", "values": [["string", "text"]]},
            {"op": "Push", "values": [["string", a] for a in reversed(args)] + [["int", len(args)],
                                                                               ["string", "getString"]]},
            {"code": 0x3D}, {"code": 0x4F}]


def set_message_html(html):
    """message.htmlText = html as action records."""
    return [{"op": "Push", "values": [["string", "message"]]}, {"code": 0x1C},
            {"op": "Push", "values": [["string", "htmlText"], ["string", html]]}, {"code": 0x4F}]


def handler(clip, text, call, extra=()):
    """clip.onRelease = function () { trace(text + call); extra } as action records."""
    name, args = call
    body = [{"op": "Push", "values": [["string", text]]}]
    body.append({"op": "Push", "values": [["string", a] for a in reversed(args)] +
                 [["int", len(args)], ["string", name]]})
    body += [{"code": 0x3D}, {"code": 0x47}, {"code": 0x26}]
    body += list(extra)
    return [{"op": "Push", "values": [["string", clip]]}, {"code": 0x1C},
            {"op": "Push", "values": [["string", "onRelease"]]},
            {"op": "DefineFunction", "name": "", "params": [], "body": body}, {"code": 0x4F}]


def symbols():
    """The button symbol and the morphing clip, placed at depths 10 and 11."""
    release = [{"op": "Push", "values": [["string", "sample button released"]]}, {"code": 0x26}]
    w, h = 60 * 20, 30 * 20
    morph_frames = [{"tag": "PlaceObject2", "depth": 1, "character": 22, "ratio": 0}, {"tag": "ShowFrame"}]
    for f in range(1, 30):
        morph_frames += [{"tag": "PlaceObject2", "depth": 1, "move": True, "ratio": f * 65535 // 29},
                         {"tag": "ShowFrame"}]
    morph_frames.append({"tag": "End"})
    return [
        rectangle(18, w, h, {"color": [40, 170, 70]}),
        rectangle(19, w, h, {"color": [120, 230, 140]}),
        rectangle(20, w, h, {"color": [20, 90, 40]}),
        {"tag": "DefineButton2", "id": 21, "records": [
            {"states": ["up", "hit"], "character": 18, "depth": 1},
            {"states": ["over"], "character": 19, "depth": 2},
            {"states": ["down"], "character": 20, "depth": 3}],
         "conditions": [{"condition": 0x08, "actions": release}]},
        {"tag": "DefineMorphShape", "id": 22, "start_bounds": [0, 800, 0, 800], "end_bounds": [0, 1600, 0, 600],
         "fills": [{"type": "solid", "start": [240, 150, 30, 255], "end": [150, 60, 220, 255]}],
         "start_records": [{"move": [0, 0], "fill0": 1}, {"edge": [800, 0]}, {"edge": [0, 800]},
                           {"edge": [-800, 0]}, {"edge": [0, -800]}],
         "end_records": [{"move": [0, 0]}, {"edge": [1600, 0]}, {"edge": [0, 600]}, {"edge": [-1600, 0]},
                         {"edge": [0, -600]}]},
        {"tag": "DefineSprite", "id": 23, "frames": 30, "tags": morph_frames},
        {"tag": "PlaceObject2", "depth": 10, "character": 21, "name": "sample_button", "translate": [600, 400]},
        {"tag": "PlaceObject2", "depth": 11, "character": 23, "translate": [2800, 400]},
        {"tag": "DefineFont2", "id": 24, "name": "DejaVu Sans", "glyphs": [], "codes": []},
        {"tag": "DefineEditText", "id": 25, "bounds": [0, FIELD_SIZE[0] * 20, 0, FIELD_SIZE[1] * 20], "font": 24,
         "height": 240, "color": [255, 255, 255, 255], "read_only": True, "text": FIELD_TEXT},
        {"tag": "PlaceObject2", "depth": 12, "character": 25, "name": "message",
         "translate": [FIELD_AT[0] * 20, FIELD_AT[1] * 20]},
    ]


def spec():
    checker = ""
    colors = ["00f0c020", "002060e0", "0040c040", "00f0f0f0"]
    for y in range(4):
        for x in range(4):
            checker += colors[(x + 2 * y) % 4]
    clip = [{"tag": "PlaceObject2", "depth": 1, "character": 4}, {"tag": "ShowFrame"}]
    for f in range(1, 30):
        clip += [{"tag": "PlaceObject2", "depth": 1, "move": True, "translate": [80 * f, 0]}, {"tag": "ShowFrame"}]
    clip.append({"tag": "End"})
    bw, bh = BUTTON_SIZE
    actions = handler("btn_sound", "btn_sound playSound ", ("playSound", ["click"]))
    actions += handler("btn_text", "btn_text getString ", ("getString", ["hud", "hud_0007"]),
                       set_message(["hud", "hud_0007"]))
    actions += set_message_html(FIELD_HTML)
    tags = [
        {"tag": "SetBackgroundColor", "r": 30, "g": 30, "b": 30},
        rectangle(1, WIDTH * 20, HEIGHT * 20, {"color": [40, 60, 110]}),
        {"tag": "DefineBitsLossless", "id": 2, "format": 5, "width": 4, "height": 4, "data": checker},
        rectangle(3, 1200, 1200, {"type": 65, "bitmap": 2, "matrix": {"scale": [300, 300]}}),
        rectangle(4, 400, 400, {"color": [250, 200, 40]}),
        {"tag": "DefineSprite", "id": 10, "frames": 30, "tags": clip},
        rectangle(5, bw * 20, bh * 20, {"color": [200, 60, 60]}),
        {"tag": "DefineSprite", "id": 11, "frames": 1,
         "tags": [{"tag": "PlaceObject2", "depth": 1, "character": 5}, {"tag": "ShowFrame"}, {"tag": "End"}]},
        {"tag": "PlaceObject2", "depth": 1, "character": 1},
        {"tag": "PlaceObject2", "depth": 2, "character": 3, "translate": [400, 400]},
        {"tag": "PlaceObject2", "depth": 3, "character": 10, "translate": [2000, 600]},
    ]
    for depth, (name, (x, y)) in enumerate(BUTTONS.items(), start=4):
        tags.append({"tag": "PlaceObject2", "depth": depth, "character": 11, "name": name,
                     "translate": [x * 20, y * 20]})
    tags += symbols()
    tags += [{"tag": "DoAction", "actions": actions}, {"tag": "ShowFrame"}, {"tag": "End"}]
    return {"version": 8, "rect": [0, WIDTH * 20, 0, HEIGHT * 20], "rate": 30 << 8, "frames": 1, "tags": tags}


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    description = spec()
    folder = os.path.dirname(os.path.abspath(argv[1]))
    os.makedirs(folder, exist_ok=True)
    with open(argv[1], "wb") as f:
        f.write(movie_file.build(description))
    if len(argv) == 3:
        with open(argv[2], "w", encoding="utf-8") as f:
            json.dump(description, f)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
