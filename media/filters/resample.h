// Separable frame resampler (cubic, bilinear or box kernel) with one scratch column, and
// the gradient dither that breaks up banding before a frame is reduced to 256 colours.
#pragma once

#include <cstdint>
#include <vector>

namespace tov {

enum class ResampleFilter : uint32_t { kCubic = 0, kBilinear = 1, kBox = 2 };

// Reads pixel x of a source row as 0xAARRGGBB; context is what the caller passed to
// resampler_apply (a palette, for instance).
using PixelGetter = uint32_t (*)(const uint8_t *row, uint32_t x, const void *context);

// For each destination position of one axis, its list of (weight, source position).
struct ContributionTable {
  uint32_t max_count = 0;
  std::vector<uint32_t> counts;     // per destination position
  std::vector<double> weights;      // max_count per destination position
  std::vector<uint32_t> positions;  // max_count per destination position
};

struct Resampler {
  uint32_t destination_width = 0, destination_height = 0;
  uint32_t source_width = 0, source_height = 0;
  ContributionTable horizontal, vertical;
  std::vector<double> scratch;  // source height × 4 channel sums
};

// Creates a resampler for one pair of sizes (all at least 1); null when memory runs out
// or a size is 0. resampler_free releases it (null is ignored).
Resampler *resampler_create(ResampleFilter filter, uint32_t destination_width, uint32_t destination_height,
                            uint32_t source_width, uint32_t source_height);
void resampler_free(Resampler *resampler);
// Writes destination width × destination height 32-bit pixels; pitches in bytes, the
// source's may be negative (bottom-up frames).
void resampler_apply(Resampler &resampler, uint32_t *destination, int64_t destination_pitch,
                     const uint8_t *source, int64_t source_pitch, PixelGetter getter, const void *context);
// The contribution table of one axis (exposed for the tests).
ContributionTable contribution_table(ResampleFilter filter, uint32_t source_size, uint32_t destination_size);

// Gradient dither into packed 24-bit rows (width × 3 bytes, blue, green, red), from
// 24-bit, 32-bit (alpha ignored), 5-5-5 or 8-bit sources (palette: 256 × blue, green,
// red, unused). Source pitches may be negative.
void dither_24(uint8_t *destination, const uint8_t *source, uint32_t width, uint32_t height, int64_t source_pitch);
void dither_32(uint8_t *destination, const uint8_t *source, uint32_t width, uint32_t height, int64_t source_pitch);
void dither_555(uint8_t *destination, const uint8_t *source, uint32_t width, uint32_t height, int64_t source_pitch);
void dither_8(uint8_t *destination, const uint8_t *source, uint32_t width, uint32_t height, int64_t source_pitch,
              const uint8_t *palette);

}  // namespace tov
