#!/usr/bin/env python3
"""Draws the two built-in icons of new records as PNG files (RGBA, transparent background):
resources/icons/icono_defecto.png (128 x 128 key) and resources/icons/icon_carpeta.png (96 x 96 folder).
Shapes are signed-distance functions sampled 4 x 4 per pixel; only the standard library is used, so the
output is the same on every machine. Run from anywhere: python3 scripts/make-default-icons.py
"""
import math
import os
import struct
import zlib

SS = 4  # samples per pixel along each axis


def write_png(path, w, h, rgba):
    raw = bytearray()
    for y in range(h):
        raw.append(0)
        raw += rgba[y * w * 4:(y + 1) * w * 4]

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def render(w, h, shade):
    """shade(x, y) -> (r, g, b, a) for a sample point; returns RGBA bytes averaged per pixel."""
    out = bytearray(w * h * 4)
    n = SS * SS
    for py in range(h):
        for px in range(w):
            r = g = b = a = 0.0
            for sy in range(SS):
                for sx in range(SS):
                    x = px + (sx + 0.5) / SS
                    y = py + (sy + 0.5) / SS
                    cr, cg, cb, ca = shade(x, y)
                    r += cr * ca
                    g += cg * ca
                    b += cb * ca
                    a += ca
            i = (py * w + px) * 4
            if a > 0:
                out[i:i + 4] = bytes((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
    return out


# --- distance functions (negative inside) ---------------------------------------------------------

def sd_circle(x, y, cx, cy, r):
    return math.hypot(x - cx, y - cy) - r


def sd_box(x, y, x0, y0, x1, y1, rad=0.0):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - rad, (y1 - y0) / 2 - rad
    dx, dy = abs(x - cx) - hx, abs(y - cy) - hy
    outside = math.hypot(max(dx, 0), max(dy, 0))
    return outside + min(max(dx, dy), 0) - rad


def lerp(c0, c1, t):
    t = min(max(t, 0.0), 1.0)
    return tuple(a + (b - a) * t for a, b in zip(c0, c1))


# --- key: 128 x 128 ---------------------------------------------------------------------------------

KEY_OUTLINE = (110, 70, 8)
KEY_LIGHT = (255, 226, 120)
KEY_DARK = (206, 140, 24)
KEY_SHINE = (255, 246, 200)


def key_local(x, y):
    # The key lies along a diagonal: bow top left, bit bottom right.
    c, s = math.cos(math.radians(45)), math.sin(math.radians(45))
    dx, dy = (x - 64) / 1.12, (y - 64) / 1.12
    return dx * c + dy * s + 2, -dx * s + dy * c


def key_sd(u, v):
    bow = sd_circle(u, v, -30, 0, 25)
    hole = sd_circle(u, v, -34, 0, 9)
    shaft = sd_box(u, v, -10, -6.5, 50, 6.5, 2)
    tooth1 = sd_box(u, v, 30, 0, 39, 19, 1.5)
    tooth2 = sd_box(u, v, 42, 0, 50, 14, 1.5)
    collar = sd_box(u, v, -8, -10, -2, 10, 2)
    body = min(bow, shaft, tooth1, tooth2, collar)
    return max(body, -hole)


def key_shade(x, y):
    u, v = key_local(x, y)
    d = key_sd(u, v)
    if d > 3.0:
        # soft shadow below right
        ds = key_sd(*key_local(x - 3, y - 3))
        if ds < 2.5:
            return (0, 0, 0, 0.18 * min(1.0, (2.5 - ds) / 3))
        return (0, 0, 0, 0)
    if d > 0:
        return KEY_OUTLINE + (1.0,)
    # gold with light from the top left, a bright rim along the upper edge
    t = (v + 26) / 52
    col = lerp(KEY_LIGHT, KEY_DARK, t)
    ring = sd_circle(u, v, -30, 0, 19)
    if -4.5 < ring < -1.5 and v < -4 and u < -26:
        col = lerp(col, KEY_SHINE, 0.7)
    if -5 < v < -2.5 and -6 < u < 46:
        col = lerp(col, KEY_SHINE, 0.6)
    return col + (1.0,)


# --- folder: 96 x 96 --------------------------------------------------------------------------------

FOLDER_OUTLINE = (140, 88, 12)
BACK_TOP = (238, 170, 46)
BACK_BOTTOM = (214, 140, 26)
FRONT_TOP = (255, 214, 102)
FRONT_BOTTOM = (246, 180, 54)
PAPER = (250, 250, 246)


def back_sd(x, y):
    tab = sd_box(x, y, 8, 16, 42, 32, 4)
    slope = sd_box(x, y, 30, 22, 48, 32, 3)
    panel = sd_box(x, y, 8, 24, 88, 82, 5)
    return min(tab, slope, panel)


def front_sd(x, y):
    return sd_box(x, y, 8, 36, 88, 82, 5)


def paper_sd(x, y):
    return sd_box(x, y, 16, 28, 80, 50, 2)


def folder_shade(x, y):
    f = front_sd(x, y)
    if f <= 0:
        t = (y - 36) / 46
        col = lerp(FRONT_TOP, FRONT_BOTTOM, t)
        if y < 40.5 and f < -1:
            col = lerp(col, (255, 240, 190), 0.8)
        return col + (1.0,)
    if f <= 2.2:
        return FOLDER_OUTLINE + (1.0,)
    p = paper_sd(x, y)
    if p <= 0:
        line = (y - 33) % 5 < 1.0 and 22 < x < 74 and y < 48
        return ((200, 200, 196) if line else PAPER) + (1.0,)
    if p <= 1.5:
        return (170, 170, 160, 1.0)
    b = back_sd(x, y)
    if b <= 0:
        return lerp(BACK_TOP, BACK_BOTTOM, (y - 16) / 66) + (1.0,)
    if b <= 2.2:
        return FOLDER_OUTLINE + (1.0,)
    bs = min(back_sd(x - 2, y - 3), front_sd(x - 2, y - 3))
    if bs < 2:
        return (0, 0, 0, 0.16)
    return (0, 0, 0, 0)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = os.path.join(here, "..", "resources", "icons")
    os.makedirs(out_dir, exist_ok=True)
    write_png(os.path.join(out_dir, "icono_defecto.png"), 128, 128, render(128, 128, key_shade))
    write_png(os.path.join(out_dir, "icon_carpeta.png"), 96, 96, render(96, 96, folder_shade))


if __name__ == "__main__":
    main()
