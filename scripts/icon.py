#!/usr/bin/env python3
"""Draws the project's icon as SVG, as a 48x48 PNG and as a Windows .ico (16, 32, 48 and 256
pixels) from one description: the monitor's green panel, a white plot strip with the blue
pulse trace, and the red beat indicator.

    scripts/icon.py data/icons      writes trevanix.svg, trevanix-48.png and trevanix.ico there
"""
import math
import struct
import sys
import zlib

SIZE = 48
GREEN, WHITE, BLUE, RED = (21, 170, 48), (255, 255, 255), (0, 0, 255), (255, 0, 0)
PLOT = (5, 8, 43, 32)  # x1, y1, x2, y2
TRACE = [(6, 24), (12, 24), (15, 22), (18, 24), (21, 24), (23, 11), (26, 29), (28, 21),
         (31, 23), (35, 23), (38, 21), (42, 23)]
BEAT = (38, 39, 4)  # centre and radius


def svg():
    pts = " ".join(f"{x},{y}" for x, y in TRACE)
    x1, y1, x2, y2 = PLOT
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" viewBox="0 0 {SIZE} {SIZE}">
  <rect x="1" y="1" width="46" height="46" rx="7" fill="rgb{GREEN}"/>
  <rect x="{x1}" y="{y1}" width="{x2 - x1}" height="{y2 - y1}" rx="2" fill="rgb{WHITE}"/>
  <polyline points="{pts}" fill="none" stroke="rgb{BLUE}" stroke-width="2.2" stroke-linejoin="round" stroke-linecap="round"/>
  <circle cx="{BEAT[0]}" cy="{BEAT[1]}" r="{BEAT[2]}" fill="rgb{RED}"/>
</svg>
"""


def segment_distance(px, py, a, b):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def inside_rounded(px, py, x1, y1, x2, y2, r):
    cx, cy = min(max(px, x1 + r), x2 - r), min(max(py, y1 + r), y2 - r)
    return x1 <= px <= x2 and y1 <= py <= y2 and math.hypot(px - cx, py - cy) <= r


def colour_at(px, py):
    """The colour and coverage of one point, in the same order the SVG paints."""
    c, a = (0, 0, 0), 0.0
    if inside_rounded(px, py, 1, 1, 47, 47, 7):
        c, a = GREEN, 1.0
    if inside_rounded(px, py, *PLOT, 2):
        c = WHITE
    if min(segment_distance(px, py, TRACE[i], TRACE[i + 1]) for i in range(len(TRACE) - 1)) <= 1.1:
        c = BLUE
    if math.hypot(px - BEAT[0], py - BEAT[1]) <= BEAT[2]:
        c = RED
    return c, a


def png(size=SIZE):
    n = 4 if size <= SIZE else 2  # samples per pixel and axis
    scale = SIZE / size
    rows = []
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            acc, alpha = [0.0, 0.0, 0.0], 0.0
            for sy in range(n):
                for sx in range(n):
                    c, a = colour_at((x + (sx + 0.5) / n) * scale, (y + (sy + 0.5) / n) * scale)
                    for k in range(3):
                        acc[k] += c[k] * a
                    alpha += a
            rgb = [round(v / alpha) if alpha else 0 for v in acc]
            row += bytes(rgb + [round(255 * alpha / (n * n))])
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def ico(sizes=(16, 32, 48, 256)):
    """An icon file whose images are PNGs, as Windows Vista and later read them."""
    images = [png(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "data/icons"
    with open(f"{out}/trevanix.svg", "w") as f:
        f.write(svg())
    with open(f"{out}/trevanix-48.png", "wb") as f:
        f.write(png())
    with open(f"{out}/trevanix.ico", "wb") as f:
        f.write(ico())
