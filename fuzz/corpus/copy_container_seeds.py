#!/usr/bin/env python3
"""Copies the Vemo and Morvel seeds of the video targets into the sound reader's corpus,
so that every hostile container also goes through the sound path. Each copy is the file
itself behind an even first byte (a file, not a list), the byte cycling through a few
output formats, cuts and tracks."""
import hashlib
import os

here = os.path.dirname(os.path.abspath(__file__))
# Target, kind, and whether the target's input starts with a mode byte before the file.
sources = [('vemo_reader_fuzz', 'vemo', True), ('vemomix_fuzz', 'vemo', True),
           ('morvel_open_fuzz', 'morvel', False), ('morvel_frames_fuzz', 'morvel', False),
           ('morvel_sound_fuzz', 'morvel', False)]
# Source format; 8 kHz 8-bit mono; 44.1 kHz with a cut; 22.05 kHz 8-bit mono of track 2.
modes = [0x00, 0x1A, 0x66, 0x9C]

seen = set()
count = 0
for target, kind, has_mode in sources:
    folder = os.path.join(here, target)
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), 'rb') as f:
            data = f.read()
        body = data[1:] if has_mode else data
        digest = hashlib.sha1(body).hexdigest()
        if not body or digest in seen:
            continue
        seen.add(digest)
        with open(os.path.join(here, 'sfile_fuzz', kind + '_' + name), 'wb') as f:
            f.write(bytes([modes[count % len(modes)]]) + body)
        count += 1
print(count, 'seeds copied')
