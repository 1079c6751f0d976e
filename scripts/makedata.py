#!/usr/bin/python3
"""Writes the game's own data: the font, the logo, the fallback texture (also
the crosshair), a few textures, the HUD, particle and sky images, the shader
definitions and the default map settings, and the fps module's stand-ins:
a box model with a plain skin for every model name it draws, a short tone for
every sound it plays and the sound script that numbers them. Everything is
drawn here, from Debian's DejaVu fonts and simple patterns; nothing comes
from another game.

The output is the same, byte for byte, on every run with the same Pillow and
fonts: patterns use a seeded generator and PNG files carry no time stamps.

    scripts/makedata.py [output folder]      (default: the repository root)
"""
import math
import os
import random
import re
import struct
import sys
import wave
import zlib

from PIL import Image, ImageDraw, ImageFilter, ImageFont

FONTDIR = "/usr/share/fonts/truetype/dejavu"
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def glyphtable():
    """The cells {x, y, width} of '!'..'~', read from the engine's own table
    so that the image and the measures cannot drift apart."""
    source = open(os.path.join(ROOT, "engine/render/rendertext.cpp")).read()
    cells = [tuple(int(v) for v in m) for m in re.findall(r"\{(\d+), (\d+), (\d+)\},", source)]
    if len(cells) != 94:
        raise SystemExit("makedata: expected 94 glyph cells, found %d" % len(cells))
    return cells


