#!/usr/bin/env python3
"""Draws the control page's icon (assets/web/icon.ico) and logo (assets/web/ovrex-happy.png).

Both pictures are drawn here from simple shapes, so they can be rebuilt at any time:
  scripts/make-web-images.py
The icon holds six 32-bit images (256, 128, 64, 48, 32 and 16 pixels square), each stored as a
PNG inside the ICO container; the logo is a 510 x 510 PNG with alpha.
"""
import math
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from png_writer import png_bytes  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "web")


def coverage(distance_inside):
    """Anti-aliased coverage of an edge for a signed distance (positive = inside)."""
    return max(0.0, min(1.0, distance_inside + 0.5))


def over(dst, src, alpha):
    a = alpha * src[3] / 255.0
    out_a = a + dst[3] / 255.0 * (1 - a)
    if out_a <= 0:
        return (0, 0, 0, 0)
    col = [(src[i] * a + dst[i] * (dst[3] / 255.0) * (1 - a)) / out_a for i in range(3)]
    return (round(col[0]), round(col[1]), round(col[2]), round(out_a * 255))


def icon_pixel(size):
    # A dark rounded tile holding a 2 x 2 grid of coloured screens: a multiviewer.
    radius = size * 0.18
    colours = [(230, 70, 60, 255), (60, 190, 90, 255), (60, 120, 230, 255), (240, 190, 40, 255)]

    def pixel(x, y):
        px = (0, 0, 0, 0)
        dx = max(abs(x - size / 2) - (size / 2 - radius), 0)
        dy = max(abs(y - size / 2) - (size / 2 - radius), 0)
        px = over(px, (32, 36, 44, 255), coverage(radius - math.hypot(dx, dy)))
        margin, gap = size * 0.16, size * 0.06
        cell = (size - 2 * margin - gap) / 2
        for i, colour in enumerate(colours):
            left = margin + (i % 2) * (cell + gap)
            top = margin + (i // 2) * (cell + gap)
            inside = min(x - left, left + cell - x, y - top, top + cell - y)
            px = over(px, colour, coverage(inside))
        return px

    return pixel


def logo_pixel(size):
    # A round, smiling face on a transparent background.
    c = size / 2

    def pixel(x, y):
        px = (0, 0, 0, 0)
        r = math.hypot(x - c, y - c)
        px = over(px, (255, 196, 40, 255), coverage(size * 0.47 - r))
        px = over(px, (120, 70, 10, 255), coverage(size * 0.02 - abs(r - size * 0.45)))
        for ex in (c - size * 0.16, c + size * 0.16):
            px = over(px, (50, 30, 10, 255), coverage(size * 0.055 - math.hypot(x - ex, y - (c - size * 0.1))))
        # the smile: a thick arc below the centre
        rs = math.hypot(x - c, y - (c - size * 0.02))
        if y > c + size * 0.05:
            px = over(px, (50, 30, 10, 255), coverage(size * 0.03 - abs(rs - size * 0.26)))
        return px

    return pixel


def write_icon(path):
    sizes = [256, 128, 64, 48, 32, 16]
    images = [png_bytes(s, s, icon_pixel(s)) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


def main():
    os.makedirs(ROOT, exist_ok=True)
    write_icon(os.path.join(ROOT, "icon.ico"))
    with open(os.path.join(ROOT, "ovrex-happy.png"), "wb") as f:
        f.write(png_bytes(510, 510, logo_pixel(510)))


if __name__ == "__main__":
    main()
