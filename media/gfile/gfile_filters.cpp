// Filter stages on 32-bit frames: de-interlace, per-channel colour adjustments and the
// 3 × 3 median.
#include "gfile_filters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace tov {

namespace {

// Three filters rework packed 32-bit frames one byte-wide channel at a time, with no check on
// sizes or pointers. deinterlace and median3 read one frame and write another, while
// adjust_colours changes its frame in place through two lookup tables. Each reaches its lines
// through row, where the pitch counts pixels, not bytes. The filters share no state, so their
// order is left to the caller.
uint32_t *row(const Frame32 &frame, uint32_t y) { return frame.pixels + static_cast<size_t>(y) * frame.pitch; }

// Each channel is summed on its own, so no carry spills into its neighbour; halves round down, so
// 10 and 13 give 11.
uint32_t average(uint32_t a, uint32_t b) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8)
    out |= ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) >> 1) << shift;
  return out;
}

// Rounds down as well: a kept 100 with a 50 gives 350 >> 2 = 87. The largest sum, 4 × 255, comes
// back to 255, so a channel cannot overflow its byte.
uint32_t blend(uint32_t kept, uint32_t other) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8)
    out |= ((3 * ((kept >> shift) & 0xFF) + ((other >> shift) & 0xFF)) >> 2) << shift;
  return out;
}

}  // namespace

void deinterlace(const Frame32 &source, const Frame32 &destination, uint32_t mode, bool blended) {
  const uint32_t first = mode == 2 ? 1 : 0;
  const uint32_t height = destination.height;
  // Kept lines first: source line first + 2k goes to output line 2k while there is one.
  uint32_t last_kept = 0;
  for (uint32_t y = 0; y < height && first + y < source.height; y += 2) {
    last_kept = y;
    const uint32_t kept = first + y;
    uint32_t *out = row(destination, y);
    const uint32_t *in = row(source, kept);
    if (!blended) {
      std::memcpy(out, in, destination.width * 4u);
      continue;
    }
    // In mode 1 the last line of an odd height has no line below it and is mixed with itself.
    const uint32_t partner = mode == 2 ? kept - 1 : std::min(kept + 1, source.height - 1);
    const uint32_t *other = row(source, partner);
    for (uint32_t x = 0; x < destination.width; ++x) out[x] = blend(in[x], other[x]);
  }
  // The lines between two kept lines are their averages; every line past the last kept
  // one repeats the line above (an odd field of an odd height has no last line).
  for (uint32_t y = 1; y < height; ++y) {
    if (y % 2 == 0 && y <= last_kept) continue;
    uint32_t *out = row(destination, y);
    const uint32_t *above = row(destination, y - 1);
    if (y > last_kept) {
      std::memcpy(out, above, destination.width * 4u);
      continue;
    }
    // Here y is odd and below the even last_kept, so line y + 1 was already written by the first
    // loop.
    const uint32_t *below = row(destination, y + 1);
    for (uint32_t x = 0; x < destination.width; ++x) out[x] = average(above[x], below[x]);
  }
}

void adjust_colours(const Frame32 &frame, float gamma, uint32_t black_clamp, uint32_t contrast, uint32_t brightness) {
  std::array<uint8_t, 256> table{};
  for (uint32_t c = 0; c < 256; ++c) {
    uint32_t x = c;
    if (std::fabs(gamma - 1.0f) > 0.0001f) {
      const double value = std::round(255.0 * std::pow(static_cast<double>(static_cast<float>(x) * 0.003921569f),
                                                       static_cast<double>(gamma)));
      x = static_cast<uint32_t>(std::clamp(value, 0.0, 255.0));
    }
    table[c] = static_cast<uint8_t>(x);
  }
  std::array<uint8_t, 256> levels{};
  for (uint32_t x = 0; x < 256; ++x) {
    uint64_t y = x;
    if (contrast != 0) {
      // With contrast 50, inputs from 205 up give 255, inputs up to 50 give 0, and 100 gives 50 ×
      // 255 / 155 = 82. This test comes first so that contrast 128, where the divisor would go
      // below zero, never reaches the division.
      if (x >= 255 - contrast) {
        y = 255;
      } else if (x > contrast) {
        y = (x - contrast) * 255 / (255 - 2 * contrast);
      } else {
        y = 0;
      }
    }
    if (brightness != 100) y = std::min<uint64_t>(255, y * brightness / 100);
    levels[x] = static_cast<uint8_t>(y);
  }
  for (uint32_t y = 0; y < frame.height; ++y) {
    uint32_t *pixels = row(frame, y);
    for (uint32_t x = 0; x < frame.width; ++x) {
      const uint32_t p = pixels[x];
      uint32_t r = table[(p >> 16) & 0xFF];
      uint32_t g = table[(p >> 8) & 0xFF];
      uint32_t b = table[p & 0xFF];
      // The clamp sees values after gamma but before contrast and brightness, and needs all three
      // channels to be low, so a dark but saturated colour survives.
      if (black_clamp != 0 && r <= black_clamp && g <= black_clamp && b <= black_clamp) r = g = b = 0;
      pixels[x] = (p & 0xFF000000u) | static_cast<uint32_t>(levels[r]) << 16 | static_cast<uint32_t>(levels[g]) << 8 |
                  levels[b];
    }
  }
}

void median3(const Frame32 &source, const Frame32 &destination) {
  for (uint32_t y = 0; y < source.height; ++y) {
    const uint32_t *in = row(source, y);
    uint32_t *out = row(destination, y);
    if (y == 0 || y + 1 == source.height || source.width < 3) {
      std::memcpy(out, in, source.width * 4u);
      continue;
    }
    out[0] = in[0];
    out[source.width - 1] = in[source.width - 1];
    for (uint32_t x = 1; x + 1 < source.width; ++x) {
      uint32_t result = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        // Five constants and nine neighbours fill the 14 places exactly. Index 4 is the plain
        // median while that is at most 251; above it the constants can pull the result down, so
        // four neighbours of 0 and five of 255 give 251.
        std::array<uint8_t, 14> values{251, 252, 253, 254, 255};
        size_t n = 5;
        for (uint32_t dy = 0; dy < 3; ++dy) {
          const uint32_t *r = row(source, y + dy - 1);
          for (uint32_t dx = 0; dx < 3; ++dx) values[n++] = static_cast<uint8_t>(r[x + dx - 1] >> shift);
        }
        std::nth_element(values.begin(), values.begin() + 4, values.end());
        result |= static_cast<uint32_t>(values[4]) << shift;
      }
      out[x] = result;
    }
  }
}

}  // namespace tov
