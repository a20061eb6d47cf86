#!/usr/bin/env python3
"""Draws the browser's icons (the nine rank icons and the program icon) and
writes them as .ico files into icons/. Shapes are signed distance fields, so
every size comes out anti-aliased. Run it again after changing a drawing."""

import math
import os
import struct
import sys


def polygon(points):
    def sdf(x, y):
        d = min(seg_dist(x, y, points[i], points[(i + 1) % len(points)]) for i in range(len(points)))
        return -d if inside(x, y, points) else d
    return sdf


def seg_dist(x, y, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def inside(x, y, points):
    result = False
    j = len(points) - 1
    for i, (xi, yi) in enumerate(points):
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            result = not result
        j = i
    return result


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ring(cx, cy, r, w):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - w / 2


def rounded_rect(x0, y0, x1, y1, r):
    cx, cy, hx, hy = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def sdf(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r
    return sdf


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def clip(shape, keep):
    return lambda x, y: max(shape(x, y), keep(x, y))


def star(cx, cy, outer, inner, n=5):
    pts = []
    for i in range(2 * n):
        r = outer if i % 2 == 0 else inner
        a = -math.pi / 2 + i * math.pi / n
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return polygon(pts)


def hexcolor(text):
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


# A drawing is a list of layers (shape, fill colour, outline colour or None),
# in a 16 x 16 unit space.
def rank_drawings():
    return {
        "None": [(circle(8, 8, 3.2), "b8bcc2", "7d838b")],
        "Up": [(polygon([(8, 2.2), (14, 12.5), (2, 12.5)]), "3dbb5a", "1f7a36")],
        "Down": [(polygon([(2, 3.5), (14, 3.5), (8, 13.8)]), "3f7fd6", "234f8f")],
        "PreNew": [(star(8, 8.4, 6.6, 2.8), "ffe9a8", "c9a13d")],
        "New": [(star(8, 8.4, 6.9, 2.9), "ffb020", "b86a00")],
        "Change": [(polygon([(8, 1.8), (14.2, 8), (8, 14.2), (1.8, 8)]), "a66ad8", "6a3a94")],
        "Idle": [(union(rounded_rect(3.5, 3, 6.8, 13, 0.8), rounded_rect(9.2, 3, 12.5, 13, 0.8)),
                  "9aa0a8", "62676e")],
        "Relaying": [(ring(8, 8, 5.2, 2.2), "22a3a0", "136966"), (circle(8, 8, 1.8), "22a3a0", "136966")],
        "Playing": [(polygon([(4, 2.3), (13.8, 8), (4, 13.7)]), "2ec27e", "16784c")],
    }


def program_drawing():
    # A rounded tile with a signal dot sending waves to both sides: a channel on the air.
    sideways = lambda x, y: abs(y - 8.6) - abs(x - 8) * 0.9
    arcs = clip(union(ring(8, 8.6, 3.6, 1.4), ring(8, 8.6, 6.2, 1.4)), sideways)
    return [(rounded_rect(0.6, 0.6, 15.4, 15.4, 3.2), "2f6fb5", "1d4a7d"),
            (circle(8, 8.6, 1.7), "ffffff", None),
            (arcs, "ffffff", None)]


def render(layers, size):
    scale = size / 16.0
    px = []
    for j in range(size):
        for i in range(size):
            x, y = (i + 0.5) / scale, (j + 0.5) / scale
            r = g = b = a = 0.0
            for shape, fill, outline in layers:
                d = shape(x, y) * scale  # in pixels
                paints = []
                if outline:
                    paints.append((hexcolor(outline), max(0.0, min(1.0, 0.5 - d))))
                    paints.append((hexcolor(fill), max(0.0, min(1.0, 0.5 - (d + 1.0)))))
                else:
                    paints.append((hexcolor(fill), max(0.0, min(1.0, 0.5 - d))))
                for (cr, cg, cb), cov in paints:
                    if cov <= 0:
                        continue
                    # "over" compositing with premultiplied values
                    r = cr * cov + r * (1 - cov)
                    g = cg * cov + g * (1 - cov)
                    b = cb * cov + b * (1 - cov)
                    a = cov + a * (1 - cov)
            if a > 0:
                px.append((r / a, g / a, b / a, a))
            else:
                px.append((0, 0, 0, 0))
    return px


def bmp_entry(px, size):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for j in range(size - 1, -1, -1):  # bottom-up
        row = b"".join(struct.pack("BBBB", round(b), round(g), round(r), round(a * 255))
                       for r, g, b, a in px[j * size:(j + 1) * size])
        rows.append(row)
    mask_row = ((size + 31) // 32) * 4
    return header + b"".join(rows) + bytes(mask_row * size)


def write_ico(path, layers, sizes):
    images = [bmp_entry(render(layers, s), s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "icons")
    os.makedirs(root, exist_ok=True)
    for name, layers in rank_drawings().items():
        write_ico(os.path.join(root, name + ".ico"), layers, [16, 32])
    write_ico(os.path.join(root, "Main2.ico"), program_drawing(), [16, 32, 48])
    return 0


if __name__ == "__main__":
    sys.exit(main())
