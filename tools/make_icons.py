#!/usr/bin/env python3
"""Draws the Ostrel Directory application icons.

The mark is the logo's three flat shapes (a slanted bar, a right triangle and
a disc) in white on a navy tile whose lower corner turns action blue. Shapes
are rasterised here with 4x4 supersampling and written as 8-bit RGBA PNGs,
then packed into the Windows .ico and macOS .icns containers, so the icons
need nothing but the Python standard library.

Usage: make_icons.py <icons folder>
"""

import struct
import sys
import zlib
from pathlib import Path

NAVY = (10, 31, 61)
ACTION = (0, 102, 255)
WHITE = (255, 255, 255)
SAMPLES = 4
CORNER = 0.22  # corner radius of the tile, in tile widths

# The mark in the logo's own units (its 30-unit high view box), convex
# polygons listed counter-clockwise on screen, and the disc.
BAR = [(1.5, 28.0), (9.0, 28.0), (21.0, 4.0), (13.5, 4.0)]
TRIANGLE = [(11.5, 28.0), (24.0, 28.0), (28.0, 14.0)]
DISC = (27.5, 6.5, 3.8)
MARK_CENTRE = (16.4, 15.35)
MARK_SCALE = 0.64 / 30.0  # the mark spans about 64% of the tile


def inside_tile(x, y):
    """Whether (x, y) is on the rounded square tile."""
    cx = min(max(x, CORNER), 1 - CORNER)
    cy = min(max(y, CORNER), 1 - CORNER)
    return (x - cx) ** 2 + (y - cy) ** 2 <= CORNER**2


def inside_convex(points, x, y):
    """Whether (x, y) is on the same side of every edge of a convex polygon."""
    sides = set()
    for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
        cross = (bx - ax) * (y - ay) - (by - ay) * (x - ax)
        sides.add(cross >= 0)
    return len(sides) == 1


def inside_mark(x, y):
    mx = (x - 0.5) / MARK_SCALE + MARK_CENTRE[0]
    my = (y - 0.5) / MARK_SCALE + MARK_CENTRE[1]
    dx, dy, r = DISC
    return (
        inside_convex(BAR, mx, my)
        or inside_convex(TRIANGLE, mx, my)
        or (mx - dx) ** 2 + (my - dy) ** 2 <= r * r
    )


def colour_at(x, y):
    """Colour and coverage (0 or 1) of one sample."""
    if not inside_tile(x, y):
        return (0, 0, 0), 0
    if inside_mark(x, y):
        return WHITE, 1
    # The lower right corner below the diagonal is action blue.
    return (ACTION if x + y > 1.55 else NAVY), 1


def render(size):
    """RGBA rows of the icon at `size` pixels: colour averaged over the covered
    samples, opacity from the share of samples covered."""
    rows = []
    step = 1.0 / (size * SAMPLES)
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = a = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px * SAMPLES + sx + 0.5) * step
                    y = (py * SAMPLES + sy + 0.5) * step
                    colour, cover = colour_at(x, y)
                    r += colour[0] * cover
                    g += colour[1] * cover
                    b += colour[2] * cover
                    a += cover
            if a:
                alpha = round(255 * a / SAMPLES**2)
                row += bytes((round(r / a), round(g / a), round(b / a), alpha))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    raw = b"".join(b"\x00" + row for row in rows)  # filter type 0 on every row
    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def ico(images):
    """An .ico holding PNG images, as Windows has read them since Vista."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = b""
    for size, data in images:
        dim = 0 if size >= 256 else size  # 0 means 256 in the directory
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return header + entries + b"".join(data for _, data in images)


def icns(entries):
    """An Apple icon family: 'icns', the total length, then typed PNG entries."""
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    pngs = {size: png(size, render(size)) for size in (16, 32, 48, 128, 256)}
    (out / "32x32.png").write_bytes(pngs[32])
    (out / "128x128.png").write_bytes(pngs[128])
    (out / "128x128@2x.png").write_bytes(pngs[256])
    (out / "icon.ico").write_bytes(ico([(s, pngs[s]) for s in (16, 32, 48, 256)]))
    # ic07 is the 128x128 image and ic08 the 256x256 one.
    (out / "icon.icns").write_bytes(icns([(b"ic07", pngs[128]), (b"ic08", pngs[256])]))


if __name__ == "__main__":
    main()
