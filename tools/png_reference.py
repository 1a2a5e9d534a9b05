#!/usr/bin/env python3
"""Second PNG decoder for the tests: decodes a PNG with Python's zlib and its own unfiltering,
independent of the game's decoder, and writes the pixels as raw red, green, blue, alpha bytes.

usage: png_reference.py FILE.png OUT.rgba

It reads the formats the game reads (grey 1-8 bits, grey with alpha, RGB and RGBA of 8 and 16
bits; 16-bit samples reduced to their high byte) and exits 1 for anything else.
"""
import struct
import sys
import zlib


def unfilter(data, height, row_size, bpp):
    rows = []
    previous = bytearray(row_size)
    at = 0
    for _ in range(height):
        kind = data[at]
        row = bytearray(data[at + 1:at + 1 + row_size])
        at += 1 + row_size
        for i in range(row_size):
            a = row[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if kind == 0:
                p = 0
            elif kind == 1:
                p = a
            elif kind == 2:
                p = b
            elif kind == 3:
                p = (a + b) // 2
            elif kind == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                p = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            else:
                raise ValueError("filter type %d" % kind)
            row[i] = (row[i] + p) & 0xFF
        rows.append(row)
        previous = row
    return rows


def samples(row, count, depth):
    if depth == 8:
        return list(row[:count])
    if depth == 16:
        return [row[2 * i] for i in range(count)]
    out = []
    per_byte = 8 // depth
    for i in range(count):
        byte = row[i // per_byte]
        shift = 8 - depth * (i % per_byte + 1)
        value = (byte >> shift) & ((1 << depth) - 1)
        out.append(value * 255 // ((1 << depth) - 1))
    return out


def decode(png):
    if png[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("signature")
    at = 8
    idat = b""
    header = None
    while at < len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        body = png[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", png[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise ValueError("crc")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        elif kind[0] < 97:
            raise ValueError("critical chunk")
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[colour]
    if interlace or (colour in (2, 6) and depth < 8) or (colour in (0, 4) and depth == 16):
        raise ValueError("format")
    bits = channels * depth
    row_size = (width * bits + 7) // 8
    rows = unfilter(zlib.decompress(idat), height, row_size, max(1, bits // 8))
    out = bytearray()
    for row in rows:
        s = samples(row, width * channels, depth)
        for x in range(width):
            p = s[x * channels:(x + 1) * channels]
            if colour == 0:
                out += bytes((p[0], p[0], p[0], 255))
            elif colour == 2:
                out += bytes((p[0], p[1], p[2], 255))
            elif colour == 4:
                out += bytes((255, 255, 255, p[1]) if depth < 8 else (p[0], p[0], p[0], p[1]))
            else:
                out += bytes(p)
    return width, height, bytes(out)


def main():
    try:
        with open(sys.argv[1], "rb") as f:
            _, _, pixels = decode(f.read())
    except (ValueError, KeyError, TypeError, struct.error, zlib.error) as error:
        print("refused: %s" % error, file=sys.stderr)
        return 1
    with open(sys.argv[2], "wb") as f:
        f.write(pixels)
    return 0


if __name__ == "__main__":
    sys.exit(main())
