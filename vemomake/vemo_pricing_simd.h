// The vector part shared by the SSE2 and AVX2 forms of the coefficient bit count. Included
// only by the files of those forms: the function has internal linkage, so that each form
// compiles its own copy with its own instructions.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

namespace tov::vemomake {

// The portable form's closed form from the levels of the sixteen 2x2 squares (bytes in the
// squares' raster order) and the number of non-zero AC coefficients. The squares' raster
// order makes four 2x2 quadrants of squares: the DC's square with the three g0 squares (1,
// 4 and 5), and the g1..g4 of each start entry.
static inline uint32_t vemo_bits_from_square_levels(__m128i squares, uint32_t nonzero) {
  // Quadrant maxima: each square against its right neighbour, then against the one below;
  // bytes 0, 2, 8 and 10 hold them.
  const __m128i pairs = _mm_max_epu8(squares, _mm_srli_epi64(squares, 8));
  alignas(16) uint8_t quadrants[16], levels[16];
  _mm_store_si128(reinterpret_cast<__m128i *>(quadrants), _mm_max_epu8(pairs, _mm_srli_si128(pairs, 4)));
  const uint32_t later_tops[3] = {quadrants[2], quadrants[8], quadrants[10]};
  const uint32_t top = std::max({uint32_t{quadrants[0]}, later_tops[0], later_tops[1], later_tops[2]});
  if (top == 0) return 4;
  // Each g1..g4 square (all but those of the first quadrant) adds 3 g + [g > 0].
  const __m128i later = _mm_and_si128(squares, _mm_set_epi32(-1, -1, static_cast<int>(0xFFFF0000u),
                                                             static_cast<int>(0xFFFF0000u)));
  const __m128i each =
      _mm_add_epi8(_mm_add_epi8(later, _mm_add_epi8(later, later)), _mm_min_epu8(later, _mm_set1_epi8(1)));
  const __m128i sums = _mm_sad_epu8(each, _mm_setzero_si128());
  uint32_t bits = 4 + 6 * top + nonzero +
                  static_cast<uint32_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  _mm_store_si128(reinterpret_cast<__m128i *>(levels), squares);
  const uint32_t heads[3] = {levels[1], levels[4], levels[5]};
  for (size_t i = 0; i < 3; ++i) {
    const uint32_t a = std::max(heads[i], later_tops[i]), b = later_tops[i];
    bits += 4 * a + (a != 0 ? 1u : 0u) + 3 * b + (b != 0 ? 1u : 0u);
  }
  return bits;
}

}  // namespace tov::vemomake
