#!/usr/bin/env python3
"""Draws the splash picture resources/icons/icono_zandor_color.png (512 x 512, RGBA): the golden key
of the default key-entry icon on a blue rounded square. Uses the shapes and the PNG writer of
make-default-icons.py (standard library only, same output on every machine).
Run from anywhere: python3 scripts/make-splash-picture.py
"""
import importlib.util
import os

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("icons", os.path.join(HERE, "make-default-icons.py"))
icons = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(icons)
icons.SS = 2

SIZE = 512
BLUE_TOP = (52, 104, 188)
BLUE_BOTTOM = (20, 48, 112)
RIM = (12, 30, 76)


def shade(x, y):
    # The key, enlarged from its 128-pixel design and centred.
    kx, ky = (x - SIZE / 2) / 3.1 + 64, (y - SIZE / 2) / 3.1 + 64
    k = icons.key_shade(kx, ky)
    bg = icons.sd_box(x, y, 24, 24, SIZE - 24, SIZE - 24, 96)
    if bg > 0:
        return (0, 0, 0, 0)
    if bg > -6:
        base = RIM
    else:
        base = icons.lerp(BLUE_TOP, BLUE_BOTTOM, (y - 24) / (SIZE - 48))
    a = k[3]
    if a <= 0:
        return base + (1.0,)
    mix = tuple(b + (c - b) * a for b, c in zip(base, k[:3]))
    return mix + (1.0,)


def main():
    out = os.path.join(HERE, "..", "resources", "icons", "icono_zandor_color.png")
    icons.write_png(out, SIZE, SIZE, icons.render(SIZE, SIZE, shade))


if __name__ == "__main__":
    main()
