#!/usr/bin/env python3
"""Turns the 24-bit BMP pictures that mkgroup_screenshots.exe writes into PNG files:

    bmp_to_png.py PICTURE.bmp...

writes PICTURE.png beside each (the documentation keeps PNG pictures)."""

import struct
import sys
import zlib


def bmp_to_png(source, target):
    with open(source, "rb") as f:
        data = f.read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height):  # bottom-up rows of blue, green, red
        start = offset + (height - 1 - y) * stride
        line = bytearray(b"\x00")
        for x in range(width):
            blue, green, red = data[start + 3 * x:start + 3 * x + 3]
            line += bytes((red, green, blue))
        rows.append(bytes(line))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
    with open(target, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    for path in sys.argv[1:]:
        bmp_to_png(path, path[:-4] + ".png")
