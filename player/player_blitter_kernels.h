// Row kernels of the player's blitter: the portable set and the SSE2 set write the same
// bytes; blitter_kernels() is the one place that picks between them.
#pragma once

#include <cstdint>

namespace tov {

struct BlitKernels {
  // Each source pixel twice along the row into row0, and the same into row1 unless null.
  void (*double8)(uint8_t *row0, uint8_t *row1, const uint8_t *src, uint32_t width);
  // The same with the colour words of the pixels (16-bit surfaces).
  void (*double16)(uint8_t *row0, uint8_t *row1, const uint8_t *src, uint32_t width, const uint16_t *words);
  // The colour word of every source pixel once.
  void (*single16)(uint8_t *row, const uint8_t *src, uint32_t width, const uint16_t *words);
};

const BlitKernels &blit_kernels_plain();
const BlitKernels &blit_kernels_sse2();

// The SSE2 set while the shared SIMD switch (BlitterUseMMX) is on, else the plain set.
const BlitKernels &blitter_kernels();

}  // namespace tov
