#!/usr/bin/env python3
"""Draws the program's images (run from the repository root):
- into assets/: app_logo.png (level bars and a record dot), auto_bpm_icon.png (a metronome) and
  tuner_icon.png (a tuning fork), 128 x 128 RGBA;
- into data/icons/: the logo as the desktop's application icon, in the hicolor theme's layout,
  as PNG at the usual sizes and as a scalable SVG drawn from the same shapes.
Shapes are anti-aliased by 4 x 4 supersampling. Only the standard library is needed.
Usage: make_icons.py [assets folder] [icons folder]"""
import math
import os
import struct
import sys
import zlib

SIZE = 128
SUB = 4
APP_ID = "org.example.ostinel.Ostinel"
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
BLUE = (79, 195, 247)
RED = (239, 83, 80)
DARK = (30, 30, 46)


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and x0 <= x <= x1 and y0 <= y <= y1
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def polygon(points):
    def inside(x, y):
        hit = False
        for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
            if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                hit = not hit
        return hit
    return inside


def segment(ax, ay, bx, by, width):
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - ax - t * dx, y - ay - t * dy) <= width / 2
    return inside


def render(layers, size=SIZE):
    rows = []
    for py in range(size):
        row = bytearray([0])  # PNG filter: none
        for px in range(size):
            r = g = b = a = 0.0
            for sy in range(SUB):
                for sx in range(SUB):
                    x = (px + (sx + 0.5) / SUB) / size
                    y = (py + (sy + 0.5) / SUB) / size
                    colour = None
                    for shape, rgb in layers:
                        if shape(x, y):
                            colour = rgb
                    if colour:
                        r, g, b, a = r + colour[0], g + colour[1], b + colour[2], a + 1
            n = SUB * SUB
            row += bytes([int(r / a) if a else 0, int(g / a) if a else 0, int(b / a) if a else 0, int(255 * a / n)])
        rows.append(bytes(row))
    return b"".join(rows)


def write_png(path, pixels, size=SIZE):
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b""))


# The logo as plain shapes, so that the same drawing becomes pixels and SVG.
def logo_shapes():
    shapes = [("rect", (0.04, 0.04, 0.96, 0.96, 0.18), DARK)]
    for i, h in enumerate([0.30, 0.55, 0.42, 0.68, 0.36]):
        x = 0.17 + i * 0.13
        shapes.append(("rect", (x, 0.80 - h, x + 0.08, 0.80, 0.03), BLUE))
    shapes.append(("circle", (0.78, 0.24, 0.09), RED))
    return shapes


def app_logo():
    return [(rounded_rect(*args) if kind == "rect" else circle(*args), rgb) for kind, args, rgb in logo_shapes()]


def logo_svg():
    def n(v):
        return f"{v * SIZE:.2f}".rstrip("0").rstrip(".")
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" viewBox="0 0 {SIZE} {SIZE}">']
    for kind, args, rgb in logo_shapes():
        fill = "#%02x%02x%02x" % rgb
        if kind == "rect":
            x0, y0, x1, y1, r = args
            parts.append(f'  <rect x="{n(x0)}" y="{n(y0)}" width="{n(x1 - x0)}" height="{n(y1 - y0)}" '
                         f'rx="{n(r)}" fill="{fill}"/>')
        else:
            cx, cy, r = args
            parts.append(f'  <circle cx="{n(cx)}" cy="{n(cy)}" r="{n(r)}" fill="{fill}"/>')
    parts.append("</svg>")
    return "\n".join(parts) + "\n"


def write_app_icons(folder):
    for size in ICON_SIZES:
        path = f"{folder}/hicolor/{size}x{size}/apps/{APP_ID}.png"
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write_png(path, render(app_logo(), size), size)
        print(f"wrote {path}")
    path = f"{folder}/hicolor/scalable/apps/{APP_ID}.svg"
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write(logo_svg())
    print(f"wrote {path}")


def auto_bpm_icon():
    return [
        (polygon([(0.30, 0.90), (0.70, 0.90), (0.58, 0.10), (0.42, 0.10)]), BLUE),
        (polygon([(0.36, 0.80), (0.64, 0.80), (0.60, 0.62), (0.40, 0.62)]), DARK),
        (segment(0.50, 0.74, 0.74, 0.20, 0.05), DARK),
        (circle(0.65, 0.40, 0.055), RED),
    ]


def tuner_icon():
    return [
        (segment(0.38, 0.08, 0.38, 0.52, 0.09), BLUE),
        (segment(0.62, 0.08, 0.62, 0.52, 0.09), BLUE),
        (lambda x, y: 0.065 ** 2 <= (x - 0.5) ** 2 + (y - 0.52) ** 2 <= 0.165 ** 2 and y >= 0.52, BLUE),
        (segment(0.50, 0.66, 0.50, 0.94, 0.09), BLUE),
    ]


if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else "assets"
    for name, layers in [("app_logo", app_logo()), ("auto_bpm_icon", auto_bpm_icon()), ("tuner_icon", tuner_icon())]:
        write_png(f"{folder}/{name}.png", render(layers))
        print(f"wrote {folder}/{name}.png")
    write_app_icons(sys.argv[2] if len(sys.argv) > 2 else "data/icons")
