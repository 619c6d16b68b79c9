#!/usr/bin/env python3
"""Draws the two built-in icons of new records as small palette PNG files (transparent background):
resources/icons/icono_defecto.png (128 x 128 key) and resources/icons/icon_carpeta.png (96 x 96 folder).
Every new key entry and group stores a copy of these bytes, so each must stay under 1 KiB: the shapes
are drawn in a few flat colours, sampled 4 x 4 per pixel, and every pixel takes the nearest colour of a
fixed palette (with two steps of see-through outline for smooth edges); of 4 or 8 bits per pixel, the
row filters and the compression settings, whichever make the smallest file is written. Only the standard library is used, so the output is the same on every
machine. Run from anywhere: python3 scripts/make-default-icons.py
"""
import math
import os
import struct
import zlib

SS = 4  # samples per pixel along each axis


MAX_BYTES = 1024


def quantize(w, h, rgba, palette):
    """Index of the nearest palette colour (compared with alpha applied) for every pixel, row by row."""
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            r, g, b, a = rgba[(y * w + x) * 4:(y * w + x) * 4 + 4]
            best, best_d = 0, None
            for i, (pr, pg, pb, pa) in enumerate(palette):
                d = ((r * a - pr * pa) ** 2 + (g * a - pg * pa) ** 2 + (b * a - pb * pa) ** 2 +
                     (255 * (a - pa)) ** 2)
                if best_d is None or d < best_d:
                    best, best_d = i, d
            row.append(best)
        rows.append(row)
    return rows


def filter_row(kind, cur, prev):
    """One PNG filter (0 none, 1 sub, 2 up, 3 average, 4 Paeth) over a packed row, 1 byte per step."""
    out = bytearray([kind])
    for i, x in enumerate(cur):
        a = cur[i - 1] if i else 0
        b = prev[i] if prev else 0
        c = prev[i - 1] if prev and i else 0
        if kind == 0:
            p = 0
        elif kind == 1:
            p = a
        elif kind == 2:
            p = b
        elif kind == 3:
            p = (a + b) // 2
        else:
            pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
            p = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
        out.append((x - p) & 255)
    return bytes(out)


def write_palette_png(path, w, h, rows, palette):
    """Palette PNG (transparency in tRNS) of 4 or 8 bits per pixel: for each, every filter for all rows
    and the per-row choice of the smallest sum, under a few compression settings; the smallest wins."""

    def idat_for(bits):
        if bits == 4:
            packed = [bytes((r[i] << 4) | (r[i + 1] if i + 1 < w else 0) for i in range(0, w, 2)) for r in rows]
        else:
            packed = [bytes(r) for r in rows]

        def filtered(pick):
            raw, prev = bytearray(), None
            for cur in packed:
                raw += pick(cur, prev)
                prev = cur
            return bytes(raw)

        def smallest_sum(cur, prev):
            return min((filter_row(k, cur, prev) for k in range(5)),
                       key=lambda f: sum(min(v, 256 - v) for v in f[1:]))

        picks = [lambda cur, prev, k=k: filter_row(k, cur, prev) for k in range(5)] + [smallest_sum]
        out = []
        for raw in (filtered(p) for p in picks):
            for mem in (8, 9):
                for strategy in (zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED, zlib.Z_RLE):
                    co = zlib.compressobj(9, zlib.DEFLATED, 15, mem, strategy)
                    out.append(co.compress(raw) + co.flush())
        return min(out, key=len)

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    trns = bytes(c[3] for c in palette).rstrip(b"\xff")
    best = None
    for bits in (4, 8):
        png = b"\x89PNG\r\n\x1a\n"
        png += chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, bits, 3, 0, 0, 0))
        png += chunk(b"PLTE", b"".join(bytes(c[:3]) for c in palette))
        if trns:
            png += chunk(b"tRNS", trns)
        png += chunk(b"IDAT", idat_for(bits))
        png += chunk(b"IEND", b"")
        if best is None or len(png) < len(best):
            best = png
    if len(best) >= MAX_BYTES:
        raise SystemExit("%s would take %d bytes (at most %d)" % (path, len(best), MAX_BYTES - 1))
    with open(path, "wb") as f:
        f.write(best)


def outline_palette(outline):
    """Transparent, then the outline at two see-through steps and solid: the edges' colours."""
    return [(0, 0, 0, 0)] + [outline + (a,) for a in (96, 192, 255)]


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



# --- key: 128 x 128 ---------------------------------------------------------------------------------

KEY_OUTLINE = (110, 70, 8)
KEY_FILL = (242, 190, 56)
KEY_SHINE = (255, 234, 150)
KEY_PALETTE = outline_palette(KEY_OUTLINE) + [c + (255,) for c in (KEY_FILL, KEY_SHINE)]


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
    if d > 2.5:
        return (0, 0, 0, 0)
    if d > -0.5:
        return KEY_OUTLINE + (1.0,)
    # flat gold, light from the top left: a bright rim on the bow and along the shaft
    ring = sd_circle(u, v, -30, 0, 19)
    if -4.5 < ring < -1.5 and v < -4 and u < -26:
        return KEY_SHINE + (1.0,)
    if -5 < v < -2.5 and -6 < u < 46:
        return KEY_SHINE + (1.0,)
    return KEY_FILL + (1.0,)


# --- folder: 96 x 96 --------------------------------------------------------------------------------

FOLDER_OUTLINE = (140, 88, 12)
BACK = (226, 156, 36)
FRONT = (252, 200, 80)
FRONT_SHINE = (255, 236, 170)
PAPER = (250, 250, 246)
PAPER_EDGE = (200, 200, 196)
FOLDER_PALETTE = outline_palette(FOLDER_OUTLINE) + [c + (255,) for c in (BACK, FRONT, FRONT_SHINE, PAPER,
                                                                          PAPER_EDGE)]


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
        if y < 40.5 and f < -1:
            return FRONT_SHINE + (1.0,)
        return FRONT + (1.0,)
    if f <= 2.2:
        return FOLDER_OUTLINE + (1.0,)
    p = paper_sd(x, y)
    if p <= 0:
        return PAPER + (1.0,)
    if p <= 1.5:
        return PAPER_EDGE + (1.0,)
    b = back_sd(x, y)
    if b <= 0:
        return BACK + (1.0,)
    if b <= 2.2:
        return FOLDER_OUTLINE + (1.0,)
    return (0, 0, 0, 0)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = os.path.join(here, "..", "resources", "icons")
    os.makedirs(out_dir, exist_ok=True)
    for name, w, h, shade, palette in (("icono_defecto.png", 128, 128, key_shade, KEY_PALETTE),
                                       ("icon_carpeta.png", 96, 96, folder_shade, FOLDER_PALETTE)):
        rows = quantize(w, h, render(w, h, shade), palette)
        write_palette_png(os.path.join(out_dir, name), w, h, rows, palette)


if __name__ == "__main__":
    main()
