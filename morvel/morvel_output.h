// The Morvel output descriptor: where pictures are drawn, the changed-band map and its
// rectangles, 16-bit colour words, tree colour remapping and the wide-reader switch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "morvel/morvel_trees.h"

namespace tov {

struct MorvHandle;

// Output flags of MorvSetOutputBuffer.
inline constexpr uint32_t kMorvOutputBottomUp = 0x1;
inline constexpr uint32_t kMorvOutput555 = 0x80000000u;
inline constexpr uint32_t kMorvOutput565 = 0xC0000000u;
inline constexpr uint32_t kMorvOutputDepthMask = 0xC0000000u;

// Form byte bits.
inline constexpr uint8_t kMorvForm16Bit = 0x80;
inline constexpr uint8_t kMorvFormVersion4 = 0x02;

inline constexpr uint32_t kMorvBlocksPerBand = 16;
inline constexpr uint32_t kMorvBandPixels = 64;

// 256 16-bit colour words, one per palette entry.
using MorvPalette16 = uint16_t[256];

// The changed-rectangle enumerator's state.
struct MorvChangedRectState {
  uint8_t done;
  uint8_t continuing;
  uint8_t started;
  uint32_t width;   // pixels drawn per row: blocks per row x 4
  uint32_t height;  // decoded rows drawn: block rows x 4
  uint32_t x;
  uint32_t y;
  uint32_t band;    // index of the current band
};

// A changed rectangle in pixels and decoded rows, relative to the picture's top left.
struct MorvRect {
  uint32_t x, y, width, height;
};

// The output descriptor, one heap block owned by the handle: this record, the band map
// and, for 16-bit output, the colour words at the block's end.
struct MorvOutputDescriptor {
  uint8_t form_kind;   // always 1: the picture goes straight into the caller's buffer
  uint8_t y_doubling;  // 1 when every decoded row is drawn twice
  uint8_t form_byte;   // 0x80 / 0xC0 for 16-bit output, plus 2 for an "MRV4" file
  uint8_t unused;
  uint8_t *destination;  // the top-left pixel of the first block
  uint32_t blocks_per_row;
  uint32_t block_rows;
  ptrdiff_t block_step_back;  // (R - 1) x row stride - 4 x bytes per pixel
  ptrdiff_t fill_step_back;   // (R - 1) x row stride
  ptrdiff_t row_stride;       // negative for a bottom-up buffer
  ptrdiff_t row_advance;      // R x row stride - bytes per pixel x 4 x blocks per row
  MorvChangedRectState rect;
  uint8_t *band_map;          // band_map_bytes bytes inside this block
  uint32_t band_map_bytes;    // the bands, the terminator and one spare 0
  uint16_t *palette16;        // the colour words, or null for 8-bit output
  uint64_t block_size;        // bytes of the whole block
};

// Bytes the band map may need for a picture: width x height / 256 + 32.
uint32_t MorvBandMapSize(uint32_t width, uint32_t height);

// (Re)builds the handle's descriptor for a buffer of `pitch` bytes per row and `height`
// rows, the picture's top-left pixel at (left, top). flags: kMorvOutputBottomUp, and
// kMorvOutput555 or kMorvOutput565 for 16-bit output. A null buffer frees the
// descriptor. A buffer the picture does not fit at (left, top), a pitch that is not
// positive or any other flag bit leaves the handle without a descriptor (it then
// decodes sound only) and writes one trace line.
void MorvSetOutputBuffer(MorvHandle *handle, uint32_t left, uint32_t top, int32_t pitch, uint32_t height, void *buffer,
                         uint32_t flags);

// Frees the handle's descriptor.
void morv_free_output(MorvHandle *handle);

// Starts the changed-rectangle enumeration over for a new picture.
void morv_reset_changed_rects(MorvOutputDescriptor *descriptor);

// The next changed rectangle of the last decoded picture: 1 with *rect filled, 0 when
// there are no more (and until the next picture).
int MorvNextChangedRect(MorvOutputDescriptor *descriptor, MorvRect *rect);

// Convert 256 RGB entries into 5-5-5 and 5-6-5 colour words.
void MorvPaletteTo555(uint16_t *words, const uint8_t *palette);
void MorvPaletteTo565(uint16_t *words, const uint8_t *palette);

// From now on pictures use colour map[c] wherever the file says c. Remapping always
// starts from the file's colours.
void MorvRemapTreeColors(MorvTreeBlock *trees, const uint8_t map[256]);

// Sets used[c] to 1 for every colour the trees can produce.
void MorvMarkTreeColors(const MorvTreeBlock *trees, uint8_t used[256]);

// 2 when the wide reader is available and not switched off, else 1.
int MorvDetectMMX();

// 0 switches the wide reader off, 1 on, any other value only asks; returns 1 when it
// will be used, else 0.
int MorvSwitchMMX(int value);

// The decoders' choice: true for the wide reader (detects on first use).
bool morv_use_wide_reader();

}  // namespace tov
