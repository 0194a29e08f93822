// Portable row kernels of the player's blitter and the choice between kernel sets.
#include "player/player_blitter_kernels.h"

#include <cstring>

#include "morvel/morvel_output.h"

namespace tov {
namespace {

inline void put16(uint8_t *at, uint16_t value) { std::memcpy(at, &value, 2); }

// Four pixels per step, then the rest one at a time.
void double8_plain(uint8_t *row0, uint8_t *row1, const uint8_t *src, uint32_t width) {
  uint32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    for (uint32_t k = 0; k < 4; ++k) row0[2 * (x + k)] = row0[2 * (x + k) + 1] = src[x + k];
  }
  for (; x < width; ++x) row0[2 * x] = row0[2 * x + 1] = src[x];
  if (row1 != nullptr) std::memcpy(row1, row0, 2 * size_t{width});
}

void double16_plain(uint8_t *row0, uint8_t *row1, const uint8_t *src, uint32_t width, const uint16_t *words) {
  for (uint32_t x = 0; x < width; ++x) {
    const uint16_t w = words[src[x]];
    put16(row0 + 4 * size_t{x}, w);
    put16(row0 + 4 * size_t{x} + 2, w);
  }
  if (row1 != nullptr) std::memcpy(row1, row0, 4 * size_t{width});
}

void single16_plain(uint8_t *row, const uint8_t *src, uint32_t width, const uint16_t *words) {
  for (uint32_t x = 0; x < width; ++x) put16(row + 2 * size_t{x}, words[src[x]]);
}

constexpr BlitKernels kPlain = {double8_plain, double16_plain, single16_plain};

}  // namespace

const BlitKernels &blit_kernels_plain() { return kPlain; }

const BlitKernels &blitter_kernels() { return morv_use_wide_reader() ? blit_kernels_sse2() : blit_kernels_plain(); }

}  // namespace tov