def save(image, out, name, **options):
    path = os.path.join(out, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    temp = path + ".tmp"
    image.save(temp, format="JPEG" if name.endswith(".jpg") else "PNG", **options)
    os.replace(temp, path)


def writetext(out, name, text):
    path = os.path.join(out, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".tmp", "w") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def font(out):
    """512 x 512 white glyphs whose alpha is their coverage. Each glyph is
    drawn from DejaVu Sans, cut to its ink and centred in its cell between
    the cell's left edge + 1 and its right edge - 1 (squeezed when wider),
    over the 71 rows the renderer samples (cell top - 1 to cell top + 70)."""
    face = ImageFont.truetype(os.path.join(FONTDIR, "DejaVuSans.ttf"), 52)
    coverage = Image.new("L", (512, 512), 0)
    for code, (x, y, width) in enumerate(glyphtable(), start=33):
        cell = Image.new("L", (96, 71), 0)
        ImageDraw.Draw(cell).text((8, 4), chr(code), font=face, fill=255)
        box = cell.getbbox()
        if not box:
            continue
        ink = cell.crop((box[0], 0, box[2], 71))
        room = max(1, width - 2)
        if ink.width > room:
            ink = ink.resize((room, 71), Image.LANCZOS)
        coverage.paste(ink, (x + 1 + (room - ink.width) // 2, y - 1))
    white = Image.new("L", (512, 512), 255)
    save(Image.merge("RGBA", (white, white, white, coverage)), out, "data/newerchars.png")


def logo(out):
    image = Image.new("RGBA", (512, 256), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.rounded_rectangle((8, 24, 503, 231), radius=36, fill=(24, 40, 56, 230), outline=(96, 200, 160, 255), width=6)
    for i in range(7):
        draw.line((40 + i * 64, 200, 100 + i * 64, 56), fill=(48, 80, 104, 255), width=10)
    face = ImageFont.truetype(os.path.join(FONTDIR, "DejaVuSans-Bold.ttf"), 96)
    draw.text((256, 128), "morvelt", font=face, fill=(230, 240, 255, 255), anchor="mm", stroke_width=4,
              stroke_fill=(16, 24, 32, 255))
    save(image, out, "data/morv_logo_512_256.png")


def crosshair(out):
    """The fallback texture and crosshair: black with a white cross and ring.
    The crosshair is blended additively, so black leaves the view as it is;
    on a face whose texture is missing it shows as a plain marked square."""
    size = 64
    image = Image.new("RGB", (size, size), (0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.ellipse((12, 12, 51, 51), outline=(160, 160, 160), width=3)
    draw.rectangle((30, 4, 33, 24), fill=(255, 255, 255))
    draw.rectangle((30, 39, 33, 59), fill=(255, 255, 255))
    draw.rectangle((4, 30, 24, 33), fill=(255, 255, 255))
    draw.rectangle((39, 30, 59, 33), fill=(255, 255, 255))
    save(image, out, "data/notexture.png")


def noise(size, seed, lo, hi, blur):
    rng = random.Random(seed)
    image = Image.new("L", (size, size))
    image.putdata([rng.randint(lo, hi) for _ in range(size * size)])
    return image.filter(ImageFilter.GaussianBlur(blur)) if blur else image


def waves(size):
    """The water's wave maps, both tiling: a normal map of a height field made
    of a few crossing sine waves, and a distortion map of that field's slopes
    (128 + 64 * slope in red and green)."""
    rng = random.Random(41)
    parts = [(rng.choice((1, 2, 3)), rng.choice((-2, -1, 1, 2)), rng.uniform(0, 2 * math.pi), 1.0 / (i + 1))
             for i in range(5)]
    slopes = []
    for y in range(size):
        for x in range(size):
            dx = dy = 0.0
            for kx, ky, phase, amplitude in parts:
                c = amplitude * math.cos(2 * math.pi * (kx * x + ky * y) / size + phase)
                dx += c * kx
                dy += c * ky
            slopes.append((dx, dy))
    top = max(max(abs(a), abs(b)) for a, b in slopes)
    normals = Image.new("RGB", (size, size))
    dudv = Image.new("RGB", (size, size))
    for i, (dx, dy) in enumerate(slopes):
        x, y = i % size, i // size
        dx, dy = dx / top, dy / top
        n = (-0.6 * dx, -0.6 * dy, 1.0)
        length = math.sqrt(n[0] ** 2 + n[1] ** 2 + n[2] ** 2)
        normals.putpixel((x, y), tuple(int(round(255 * (c / length + 1) / 2)) for c in n))
        dudv.putpixel((x, y), (int(round(128 + 64 * dx)), int(round(128 + 64 * dy)), 128))
    return normals, dudv


def textures(out):
    folder = "packages/morvelt/"
    # checker
    image = Image.new("RGB", (128, 128))
    draw = ImageDraw.Draw(image)
    for j in range(8):
        for i in range(8):
            draw.rectangle((i * 16, j * 16, i * 16 + 15, j * 16 + 15),
                           fill=(200, 200, 190) if (i + j) % 2 == 0 else (90, 100, 110))
    save(image, out, folder + "checker.png")
    # bricks
    image = Image.new("RGB", (256, 256), (70, 60, 55))
    draw = ImageDraw.Draw(image)
    rng = random.Random(7)
    for row in range(8):
        shift = 32 if row % 2 else 0
        for col in range(-1, 5):
            shade = rng.randint(-20, 20)
            x = col * 64 + shift
            draw.rectangle((x + 2, row * 32 + 2, x + 61, row * 32 + 29), fill=(150 + shade, 70 + shade // 2, 50))
    save(image, out, folder + "bricks.png")
    # stone: blurred noise, grey
    grey = noise(256, 11, 60, 200, 2)
    save(Image.merge("RGB", (grey, grey, grey)), out, folder + "stone.png")
    # flat normal map and a bumpy one (from the stone's heights)
    save(Image.new("RGB", (64, 64), (128, 128, 255)), out, folder + "flat_normal.png")
    heights = grey.load()
    bumps = Image.new("RGB", (256, 256))
    pixels = bumps.load()
    for y in range(256):
        for x in range(256):
            dx = (heights[(x + 1) % 256, y] - heights[(x - 1) % 256, y]) / 255.0
            dy = (heights[x, (y + 1) % 256] - heights[x, (y - 1) % 256]) / 255.0
            n = (-dx, -dy, 0.5)
            length = math.sqrt(n[0] ** 2 + n[1] ** 2 + n[2] ** 2)
            pixels[x, y] = tuple(int(255 * (c / length + 1) / 2) for c in n)
    save(bumps, out, folder + "stone_normal.png")
    # water and its companions: colour, fall, normals, distortion
    blue = noise(128, 21, 40, 120, 3)
    save(Image.merge("RGB", (blue.point(lambda v: v // 4), blue.point(lambda v: v // 2 + 20), blue)), out,
         folder + "water.png")
    save(Image.merge("RGB", (blue.point(lambda v: v // 3), blue.point(lambda v: v // 2 + 40), blue.point(lambda v: v + 60))),
         out, folder + "waterfall.png")
    normals, dudv = waves(64)
    save(normals, out, folder + "water_normal.png")
    save(dudv, out, folder + "water_dudv.png")
    # glass: light and slightly translucent
    save(Image.new("RGBA", (64, 64), (200, 230, 240, 96)), out, folder + "glass.png")


def soft(size, colour, falloff):
    """A round particle: colour with alpha falling from the middle."""
    image = Image.new("RGBA", (size, size))
    pixels = image.load()
    half = (size - 1) / 2.0
    for y in range(size):
        for x in range(size):
            d = math.hypot(x - half, y - half) / half
            a = max(0.0, 1.0 - d) ** falloff
            pixels[x, y] = colour + (int(255 * a),)
    return image


def effects(out):
    save(soft(64, (255, 255, 255), 1.5), out, "data/drevik/base.png")
    save(soft(64, (255, 200, 120), 1.0), out, "data/drevik/ball1.png")
    smoke = soft(64, (160, 160, 160), 1.0)
    smoke.putalpha(Image.composite(smoke.getchannel("A"), Image.new("L", (64, 64), 0), noise(64, 41, 80, 255, 3)))
    save(smoke, out, "data/drevik/smoke.png")
    save(soft(64, (120, 200, 255), 1.0), out, "data/drevik/ball2.png")
    save(soft(64, (255, 120, 255), 1.0), out, "data/drevik/ball3.png")
    save(soft(128, (255, 240, 200), 2.0).convert("RGB"), out, "data/flare.jpg", quality=90)
    fire = noise(128, 51, 0, 255, 4)
    save(Image.merge("RGB", (fire.point(lambda v: min(255, v + 120)), fire, fire.point(lambda v: v // 3))), out,
         "data/explosion.jpg", quality=90)


def hud(out):
    """Item icons (6 by 2 cells), the radar dial and its blips."""
    image = Image.new("RGBA", (384, 128), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    colours = [(220, 60, 60), (60, 200, 90), (80, 140, 240), (240, 200, 60), (200, 120, 240), (240, 140, 60)]
    for row in range(2):
        for col in range(6):
            x, y = col * 64, row * 64
            c = colours[col]
            if row == 0:
                draw.ellipse((x + 8, y + 8, x + 55, y + 55), fill=c + (255,), outline=(255, 255, 255, 255), width=3)
            else:
                draw.rectangle((x + 10, y + 10, x + 53, y + 53), fill=c + (255,), outline=(255, 255, 255, 255), width=3)
    save(image, out, "data/items.png")
    radar = Image.new("RGBA", (128, 128), (0, 0, 0, 0))
    draw = ImageDraw.Draw(radar)
    draw.ellipse((2, 2, 125, 125), fill=(20, 60, 30, 160), outline=(90, 220, 120, 255), width=3)
    draw.line((64, 8, 64, 120), fill=(90, 220, 120, 200), width=1)
    draw.line((8, 64, 120, 64), fill=(90, 220, 120, 200), width=1)
    save(radar, out, "data/radar.png")
    for name, c in (("blue", (80, 140, 255)), ("grey", (170, 170, 170)), ("red", (255, 70, 70))):
        save(soft(16, c, 0.5), out, "data/blip_%s.png" % name)


def sky(out):
    """A sky box "packages/morvelt/sky_<side>.jpg": a vertical gradient on the
    sides, plain top and bottom."""
    for side in ("ft", "bk", "lf", "rt", "dn", "up"):
        image = Image.new("RGB", (128, 128))
        pixels = image.load()
        for y in range(128):
            t = y / 127.0
            if side == "up":
                c = (90, 140, 210)
            elif side == "dn":
                c = (60, 70, 60)
            else:
                c = (int(90 + 120 * t), int(140 + 80 * t), int(210 + 30 * t))
            for x in range(128):
                pixels[x, y] = c
        save(image, out, "packages/morvelt/sky_%s.jpg" % side, quality=90)


# The shader definitions. Programs are ARB assembly; every vertex program
# writes the fog distance (eye-space depth) that the fragment programs' linear
# fog reads. A fragment program's fog option fogs whatever GL's fog switch
# says, so the distance is scaled by vertex environment parameter 8, which the
# renderer keeps at 1 while fog is on and 0 while it is off (a distance of 0
# lies before the fog start: no fog).
FOG = "DP4 r.z, state.matrix.modelview.row[2], vertex.position; MUL result.fogcoord.x, -r.z, program.env[8].x;"

# The vertex program of the per-pixel model shaders: texture coordinates,
# the normal, and the half vector between the light and the camera.
PERPIXELMODELVP = """!!ARBvp1.0
OPTION ARB_position_invariant;
TEMP r, v;
MOV result.texcoord[0], vertex.texcoord[0];
MOV result.texcoord[1], vertex.normal;
SUB v, program.env[1], vertex.position;
DP3 v.w, v, v;
RSQ v.w, v.w;
MUL v.xyz, v, v.w;
ADD result.texcoord[2], v, program.env[0];
MOV result.color, vertex.color;
%s
END""" % FOG

# The vertex program of the water shaders. Out: texcoord 0 the position
# projected by texture matrix 0 into the reflection's (and refraction's)
# texture; texcoords 1 and 2 two layers of the wave maps (one tile every 64
# and every 90 units) drifting apart with the time in env 1; texcoord 3 the
# way to the camera (env 0), texcoord 4 the way to the light (env 2).
WATERVP = """!!ARBvp1.0
OPTION ARB_position_invariant;
TEMP r, t;
PARAM drift = {0.09, 0.05, -0.06, 0.08};
PARAM tiles = {0.125, 0.0889, 0, 0};
DP4 result.texcoord[0].x, state.matrix.texture[0].row[0], vertex.position;
DP4 result.texcoord[0].y, state.matrix.texture[0].row[1], vertex.position;
DP4 result.texcoord[0].z, state.matrix.texture[0].row[2], vertex.position;
DP4 result.texcoord[0].w, state.matrix.texture[0].row[3], vertex.position;
MUL t, vertex.texcoord[0], tiles.x;
MAD result.texcoord[1], drift.xyzz, program.env[1].x, t;
MUL t, vertex.texcoord[0].yxzw, tiles.y;
MAD result.texcoord[2], drift.zwzz, program.env[1].x, t;
SUB result.texcoord[3], program.env[0], vertex.position;
SUB result.texcoord[4], program.env[2], vertex.position;
MOV result.color, vertex.color;
%s
END""" % FOG

# The part the three water fragment programs share. The distortion map
# (unit 2) read in both layers gives an offset d (the sum of the two layers'
# slopes, within -0.5..0.5) that bends the projected lookups by up to 1 % of
# the view (TXP divides by w, so the offset is scaled by w first); the normal
# map (unit 1) read in both layers, bent by d, gives the surface normal n.
# f.x is the Fresnel term, the share of the reflection: 0.2 looking straight
# down, growing with the angle between the view and the normal to 1 at a
# grazing view. s.x is the light's highlight: its colour times waterspec is
# env 3, its radius env 4, and it fades out towards that radius.
WATERWAVES = """TEMP d, e, n, v, l, h, f, s, p, t, u;
PARAM bend = {0.02, 0.02, 0, 0};
TEX d, fragment.texcoord[1], texture[2], 2D;
TEX e, fragment.texcoord[2], texture[2], 2D;
ADD d, d, e;
SUB d, d, 1.0;
MAD t, d, 0.05, fragment.texcoord[1];
TEX n, t, texture[1], 2D;
MAD t, d, 0.05, fragment.texcoord[2];
TEX e, t, texture[1], 2D;
ADD n, n, e;
SUB n, n, 1.0;
DP3 n.w, n, n;
RSQ n.w, n.w;
MUL n.xyz, n, n.w;
MUL t, d, bend;
MAD p, t, fragment.texcoord[0].w, fragment.texcoord[0];
DP3 v.w, fragment.texcoord[3], fragment.texcoord[3];
RSQ v.w, v.w;
MUL v.xyz, fragment.texcoord[3], v.w;
DP3_SAT f.x, v, n;
MAD f.x, f.x, -0.8, 1.0;
DP3 l.w, fragment.texcoord[4], fragment.texcoord[4];
RSQ l.w, l.w;
MUL l.xyz, fragment.texcoord[4], l.w;
ADD h, l, v;
DP3 h.w, h, h;
RSQ h.w, h.w;
MUL h.xyz, h, h.w;
DP3_SAT s.x, n, h;
POW s.x, s.x, 96.0.x;
RCP s.y, l.w;
RCP s.z, program.env[4].x;
MAD_SAT s.y, -s.y, s.z, 1.0;
MUL s.x, s.x, s.y;
"""

SHADERS = [
    ("default", 0, "textured drawing with colour: text, panels, HUD, particles",
     """!!ARBvp1.0
OPTION ARB_position_invariant;
TEMP r;
MOV result.texcoord[0], vertex.texcoord[0];
MOV result.color, vertex.color;
%s
END""" % FOG,
     """!!ARBfp1.0
OPTION ARB_fog_linear;
TEMP t;
TEX t, fragment.texcoord[0], texture[0], 2D;
MUL result.color, t, fragment.color;
END"""),
    ("notexture", 0, "untextured coloured drawing: panels, outlines, boxes",
     """!!ARBvp1.0
OPTION ARB_position_invariant;
TEMP r;
MOV result.color, vertex.color;
%s
END""" % FOG,
     """!!ARBfp1.0
OPTION ARB_fog_linear;
MOV result.color, fragment.color;
END"""),
    ("nocolor", 0, "depth only: occlusion boxes and the sky depth pass",
     """!!ARBvp1.0
OPTION ARB_position_invariant;
END""",
     """!!ARBfp1.0
MOV result.color, {0, 0, 0, 1};
END"""),
    ("stdworld", 0, "world geometry: texture planes in env 0 and 1, lightmap on unit 1, doubled as on the fixed path",
     """!!ARBvp1.0
OPTION ARB_position_invariant;
TEMP r;
PARAM lmscale = {0.0000305185, 0.0000305185, 1, 1};
DP4 result.texcoord[0].x, program.env[0], vertex.position;
DP4 result.texcoord[0].y, program.env[1], vertex.position;
MUL result.texcoord[1], vertex.texcoord[1], lmscale;
%s
END""" % FOG,
     """!!ARBfp1.0
OPTION ARB_fog_linear;
TEMP d, l;
TEX d, fragment.texcoord[0], texture[0], 2D;
TEX l, fragment.texcoord[1], texture[1], 2D;
MUL d, d, l;
MUL result.color.rgb, d, 2.0;
MOV result.color.a, d.a;
END"""),
    ("stdppmodel", 0, "models: diffuse and specular per pixel; env 0 light direction, env 1 camera",
     PERPIXELMODELVP,
     """!!ARBfp1.0
OPTION ARB_fog_linear;
TEMP t, n, h, d, s;
TEX t, fragment.texcoord[0], texture[0], 2D;
DP3 n.w, fragment.texcoord[1], fragment.texcoord[1];
RSQ n.w, n.w;
MUL n.xyz, fragment.texcoord[1], n.w;
DP3 h.w, fragment.texcoord[2], fragment.texcoord[2];
RSQ h.w, h.w;
MUL h.xyz, fragment.texcoord[2], h.w;
DP3_SAT d, n, program.env[0];
DP3_SAT s.x, n, h;
POW s.x, s.x, 32.0.x;
MAD d, d, fragment.color, program.env[3];
MUL t, t, d;
MAD result.color.rgb, s.x, program.env[2], t;
MOV result.color.a, t.a;
END"""),
    ("nospecpvmodel", 0, "models: diffuse per vertex, the cheap variant",
     """!!ARBvp1.0
OPTION ARB_position_invariant;
TEMP r, d;
DP3 d, vertex.normal, program.env[0];
MAX d, d, 0.0;
MAD result.color, d, vertex.color, program.env[3];
MOV result.texcoord[0], vertex.texcoord[0];
%s
END""" % FOG,
     """!!ARBfp1.0
OPTION ARB_fog_linear;
TEMP t;
TEX t, fragment.texcoord[0], texture[0], 2D;
MUL result.color, t, fragment.color;
END"""),
    ("masksppmodel", 0, "models with a mask on unit 1: red glows, green shines",
     PERPIXELMODELVP,
     """!!ARBfp1.0
OPTION ARB_fog_linear;
TEMP t, m, n, h, d, s;
TEX t, fragment.texcoord[0], texture[0], 2D;
TEX m, fragment.texcoord[0], texture[1], 2D;
DP3 n.w, fragment.texcoord[1], fragment.texcoord[1];
RSQ n.w, n.w;
MUL n.xyz, fragment.texcoord[1], n.w;
DP3 h.w, fragment.texcoord[2], fragment.texcoord[2];
RSQ h.w, h.w;
MUL h.xyz, fragment.texcoord[2], h.w;
DP3_SAT d, n, program.env[0];
DP3_SAT s.x, n, h;
POW s.x, s.x, 32.0.x;
MUL s.x, s.x, m.g;
MAD d, d, fragment.color, program.env[3];
ADD_SAT d, d, m.r;
MUL t, t, d;
MAD result.color.rgb, s.x, program.env[2], t;
MOV result.color.a, t.a;
END"""),
    ("explosion", 0, "explosion spheres: env 0 centre, env 1 (t, size, maximum); fades as t grows",
     """!!ARBvp1.0
OPTION ARB_position_invariant;
TEMP r;
MOV result.texcoord[0], vertex.texcoord[0];
MOV result.color.xyz, vertex.color;
SUB result.color.w, 1.0, program.env[1].x;
%s
END""" % FOG,
     """!!ARBfp1.0
OPTION ARB_fog_linear;
TEMP t;
TEX t, fragment.texcoord[0], texture[0], 2D;
MUL result.color, t, fragment.color;
END"""),
    ("water", 0, "water surfaces without reflections: colour, waves, highlight; depth fog in env 5",
     WATERVP,
     """!!ARBfp1.0
OPTION ARB_fog_linear;
%s
MAD t.x, -f.x, program.env[5].x, program.env[5].x;
ADD t.x, t.x, f.x;
MUL t.rgb, fragment.color, t.x;
MAD result.color.rgb, s.x, program.env[3], t;
SUB t.y, 1.0, f.x;
MUL result.color.a, t.y, program.env[5].y;
END""" % WATERWAVES),
    ("waterreflect", 0, "water with the reflection on unit 0, projected by the texture matrix, blended over the floor",
     WATERVP,
     """!!ARBfp1.0
OPTION ARB_fog_linear;
%s
TXP t, p, texture[0], 2D;
MUL t, t, f.x;
SUB f.y, 1.0, f.x;
MUL f.z, f.y, program.env[5].x;
MAD t, fragment.color, f.z, t;
MAD result.color.rgb, s.x, program.env[3], t;
MUL result.color.a, f.y, program.env[5].y;
END""" % WATERWAVES),
    ("waterrefract", 0, "water with reflection (unit 0) and refraction (unit 3)",
     WATERVP,
     """!!ARBfp1.0
OPTION ARB_fog_linear;
%s
TXP t, p, texture[0], 2D;
TXP u, p, texture[3], 2D;
LRP t, f.x, t, u;
MAD result.color.rgb, s.x, program.env[3], t;
MOV result.color.a, 1.0;
END""" % WATERWAVES),
]


def shaders(out):
    lines = ["// The engine's standard shaders, run once at GL set-up. Written by",
             "// scripts/makedata.py; edit the generator, not this file.",
             "// shader type name [vertex program] [fragment program]", ""]
    for name, kind, purpose, vs, ps in SHADERS:
        lines.append("// %s: %s" % (name, purpose))
        lines.append('shader %d "%s" [' % (kind, name))
        lines.append(vs)
        lines.append("] [")
        lines.append(ps)
        lines.append("]")
        lines.append("")
    lines.append("// at low detail the per-pixel model shader gives way to the per-vertex one")
    lines.append("fastshader stdppmodel nospecpvmodel 1")
    lines.append("")
    lines.append("// texture slots defined from here on draw as world geometry")
    lines.append("setshader stdworld")
    lines.append("")
    writetext(out, "data/stdshader.cfg", "\n".join(lines))


MAPSETTINGS = """// Run before every map's own scripts: the sky box, the material slots and a
// basic set of numbered texture slots. Written by scripts/makedata.py.
loadsky "morvelt/sky"
materialreset
texture water "morvelt/water.png"
texture 1 "morvelt/waterfall.png"
texture 1 "morvelt/water_normal.png"
texture 1 "morvelt/water_dudv.png"
texture glass "morvelt/glass.png"

texturereset
setshader stdworld
texture c "morvelt/sky_up.jpg"     // slot 0: sky
texture c "morvelt/checker.png"
texture c "morvelt/bricks.png"
texture c "morvelt/stone.png"
texture n "morvelt/stone_normal.png"
texture c "morvelt/stone.png" 1
texture c "morvelt/bricks.png" 0 32 16
"""


# The fps module's models, by name below packages/models. Sizes are world
# units: length along the model's forward axis (+x), width across it, height.
# Characters use their body's size (a monster's size field scales the
# player's box: radius 4.1, 8 below and 7 above the eye).
def character(size):
    s = size / 10.0
    return (8.2 * s, 8.2 * s, 15 * s)


PLAYER = (8.2, 8.2, 15)

# name: (kind, size, the carrying character's size for carried weapons)
FPSMODELS = {
    # players and the monsters of the monster table, with their carried guns
    "monster/ogro": ("character", PLAYER),
    "monster/ogro/blue": ("character", PLAYER),
    "monster/ogro/red": ("character", PLAYER),
    "monster/ogro/vwep": ("carried", (10, 1.5, 1.5), PLAYER),
    "monster/rhino": ("character", character(10)),
    "monster/rat": ("character", character(14)),
    "monster/rat/vwep": ("carried", (10, 1.5, 1.5), character(14)),
    "monster/slith": ("character", character(18)),
    "monster/slith/vwep": ("carried", (12, 1.5, 1.5), character(18)),
    "monster/bauul": ("character", character(24)),
    "monster/bauul/vwep": ("carried", (14, 2.5, 2.5), character(24)),
    "monster/hellpig": ("character", character(15)),
    "monster/knight": ("character", character(18)),
    "monster/knight/vwep": ("carried", (12, 1.5, 1.5), character(18)),
    "monster/goblin": ("character", character(10)),
    "monster/goblin/vwep": ("carried", (8, 1.5, 1.5), character(10)),
    # the first-person guns, drawn at the eye
    "hudguns/fist": ("hudgun", (4, 2, 2)),
    "hudguns/shotg": ("hudgun", (12, 2, 2)),
    "hudguns/chaing": ("hudgun", (12, 2.5, 2.5)),
    "hudguns/rocket": ("hudgun", (14, 3, 3)),
    "hudguns/rifle": ("hudgun", (16, 1.5, 1.5)),
    "hudguns/gl": ("hudgun", (10, 3, 3)),
    "hudguns/pistol": ("hudgun", (6, 1.5, 2)),
    # items, markers and flags, standing on their entity's point
    "shells": ("item", (5, 5, 4)),
    "bullets": ("item", (5, 5, 4)),
    "rockets": ("item", (5, 5, 4)),
    "rrounds": ("item", (5, 5, 4)),
    "grenades": ("item", (5, 5, 4)),
    "cartridges": ("item", (5, 5, 4)),
    "health": ("item", (6, 6, 6)),
    "boost": ("item", (7, 7, 7)),
    "g_armour": ("item", (4, 7, 8)),
    "y_armour": ("item", (4, 7, 8)),
    "quad": ("item", (6, 6, 6)),
    "teleporter": ("item", (16, 16, 1)),
    "carrot": ("item", (2, 2, 8)),
    "checkpoint": ("item", (4, 4, 12)),
    "flags/neutral": ("item", (1, 1, 24)),
    "flags/blue": ("item", (1, 1, 24)),
    "flags/red": ("item", (1, 1, 24)),
    # projectiles and gibs, centred on their point
    "projectiles/grenade": ("thrown", (2, 2, 2)),
    "projectiles/rocket": ("thrown", (5, 1.5, 1.5)),
    "gibc": ("thrown", (3, 3, 3)),
    "gibh": ("thrown", (3, 3, 3)),
}

# A character's frames, each a change of its standing box: lean (the top
# moves forward by this share of the length), sway (sideways by this share of
# the width), height and width factors, and a tilt backwards (degrees, about
# the back edge of the feet).
CHARACTERFRAMES = [
    (0, 0, 1, 1, 0),            # 0 standing
    (0.15, 0.12, 0.96, 1, 0),   # 1-4 running
    (0.2, 0, 1, 1, 0),
    (0.15, -0.12, 0.96, 1, 0),
    (0.1, 0, 1, 1, 0),
    (-0.1, 0, 0.85, 1.15, 0),   # 5 pain
    (0, 0, 1, 1, 30),           # 6-8 dying
    (0, 0, 1, 1, 60),
    (0, 0, 0.9, 1, 85),
    (0, 0, 0.9, 1, 90),         # 9 dead
    (0, 0, 1.08, 0.9, 0),       # 10 jumping
    (0.2, 0, 1, 1.05, 0),       # 11 attacking
]

# The frame ranges of every animation a character is drawn with: name, first
# frame, frame count.
CHARACTERANIMS = [
    ("dying", 6, 3), ("dead", 9, 1), ("pain", 5, 1), ("idle", 0, 1), ("idle attack", 11, 1),
    ("run", 1, 4), ("run attack", 1, 4), ("edit", 0, 1), ("lag", 0, 1), ("jump", 10, 1),
    ("jump attack", 11, 1),
]

# A first-person gun's frames: at rest, kicked back and up, halfway back.
HUDGUNFRAMES = [(0, 0), (-0.2, 0.3), (-0.1, 0.15)]
HUDGUNANIMS = [("gun idle", 0, 1), ("gun shoot", 1, 2)]

# md2.cfg lines beyond the animations: the player's bounding box (the rpg
# module sizes its player from it).
FPSMODELCFG = {"monster/ogro": "mdlbb 4.1 14 1\n"}


def corners(x0, x1, y0, y1, z0, z1):
    """The eight corners of a box, corner i at the high x for bit 0, the low y
    for bit 1 (y is mirrored in the file) and the high z for bit 2."""
    return [(x1 if i & 1 else x0, y0 if i & 2 else y1, z1 if i & 4 else z0) for i in range(8)]


def characterpose(points, size, frame):
    """points moved as frame of CHARACTERFRAMES moves a character of size."""
    length, width, height = size
    lean, sway, tall, wide, tilt = frame
    back = -length / 2
    a = math.radians(tilt)
    out = []
    for x, y, z in points:
        up = z / height
        x, y, z = x + lean * up * length, y * wide + sway * up * width, z * tall
        out.append((back + (x - back) * math.cos(a) - z * math.sin(a), y, (x - back) * math.sin(a) + z * math.cos(a)))
    return out


def modelframes(kind, size, carrier=None):
    """The corner lists of a model's frames (world units, the model's own
    axes: +x forward, z up)."""
    length, width, height = size
    if kind == "character":
        box = corners(-length / 2, length / 2, -width / 2, width / 2, 0, height)
        return [characterpose(box, size, f) for f in CHARACTERFRAMES]
    if kind == "carried":
        # at the carrier's side, pointing forward from its middle at hand height
        cl, cw, ch = carrier
        box = corners(0, length, cw / 2, cw / 2 + width, 0.55 * ch - height / 2, 0.55 * ch + height / 2)
        return [characterpose(box, carrier, f) for f in CHARACTERFRAMES]
    if kind == "hudgun":
        # below the eye and to its right, from just past the near plane forward
        frames = []
        for back, up in HUDGUNFRAMES:
            x0, z1 = 1.5 + back * length / 4, -1.2 + up
            frames.append(corners(x0, x0 + length, 0.8, 0.8 + width, z1 - height, z1))
        return frames
    if kind == "thrown":
        return [corners(-length / 2, length / 2, -width / 2, width / 2, -height / 2, height / 2)]
    return [corners(-length / 2, length / 2, -width / 2, width / 2, 0, height)]


def modelcfg(name, kind):
    """The model's md2.cfg text, or None when it needs none."""
    lines = []
    if name in FPSMODELCFG:
        lines.append(FPSMODELCFG[name].rstrip("\n"))
    if kind == "carried":
        lines.append("mdlvwep 1")
    anims = {"character": CHARACTERANIMS, "carried": CHARACTERANIMS, "hudgun": HUDGUNANIMS}.get(kind, [])
    lines += ['md2anim "%s" %d %d' % anim for anim in anims]
    return "\n".join(lines) + "\n" if lines else None


def md2box(frames):
    """An MD2 box with a frame for each list of eight corners (world units):
    the header (17 int32: magic "IDP2", version 8, skin size 64 x 64, frame
    size, skins 0, vertices 8, texture coordinates 0, triangles 12, GL command
    words, frame count, then the offsets of skins, texture coordinates,
    triangles, frames, GL commands and the end), the frames (scale,
    translate, a 16-byte name, 4 bytes a vertex: x, y, z and a normal index),
    then six strips of four vertices {s, t, index} and a 0. The engine draws
    a file unit as a quarter of a world unit and mirrors y, so the file holds
    (4x, -4y, 4z)."""
    faces = ((0, 1, 2, 3), (4, 6, 5, 7), (0, 4, 1, 5), (2, 3, 6, 7), (0, 2, 4, 6), (1, 5, 3, 7))
    glwords = 6 * (1 + 4 * 3) + 1
    framesize = 40 + 4 * 8
    offframes = 68
    gl = offframes + framesize * len(frames)
    end = gl + 4 * glwords
    out = struct.pack("<4s16i", b"IDP2", 8, 64, 64, framesize, 0, 8, 0, 12, glwords, len(frames),
                      end, end, end, offframes, gl, end)
    for number, points in enumerate(frames):
        filepoints = [(4 * x, -4 * y, 4 * z) for x, y, z in points]
        low = [min(p[a] for p in filepoints) for a in range(3)]
        high = [max(p[a] for p in filepoints) for a in range(3)]
        step = [max(high[a] - low[a], 1e-3) / 255 for a in range(3)]
        out += struct.pack("<6f", *step, *low)
        out += ("box%d" % number).encode().ljust(16, b"\0")
        for p in filepoints:
            out += bytes([min(255, max(0, round((p[a] - low[a]) / step[a]))) for a in range(3)] + [0])
    for face in faces:
        out += struct.pack("<i", 4)
        for k, index in enumerate(face):
            out += struct.pack("<2fi", 1.0 if k & 1 else 0.0, 1.0 if k & 2 else 0.0, index)
    out += struct.pack("<i", 0)
    return out


def writebytes(out, name, data):
    path = os.path.join(out, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)


def namedcolour(name):
    """A colour fixed by the name (crc32, the same on every run)."""
    h = zlib.crc32(name.encode())
    return (64 + (h & 0x7F), 64 + ((h >> 8) & 0x7F), 64 + ((h >> 16) & 0x7F))


def fpsmodels(out):
    """packages/models/<name>/tris.md2, skin.png and, where it needs one,
    md2.cfg for every model name."""
    for name, entry in sorted(FPSMODELS.items()):
        kind = entry[0]
        folder = "packages/models/" + name
        writebytes(out, folder + "/tris.md2", md2box(modelframes(*entry)))
        c = namedcolour(name)
        skin = Image.new("RGB", (16, 16), c)
        ImageDraw.Draw(skin).rectangle((0, 0, 15, 15), outline=tuple(v // 2 for v in c))
        save(skin, out, folder + "/skin.png")
        cfg = modelcfg(name, kind)
        if cfg:
            writetext(out, folder + "/md2.cfg", cfg)


# The fps module's sounds in the order of their numbers (its code plays them
# by number): jump and land, the guns, items, teleport, pain and death, the
# projectiles, water, waking monsters, triggers, each monster's pain and
# death, the monsters' guns, the jump pad, the pistol and the announcements.
FPSSOUNDS = [
    "jump", "land", "rifle", "punch", "shotgun", "chaingun", "rocketfire", "explosion",
    "weaponload", "itemammo", "itemhealth", "itemarmour", "quadshot", "itemspawn", "teleport", "noammo",
    "quadout", "pain1", "pain2", "pain3", "pain4", "pain5", "hurt", "die1",
    "die2", "launch", "impact", "splashin", "splashout", "grunt1", "grunt2", "rumble",
    "ogrepain", "rhinopain", "rhinodeath", "ratpain", "ratdeath", "slithpain", "slithdeath", "bauulpain",
    "bauuldeath", "hellpigpain", "hellpigdeath", "knightpain", "knightdeath", "goblinpain", "goblindeath", "bite",
    "iceball", "slimeball", "jumppad", "pistol", "basecaptured", "baselost", "fight", "boost",
    "boostsoon", "quadpickup", "quadsoon", "respawnpoint",
]


def tone(path, frequency, milliseconds):
    """A fading tone: RIFF WAVE, PCM, mono, 16-bit, 22050 Hz."""
    rate = 22050
    count = rate * milliseconds // 1000
    samples = bytearray()
    for i in range(count):
        fade = 1.0 - i / count
        samples += struct.pack("<h", int(10000 * fade * math.sin(2 * math.pi * frequency * i / rate)))
    with wave.open(path + ".tmp", "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(samples))
    os.replace(path + ".tmp", path)


def fpssounds(out):
    """packages/sounds/fps/<name>.wav for every sound, and the sound script
    data/sounds.cfg that registers them in number order."""
    folder = os.path.join(out, "packages/sounds/fps")
    os.makedirs(folder, exist_ok=True)
    lines = ["// The fps module's sounds, registered in the order of their numbers."]
    for number, name in enumerate(FPSSOUNDS):
        tone(os.path.join(folder, name + ".wav"), 220 + 30 * number, 120)
        lines.append("registersound fps/%s // %d" % (name, number))
    writetext(out, "data/sounds.cfg", "\n".join(lines) + "\n")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else ROOT
    font(out)
    logo(out)
    crosshair(out)
    textures(out)
    effects(out)
    hud(out)
    sky(out)
    shaders(out)
    writetext(out, "data/default_map_settings.cfg", MAPSETTINGS)
    fpsmodels(out)
    fpssounds(out)


if __name__ == "__main__":
    main()
