#!/usr/bin/env python3
"""Writes hostile seeds into the media corpora: tiny files whose headers claim huge
pictures or frame counts (a raw frame file among them whose only frame has no pixels),
an AVI whose only frame is empty, an OpenDML super index that names one chunk index
twice, a compressed movie header claiming 60 MB, a movie of empty 'raw ' samples, a TGA
whose unused colour map ends the file and an FLI with a huge speed."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    with open(os.path.join(here, target, name), 'wb') as f:
        f.write(data)


def gif_claim(side):
    return (b'GIF89a' + struct.pack('<HHBBB', side, side, 0x80, 0, 0) + bytes(6) +
            b'\x2c' + struct.pack('<HHHHB', 0, 0, side, side, 0) + bytes([2, 2, 0x4C, 1, 0, 0x3B]))


def tiff_claim(side, compression):
    entries = [(256, 4, side), (257, 4, side), (258, 3, 8), (259, 3, compression), (262, 3, 1),
               (273, 4, 8 + 2 + 7 * 12 + 4), (279, 4, 16)]
    out = b'II' + struct.pack('<HIH', 42, 8, len(entries))
    for tag, kind, value in entries:
        out += struct.pack('<HHII', tag, kind, 1, value)
    return out + bytes(4 + 16)


def jpeg_claim(side):
    return (b'\xff\xd8' + b'\xff\xdb' + struct.pack('>HB', 67, 0) + bytes(64) +
            b'\xff\xc0' + struct.pack('>HBHHBBBB', 11, 8, side, side, 1, 1, 0x11, 0) +
            b'\xff\xc4' + struct.pack('>HBB', 20, 0x00, 1) + bytes(15) + b'\x00' +
            b'\xff\xc4' + struct.pack('>HBB', 20, 0x10, 1) + bytes(15) + b'\x00' +
            b'\xff\xda' + struct.pack('>HBBBBBB', 8, 1, 1, 0, 0, 63, 0) + bytes(8) + b'\xff\xd9')


def tga_byte_map():
    return struct.pack('<BBBHHBHHHHBB', 0, 1, 2, 0, 1, 8, 0, 0, 1, 1, 24, 0) + b'\x07'


def chunk(cid, body):
    return cid + struct.pack('<I', len(body)) + body + (b'\x00' if len(body) & 1 else b'')


def riff_list(kind, body):
    return chunk(b'LIST', kind + body)


def bitmap(width, height, bits):
    return struct.pack('<IiiHHIIiiII', 40, width, height, 1, bits, 0, 0, 0, 0, 0, 0)


def stream_list(width, height, bits, extra=b''):
    strh = b'vids' + bytes(16) + struct.pack('<II', 1, 10) + bytes(28)
    return riff_list(b'strl', chunk(b'strh', strh) + chunk(b'strf', bitmap(width, height, bits)) + extra)


def avi(hdrl_extra, movi, width, height, bits):
    hdrl = riff_list(b'hdrl', chunk(b'avih', bytes(56)) + stream_list(width, height, bits, hdrl_extra))
    return chunk(b'RIFF', b'AVI ' + hdrl + riff_list(b'movi', movi))


def empty_first_frame_avi():
    return avi(b'', chunk(b'00db', b''), 8192, 8192, 24)


def odml_twice(times):
    def build(ix_at, frame_at):
        indx = struct.pack('<HBBI', 4, 0, 0, times) + b'00db' + bytes(12)
        indx += struct.pack('<QII', ix_at, 32, 1) * times
        ix = struct.pack('<HBBI', 2, 0, 1, 1) + b'00db' + struct.pack('<QI', 0, 0) + struct.pack('<II', frame_at, 48)
        return avi(chunk(b'indx', indx), chunk(b'00db', bytes(48)) + chunk(b'ix00', ix), 4, 4, 24)
    draft = build(0, 0)
    return build(draft.index(b'ix00'), draft.index(b'movi00db') + 12)


def patched_after(data, marker, value):
    at = data.index(marker) + len(marker)
    return data[:at] + struct.pack('>I', value) + data[at + 4:]


def empty_samples(data):
    """Every entry of the first 'stsz' table set to 0."""
    at = data.index(b'stsz') + 4
    constant, count = struct.unpack('>II', data[at + 4:at + 12])
    if constant != 0:
        return patched_after(data, b'stsz' + data[at:at + 4], 0)
    return data[:at + 12] + bytes(4 * count) + data[at + 12 + 4 * count:]


def fli(speed):
    frame = struct.pack('<IHH8x', 16 + 6 + 64, 0xF1FA, 1) + struct.pack('<IH', 6 + 64, 16) + bytes(64)
    header = bytearray(128)
    struct.pack_into('<IHHHHHHI', header, 0, 128 + len(frame), 0xAF11, 1, 16, 4, 8, 3, speed)
    return bytes(header) + frame


with open(os.path.join(here, 'quicktime_reader_fuzz', 'rle8_cmov.mov'), 'rb') as f:
    cmov = patched_after(f.read(), b'cmvd', 60 << 20)
with open(os.path.join(here, 'quicktime_reader_fuzz', 'gst_rgb.mov'), 'rb') as f:
    empty_raw = empty_samples(f.read())

hostile = {
    'claim_16384.gif': gif_claim(16384),
    'claim_16384.tif': tiff_claim(16384, 1),
    'claim_16384_packbits.tif': tiff_claim(16384, 32773),
    'claim_16384.jpg': jpeg_claim(16384),
    'claim_frames.raw': b'RAWB' + struct.pack('<IIIi', 1 << 24, 16384, 16384, 100) + struct.pack('<I', 1) + bytes(20),
    'no_pixels.raw': b'RAWB' + struct.pack('<IIIiI', 1, 16384, 16384, 100, 2),
    'empty_first_frame.avi': empty_first_frame_avi(),
    'odml_index_twice.avi': odml_twice(2),
    'odml_index_4096.avi': odml_twice(4096),
    'cmov_claims_60mb.mov': cmov,
    'empty_raw_samples.mov': empty_raw,
    'byte_colour_map.tga': tga_byte_map(),
    'speed_overflow.fli': fli(0x38000000),
}
for name, data in hostile.items():
    put('gfile_fuzz', name, data)
for name in ('claim_16384.gif', 'claim_16384.tif', 'claim_16384_packbits.tif', 'claim_16384.jpg', 'byte_colour_map.tga'):
    put('image_fuzz', name, bytes([{'gif': 6, 'tif': 4, 'jpg': 5, 'tga': 2}[name.rsplit('.', 1)[1]]]) + hostile[name])
for name in ('empty_first_frame.avi', 'odml_index_twice.avi', 'odml_index_4096.avi'):
    put('avi_reader_fuzz', name, hostile[name])
for name in ('cmov_claims_60mb.mov', 'empty_raw_samples.mov'):
    put('quicktime_reader_fuzz', name, hostile[name])
put('flic_fuzz', 'speed_overflow.fli', hostile['speed_overflow.fli'])
