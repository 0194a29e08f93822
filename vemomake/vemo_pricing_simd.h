// The vector part shared by the SSE2 and AVX2 forms of the coefficient bit count. Included
// only by the files of those forms: the function has internal linkage, so that each form
// compiles its own copy with its own instructions.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace tov::vemomake {

// The portable form's closed form from the levels of the sixteen 2x2 squares (bytes in the
// squares' raster order) and the number of non-zero AC coefficients. The squares' raster
// order makes four 2x2 quadrants of squares: the DC's square with the three g0 squares (1,
// 4 and 5), and the g1..g4 of each start entry.
static inline uint32_t vemo_bits_from_square_levels(__m128i squares, uint32_t nonzero) {
  // Quadrant maxima: each square against its right neighbour, then against the one below;
  // bytes 0, 2, 8 and 10 hold them, the B of the three start entries at 2, 8 and 10.
  const __m128i pairs = _mm_max_epu8(squares, _mm_srli_epi64(squares, 8));
  const __m128i quadrants =
      _mm_and_si128(_mm_max_epu8(pairs, _mm_srli_si128(pairs, 4)), _mm_set_epi32(0, 0x00FF00FF, 0, 0x00FF00FF));
  __m128i top = _mm_max_epu8(quadrants, _mm_srli_si128(quadrants, 8));
  top = _mm_max_epu8(top, _mm_srli_si128(top, 2));
  const uint32_t top_level = static_cast<uint32_t>(_mm_cvtsi128_si32(top)) & 0xFF;
  if (top_level == 0) return 4;
  const __m128i b = _mm_and_si128(quadrants, _mm_set_epi32(0, 0x00FF00FF, 0, 0x00FF0000));
  // The g0 squares 1, 4 and 5 moved next to the B of their start entry, and A.
  const __m128i heads =
      _mm_or_si128(_mm_or_si128(_mm_slli_si128(_mm_and_si128(squares, _mm_set_epi32(0, 0, 0, 0x0000FF00)), 1),
                                _mm_slli_si128(_mm_and_si128(squares, _mm_set_epi32(0, 0, 0x000000FF, 0)), 4)),
                   _mm_slli_si128(_mm_and_si128(squares, _mm_set_epi32(0, 0, 0x0000FF00, 0)), 5));
  const __m128i a = _mm_max_epu8(heads, b);
  // The g1..g4 squares: all but those of the first quadrant.
  const __m128i later = _mm_and_si128(squares, _mm_set_epi32(-1, -1, static_cast<int>(0xFFFF0000u),
                                                             static_cast<int>(0xFFFF0000u)));
  // Per byte 4 A + [A > 0] + 3 B + [B > 0] + 3 g + [g > 0], at most 153.
  const __m128i one = _mm_set1_epi8(1);
  const __m128i a2 = _mm_add_epi8(a, a);
  const __m128i weighted = _mm_add_epi8(_mm_add_epi8(_mm_add_epi8(a2, a2), _mm_add_epi8(_mm_add_epi8(b, b), b)),
                                        _mm_add_epi8(_mm_add_epi8(later, later), later));
  const __m128i flags = _mm_add_epi8(_mm_add_epi8(_mm_min_epu8(a, one), _mm_min_epu8(b, one)), _mm_min_epu8(later, one));
  const __m128i sums = _mm_sad_epu8(_mm_add_epi8(weighted, flags), _mm_setzero_si128());
  return 4 + 6 * top_level + nonzero +
         static_cast<uint32_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}

}  // namespace tov::vemomake
