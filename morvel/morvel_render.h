// Morvel block renderers: drawing 4x4 blocks into 8-bit or 16-bit output, single or
// Y-doubled, walking the block grid and marking the changed-band map.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "morvel/morvel_output.h"

namespace tov {

// The renderers' state for the frame being decoded.
struct MorvRenderState {
  uint8_t *cursor;  // top-left pixel of the current block
  ptrdiff_t row_stride;
  ptrdiff_t block_step_back;
  ptrdiff_t fill_step_back;
  ptrdiff_t row_advance;
  uint32_t blocks_per_row;
  uint32_t blocks_left_in_row;
  uint32_t block_rows_left;
  uint32_t run_left;
  uint64_t band_position;  // blocks covered by the runs started so far
  uint64_t band_settled;   // blocks up to which the band map is written (multiple of 16)
  uint64_t total_blocks;
  uint8_t *band_map;
  const uint16_t *colour_words;  // 256 output words of 16-bit forms
};

// The state a frame starts with: at the first block of the descriptor's picture, no
// run begun, no band written.
inline MorvRenderState morv_start_render_state(const MorvOutputDescriptor &output) {
  MorvRenderState s{};
  s.cursor = output.destination;
  s.row_stride = output.row_stride;
  s.block_step_back = output.block_step_back;
  s.fill_step_back = output.fill_step_back;
  s.row_advance = output.row_advance;
  s.blocks_per_row = output.blocks_per_row;
  s.blocks_left_in_row = output.blocks_per_row;
  s.block_rows_left = output.block_rows;
  s.total_blocks = uint64_t{output.blocks_per_row} * output.block_rows;
  s.band_map = output.band_map;
  s.colour_words = output.palette16;
  return s;
}

// Per mask byte, the byte-select patterns of two rows of four pixels: bytes 0-3 the
// first row, bytes 4-7 the second; 0xFF where the mask bit picks the high colour.
inline constexpr std::array<uint64_t, 256> MorvMonoFragments = [] {
  std::array<uint64_t, 256> table{};
  for (uint32_t m = 0; m < 256; ++m) {
    uint64_t select = 0;
    for (uint32_t bit = 0; bit < 8; ++bit) {
      if ((m >> bit & 1u) != 0) select |= uint64_t{0xFF} << (8 * bit);
    }
    table[m] = select;
  }
  return table;
}();

// Run lengths by run-table index.
inline constexpr std::array<uint32_t, 64> kMorvRunTable = [] {
  std::array<uint32_t, 64> table{};
  for (uint32_t i = 0; i < 59; ++i) table[i] = i + 1;
  table[59] = 128;
  table[60] = 256;
  table[61] = 512;
  table[62] = 1024;
  table[63] = 2048;
  return table;
}();

// Marks the band map for a run of n blocks before it is drawn: a drawn run sets every
// band it touches, a skip run clears the bands it covers whole and leaves the band it
// ends in to the runs after it.
[[gnu::always_inline]] inline void morv_mark_bands(MorvRenderState &s, uint32_t n, bool drawn) {
  s.band_position += n;
  const uint64_t position = s.band_position < s.total_blocks ? s.band_position : s.total_blocks;
  const uint64_t settled = s.band_settled;
  // A run that ends inside the bands already written leaves them as they are.
  if (settled >= position) return;
  const uint64_t end = drawn ? (position + 15) / 16 : position / 16;
  // Most runs reach at most one band further: those take single stores, not a call.
  const auto mark = static_cast<uint8_t>(drawn ? 1 : 0);
  const uint64_t count = end > settled / 16 ? end - settled / 16 : 0;
  if (count <= 2) {
    if (count > 0) s.band_map[settled / 16] = mark;
    if (count > 1) s.band_map[settled / 16 + 1] = mark;
  } else {
    std::memset(s.band_map + settled / 16, mark, count);
  }
  s.band_settled = end * 16;
}

// How one pixel size writes rows: Bpp 1 stores bytes, Bpp 2 colour words.
template <int Bpp>
struct MorvPixels;

template <>
struct MorvPixels<1> {
  // Stores four pixels given as four bytes (pixel 0 in the low byte).
  static void row(uint8_t *at, uint32_t pixels, const MorvRenderState &) { std::memcpy(at, &pixels, 4); }
  static void fill(uint8_t *at, uint8_t value, size_t count, const MorvRenderState &) { std::memset(at, value, count); }
};

template <>
struct MorvPixels<2> {
  static void row(uint8_t *at, uint32_t pixels, const MorvRenderState &s) {
    const uint64_t words = uint64_t{s.colour_words[pixels & 0xFF]} | uint64_t{s.colour_words[pixels >> 8 & 0xFF]} << 16 |
                           uint64_t{s.colour_words[pixels >> 16 & 0xFF]} << 32 |
                           uint64_t{s.colour_words[pixels >> 24]} << 48;
    std::memcpy(at, &words, 8);
  }
  static void fill(uint8_t *at, uint8_t value, size_t count, const MorvRenderState &s) {
    const uint64_t word = s.colour_words[value];
    const uint64_t four = word * 0x0001000100010001ull;
    for (size_t i = 0; i < count; i += 4, at += 8) std::memcpy(at, &four, 8);
  }
};

// Writes logical row y (0-3) of the current block.
template <int Bpp, bool Doubled>
inline void morv_put_row(MorvRenderState &s, uint32_t y, uint32_t pixels) {
  uint8_t *at = s.cursor + (Doubled ? 2 * ptrdiff_t{y} : ptrdiff_t{y}) * s.row_stride;
  MorvPixels<Bpp>::row(at, pixels, s);
  if constexpr (Doubled) MorvPixels<Bpp>::row(at + s.row_stride, pixels, s);
}

// Moves past k blocks of the current block row (k not above the blocks left in it).
// Returns true when that finished the picture's last block.
template <int Bpp>
inline bool morv_walk(MorvRenderState &s, uint32_t k) {
  s.cursor += 4 * Bpp * ptrdiff_t{k};
  s.run_left -= k;
  s.blocks_left_in_row -= k;
  if (s.blocks_left_in_row != 0) return false;
  if (--s.block_rows_left == 0) return true;
  s.cursor += s.row_advance;
  s.blocks_left_in_row = s.blocks_per_row;
  return false;
}

// Mono block: colour symbol c (low colour in bits 0-7, high colour in bits 8-15), map m.
template <int Bpp, bool Doubled>
inline void MorvRenderMono(MorvRenderState &s, uint32_t c, uint32_t m) {
  const uint64_t low = (c & 0xFF) * 0x0101010101010101ull;
  const uint64_t flip = low ^ ((c >> 8 & 0xFF) * 0x0101010101010101ull);
  const uint64_t top = low ^ (flip & MorvMonoFragments[m & 0xFF]);
  const uint64_t bottom = low ^ (flip & MorvMonoFragments[m >> 8 & 0xFF]);
  morv_put_row<Bpp, Doubled>(s, 0, static_cast<uint32_t>(top));
  morv_put_row<Bpp, Doubled>(s, 1, static_cast<uint32_t>(top >> 32));
  morv_put_row<Bpp, Doubled>(s, 2, static_cast<uint32_t>(bottom));
  morv_put_row<Bpp, Doubled>(s, 3, static_cast<uint32_t>(bottom >> 32));
}

// One full row from a pair: the second symbol gives the two left pixels.
inline uint32_t morv_full_row(uint32_t first, uint32_t second) { return (second & 0xFFFF) | (first & 0xFFFF) << 16; }

// Full block row y from a symbol pair.
template <int Bpp, bool Doubled>
inline void MorvRenderFull(MorvRenderState &s, uint32_t y, uint32_t first, uint32_t second) {
  morv_put_row<Bpp, Doubled>(s, y, morv_full_row(first, second));
}

// Double-pixel rows: the symbol's low byte fills the left 2x2 cell, its high byte the right.
inline uint32_t morv_double_pixel_row(uint32_t symbol) {
  return (symbol & 0xFF) * 0x0101u | (symbol >> 8 & 0xFF) * 0x01010000u;
}

// MRV4 reduced modes: one pair for a double-pixel block, or two pairs for the halves of
// a double-line block (half 0 gives rows 0-1, half 1 rows 2-3).
template <int Bpp, bool Doubled>
inline void MorvRenderFullMRV4DoublePixel(MorvRenderState &s, uint32_t first, uint32_t second) {
  const uint32_t top = morv_double_pixel_row(first);
  const uint32_t bottom = morv_double_pixel_row(second);
  morv_put_row<Bpp, Doubled>(s, 0, top);
  morv_put_row<Bpp, Doubled>(s, 1, top);
  morv_put_row<Bpp, Doubled>(s, 2, bottom);
  morv_put_row<Bpp, Doubled>(s, 3, bottom);
}

template <int Bpp, bool Doubled>
inline void MorvRenderFullMRV4DoubleLine(MorvRenderState &s, uint32_t half, uint32_t first, uint32_t second) {
  const uint32_t row = morv_full_row(first, second);
  morv_put_row<Bpp, Doubled>(s, 2 * half, row);
  morv_put_row<Bpp, Doubled>(s, 2 * half + 1, row);
}

// Skip: the blocks keep what the buffer holds. Returns true at the picture's end.
template <int Bpp>
inline bool MorvRenderSkip(MorvRenderState &s) {
  const uint32_t stretch = s.run_left < s.blocks_left_in_row ? s.run_left : s.blocks_left_in_row;
  return morv_walk<Bpp>(s, stretch);
}

// Solid: a stretch of the block row in one colour. An 8-bit stretch of one or two
// blocks, the common case, takes one four-byte store per block row; longer stretches
// and 16-bit output fill one destination row at a time.
template <int Bpp, bool Doubled>
inline bool MorvRenderSolid(MorvRenderState &s, uint8_t colour) {
  const uint32_t stretch = s.run_left < s.blocks_left_in_row ? s.run_left : s.blocks_left_in_row;
  constexpr int kRows = Doubled ? 8 : 4;
  uint8_t *at = s.cursor;
  if (Bpp == 1 && stretch <= 2) {
    const uint32_t four = colour * 0x01010101u;
    for (int row = 0; row < kRows; ++row, at += s.row_stride) {
      std::memcpy(at, &four, 4);
      if (stretch == 2) std::memcpy(at + 4, &four, 4);
    }
  } else {
    for (int row = 0; row < kRows; ++row, at += s.row_stride) {
      MorvPixels<Bpp>::fill(at, colour, 4 * size_t{stretch}, s);
    }
  }
  return morv_walk<Bpp>(s, stretch);
}

}  // namespace tov
