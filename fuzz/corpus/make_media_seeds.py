#!/usr/bin/env python3
"""Writes the seed corpora of image_fuzz, flic_fuzz and rla_fuzz: the still-image
fixtures behind their format byte, and small Flic and RLA files built from the formats."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
data = os.path.join(here, '..', '..', 'tests', 'data', 'image')
formats = {'.bmp': 0, '.pcx': 1, '.tga': 2, '.png': 3, '.tif': 4, '.jpg': 5, '.gif': 6}
for name in sorted(os.listdir(data)):
    ext = os.path.splitext(name)[1]
    if ext in formats:
        with open(os.path.join(data, name), 'rb') as f:
            body = f.read()
        with open(os.path.join(here, 'image_fuzz', name), 'wb') as f:
            f.write(bytes([formats[ext]]) + body)


def flic(magic, w, h, speed, frames):
    out = bytearray(128)
    for chunks in frames:
        body = bytearray()
        for kind, payload in chunks:
            body += struct.pack('<IH', 6 + len(payload), kind) + bytes(payload)
        out += struct.pack('<IHH8x', 16 + len(body), 0xF1FA, len(chunks)) + body
    struct.pack_into('<IHHHHHHI', out, 0, len(out), magic, len(frames), w, h, 8, 3, speed)
    struct.pack_into('<I', out, 80, 128)
    return bytes(out)


w, h = 8, 4
copy = [(i * 7) & 255 for i in range(w * h)]
palette = [1, 0, 0, 0] + [(i * 3) & 255 for i in range(768)]
pal64 = [1, 0, 2, 2, 63, 32, 0, 1, 2, 3]
byte_run = [2, 3, 9, 251, 1, 2, 3, 4, 5, 1, 8, 7, 1, 8, 6, 1, 8, 5]
line_delta = [1, 0, 2, 0, 2, 2, 2, 40, 41, 1, 253, 50, 0]
word_delta = [2, 0, 0xFE, 0xFF, 0x44, 0x80, 1, 0, 2, 1, 60, 61, 1, 0, 0, 254, 70, 71]
seeds = {
    'all_chunks.flc': flic(0xAF12, w, h, 66, [[(4, palette), (16, copy)], [(15, byte_run)], [(12, line_delta)],
                                               [(11, pal64), (7, word_delta)], [(13, [])]]),
    'fli.fli': flic(0xAF11, w, h, 5, [[(11, pal64), (15, byte_run)], [(12, line_delta)]]),
}
for name, body in seeds.items():
    with open(os.path.join(here, 'flic_fuzz', name), 'wb') as f:
        f.write(body)


def rla_plane(values):
    codes = bytearray()
    for v in values:
        codes += bytes([0, v])
    return struct.pack('>H', len(codes)) + codes


def rla(program, lines, width, matte=1):
    header = bytearray(740)
    struct.pack_into('>hhhh', header, 8, 0, width - 1, 0, len(lines) - 1)
    struct.pack_into('>hh', header, 20, 3, matte)
    struct.pack_into('>h', header, 26, -2)
    header[400:400 + len(program)] = program
    struct.pack_into('>h', header, 658, 8)
    struct.pack_into('>h', header, 662, 8)
    offsets = bytearray()
    position = 740 + 4 * len(lines)
    for line in lines:
        offsets += struct.pack('>I', position)
        position += len(line)
    return bytes(header + offsets + b''.join(lines))


def line(width, extra_planes):
    out = b''
    for channel in range(4 + extra_planes):
        out += rla_plane([(channel * 40 + x) & 255 for x in range(width)])
    return out


with open(os.path.join(here, 'rla_fuzz', 'colour.rla'), 'wb') as f:
    f.write(rla(b'plain', [line(4, 0), line(4, 0)], 4))
with open(os.path.join(here, 'rla_fuzz', 'zun.rla'), 'wb') as f:
    f.write(rla(b'render (ZUNE)', [line(3, 4 + 8 + 4 + 1)] * 3, 3))
