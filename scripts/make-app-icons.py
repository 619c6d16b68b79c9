#!/usr/bin/env python3
"""Draws the application icon (a white shield with a keyhole on a blue rounded square) as PNG files
(RGBA) in the sizes desktops ask for: resources/app/zandormanager-<N>.png, N = 16 ... 256.
The shape is drawn once on a 256-unit grid and sampled 4 x 4 per pixel at each size, with the PNG
writer and sampler of make-default-icons.py; only the standard library is used, so the output is the
same on every machine. Run from anywhere: python3 scripts/make-app-icons.py
"""
import importlib.util
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("default_icons", os.path.join(HERE, "make-default-icons.py"))
icons = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(icons)

SIZES = (16, 24, 32, 48, 64, 128, 256)

BG_TOP = (52, 124, 196)
BG_BOTTOM = (22, 70, 128)
BG_RIM = (14, 48, 92)
SHIELD_TOP = (255, 255, 255)
SHIELD_BOTTOM = (214, 226, 240)
SHIELD_RIM = (10, 38, 74)
KEYHOLE = (22, 70, 128)


def shield_sd(x, y):
    """Inside (negative) the shield: a gently arched top, straight sides, a pointed bottom."""
    dx = abs(x - 128)
    top = 50 + 12 * (dx / 70) ** 2
    if y < 132:
        half = 70
    else:
        t = min((y - 132) / 88, 1.0)
        half = 70 * (1 - t ** 1.7) ** 0.85
    return max(dx - half, top - y, y - 220)


def keyhole_sd(x, y):
    head = icons.sd_circle(x, y, 128, 112, 24)
    if 116 <= y <= 176:
        half = 9 + (y - 116) * 7 / 60
        slot = abs(x - 128) - half
    else:
        slot = 1.0
    return min(head, slot)


def shade(x, y):
    bg = icons.sd_box(x, y, 8, 8, 248, 248, 48)
    if bg > 0:
        return (0, 0, 0, 0)
    if keyhole_sd(x, y) <= 0:
        return KEYHOLE + (1.0,)
    s = shield_sd(x, y)
    if s <= 0:
        return icons.lerp(SHIELD_TOP, SHIELD_BOTTOM, (y - 50) / 170) + (1.0,)
    if s <= 7:
        return SHIELD_RIM + (1.0,)
    if bg > -7:
        return BG_RIM + (1.0,)
    col = icons.lerp(BG_TOP, BG_BOTTOM, (y - 8) / 240)
    # a soft shadow of the shield, down and to the right
    if shield_sd(x - 6, y - 8) <= 7:
        col = icons.lerp(col, BG_RIM, 0.45)
    return col + (1.0,)


def main():
    out_dir = os.path.join(HERE, "..", "resources", "app")
    os.makedirs(out_dir, exist_ok=True)
    for n in SIZES:
        k = 256 / n
        rgba = icons.render(n, n, lambda x, y: shade(x * k, y * k))
        icons.write_png(os.path.join(out_dir, "zandormanager-%d.png" % n), n, n, rgba)


if __name__ == "__main__":
    main()
