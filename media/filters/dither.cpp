// Gradient dither: inside smooth ramps of moderate contrast, each channel is rounded to
// a multiple of 16 up or down by an 8 × 8 threshold table, which breaks up the bands a
// 256-colour reduction would show.
#include <algorithm>
#include <cstring>
#include <vector>

#include "media/filters/resample.h"

namespace tov {

namespace {

constexpr uint8_t kThresholds[64] = {
    0, 11, 3, 14, 1, 12, 3, 15,  8, 4, 11, 7, 8, 5, 11, 7,  2, 13, 1, 12, 2, 14, 2, 13,
    9, 6,  8, 5,  10, 6, 9, 5,   0, 12, 3, 15, 0, 12, 3, 14, 8, 4, 11, 7, 8, 4, 11, 7,
    2, 14, 1, 13, 2, 14, 1, 13,  10, 6, 9, 5, 10, 6, 9, 5,
};

// Three channels in one word with a spare bit above each (bits 0-7, 9-16, 18-25): the
// ranges of all three channels come from one subtraction of the minimum from the maximum.
constexpr uint32_t pack(const uint8_t *bgr) { return bgr[0] | (bgr[1] << 9) | (static_cast<uint32_t>(bgr[2]) << 18); }
constexpr uint32_t channel(uint32_t word, int c) { return (word >> (9 * c)) & 255; }

// Per-channel maximum and minimum of packed words.
uint32_t channel_max(uint32_t a, uint32_t b) {
  uint32_t out = 0;
  for (int c = 0; c < 3; ++c) out |= std::max(channel(a, c), channel(b, c)) << (9 * c);
  return out;
}
uint32_t channel_min(uint32_t a, uint32_t b) {
  uint32_t out = 0;
  for (int c = 0; c < 3; ++c) out |= std::min(channel(a, c), channel(b, c)) << (9 * c);
  return out;
}

// The core over a frame already unpacked into packed 24-bit rows (blue, green, red).
void dither_rows(uint8_t *destination, const uint8_t *source, uint32_t width, uint32_t height) {
  const size_t row_bytes = static_cast<size_t>(width) * 3;
  std::memcpy(destination, source, row_bytes * height);
  if (height <= 2 || width <= 2) return;
  std::vector<uint32_t> words(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < words.size(); ++i) words[i] = pack(source + 3 * i);
  uint32_t counter = 56;
  for (uint32_t y = 1; y + 1 < height; ++y) {
    if (counter % 8 == 0) counter += 8;
    counter -= 1;
    for (uint32_t x = 1; x + 1 < width; ++x) {
      counter = counter >= 8 ? counter - 8 : counter + 56;
      const uint32_t t = kThresholds[counter];
      uint32_t high = words[static_cast<size_t>(y) * width + x], low = high;
      for (uint32_t dy = y - 1; dy <= y + 1; ++dy)
        for (uint32_t dx = x - 1; dx <= x + 1; ++dx) {
          const uint32_t w = words[static_cast<size_t>(dy) * width + dx];
          high = channel_max(high, w);
          low = channel_min(low, w);
        }
      const uint32_t range = high - low;  // no borrow: every channel of high is at least low's
      const uint32_t range_sum = channel(range, 0) + channel(range, 1) + channel(range, 2);
      if ((channel(high, 0) < 32 && channel(high, 1) < 32 && channel(high, 2) < 32) || range_sum <= 4 ||
          range_sum >= 16)
        continue;
      uint8_t *out = destination + static_cast<size_t>(y) * row_bytes + 3 * static_cast<size_t>(x);
      for (int c = 0; c < 3; ++c) {
        const uint32_t v = out[c];
        const uint32_t rounded = t < (v & 0x0F) ? (v & 0xF0) + 16 : v & 0xF0;
        out[c] = static_cast<uint8_t>(std::min<uint32_t>(255, rounded));
      }
    }
  }
}

template <typename Unpack>
void dither_with(uint8_t *destination, const uint8_t *source, uint32_t width, uint32_t height, int64_t pitch,
                 Unpack unpack) {
  std::vector<uint8_t> rows(static_cast<size_t>(width) * height * 3);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t *row = source + static_cast<int64_t>(y) * pitch;
    for (uint32_t x = 0; x < width; ++x) unpack(row, x, &rows[3 * (static_cast<size_t>(y) * width + x)]);
  }
  dither_rows(destination, rows.data(), width, height);
}

}  // namespace

void dither_24(uint8_t *destination, const uint8_t *source, uint32_t width, uint32_t height, int64_t pitch) {
  dither_with(destination, source, width, height, pitch,
              [](const uint8_t *row, uint32_t x, uint8_t *out) { std::memcpy(out, row + 3 * x, 3); });
}

void dither_32(uint8_t *destination, const uint8_t *source, uint32_t width, uint32_t height, int64_t pitch) {
  dither_with(destination, source, width, height, pitch,
              [](const uint8_t *row, uint32_t x, uint8_t *out) { std::memcpy(out, row + 4 * x, 3); });
}

void dither_555(uint8_t *destination, const uint8_t *source, uint32_t width, uint32_t height, int64_t pitch) {
  dither_with(destination, source, width, height, pitch, [](const uint8_t *row, uint32_t x, uint8_t *out) {
    const uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
    out[0] = static_cast<uint8_t>((v & 31) << 3);
    out[1] = static_cast<uint8_t>(((v >> 5) & 31) << 3);
    out[2] = static_cast<uint8_t>(((v >> 10) & 31) << 3);
  });
}

void dither_8(uint8_t *destination, const uint8_t *source, uint32_t width, uint32_t height, int64_t pitch,
              const uint8_t *palette) {
  dither_with(destination, source, width, height, pitch,
              [palette](const uint8_t *row, uint32_t x, uint8_t *out) { std::memcpy(out, palette + 4 * row[x], 3); });
}

}  // namespace tov
