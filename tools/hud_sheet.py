#!/usr/bin/env python3
"""The default HUD sprite sheet: every frame the HUD manager names, as plain shapes, labels and
digits drawn with Pillow into one texture, and the sheet's tables (sprite_file.py).

  hud_sheet.py write OUTDIR
        huds.sprite, its high-resolution variant huds_hi.sprite (the same tables) and the
        texture huds.png; hud.json, the sprite_file.py description of the sheet
  hud_sheet.py reference SPEC.json TEXTURE.png W H R,G,B DRAWS.json OUT.png
        Composites the draws over a W x H picture cleared to R,G,B as the game draws them: each
        draw {"frame": f, "x": x, "y": y, "alpha": a (255 default), "flags": fl (0),
        "clip": [cx, cy, cw, ch] (none)} places the frame's modules (their texture rectangles,
        flipped as the flags and entries say) with the texture's alpha times a/255 blended over
        what lies below; a clip keeps of each module only the rectangle at (cx, cy) from its
        place, cw x ch large (-1: the module's own width or height), as the sheets' clip does. Positions are those of a
        960 x 640 screen (no adaptation to other sizes; frames 151 and 152 centred).

As a module: spec() gives the description, write(outdir) writes the files.

Frames lie in the 960 x 640 layout the sheet is made for; the texture is 2048 x 1024 with the
modules packed in rows.
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import sprite_file  # noqa: E402

FRAME_COUNT = 239
ANIM_COUNT = 47
TEXTURE_W = 2048
TEXTURE = 1024

# frame: (x, y, w, h, shape, (r, g, b, a), label); shapes: circle, ring, round, rect, bar, star
RED = (220, 50, 40, 230)
GREEN = (60, 190, 80, 230)
BLUE = (50, 120, 220, 230)
GREY = (90, 90, 100, 200)
YELLOW = (240, 200, 40, 240)
WHITE = (240, 240, 240, 255)
FRAMES = {
    0: (40, 440, 160, 160, "ring", GREY, ""),           # move stick base and knob
    1: (90, 490, 60, 60, "circle", WHITE, ""),
    2: (840, 350, 90, 90, "circle", GREEN, "E"),        # enter
    3: (720, 350, 90, 90, "circle", BLUE, "USE"),       # button 25
    4: (820, 470, 120, 120, "circle", RED, "FIRE"),     # fire
    5: (740, 20, 200, 70, "round", GREY, ""),         # weapon selector: base, window, centre zone
    6: (780, 24, 120, 62, "rect", (0, 0, 0, 0), ""),
    7: (800, 20, 80, 70, "rect", (0, 0, 0, 0), ""),
    8: (20, 20, 180, 180, "ring", (30, 60, 40, 230), ""),  # minimap rim (its map area inside)
    9: (0, 0, 20, 20, "star", WHITE, ""),               # player arrow (drawn about its centre)
    10: (20, 20, 180, 180, "ring", GREY, ""),
    40: (-5, -5, 10, 10, "circle", RED, ""),            # north marker (centred)
    37: (-7, -7, 14, 14, "circle", GREEN, ""),          # map markers (centred): items (animation 7)
    11: (-7, -7, 14, 14, "circle", YELLOW, ""),         # checkpoints
    12: (-7, -7, 14, 14, "circle", BLUE, ""),           # teleports
    13: (-6, -6, 12, 12, "circle", GREY, ""),           # any other object
    36: (-8, -8, 16, 16, "circle", GREEN, "$"),         # mission offers
    38: (-8, -8, 16, 16, "circle", RED, ")"),
    39: (-8, -8, 16, 16, "star", YELLOW, ""),           # the GPS destination
    41: (220, 20, 200, 24, "bar", GREY, ""),            # health bar, clip (the fill's box), fill, cap
    42: (224, 24, 192, 16, "rect", (0, 0, 0, 0), ""),
    43: (224, 24, 192, 16, "bar", (60, 200, 60, 255), ""),
    44: (416, 20, 8, 24, "rect", WHITE, ""),
    45: (220, 50, 200, 18, "bar", GREY, ""),            # armour
    46: (224, 53, 192, 12, "bar", (80, 160, 240, 255), ""),
    47: (224, 53, 192, 12, "rect", (0, 0, 0, 0), ""),
    48: (416, 50, 8, 18, "rect", WHITE, ""),
    49: (440, 20, 120, 24, "stars", GREY, ""),          # wanted stars: five dim, five bright
    50: (440, 20, 120, 24, "stars", YELLOW, ""),
    107: (870, 100, 70, 70, "round", GREY, "EXIT"),     # exit, fire (B)
    108: (830, 370, 110, 110, "circle", RED, "FIRE"),
    109: (880, 430, 60, 200, "bar", GREY, ""),          # vertical slider A base, knob
    110: (885, 500, 50, 50, "circle", WHITE, ""),
    111: (20, 540, 300, 70, "bar", GREY, ""),           # steer slider base, knob
    112: (140, 545, 60, 60, "circle", WHITE, ""),
    113: (830, 370, 110, 110, "circle", RED, "FIRE"),   # fire, exit, gas, brake (A)
    114: (870, 100, 70, 70, "round", GREY, "EXIT"),
    115: (840, 490, 100, 130, "round", GREEN, "GAS"),
    116: (20, 490, 100, 130, "round", RED, "BRAKE"),
    118: (330, 600, 300, 16, "bar", (200, 120, 40, 255), ""),
    120: (720, 250, 80, 80, "circle", BLUE, "ACT"),     # buttons 4, 3, 28
    121: (220, 80, 200, 18, "bar", GREY, ""),           # vehicle health
    122: (224, 83, 192, 12, "bar", (240, 160, 40, 255), ""),
    123: (416, 80, 8, 18, "rect", WHITE, ""),
    124: (40, 420, 200, 200, "ring", GREY, ""),         # steering wheel
    151: (-16, -16, 32, 32, "rect", (0, 0, 0, 160), ""),   # backdrop (centred)
    152: (-16, -16, 32, 32, "rect", (0, 0, 0, 255), ""),   # flash (centred)
    153: (420, 500, 80, 80, "circle", GREEN, "OK"),     # button 0, 18
    154: (520, 500, 80, 80, "circle", GREY, "X"),
    155: (330, 580, 300, 40, "round", GREY, ""),        # script gauge, bar, marker, cap
    157: (333, 596, 4, 24, "rect", YELLOW, ""),
    156: (335, 600, 290, 16, "bar", (220, 60, 60, 255), ""),
    158: (625, 598, 8, 20, "rect", WHITE, ""),
    159: (440, 60, 200, 50, "round", GREY, ""),         # radio selector: on, off, power on and off,
    160: (440, 60, 200, 50, "round", (60, 60, 60, 220), "OFF"),  # handle and pressed handle, window
    161: (446, 68, 34, 34, "circle", GREEN, ""),
    162: (446, 68, 34, 34, "circle", RED, ""),
    163: (640, 60, 22, 50, "round", GREY, ""),
    164: (640, 60, 22, 50, "round", YELLOW, ""),
    165: (486, 62, 150, 46, "rect", (0, 0, 0, 0), ""),
    174: (830, 360, 110, 110, "circle", RED, "FIRE"),   # fire, exit (C), gas, brake (B)
    175: (870, 100, 70, 70, "round", GREY, "EXIT"),
    176: (840, 490, 100, 130, "round", GREEN, "GAS"),
    177: (20, 490, 100, 130, "round", RED, "BRAKE"),
    178: (330, 600, 300, 16, "bar", (60, 160, 220, 255), ""),
    179: (720, 460, 80, 80, "circle", BLUE, "JMP"),     # button 20 and its variant
    180: (720, 460, 80, 80, "circle", YELLOW, "JMP"),
    194: (600, 20, 120, 20, "bar", GREY, ""),           # throw timer, fill
    195: (602, 22, 116, 16, "bar", YELLOW, ""),
    196: (620, 520, 90, 90, "circle", (120, 40, 160, 230), "PWR"),   # power button, fill, cover
    197: (620, 520, 90, 90, "circle", (200, 120, 255, 200), ""),
    198: (620, 520, 90, 90, "ring", WHITE, ""),
    199: (720, 150, 80, 80, "circle", BLUE, "B21"),     # button 21
    200: (620, 420, 80, 80, "circle", (120, 40, 160, 230), "PWR"),   # power button B
    201: (0, 200, 40, 240, "rect", (200, 0, 0, 120), ""),       # damage indicator
    202: (920, 200, 40, 240, "rect", (200, 0, 0, 120), ""),
    203: (280, 0, 400, 40, "rect", (200, 0, 0, 120), ""),
    204: (280, 600, 400, 40, "rect", (200, 0, 0, 120), ""),
    205: (444, 152, 190, 22, "rect", (0, 0, 0, 0), ""),  # money change's anchor, the total's
    206: (440, 120, 200, 28, "round", (40, 120, 60, 220), ""),
    207: (936, 66, 2, 20, "rect", (0, 0, 0, 0), ""),    # the ammunition count's right end
    208: (620, 330, 80, 80, "circle", GREY, "THR"),     # throw button and its kinds
    209: (880, 430, 60, 200, "bar", GREY, ""),          # vertical slider B
    210: (885, 500, 50, 50, "circle", WHITE, ""),
    211: (620, 330, 80, 80, "circle", (100, 140, 60, 230), "GRN"),
    212: (620, 330, 80, 80, "circle", (160, 100, 40, 230), "MOL"),
    213: (620, 330, 80, 80, "circle", (80, 80, 160, 230), "C4"),
    214: (720, 560, 70, 70, "circle", GREY, "JOB"),     # side-mission button's frames
    215: (720, 560, 70, 70, "circle", YELLOW, "JOB"),
    216: (520, 400, 80, 80, "circle", (200, 80, 40, 230), "B27"),
    219: (620, 420, 80, 80, "circle", (160, 60, 60, 230), "VW"),   # vehicle weapons
    220: (620, 330, 80, 80, "circle", (60, 60, 160, 230), "VW"),
    221: (620, 330, 24, 20, "rect", (0, 0, 0, 0), ""),
    222: (20, 380, 150, 60, "round", GREY, ""),         # power selector: base, window, centre, count
    223: (44, 384, 100, 52, "rect", (0, 0, 0, 0), ""),
    224: (60, 380, 70, 60, "rect", (0, 0, 0, 0), ""),
    225: (166, 420, 2, 20, "rect", (0, 0, 0, 0), ""),
    230: (220, 110, 200, 14, "bar", GREY, ""),          # shield bar
    231: (222, 112, 196, 10, "bar", (100, 220, 255, 255), ""),
    232: (220, 110, 200, 14, "rect", (0, 0, 0, 0), ""),
    233: (416, 110, 6, 14, "rect", WHITE, ""),
}
# Weapon icons (the first weapon kind of each icon frame as its label), power icons, and the radio
# stations' icons: each station's icon is the first frame of the animation of its name.
WEAPON_ICON_KINDS = {125: 1, 126: 8, 127: 14, 128: 22, 129: 33, 130: 26, 131: 19, 132: 15, 133: 9, 134: 10,
                     135: 11, 136: 4, 137: 3, 138: 24, 139: 30, 140: 35, 141: 31, 142: 21, 143: 20, 144: 25,
                     145: 6, 146: 7, 147: 27, 149: 18, 182: 2, 183: 32, 184: 28, 185: 29, 186: 43, 187: 36,
                     188: 37, 189: 38, 190: 39, 191: 40, 192: 41, 193: 42}
for _f, _k in WEAPON_ICON_KINDS.items():
    FRAMES[_f] = (790, 28, 100, 54, "round", ((_k * 53) % 200 + 40, (_k * 97) % 200 + 40, 160, 255), "W%d" % _k)
for _f, _label in ((226, "HEAL"), (227, "DEF"), (228, "RAGE"), (229, "SUMN")):
    FRAMES[_f] = (50, 386, 88, 48, "round", (150, 60, 190, 255), _label)
STATIONS = ("RadioRock", "RadioPop", "RadioHipHop", "RadioLatin", "RadioTalk")
STATION_FRAME = 234
for _i, _name in enumerate(STATIONS):
    FRAMES[STATION_FRAME + _i] = (490, 64, 140, 42, "round", (40 + 40 * _i, 90, 200 - 30 * _i, 255),
                                  _name[5:].upper())
# Digit fonts: A draws character c with frame c + 4, B with frame c + 17 (the debug numbers'
# frames 65 to 75: the digits and the point).
for _c in "0123456789":
    FRAMES[ord(_c) + 4] = (0, 0, 14, 20, "text", WHITE, _c)
    FRAMES[ord(_c) + 17] = (0, 0, 12, 18, "text", YELLOW, _c)
# The money display: the total's 'R', '$', digits 65-74 (font B's), ',' and '.'; the change's
# sets for a gain (77-91, with '+') and a loss (92-106, with '-'). Placed at the origin: drawn
# at the pen.
FRAMES[51] = (0, 0, 8, 20, "text", WHITE, "/")
FRAMES[63] = (0, 0, 12, 18, "text", YELLOW, "R")
FRAMES[64] = (0, 0, 12, 18, "text", YELLOW, "$")
FRAMES[75] = (0, 0, 6, 18, "text", YELLOW, ",")
FRAMES[76] = (0, 0, 6, 18, "text", YELLOW, ".")
for _base, _colour, _sign in ((77, (120, 240, 120, 255), "+"), (92, (250, 100, 90, 255), "-")):
    FRAMES[_base] = (0, 0, 12, 18, "text", _colour, "R")
    FRAMES[_base + 1] = (0, 0, 12, 18, "text", _colour, "$")
    for _d in range(10):
        FRAMES[_base + 2 + _d] = (0, 0, 12, 18, "text", _colour, str(_d))
    FRAMES[_base + 12] = (0, 0, 6, 18, "text", _colour, ",")
    FRAMES[_base + 13] = (0, 0, 6, 18, "text", _colour, ".")
    FRAMES[_base + 14] = (0, 0, 12, 18, "text", _colour, _sign)
# Animations: 28 the side-mission button idle, 29 offered (blinking), 46 button 27; the minimap's
# glyph 0 (objects without an icon of their own), item glyph 7 (frame 7 is the weapon selector's
# centre zone), mission-offer glyph ')' (41) and destination glyph (42) their centred markers; the
# others one frame of their index's frame.
ANIMS = {28: [(214, 10)], 29: [(214, 6), (215, 6)], 46: [(216, 10)], 0: [(13, 10)], 7: [(37, 10)],
         41: [(38, 10)], 42: [(39, 10)]}


def _packed():
    """Texture places of the frames' modules, in rows of the 2048-wide texture, tallest first."""
    places = {}
    x = y = row = 0
    for f in sorted(FRAMES, key=lambda k: (-FRAMES[k][3], k)):
        w, h = FRAMES[f][2], FRAMES[f][3]
        if x + w + 2 > TEXTURE_W:
            x, y, row = 0, y + row + 2, 0
        places[f] = (x + 1, y + 1)
        x += w + 2
        row = max(row, h)
    if y + row > TEXTURE:
        raise ValueError("the HUD frames do not fit the texture")
    return places


