// The Morvel output descriptor and the services around it: changed rectangles, colour
// words, tree colour remapping and the wide-reader switch.
#include "morvel/morvel_output.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "morvel/morvel_handle.h"
#include "morvel/morvel_internal.h"
#include "morvel/morvel_trace.h"
#include "platform/cpu_features.h"

namespace tov {

namespace {

// The wide-reader state: detected once per process, switched at any time between frames.
std::atomic<int> g_detected{0};  // 0 unknown, 1 absent, 2 present
// Kept apart from g_detected, so switching the wide reader back on needs no second look at the
// processor.
std::atomic<bool> g_switched_off{false};
// The combined answer of the two values above, stored by MorvDetectMMX so that later calls of
// morv_use_wide_reader need a single load.
std::atomic<int> g_choice{0};  // 0 unknown, 1 plain, 2 wide

// Adds 7 and clears the low three bits: 1202 becomes 1208, while 1208 stays as it is.
constexpr uint64_t round_up8(uint64_t value) { return (value + 7) & ~uint64_t{7}; }

// The record, then the band map, then the colour words: sized from our own counts.
uint64_t descriptor_bytes(uint64_t band_map_bytes, bool sixteen_bit) {
  // Rounding the first two parts keeps the part after each on an 8-byte boundary. The 512 bytes
  // are 256 colour words of two bytes.
  return round_up8(sizeof(MorvOutputDescriptor)) + round_up8(band_map_bytes) + (sixteen_bit ? 512 : 0);
}

// The shared way out for rejected settings: dropping the old descriptor leaves nothing pointing at
// the previous buffer.
void refuse(MorvHandle *handle, const char *why) {
  morv_free_output(handle);
  morv_trace(why);
}

}  // namespace

// The product is taken in 64 bits and capped at the largest 32-bit value instead of wrapping. 640
// x 480 gives 1200 + 32 = 1232.
uint32_t MorvBandMapSize(uint32_t width, uint32_t height) {
  const uint64_t size = uint64_t{width} * height / 256 + 32;
  return static_cast<uint32_t>(std::min<uint64_t>(size, 0xFFFFFFFFu));
}

// Releases by the recorded block_size, since a reused block can be larger than output_size. The
// colour words lie inside the block, so the handle's palette16 has to be cleared with it. A second
// call does nothing.
void morv_free_output(MorvHandle *handle) {
  if (handle->output == nullptr) return;
  morv_release(handle, handle->output, handle->output->block_size);
  handle->output = nullptr;
  handle->output_size = 0;
  handle->palette16 = nullptr;
}

// Checks flags and geometry first, then reuses or replaces the block, then rewrites the fields
// that depend on the buffer. The handle's own fields are set last, once nothing can fail any more.
void MorvSetOutputBuffer(MorvHandle *handle, uint32_t left, uint32_t top, int32_t pitch, uint32_t height, void *buffer,
                         uint32_t flags) {
  if (handle == nullptr) return;
  if (buffer == nullptr) {
    morv_free_output(handle);
    return;
  }
  const uint32_t depth = flags & kMorvOutputDepthMask;
  // The two depth bits allow four patterns; the one with just the lower bit set names no format
  // and is refused.
  if ((flags & ~(kMorvOutputBottomUp | kMorvOutputDepthMask)) != 0 || depth == 0x40000000u) {
    refuse(handle, "MorvSetOutputBuffer: unknown output flags");
    return;
  }
  const bool interlaced = (handle->flags & kMorvOpenInterlaced) != 0;
  const bool doubled = (handle->flags & kMorvOpenDoubled) != 0;
  const bool sixteen_bit = depth != 0;
  const uint32_t bytes_per_pixel = sixteen_bit ? 2 : 1;
  // Both modes decode half the file's height: 480 becomes 240 rows, which is 60 block rows.
  const uint32_t decoded_height = interlaced || doubled ? handle->header.height / 2 : handle->header.height;
  uint32_t blocks_per_row = handle->header.width / 4;
  uint32_t block_rows = decoded_height / 4;
  // A picture without a whole block draws nothing.
  if (blocks_per_row == 0 || block_rows == 0) blocks_per_row = block_rows = 0;
  const uint32_t rows_per_block = doubled ? 8 : 4;

  // The buffer rows the picture touches, and the bytes of one drawn row.
  uint64_t rows_touched = uint64_t{block_rows} * rows_per_block;
  // Interlaced rows land on every second buffer row, with no gap needed after the last: 240 rows
  // touch 479.
  if (interlaced && rows_touched > 0) rows_touched = 2 * rows_touched - 1;
  const uint64_t row_bytes = (uint64_t{left} + 4 * uint64_t{blocks_per_row}) * bytes_per_pixel;
  // The sign of pitch is tested before the cast to unsigned, and the sums are 64-bit, so a huge
  // left or top cannot wrap around and seem to fit.
  if (pitch <= 0 || row_bytes > static_cast<uint64_t>(pitch) || uint64_t{top} + rows_touched > height ||
      (rows_touched > 0 && top >= height)) {
    refuse(handle, "MorvSetOutputBuffer: the picture does not fit the buffer");
    return;
  }

  const uint64_t blocks = uint64_t{blocks_per_row} * block_rows;
  // One byte per band, the terminator, and a spare 0 the rectangle walk may look at.
  const uint64_t band_map_bytes = (blocks + kMorvBlocksPerBand - 1) / kMorvBlocksPerBand + 2;
  const uint64_t size = descriptor_bytes(band_map_bytes, sixteen_bit);
  // output_size and band_map_bytes are 32-bit fields, so a larger block could not be recorded.
  if (size > 0xFFFFFFFFu) {
    refuse(handle, "MorvSetOutputBuffer: picture too large");
    return;
  }

  MorvOutputDescriptor *old = handle->output;
  MorvOutputDescriptor *out = old;
  // A block that is big enough is kept, except when 16-bit output starts on a block that has no
  // colour words yet.
  if (old == nullptr || old->block_size < size || (sixteen_bit && old->palette16 == nullptr)) {
    out = static_cast<MorvOutputDescriptor *>(morv_allocate(handle, size));
    if (out == nullptr) {
      refuse(handle, "MorvSetOutputBuffer: couldn't allocate the output descriptor");
      return;
    }
    // Clearing gives a new block zeroed colour words when there are no older ones to copy.
    std::memset(out, 0, size);
    out->block_size = size;
  }
  auto *base = reinterpret_cast<uint8_t *>(out);
  // Measured back from block_size, not size: in a reused, larger block the words stay where they
  // were and keep their contents.
  uint16_t *words = sixteen_bit ? reinterpret_cast<uint16_t *>(base + out->block_size - 512) : nullptr;
  if (words != nullptr && old != nullptr && old->palette16 != nullptr && old->palette16 != words) {
    std::memmove(words, old->palette16, 512);
  }
  // The old block goes after its colour words have been copied out of it.
  if (out != old && old != nullptr) morv_release(handle, old, old->block_size);

  const ptrdiff_t distance = interlaced ? 2 * ptrdiff_t{pitch} : ptrdiff_t{pitch};
  const bool bottom_up = (flags & kMorvOutputBottomUp) != 0;
  const ptrdiff_t stride = bottom_up ? -distance : distance;
  const ptrdiff_t bpp = bytes_per_pixel;
  auto *pixels = static_cast<uint8_t *>(buffer);
  // Without blocks, top may equal height, and the bottom-up row number would then wrap below zero,
  // so the plain buffer start is used.
  if (blocks > 0) {
    // For a bottom-up buffer of 480 rows and top 10 this is row 469, and the negative stride
    // climbs from there.
    const uint64_t first_row = bottom_up ? uint64_t{height} - top - 1 : top;
    out->destination = pixels + static_cast<ptrdiff_t>(first_row) * pitch + bpp * left;
  } else {
    out->destination = pixels;
  }
  out->form_kind = 1;
  out->y_doubling = doubled ? 1 : 0;
  // The shift turns the depth flags into 0x80 or 0xC0 and drops the bottom-up bit.
  out->form_byte = static_cast<uint8_t>((sixteen_bit ? flags >> 24 : 0) | (morv_is_version4(handle->header) ? kMorvFormVersion4 : 0));
  out->blocks_per_row = blocks_per_row;
  out->block_rows = block_rows;
  out->row_stride = stride;
  // Subtracting this from a block's last row leads to its first. With 8-bit output, stride 1024,
  // four rows per block and 160 blocks per row, this is 3072, block_step_back is 3068 and
  // row_advance is 4096 - 640 = 3456.
  out->fill_step_back = (rows_per_block - 1) * stride;
  out->block_step_back = out->fill_step_back - 4 * bpp;
  out->row_advance = rows_per_block * stride - bpp * 4 * ptrdiff_t{blocks_per_row};
  out->band_map = base + round_up8(sizeof(MorvOutputDescriptor));
  out->band_map_bytes = static_cast<uint32_t>(band_map_bytes);
  out->palette16 = words;
  out->rect = MorvChangedRectState{};
  out->rect.done = 1;  // nothing decoded into this buffer yet
  out->rect.width = 4 * blocks_per_row;
  out->rect.height = 4 * block_rows;

  handle->left = left;
  handle->top = top;
  handle->output = out;
  handle->output_size = static_cast<uint32_t>(size);
  handle->palette16 = words;
}

// Rewinds the position but keeps width, height and the band map, so the walk starts again at the
// first band.
void morv_reset_changed_rects(MorvOutputDescriptor *descriptor) {
  MorvChangedRectState &s = descriptor->rect;
  s.done = s.continuing = s.started = 0;
  s.x = s.y = s.band = 0;
}

// Bands of 16 blocks run on from one block row into the next, so a band can straddle the right
// edge. Each call returns one strip 4 rows high and leaves x, y and band where the next call
// resumes; continuing says that a marked band still has pixels on the new row.
int MorvNextChangedRect(MorvOutputDescriptor *descriptor, MorvRect *rect) {
  if (descriptor == nullptr || rect == nullptr) return 0;
  MorvChangedRectState &s = descriptor->rect;
  const uint8_t *map = descriptor->band_map;
  const uint32_t bands = descriptor->band_map_bytes;
  // Bands past the map read as unchanged.
  auto band_at = [&](uint32_t band) -> uint8_t { return band < bands ? map[band] : 0; };
  if (s.done != 0) return 0;
  if (s.width == 0 || s.height == 0) {
    s.done = 1;
    return 0;
  }
  if (s.continuing != 0) {
    // The last rectangle ended at the right edge inside a band that goes on here.
    if (s.y >= s.height) {
      s.done = 1;
      return 0;
    }
    *rect = MorvRect{0, s.y, 0, 4};
    if (s.x >= s.width) {
      // The band covers this whole row; it ends at the next row's start when nothing
      // of it is left over.
      rect->width = s.width;
      s.x -= s.width;
      s.y += 4;
      s.continuing = s.x != 0 ? 1 : 0;
      return 1;
    }
    s.continuing = 0;
    rect->width = s.x;
    // The strip ends here if neither of the next two bands is marked. If just the second is, the
    // loop below also takes in the unmarked one between.
    if (band_at(s.band) == 0 && band_at(s.band + 1) == 0) return 1;
  } else {
    if (s.started == 0) {
      s.started = 1;
      s.band = 0;
    }
    if (s.y >= s.height) {
      s.done = 1;
      return 0;
    }
    while (band_at(s.band) == 0) {
      s.x += kMorvBandPixels;
      ++s.band;
      // A loop, because a band of 64 pixels can span several rows of a narrow picture.
      while (s.x >= s.width) {
        s.y += 4;
        if (s.y >= s.height) {
          s.done = 1;
          return 0;
        }
        s.x -= s.width;
      }
    }
    *rect = MorvRect{s.x, s.y, 0, 4};
  }
  // Grow along the row while the bands are marked.
  for (;;) {
    if (s.x + kMorvBandPixels < s.width) {
      rect->width += kMorvBandPixels;
      s.x += kMorvBandPixels;
      ++s.band;
      if (band_at(s.band) == 0) return 1;
      continue;
    }
    // The part of the band beyond the right edge. With width 100 and x at 64 it is 28: the strip
    // gains 36 pixels, and the next call starts with 28 on the following row.
    const uint32_t remainder = s.x + kMorvBandPixels - s.width;
    rect->width += kMorvBandPixels - remainder;
    s.x = remainder;
    s.continuing = remainder != 0 ? 1 : 0;
    s.y += 4;
    ++s.band;
    return 1;
  }
}

// Keeps the top five bits of each component: 200, 100, 50 become 25, 12, 6 and the word 0x6586.
void MorvPaletteTo555(uint16_t *words, const uint8_t *palette) {
  for (int i = 0; i < 256; ++i) {
    const uint8_t *c = palette + 3 * i;
    words[i] = static_cast<uint16_t>((c[0] >> 3) << 10 | (c[1] >> 3) << 5 | c[2] >> 3);
  }
}

// The middle component keeps six bits here: 200, 100, 50 become 25, 25, 6 and the word 0xCB26.
void MorvPaletteTo565(uint16_t *words, const uint8_t *palette) {
  for (int i = 0; i < 256; ++i) {
    const uint8_t *c = palette + 3 * i;
    words[i] = static_cast<uint16_t>((c[0] >> 3) << 11 | (c[1] >> 2) << 5 | c[2] >> 3);
  }
}

namespace {

uint32_t *node_area(MorvTreeBlock *trees, int tree) {
  return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(trees) + morv_node_area_offset(*trees, tree));
}

// A node whose low half equals the block's marker is an inner node; its bits must not be read as
// colours.
bool is_leaf(const MorvTreeBlock *trees, uint32_t node) { return (node & 0xFFFF) != trees->marker; }

}  // namespace

