// SSE2 row kernels of the player's blitter: whole steps of 16 (8-bit) or 8 (16-bit)
// source pixels, the rest through the portable kernels, so both sets write the same bytes.
#include <emmintrin.h>

#include <cstddef>

#include "player/player_blitter_kernels.h"

namespace tov {
namespace {

// Uses the unaligned store, because a clipped rectangle may begin at a row address that is not a
// multiple of 16.
inline void store(uint8_t *at, __m128i value) { _mm_storeu_si128(reinterpret_cast<__m128i *>(at), value); }

// 32 bytes at offset of row0, and of row1 unless it is null.
inline void store_rows(uint8_t *row0, uint8_t *row1, size_t offset, __m128i lo, __m128i hi) {
  store(row0 + offset, lo);
  store(row0 + offset + 16, hi);
  if (row1 != nullptr) {
    store(row1 + offset, lo);
    store(row1 + offset + 16, hi);
  }
}

// SSE2 has no indexed table lookup, so the eight colour words are fetched singly. src[0] lands in
// the lowest lane, which is stored first, so pixel order is kept.
inline __m128i words_of(const uint8_t *src, const uint16_t *words) {
  return _mm_setr_epi16(static_cast<short>(words[src[0]]), static_cast<short>(words[src[1]]),
                        static_cast<short>(words[src[2]]), static_cast<short>(words[src[3]]),
                        static_cast<short>(words[src[4]]), static_cast<short>(words[src[5]]),
                        static_cast<short>(words[src[6]]), static_cast<short>(words[src[7]]));
}

// Interleaving v with itself doubles the bytes: a b c becomes a a b b c c, the low half of v
// filling the first 16 output bytes and the high half the next 16. With width 37 the loop takes 32
// pixels and the plain kernel the last 5, from row0 + 64.
void double8_sse2(uint8_t *row0, uint8_t *row1, const uint8_t *src, uint32_t width) {
  uint32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + x));
    store_rows(row0, row1, 2 * size_t{x}, _mm_unpacklo_epi8(v, v), _mm_unpackhi_epi8(v, v));
  }
  // A null row1 is passed on as null; with the offset added, the plain kernel would take it for a
  // real row.
  blit_kernels_plain().double8(row0 + 2 * x, row1 != nullptr ? row1 + 2 * x : nullptr, src + x, width - x);
}

void double16_sse2(uint8_t *row0, uint8_t *row1, const uint8_t *src, uint32_t width, const uint16_t *words) {
  uint32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m128i v = words_of(src + x, words);
    store_rows(row0, row1, 4 * size_t{x}, _mm_unpacklo_epi16(v, v), _mm_unpackhi_epi16(v, v));
  }
  blit_kernels_plain().double16(row0 + 4 * x, row1 != nullptr ? row1 + 4 * x : nullptr, src + x, width - x, words);
}

void single16_sse2(uint8_t *row, const uint8_t *src, uint32_t width, const uint16_t *words) {
  uint32_t x = 0;
  // Eight words fill one 16-byte store.
  for (; x + 8 <= width; x += 8) store(row + 2 * x, words_of(src + x, words));
  blit_kernels_plain().single16(row + 2 * x, src + x, width - x, words);
}

constexpr BlitKernels kSse2 = {double8_sse2, double16_sse2, single16_sse2};

}  // namespace

const BlitKernels &blit_kernels_sse2() { return kSse2; }

}  // namespace tov