def spec():
    places = _packed()
    modules, frames = [], []
    index = {}
    for f in sorted(FRAMES):
        index[f] = len(modules)
        px, py = places[f]
        modules.append({"kind": 0, "x": px, "y": py, "w": FRAMES[f][2], "h": FRAMES[f][3]})
    # A frame the HUD does not name holds one module that is never drawn.
    blank = len(modules)
    modules.append({"kind": 5, "x": 0, "y": 0, "w": 1, "h": 1})
    for f in range(FRAME_COUNT):
        if f in FRAMES:
            x, y, w, h = FRAMES[f][:4]
            frames.append({"rect": [x, y, x + w, y + h], "modules": [{"module": index[f], "x": x, "y": y}]})
        else:
            frames.append({"modules": [{"module": blank}]})
    anims = []
    for a in range(ANIM_COUNT):
        steps = ANIMS.get(a, [(a, 10)])
        anims.append({"name": "anim%d" % a, "frames": [{"frame": fr, "ticks": t} for fr, t in steps]})
    for i, name in enumerate(STATIONS):
        anims.append({"name": name, "frames": [{"frame": STATION_FRAME + i, "ticks": 10}]})
    return {"images": [{"width": TEXTURE_W, "height": TEXTURE}], "modules": modules, "frames": frames, "anims": anims}