// Leaves keep the file's colours in their low bits and get the mapped ones in the high bits. The
// low bits stay untouched, so a second remap does not build on the first.
void MorvRemapTreeColors(MorvTreeBlock *trees, const uint8_t map[256]) {
  if (trees == nullptr) return;
  // Puts map[0] in both bytes, so the reset value has the layout of a leaf for the pair 0, 0:
  // map[0] = 9 gives 0x09090000.
  const uint32_t zero = uint32_t{map[0]} * 0x0101u;
  trees->recent[kMorvColourTree].reset_value = zero << 16;
  trees->recent[kMorvFullTree].reset_value = zero << 16;
  for (int tree : {kMorvColourTree, kMorvFullTree}) {
    uint32_t *area = node_area(trees, tree);
    for (uint32_t i = 0; i < trees->node_area_size[tree] / 4; ++i) {
      const uint32_t node = area[i];
      if (!is_leaf(trees, node)) continue;
      const uint32_t low = node & 0xFFFF;
      // With map[2] = 9 and map[5] = 7, a leaf with low half 0x0502 becomes 0x07090502.
      area[i] = (uint32_t{map[low & 0xFF]} | uint32_t{map[low >> 8]} << 8) << 16 | low;
    }
  }
  uint32_t *area = node_area(trees, kMorvTypeTree);
  for (uint32_t i = 0; i < trees->node_area_size[kMorvTypeTree] / 4; ++i) {
    const uint32_t node = area[i];
    // In the type tree, leaves whose low two bits are 3 carry a colour, in the second byte; its
    // mapped value goes to the top byte.
    if (!is_leaf(trees, node) || (node & 3) != 3) continue;
    area[i] = (node & 0x00FFFFFFu) | uint32_t{map[(node >> 8) & 0xFF]} << 24;
  }
}

