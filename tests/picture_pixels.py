#!/usr/bin/env python3
"""Renders an SVG with a real renderer and tells the colour at some points.

    picture_pixels.py FILE.svg X,Y [X,Y ...]

Parses FILE.svg as XML (exit 2 when it is not well formed), renders it with
librsvg's rsvg-convert at its own size (exit 3 when that fails), and prints
one line per point, "X,Y #rrggbb", from the PNG it made (8-bit RGB or RGBA,
not interlaced: what rsvg-convert writes).
"""
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
import zlib


def png_pixels(data):
    """(width, height, bytes per pixel, rows of raw pixel bytes)."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat = 8, b""
    width = height = depth = colour = interlace = None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError("unexpected PNG kind: depth %s colour %s interlace %s" % (depth, colour, interlace))
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind = raw[at]
        line = bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else b if pb <= pc else c
                line[i] = (line[i] + pred) & 255
        rows.append(line)
        prev = line
    return width, height, bpp, rows


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 1
    try:
        ElementTree.parse(argv[1])
    except ElementTree.ParseError as e:
        print("not well-formed XML: %s" % e)
        return 2
    with tempfile.TemporaryDirectory() as tmp:
        png = os.path.join(tmp, "picture.png")
        r = subprocess.run(["rsvg-convert", "-o", png, argv[1]], capture_output=True, text=True)
        if r.returncode != 0:
            print("rsvg-convert failed: %s" % r.stderr.strip())
            return 3
        with open(png, "rb") as f:
            width, height, bpp, rows = png_pixels(f.read())
    print("size %d,%d" % (width, height))
    for point in argv[2:]:
        x, y = (int(v) for v in point.split(","))
        px = rows[y][x * bpp:x * bpp + 3]
        print("%d,%d #%02x%02x%02x" % (x, y, px[0], px[1], px[2]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
