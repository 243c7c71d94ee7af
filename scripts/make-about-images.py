#!/usr/bin/env python3
"""Draws the About page's pictures: assets/about/icon.png (630 x 630) and assets/about/logo.png
(1294 x 447), both 8-bit RGBA PNGs drawn here from simple shapes, so they can be rebuilt at any
time:
  scripts/make-about-images.py
The icon is a rounded dark tile holding a 2 x 2 grid of picture tiles with a tally edge; the logo
is a row of nine small tiles beside a large one, the multiviewer's own picture of itself.
"""
import math
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from png_writer import png_bytes  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "about")


def rounded_box(x, y, x0, y0, x1, y1, r):
    """Coverage (0..1) of a rounded rectangle at a pixel centre, with a one-pixel soft edge."""
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    d = math.hypot(x - cx, y - cy) - r
    return min(max(0.5 - d, 0.0), 1.0)


def blend(dst, src, a):
    return tuple(int(round(d * (1 - a) + s * a)) for d, s in zip(dst, src))


TILE_COLOURS = [(38, 132, 214), (46, 170, 120), (226, 160, 40), (170, 80, 200)]


def icon_pixel(x, y):
    s = 630
    cover = rounded_box(x, y, 15, 15, s - 15, s - 15, 120)
    if cover <= 0:
        return (0, 0, 0, 0)
    t = y / s
    colour = (int(24 + 14 * t), int(30 + 16 * t), int(44 + 22 * t))
    for i, tile in enumerate(TILE_COLOURS):
        col, row = i % 2, i // 2
        x0 = 110 + col * 215
        y0 = 110 + row * 215
        a = rounded_box(x, y, x0, y0, x0 + 195, y0 + 195, 28)
        if a > 0:
            shade = 0.75 + 0.25 * (1 - (y - y0) / 195)
            colour = blend(colour, tuple(min(255, int(c * shade)) for c in tile), a)
    # Tally edge around the first tile.
    ring = rounded_box(x, y, 100, 100, 315, 315, 36) - rounded_box(x, y, 108, 108, 307, 307, 30)
    if ring > 0:
        colour = blend(colour, (230, 40, 40), ring)
    return colour + (int(round(255 * cover)),)


def logo_pixel(x, y):
    w, h = 1294, 447
    colour = (0, 0, 0)
    alpha = 0.0
    # One large tile on the left, then a 3 x 3 grid of small ones.
    boxes = [(20, 20, 620, 427, 40, TILE_COLOURS[0])]
    for i in range(9):
        col, row = i % 3, i // 3
        x0 = 660 + col * 206
        y0 = 20 + row * 139
        boxes.append((x0, y0, x0 + 194, y0 + 127, 22, TILE_COLOURS[(i + 1) % 4]))
    for x0, y0, x1, y1, r, tile in boxes:
        a = rounded_box(x, y, x0, y0, x1, y1, r)
        if a > 0:
            shade = 0.7 + 0.3 * (1 - (y - y0) / max(1, y1 - y0))
            c = tuple(min(255, int(v * shade)) for v in tile)
            colour = blend(colour, c, a) if alpha > 0 else c
            alpha = max(alpha, a)
    # A level bar under the large tile's lower edge.
    bar = rounded_box(x, y, 60, 380, 60 + 520 * 0.7, 400, 10)
    if bar > 0:
        colour = blend(colour, (120, 230, 90), bar)
    return colour + (int(round(255 * alpha)),)


def main():
    os.makedirs(ROOT, exist_ok=True)
    with open(os.path.join(ROOT, "icon.png"), "wb") as f:
        f.write(png_bytes(630, 630, icon_pixel))
    with open(os.path.join(ROOT, "logo.png"), "wb") as f:
        f.write(png_bytes(1294, 447, logo_pixel))


if __name__ == "__main__":
    main()