// Reads the low halves, so the marks are the file's colours even after a remap. Entries are set
// but not cleared, so the caller clears the array or gathers several trees in it.
void MorvMarkTreeColors(const MorvTreeBlock *trees, uint8_t used[256]) {
  if (trees == nullptr) return;
  // Needed because node_area takes a non-const block; nothing is written through it.
  auto *block = const_cast<MorvTreeBlock *>(trees);
  for (int tree : {kMorvColourTree, kMorvFullTree}) {
    const uint32_t *area = node_area(block, tree);
    for (uint32_t i = 0; i < trees->node_area_size[tree] / 4; ++i) {
      if (!is_leaf(trees, area[i])) continue;
      used[area[i] & 0xFF] = 1;
      used[(area[i] >> 8) & 0xFF] = 1;
    }
  }
  const uint32_t *area = node_area(block, kMorvTypeTree);
  for (uint32_t i = 0; i < trees->node_area_size[kMorvTypeTree] / 4; ++i) {
    if (is_leaf(trees, area[i]) && (area[i] & 3) == 3) used[(area[i] >> 8) & 0xFF] = 1;
  }
}

int MorvDetectMMX() {
  // Two threads arriving here together both store the same answer, so no lock is needed.
  if (g_detected.load() == 0) g_detected.store(platform::cpu_has_sse2() ? 2 : 1);
  const int result = g_detected.load() == 2 && !g_switched_off.load() ? 2 : 1;
  g_choice.store(result);
  return result;
}

// Ends in MorvDetectMMX so that g_choice is refreshed; without that, morv_use_wide_reader would go
// on with the old choice.
int MorvSwitchMMX(int value) {
  if (value == 0) g_switched_off.store(true);
  if (value == 1) g_switched_off.store(false);
  return MorvDetectMMX() == 2 ? 1 : 0;
}

bool morv_use_wide_reader() {
  int choice = g_choice.load();
  if (choice == 0) choice = MorvDetectMMX();
  return choice == 2;
}

}  // namespace tov
