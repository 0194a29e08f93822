// RLA and RPF still images: the colour picture with its matte, and the depth, texture
// coordinate and normal channels shown as grey panels to the right of it.
#pragma once

#include <cstdint>

#include "tov_file.h"

namespace tov {

// One open RLA file: a grouped block of this record and its line-offset table.
struct RLAFile {
  uint32_t output_width;  // panels × width, panels 1 to 4
  uint32_t height;
  uint32_t has_matte;
  TOVFile *file;
  uint32_t file_size;
  uint32_t data_start;  // 740 + 4 × height
  uint32_t data_bytes;  // file size − data start
  uint32_t width;       // one panel's width
  uint32_t channel_flags;
  uint32_t *line_offsets;  // height offsets relative to the data start, top line first
};

// Opens an RLA file. Null for a missing file, a header that fails the checks (width and
// height 1 to 4,096, 3 colour channels of 8 bits, matte bits 8, revision −2 or −3), a
// file shorter than its header and offset table, a line offset outside the data area,
// or a failed allocation.
RLAFile *RLAFileOpen(const char *name);
// Decodes the image into destination: output width × 4 bytes (blue, green, red, alpha)
// per line, height lines pitch bytes apart, top line first. Nothing happens for a null
// reader or destination; a failed allocation leaves the destination untouched.
void RLAFileGet(RLAFile *rla, uint8_t *destination, int64_t pitch);
// Closes the file and frees the reader; null is ignored.
void RLAFileClose(RLAFile *rla);

}  // namespace tov
