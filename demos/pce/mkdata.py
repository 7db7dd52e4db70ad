#!/usr/bin/env python3
"""Generates demo_data.inc for demo.s: font, background tiles, map, sprite cells,
colour table, sine table, object table and the tune. All art is drawn here.
Run from anywhere: python3 demos/pce/mkdata.py (writes beside this script)."""
import math
import os

# ---- 5x7 font, ASCII $20-$5F; '#' = ink ------------------------------------------------
GLYPHS = {
    ' ': [".....", ".....", ".....", ".....", ".....", ".....", "....."],
    '!': ["..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."],
    '-': [".....", ".....", ".....", "####.", ".....", ".....", "....."],
    '.': [".....", ".....", ".....", ".....", ".....", ".##..", ".##.."],
    ':': [".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."],
    '/': ["....#", "...#.", "...#.", "..#..", ".#...", ".#...", "#...."],
    '?': [".###.", "#...#", "....#", "..##.", "..#..", ".....", "..#.."],
    '0': [".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."],
    '1': ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    '2': [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    '3': ["####.", "....#", "....#", ".###.", "....#", "....#", "####."],
    '4': ["...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."],
    '5': ["#####", "#....", "####.", "....#", "....#", "#...#", ".###."],
    '6': ["..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."],
    '7': ["#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."],
    '8': [".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."],
    '9': [".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."],
    'A': ["..#..", ".#.#.", "#...#", "#...#", "#####", "#...#", "#...#"],
    'B': ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    'C': [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    'D': ["###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."],
    'E': ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    'F': ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    'G': [".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"],
    'H': ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    'I': [".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    'J': ["..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."],
    'K': ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    'L': ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    'M': ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    'N': ["#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"],
    'O': [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    'P': ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    'Q': [".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"],
    'R': ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    'S': [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    'T': ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    'U': ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    'V': ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    'W': ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"],
    'X': ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
    'Y': ["#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."],
    'Z': ["#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"],
}


def glyph_pixels(ch):
    """8x8 colour indexes: ink 1, shadow 2 (one pixel down-right), paper 3."""
    rows = GLYPHS.get(ch, GLYPHS[' '])
    ink = [[False] * 8 for _ in range(8)]
    for y, row in enumerate(rows):
        for x, c in enumerate(row):
            ink[y][x + 1] = c == '#'
    px = [[3] * 8 for _ in range(8)]
    for y in range(8):
        for x in range(8):
            if ink[y][x]:
                px[y][x] = 1
            elif y > 0 and x > 0 and ink[y - 1][x - 1]:
                px[y][x] = 2
    return px


def tile_words(px):
    """8x8 colour indexes -> 16 VDC background tile words (planes 0/1, then 2/3)."""
    words = [0] * 16
    for r in range(8):
        p = [0, 0, 0, 0]
        for c in range(8):
            for k in range(4):
                if px[r][c] >> k & 1:
                    p[k] |= 0x80 >> c
        words[r] = p[0] | p[1] << 8
        words[r + 8] = p[2] | p[3] << 8
    return words


def cell_words(px):
    """16x16 colour indexes -> 64 sprite cell words (16 lines per plane, bit 15 left)."""
    words = [0] * 64
    for k in range(4):
        for l in range(16):
            w = 0
            for i in range(16):
                if px[l][i] >> k & 1:
                    w |= 0x8000 >> i
            words[16 * k + l] = w
    return words


# ---- background tiles (numbers from $180) ----------------------------------------------
def solid(c):
    return [[c] * 8 for _ in range(8)]


def bevel_block():
    # light top-left edge, dark bottom-right edge, mid body, a glint
    px = solid(2)
    for i in range(8):
        px[0][i] = px[i][0] = 1
        px[7][i] = px[i][7] = 3
    px[0][7] = px[7][0] = 2
    px[2][2] = 1
    return px


def bricks():
    px = solid(1)
    for x in range(8):
        px[3][x] = px[7][x] = 3
    for y in range(3):
        px[y][2] = 3
    for y in range(4, 7):
        px[y][6] = 3
    px[0][0] = px[4][3] = 2
    px[1][5] = px[5][1] = 2
    return px


def star(big):
    px = solid(0)
    if big:
        px[2][3] = px[4][3] = px[3][2] = px[3][4] = 2
        px[3][3] = 1
    else:
        px[5][5] = 2
    return px


def hill_top():
    # rounded grass edge over transparent sky
    edge = [3, 2, 1, 1, 1, 1, 2, 3]
    px = solid(0)
    for x in range(8):
        for y in range(edge[x], 8):
            px[y][x] = 1 if y <= edge[x] + 1 else 2
    return px


def hill_body():
    px = solid(2)
    px[1][1] = px[5][4] = px[3][6] = 3
    px[6][0] = 1
    return px


def bar_rule():
    px = solid(3)
    for x in range(8):
        px[5][x] = 1
        px[6][x] = 2
    return px


BG_TILES = [solid(0), bevel_block(), bricks(), star(False), star(True),
            hill_top(), hill_body(), solid(3), bar_rule()]
T_BASE = 0x180
T_BLANK, T_BLOCK, T_BRICK, T_STAR1, T_STAR2, T_HILLTOP, T_HILL, T_BAR, T_RULE = \
    range(T_BASE, T_BASE + len(BG_TILES))
FONT_BASE = 0x100  # tile = $100 + ASCII code

# ---- background map: 64 x 32 tiles ------------------------------------------------------
MAP_W, MAP_H = 64, 32
P_STARS, P_HILL, P_BRICK, P_BAR, P_BARTITLE = 1, 8, 9, 10, 11
TITLE = "TRIEMU"
BAR_TITLE = " TRIEMU  PC-ENGINE DEMO  HUC6280"
BAR_INFO = " FRAME 0000  PAD 00  SPRITES 40 "
# Where the program rewrites the counters (columns in map row 30).
FRAME_COL = BAR_INFO.index("0000")
PAD_COL = BAR_INFO.index("00 ", FRAME_COL + 4)

mapw = [[T_BLANK] * MAP_W for _ in range(MAP_H)]
rnd = 12345


def lcg():
    global rnd
    rnd = (rnd * 1103515245 + 12345) & 0x7FFFFFFF
    return rnd >> 16


for y in range(0, 20):
    for x in range(MAP_W):
        v = lcg() % 23
        if v == 0:
            mapw[y][x] = P_STARS << 12 | T_STAR2
        elif v < 3:
            mapw[y][x] = P_STARS << 12 | T_STAR1
# big title: one bevelled block per font pixel, one palette per letter
for i, ch in enumerate(TITLE):
    for y, row in enumerate(GLYPHS[ch]):
        for x, c in enumerate(row):
            if c == '#':
                mapw[3 + y][3 + 6 * i + x] = (2 + i) << 12 | T_BLOCK
# hills of varying height, then three rows of bricks
for x in range(MAP_W):
    top = 19 + round(2.5 * math.sin(x * 2 * math.pi / 21) + 1.5 * math.sin(x * 2 * math.pi / 9))
    mapw[top][x] = P_HILL << 12 | T_HILLTOP
    for y in range(top + 1, 25):
        mapw[y][x] = P_HILL << 12 | T_HILL
    for y in range(25, 28):
        mapw[y][x] = P_BRICK << 12 | T_BRICK
# the status bar: rows 28-31, the first 32 columns (it never scrolls)
for x in range(MAP_W):
    mapw[28][x] = P_BAR << 12 | T_BAR
    mapw[29][x] = P_BARTITLE << 12 | FONT_BASE + ord(BAR_TITLE[x]) if x < 32 else P_BAR << 12 | T_BAR
    mapw[30][x] = P_BAR << 12 | FONT_BASE + ord(BAR_INFO[x]) if x < 32 else P_BAR << 12 | T_BAR
    mapw[31][x] = P_BAR << 12 | T_RULE

# ---- sprite cells (16x16 each; cell k at VRAM $4000 + 64k) ------------------------------


def canvas(w, h):
    return [[0] * w for _ in range(h)]


def split_cells(px, cw, ch):
    """A cw x ch cell picture -> {(row, col): 16x16}."""
    return {(j, k): [row[16 * k:16 * k + 16] for row in px[16 * j:16 * j + 16]]
            for j in range(ch) for k in range(cw)}


def shaded_disc(px, cx, cy, r, lx, ly, cols):
    for y in range(len(px)):
        for x in range(len(px[0])):
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            if d <= r:
                if d > r - 1.0:
                    px[y][x] = cols[-1]
                else:
                    light = math.hypot(x + 0.5 - lx, y + 0.5 - ly) / (2 * r)
                    px[y][x] = cols[min(len(cols) - 2, int(light * (len(cols) - 1)))]


def player():
    px = canvas(32, 32)
    shaded_disc(px, 16, 17, 13.5, 11, 11, [1, 2, 3, 4])
    for y in range(1, 5):  # antenna, leaning right
        px[y][17 + (4 - y) // 2] = 4
    px[1][19] = px[2][19] = 5
    for (ex, ey) in ((18, 12), (25, 12)):  # eyes looking right
        for y in range(ey, ey + 5):
            for x in range(ex - 1, ex + 2):
                px[y][x] = 6
        px[ey + 1][ex + 1] = px[ey + 2][ex + 1] = 7
    for x in range(17, 27):  # smile
        px[22 + (1 if 19 < x < 25 else 0)][x] = 7
    return px


def fish():
    px = canvas(32, 16)
    for y in range(16):
        for x in range(32):
            ex = (x - 18) / 11.5
            ey = (y - 7.5) / 6.5
            if ex * ex + ey * ey <= 1:
                px[y][x] = 1 if y < 6 else (2 if y < 11 else 3)
            elif x < 9 and abs(y - 7.5) <= (9 - x) * 0.9 and x >= 1:
                px[y][x] = 3  # tail on the left: the fish swims to the right
    for x in range(12, 26, 3):
        px[7 + (x % 2)][x] = 4  # scales
    px[5][24] = px[5][25] = px[6][24] = px[6][25] = 5
    px[6][25] = 6
    return px


def ball(ring):
    px = canvas(16, 16)
    shaded_disc(px, 8, 8, 7.5, 5, 5, [1, 2, 3, 4])
    if ring:
        for y in range(16):
            for x in range(16):
                if math.hypot(x + 0.5 - 8, y + 0.5 - 8) < 3.2:
                    px[y][x] = 0
    return px


def arrow():
    # points right and slightly up, so each flip is told apart
    px = canvas(16, 16)
    for y in range(16):
        for x in range(16):
            if 2 <= x <= 9 and 6 <= y <= 9:
                px[y][x] = 2
            if x >= 8 and abs(y - 7.5) <= (15 - x) * 0.9 and y <= 12:
                px[y][x] = 1 if y < 7 else 3
    for x in range(0, 4):
        px[3 + x][x] = px[4 + x][x] = 4  # fletching above the shaft
    return px


def rocket():
    px = canvas(16, 32)
    for y in range(32):
        for x in range(16):
            half = 5 if y >= 8 else 5 * y / 8
            if y < 26 and abs(x - 7.5) <= half:
                px[y][x] = 1 if x < 6 else (2 if x < 10 else 3)
            if 18 <= y < 26 and (x <= 2 or x >= 13) and abs(x - 7.5) <= 7.5 - (25 - y) * 0.4:
                px[y][x] = 4  # fins
            if 26 <= y and abs(x - 7.5) <= (31 - y) * 0.7:
                px[y][x] = 5 if abs(x - 7.5) < 1.5 else 6  # flame
    for y in range(10, 14):
        for x in range(6, 10):
            px[y][x] = 7  # window
    return px


def spark():
    px = canvas(16, 16)
    for i in range(16):
        d = abs(i - 7.5)
        for j in range(16):
            if abs(j - 7.5) + d * 3 < 8 or d + abs(j - 7.5) * 3 < 8:
                px[i][j] = 1 if abs(j - 7.5) < 2 and d < 2 else 2
    return px


CELLS = [None] * 12
for (j, k), c in split_cells(player(), 2, 2).items():
    CELLS[0 + 2 * j + k] = c
for (j, k), c in split_cells(fish(), 2, 1).items():
    CELLS[4 + k] = c
CELLS[6] = ball(False)
CELLS[7] = arrow()
for (j, k), c in split_cells(rocket(), 1, 2).items():
    CELLS[8 + 2 * j] = c
CELLS[9] = ball(True)
CELLS[11] = spark()


def pattern(cell):
    return 0x200 + 2 * cell  # word 2 of the attribute table: address $4000 + 64 * cell, / 32


# ---- colour table: 9 bits GGGRRRBBB --------------------------------------------------
def rgb(r, g, b):
    return (g << 6) | (r << 3) | b


def pal(*cols):
    cols = list(cols) + [(0, 0, 0)] * (16 - len(cols))
    return [rgb(*c) for c in cols]


BG_PALS = [pal((0, 1, 3))] * 16
BG_PALS[P_STARS] = pal((0, 0, 0), (7, 7, 7), (4, 4, 6))
letter_hues = [(7, 2, 2), (7, 5, 1), (6, 7, 1), (2, 7, 2), (2, 5, 7), (6, 3, 7)]
for i, (r, g, b) in enumerate(letter_hues):
    BG_PALS[2 + i] = pal((0, 0, 0), (min(7, r + 1), min(7, g + 1), min(7, b + 1)),
                         (r * 5 // 7, g * 5 // 7, b * 5 // 7), (r * 2 // 7, g * 2 // 7, b * 2 // 7))
BG_PALS[P_HILL] = pal((0, 0, 0), (3, 7, 2), (1, 5, 1), (0, 3, 1))
BG_PALS[P_BRICK] = pal((0, 0, 0), (5, 2, 1), (6, 4, 2), (2, 1, 1))
BG_PALS[P_BAR] = pal((0, 0, 0), (7, 7, 7), (0, 0, 1), (1, 1, 4))
BG_PALS[P_BARTITLE] = pal((0, 0, 0), (7, 6, 1), (0, 0, 1), (1, 1, 4))
BG_PALS[0] = pal((0, 1, 3))  # entry 0: the backdrop, a night-blue sky
SPR_PALS = [pal()] * 16
SPR_PALS[0] = pal((0, 0, 0), (7, 7, 5), (7, 6, 2), (6, 4, 0), (4, 2, 0), (7, 1, 1), (7, 7, 7), (0, 0, 0))
for i, (r, g, b) in enumerate([(7, 1, 1), (1, 7, 1), (2, 3, 7), (7, 2, 7)]):
    SPR_PALS[1 + i] = pal((0, 0, 0), (7, 7, 7), (r, g, b), (r * 4 // 7, g * 4 // 7, b * 4 // 7),
                          (r * 2 // 7, g * 2 // 7, b * 2 // 7))
SPR_PALS[5] = pal((0, 0, 0), (7, 7, 7), (5, 5, 6), (3, 3, 4), (7, 1, 1), (7, 7, 3), (7, 4, 0), (2, 5, 7))
SPR_PALS[6] = pal((0, 0, 0), (2, 7, 7), (1, 5, 6), (0, 3, 4), (7, 7, 7), (7, 7, 7), (0, 0, 0))
SPR_PALS[7] = pal((0, 0, 0), (7, 7, 2), (7, 4, 0), (6, 2, 0), (7, 7, 7))
SPR_PALS[8] = pal((0, 0, 0), (7, 7, 7), (6, 6, 2))
COLOURS = sum(BG_PALS, []) + sum(SPR_PALS, [])

# ---- moving objects --------------------------------------------------------------------
# Attribute word 3: palette 0-3, priority 7, width 8, X flip 11, height 12-13, Y flip 15.
PRIO, W32, XFLIP, H32, YFLIP = 0x80, 0x100, 0x800, 0x1000, 0x8000
K_PLAYER, K_BOUNCE, K_RISE, K_SWIM, K_ORBIT = 0, 1, 2, 3, 4
OBJECTS = []  # (kind, x, y, dx, dy, pattern, attr) in attribute-table units
OBJECTS.append((K_PLAYER, 32 + 112, 64 + 120, 0, 0, pattern(0), PRIO | W32 | H32))
for i in range(16):
    dx = (1 + i % 3) * (1 if i % 2 else -1)
    dy = (1 + (i // 3) % 3) * (-1 if i % 4 < 2 else 1)
    OBJECTS.append((K_BOUNCE, 40 + i * 14, 96 + (i * 37) % 160, dx, dy,
                    pattern(9 if i % 4 == 3 else 6), PRIO | (1 + i % 4)))
for i in range(8):
    down = i % 3 == 2
    OBJECTS.append((K_RISE, 40 + i * 30, 40 + (i * 71) % 240, 0, 1 + i % 2 if down else -(1 + i % 3),
                    pattern(8), (YFLIP if down else 0) | H32 | 5))
for i in range(8):
    left = i % 2 == 1
    OBJECTS.append((K_SWIM, (i * 67) % 288, 104 + i * 20, -(1 + i % 2) if left else 1 + i % 3, 0,
                    pattern(4), (XFLIP if left else 0) | W32 | (0 if i % 4 == 1 else PRIO) | 6))
for i in range(7):
    OBJECTS.append((K_ORBIT, 0, 0, 2 if i < 4 else -3, i * 256 // 7 & 255,
                    pattern(7 if i % 2 == 0 else 11), PRIO | (7 if i % 2 == 0 else 8)))
N_OBJECTS = len(OBJECTS)
assert N_OBJECTS == 40  # the status bar says so
assert len(BAR_TITLE) == 32 and len(BAR_INFO) == 32

# ---- the tune: 64 steps, three tone channels and noise ---------------------------------
NOTE = {n: i for i, n in enumerate(["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"])}
NOTE_LO = 36  # MIDI note of note index 2 (C2)


def midi(name):
    return NOTE[name[:-1]] + 12 * (int(name[-1]) + 1)


def note_index(name):
    if name == '.':
        return 0  # hold
    if name == '-':
        return 1  # silence
    return midi(name) - NOTE_LO + 2


def period(m):
    f = 440.0 * 2 ** ((m - 69) / 12)
    return max(1, min(4095, round(3579545 / 32 / f)))


PERIODS = [0, 0] + [period(NOTE_LO + i) for i in range(62)]


def seq(text):
    steps = text.split()
    assert len(steps) == 64, len(steps)
    return [note_index(s) for s in steps]


CHORDS = [("A", "C", "E"), ("F", "A", "C"), ("C", "E", "G"), ("G", "B", "D")]
LEAD = seq("""
E5 . . A4  C5 . E5 .  D5 . C5 .  B4 . A4 .
C5 . . F4  A4 . C5 .  F5 . E5 .  C5 . A4 .
G5 . . E5  C5 . E5 .  G5 . A5 .  G5 . E5 .
D5 . . B4  G4 . B4 .  D5 . C5 .  B4 . - .
""")
BASS = seq("""
A2 . A3 .  A2 . A3 .  A2 . A3 .  E2 . G2 .
F2 . F3 .  F2 . F3 .  F2 . F3 .  C3 . E3 .
C3 . C4 .  C3 . C4 .  C3 . C4 .  G2 . B2 .
G2 . G3 .  G2 . G3 .  G2 . D3 .  E3 . G#2 .
""")
arp = []
for ch in CHORDS:
    for s in range(16):
        n = ch[s % 3]
        octave = 4 if NOTE[n] >= NOTE["A"] or n == "G" else 5
        arp.append(n + str(octave))
ARP = [note_index(n) for n in arp]
# drums on the noise channel: 1 closed hat, 2 snare
DRUMS = [2 if s % 8 == 4 else (1 if s % 2 == 0 else 0) for s in range(64)]


def wave(fn):
    return [max(0, min(31, round(fn(i / 32)))) for i in range(32)]


WAVES = [
    wave(lambda t: 31 if t < 0.25 else 4),                  # lead: narrow pulse
    wave(lambda t: 31 * (1 - abs(2 * t - 1))),              # bass: triangle
    wave(lambda t: 24 if t < 0.5 else 8),                   # arpeggio: soft square
]
SINE = [round(40 * math.sin(i * 2 * math.pi / 256)) & 255 for i in range(256)]


# ---- output ----------------------------------------------------------------------------
def rows(values, per, fmt, directive):
    out = []
    for i in range(0, len(values), per):
        out.append(f"        {directive} " + ", ".join(fmt.format(v) for v in values[i:i + per]))
    return "\n".join(out)


def words(v):
    return rows(v, 8, "${:04X}", ".word")


def bytes_(v):
    return rows(v, 16, "${:02X}", ".byte")


font = []
for code in range(0x20, 0x60):
    font += tile_words(glyph_pixels(chr(code)))
bgt = sum((tile_words(t) for t in BG_TILES), [])
cells = sum((cell_words(c if c else canvas(16, 16)) for c in CELLS), [])

out = [
    "; Generated by mkdata.py: font, tiles, map, sprite cells, colours, objects, tune.",
    f"N_OBJECTS = {N_OBJECTS}",
    f"FRAME_COL = {FRAME_COL}",
    f"PAD_COL = {PAD_COL}",
    f"K_PLAYER = {K_PLAYER}",
    f"K_BOUNCE = {K_BOUNCE}",
    f"K_RISE = {K_RISE}",
    f"K_SWIM = {K_SWIM}",
    f"K_ORBIT = {K_ORBIT}",
    f"P_BAR = {P_BAR}",
    f"FONT_BASE = ${FONT_BASE:03X}",
    "",
    "        .segment \"BANKS\"",
    "; 64 glyphs for ASCII $20-$5F, tile $100 + code, at VRAM $1200",
    "font_tiles:", words(font),
    "font_tiles_end:",
    "; background tiles from $180, at VRAM $1800",
    "bg_tiles:", words(bgt),
    "bg_tiles_end:",
    "; 64 x 32 map words: tile 0-11, palette 12-15",
    "bg_map:", words(sum(mapw, [])),
    "bg_map_end:",
    "; sprite cells, 64 words each, at VRAM $4000",
    "sprite_cells:", words(cells),
    "sprite_cells_end:",
    "; 512 colours: 16 background palettes, then 16 sprite palettes",
    "colours:", words(COLOURS),
    "colours_end:",
    "; objects: kind, x, y, dx, dy, pattern, attributes",
    "obj_init_kind:", bytes_([o[0] for o in OBJECTS]),
    "obj_init_xl:", bytes_([o[1] & 255 for o in OBJECTS]),
    "obj_init_xh:", bytes_([o[1] >> 8 & 255 for o in OBJECTS]),
    "obj_init_yl:", bytes_([o[2] & 255 for o in OBJECTS]),
    "obj_init_yh:", bytes_([o[2] >> 8 & 255 for o in OBJECTS]),
    "obj_init_dx:", bytes_([o[3] & 255 for o in OBJECTS]),
    "obj_init_dy:", bytes_([o[4] & 255 for o in OBJECTS]),
    "obj_pat_l:", bytes_([o[5] & 255 for o in OBJECTS]),
    "obj_pat_h:", bytes_([o[5] >> 8 for o in OBJECTS]),
    "obj_attr_l:", bytes_([o[6] & 255 for o in OBJECTS]),
    "obj_attr_h:", bytes_([o[6] >> 8 for o in OBJECTS]),
    "; radius-40 sine, signed",
    "sine:", bytes_(SINE),
    "; PSG periods by note index (0 hold, 1 silence, 2 = C2)",
    "period_l:", bytes_([p & 255 for p in PERIODS]),
    "period_h:", bytes_([p >> 8 for p in PERIODS]),
    "; 5-bit waveforms of channels 0-2",
    "waves:", bytes_(sum(WAVES, [])),
    "; 64 steps per channel: note indexes; drums 1 hat, 2 snare",
    "song_lead:", bytes_(LEAD),
    "song_bass:", bytes_(BASS),
    "song_arp:", bytes_(ARP),
    "song_drums:", bytes_(DRUMS),
    "",
]
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo_data.inc"), "w") as f:
    f.write("\n".join(out))
