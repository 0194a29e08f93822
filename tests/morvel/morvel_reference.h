// Per-pixel reference of Morvel pictures: what a plan draws, its band map, and the
// bytes every output form should then hold.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "support/morvel_block_writer.h"

namespace tov::test {

// The block grid's 8-bit picture (blocks per row x 4 by block rows x 4 decoded rows).
struct ReferencePicture {
  uint32_t per_row = 0;
  uint32_t rows = 0;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> drawn;  // 1 for each pixel the last frame drew
  std::vector<uint8_t> bands;  // the band map the last frame should leave, terminator included

  ReferencePicture(uint32_t blocks_per_row, uint32_t block_rows)
      : per_row(blocks_per_row), rows(block_rows), pixels(size_t{16} * blocks_per_row * block_rows, 0),
        drawn(pixels.size(), 0) {}
  uint32_t width() const { return 4 * per_row; }
  uint32_t height() const { return 4 * rows; }
};

// The pixel of a block's symbols at (x, y), block by block rule.
inline uint8_t reference_pixel(const PlanRun &run, const std::vector<uint16_t> &symbols, bool version4, uint32_t x,
                               uint32_t y) {
  auto byte = [](uint16_t symbol, uint32_t high) { return static_cast<uint8_t>(high != 0 ? symbol >> 8 : symbol); };
  if (run.type == BlockType::kSolid) return run.colour;
  if (run.type == BlockType::kMono) {
    const uint16_t colour = symbols.at(0);
    return byte(colour, symbols.at(1) >> (4 * y + x) & 1u);
  }
  const FullMode mode = version4 ? run.mode : FullMode::kNormal;
  if (mode == FullMode::kDoublePixel) return byte(symbols.at(y / 2), x / 2);
  const uint32_t pair = mode == FullMode::kDoubleLine ? y / 2 : y;
  // Each pair: its first symbol holds the right half of the row, its second the left.
  const uint16_t symbol = x < 2 ? symbols.at(2 * pair + 1) : symbols.at(2 * pair);
  return byte(symbol, x % 2);
}

// Draws one frame's plan onto the picture and works out its band map.
inline void reference_draw(const VideoPlan &plan, bool version4, ReferencePicture &picture) {
  const uint64_t total = uint64_t{picture.per_row} * picture.rows;
  std::fill(picture.drawn.begin(), picture.drawn.end(), 0);
  std::vector<uint8_t> block_drawn(total, 0);
  uint64_t k = 0;
  for (const PlanRun &run : plan.runs) {
    for (uint32_t j = 0; j < run.length && k < total; ++j, ++k) {
      if (run.type == BlockType::kSkip) continue;
      block_drawn[k] = 1;
      const uint32_t bx = static_cast<uint32_t>(k % picture.per_row);
      const uint32_t by = static_cast<uint32_t>(k / picture.per_row);
      static const std::vector<uint16_t> kNone;
      const std::vector<uint16_t> &symbols = run.blocks.empty() ? kNone : run.blocks.at(j);
      for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
          const size_t at = size_t{4 * by + y} * picture.width() + 4 * bx + x;
          picture.pixels[at] = reference_pixel(run, symbols, version4, x, y);
          picture.drawn[at] = 1;
        }
      }
    }
    if (k >= total) break;
  }
  picture.bands.assign((total + 15) / 16 + 1, 0);
  for (uint64_t b = 0; b < total; ++b) picture.bands[b / 16] |= block_drawn[b];
}

// Where and how a test's output buffer holds the picture.
struct BufferForm {
  uint32_t bytes_per_pixel = 1;
  bool bottom_up = false;
  uint32_t left = 0;
  uint32_t top = 0;
  int32_t pitch = 0;
  uint32_t rows = 0;
  size_t guard = 64;  // bytes kept untouched before and after the buffer
  uint32_t flags = 0; // as given to MorvSetOutputBuffer

  size_t bytes() const { return 2 * guard + size_t(pitch) * rows; }
};

// Paints the pixels the last frame drew into an expected buffer (guards included):
// interlaced files go on every other row, doubled files on two rows, 16-bit output
// through the colour words.
inline void reference_paint(std::vector<uint8_t> &buffer, const BufferForm &form, bool interlaced, bool doubled,
                            const ReferencePicture &picture, const std::array<uint16_t, 256> &words) {
  for (uint32_t y = 0; y < picture.height(); ++y) {
    for (uint32_t x = 0; x < picture.width(); ++x) {
      const size_t at = size_t{y} * picture.width() + x;
      if (picture.drawn[at] == 0) continue;
      const uint8_t value = picture.pixels[at];
      const uint32_t first = interlaced || doubled ? 2 * y : y;
      for (uint32_t row = first; row < first + (doubled ? 2u : 1u); ++row) {
        const uint32_t line = form.bottom_up ? form.rows - 1 - (form.top + row) : form.top + row;
        const size_t offset = form.guard + size_t{line} * static_cast<size_t>(form.pitch) +
                              size_t{form.left + x} * form.bytes_per_pixel;
        if (form.bytes_per_pixel == 1) {
          buffer.at(offset) = value;
        } else {
          buffer.at(offset) = static_cast<uint8_t>(words[value]);
          buffer.at(offset + 1) = static_cast<uint8_t>(words[value] >> 8);
        }
      }
    }
  }
}

// 16-bit colour words of a palette, each field from the top bits of its component.
inline std::array<uint16_t, 256> reference_words(const std::array<uint8_t, 768> &palette, bool is565) {
  std::array<uint16_t, 256> words{};
  for (int i = 0; i < 256; ++i) {
    const uint32_t r = palette[3 * i], g = palette[3 * i + 1], b = palette[3 * i + 2];
    words[i] = static_cast<uint16_t>(is565 ? (r >> 3) << 11 | (g >> 2) << 5 | b >> 3 : (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
  }
  return words;
}

}  // namespace tov::test