def _draw_shape(draw, box, shape, colour, label, font):
    x0, y0, x1, y1 = box
    if shape == "circle":
        draw.ellipse([x0, y0, x1 - 1, y1 - 1], fill=colour, outline=WHITE, width=3)
    elif shape == "ring":
        draw.ellipse([x0, y0, x1 - 1, y1 - 1], outline=colour, width=6)
    elif shape == "round":
        draw.rounded_rectangle([x0, y0, x1 - 1, y1 - 1], radius=min(12, (y1 - y0) // 3), fill=colour,
                               outline=WHITE, width=2)
    elif shape in ("rect", "bar"):
        draw.rectangle([x0, y0, x1 - 1, y1 - 1], fill=colour)
    elif shape == "stars":
        step = (x1 - x0) / 5
        for k in range(5):
            _draw_shape(draw, (round(x0 + k * step), y0, round(x0 + (k + 1) * step), y1), "star", colour, "", font)
    elif shape == "star":
        cx, cy, r = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2
        draw.polygon([(cx, y0), (cx + r * 0.3, cy - r * 0.2), (x1 - 1, cy - r * 0.2), (cx + r * 0.45, cy + r * 0.2),
                      (cx + r * 0.6, y1 - 1), (cx, cy + r * 0.45), (cx - r * 0.6, y1 - 1), (cx - r * 0.45, cy + r * 0.2),
                      (x0, cy - r * 0.2), (cx - r * 0.3, cy - r * 0.2)], fill=colour)
    if label:
        tw, th = draw.textbbox((0, 0), label, font=font)[2:]
        draw.text((x0 + (x1 - x0 - tw) // 2, y0 + (y1 - y0 - th) // 2), label,
                  fill=WHITE if shape != "text" else colour, font=font)


def texture_image():
    from PIL import Image, ImageDraw, ImageFont
    image = Image.new("RGBA", (TEXTURE_W, TEXTURE), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    font = ImageFont.load_default()
    for f, (px, py) in _packed().items():
        _x, _y, w, h, shape, colour, label = FRAMES[f]
        _draw_shape(draw, (px, py, px + w, py + h), shape, colour, label, font)
    return image


def write(outdir):
    data = sprite_file.build(spec())
    for name in ("huds.sprite", "huds_hi.sprite"):
        with open(os.path.join(outdir, name), "wb") as f:
            if f.write(data) != len(data):
                raise OSError("short write of " + name)
    texture_image().save(os.path.join(outdir, "huds.png"))
    with open(os.path.join(outdir, "hud.json"), "w") as f:
        json.dump(spec(), f)


def reference(spec_path, texture_path, width, height, clear, draws, out_path):
    from PIL import Image
    with open(spec_path) as f:
        sheet = json.load(f)
    texture = Image.open(texture_path).convert("RGBA")
    picture = Image.new("RGBA", (width, height), tuple(clear) + (255,))
    for d in draws:
        frame = sheet["frames"][d["frame"]]
        flags = d.get("flags", 0)
        alpha = d.get("alpha", 255)
        for entry in frame["modules"]:
            m = sheet["modules"][entry["module"]]
            if m.get("kind", 0) == 5:
                continue
            ex, ey = entry.get("x", 0), entry.get("y", 0)
            if d["frame"] in (151, 152):
                ex, ey = ex + width // 2, ey + height // 2
            fl = flags ^ (entry.get("flags", 0) & 3) << 4
            x = d["x"] - ex - m["w"] if flags & 0x10 else d["x"] + ex
            y = d["y"] - ey - m["h"] if flags & 0x20 else d["y"] + ey
            piece = texture.crop((m["x"], m["y"], m["x"] + m["w"], m["y"] + m["h"]))
            if fl & 0x10:
                piece = piece.transpose(Image.FLIP_LEFT_RIGHT)
            if fl & 0x20:
                piece = piece.transpose(Image.FLIP_TOP_BOTTOM)
            if alpha != 255:
                r, g, b, a = piece.split()
                a = a.point(lambda v: v * alpha // 255)
                piece = Image.merge("RGBA", (r, g, b, a))
            layer = Image.new("RGBA", picture.size, (0, 0, 0, 0))
            layer.paste(piece, (x, y))
            if "clip" in d:
                cx, cy, cw, ch = d["clip"]
                box = (x + cx, y + cy, x + cx + (m["w"] if cw < 0 else cw), y + cy + (m["h"] if ch < 0 else ch))
                box = (max(0, box[0]), max(0, box[1]), min(width, box[2]), min(height, box[3]))
                kept = Image.new("RGBA", picture.size, (0, 0, 0, 0))
                if box[2] > box[0] and box[3] > box[1]:
                    kept.paste(layer.crop(box), box[:2])
                layer = kept
            picture = Image.alpha_composite(picture, layer)
    picture.convert("RGB").save(out_path)


def main(argv):
    if len(argv) == 3 and argv[1] == "write":
        os.makedirs(argv[2], exist_ok=True)
        write(argv[2])
        return 0
    if len(argv) == 9 and argv[1] == "reference":
        with open(argv[7]) as f:
            draws = json.load(f)
        reference(argv[2], argv[3], int(argv[4]), int(argv[5]), [int(v) for v in argv[6].split(",")], draws, argv[8])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
