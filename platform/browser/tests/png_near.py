#!/usr/bin/env python3
"""Counts the pixels of a PNG screenshot near a colour inside a centred box.
usage: png_near.py <png> <rrggbb> <box-size>; prints the count."""
import struct
import sys
import zlib

path, colour, box = sys.argv[1], sys.argv[2], int(sys.argv[3])
want = tuple(int(colour[i:i + 2], 16) for i in (0, 2, 4))
data = open(path, "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n"
pos, idat = 8, b""
while pos < len(data):
    n, kind = struct.unpack(">I4s", data[pos:pos + 8])
    chunk = data[pos + 8:pos + 8 + n]
    if kind == b"IHDR":
        width, height, depth, ctype = struct.unpack(">IIBB", chunk[:10])
    elif kind == b"IDAT":
        idat += chunk
    pos += 12 + n
assert depth == 8 and ctype in (2, 6)
bpp = 3 if ctype == 2 else 4
raw = zlib.decompress(idat)
stride = width * bpp
rows, prev, i = [], bytearray(stride), 0
for _ in range(height):
    f = raw[i]
    line = bytearray(raw[i + 1:i + 1 + stride])
    i += 1 + stride
    for x in range(stride):
        a = line[x - bpp] if x >= bpp else 0
        b = prev[x]
        c = prev[x - bpp] if x >= bpp else 0
        if f == 1:
            line[x] = (line[x] + a) & 255
        elif f == 2:
            line[x] = (line[x] + b) & 255
        elif f == 3:
            line[x] = (line[x] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line)
    prev = line
count = 0
cx, cy = width // 2, int(height * 0.45)
for y in range(max(0, cy - box // 2), min(height, cy + box // 2)):
    for x in range(max(0, cx - box // 2), min(width, cx + box // 2)):
        px = rows[y][x * bpp:x * bpp + 3]
        if all(abs(px[k] - want[k]) <= 40 for k in range(3)):
            count += 1
print(count)
