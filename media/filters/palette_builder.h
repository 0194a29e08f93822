// Palette builder: a 2^18-entry colour histogram cut into boxes by the best of 512
// threshold cuts, box means as the new colours, arranged over the free slots so that the
// previous output frame changes as little as possible.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tov {

// Progress and cancel: kind 1 for the first report of a stage, 0 afterwards; a non-zero
// answer cancels.
using PaletteCallback = int (*)(void *context, int kind, const char *text);

// One colour of a histogram: its index (red6 << 12) | (green6 << 6) | blue6 and count.
struct PaletteColour {
  uint32_t index, count;
};

// The colour histogram: counts indexed by (red6 << 12) | (green6 << 6) | blue6. Owned,
// so a cancelled analysis frees it wherever it stops. The counts lie in 64 blocks of
// 4096, each made on its first colour, and the colours are listed as they come: a small
// picture costs little memory to clear and no walk over all the entries.
class PaletteHistogram {
 public:
  static constexpr uint32_t kEntries = 1u << 18;
  uint32_t count(uint32_t index) const;
  // The colours whose count is above 0, by ascending index.
  std::vector<PaletteColour> colours() const;
  // Sets a colour's count to 0.
  void remove(uint32_t index);
  // Pixels of a region, rows pitch bytes apart: 8-bit through a palette (768 bytes, red,
  // green, blue), 5-5-5 (each 5-bit value doubled), or 24/32-bit (blue, green, red first).
  void add_8(const uint8_t *pixels, uint32_t width, uint32_t height, int64_t pitch, const uint8_t *palette);
  void add_555(const uint8_t *pixels, uint32_t width, uint32_t height, int64_t pitch);
  void add_rgb(const uint8_t *pixels, uint32_t width, uint32_t height, int64_t pitch, uint32_t bytes_per_pixel);
  // The black window margins around a copied region: exactly the window's pixels that
  // the region does not cover.
  void add_margins(uint32_t window_width, uint32_t window_height, uint32_t copied_width, uint32_t copied_height);

 private:
  static constexpr uint32_t kBlockBits = 12;
  void add(uint32_t red8, uint32_t green8, uint32_t blue8, uint32_t count = 1);
  std::unique_ptr<uint32_t[]> blocks_[kEntries >> kBlockBits];
  std::vector<uint32_t> seen_;  // every index whose count left 0, once, in that order
};

// The slots kept for the system colours around a working range [first, first + count):
// none in mode 2, else those of 0-9 and 246-255 that the range covers.
void palette_reserved_counts(uint32_t first, uint32_t count, uint32_t mode, uint32_t &low, uint32_t &high);

// Builds colours into slots [first + low, first + count - high) of palette (768 bytes,
// red, green, blue), from the histogram (changed: the reserved colours are removed),
// keeping the reserved low slots from first upward and the high slots that end at
// first + count - 1. usage: 256 counts of the previous output frame's indices. Returns
// the number of colours built (0 for an empty histogram).
uint32_t palette_build(uint8_t *palette, PaletteHistogram &histogram, uint32_t first, uint32_t count, uint32_t low,
                       uint32_t high, const uint32_t usage[256], PaletteCallback callback, void *context);

// 100 times the distance between two colours, rounded, kept in 16 bits.
uint16_t palette_distance(const uint8_t *a, const uint8_t *b);

}  // namespace tov
