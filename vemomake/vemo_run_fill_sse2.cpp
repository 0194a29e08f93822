// SSE2 run filling: the spreads of a run's growing prefixes all at once by shifted maxima,
// its median by a bitwise search over the counts of values below each candidate, and the
// fill as a masked 16-byte store.
#include "vemomake/vemo_run_fill.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <algorithm>
#include <bit>

namespace tov::vemomake {
namespace {

inline __m128i load16(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

inline __m128i splat(unsigned value) {
  return _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int>(value * 0x01010101u)), 0);
}

// Lanes below n set.
inline __m128i first_lanes(size_t n) {
  const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_cmpgt_epi8(splat(static_cast<unsigned>(n)), index);
}

// Bits of the lanes where a <= b.
inline unsigned at_most(__m128i a, __m128i b) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(a, b), _mm_setzero_si128())));
}

// The number of lanes of w at least z, times 255 (the byte sums of the lanes' flags).
inline unsigned at_least_255(__m128i w, unsigned z) {
  const __m128i flags = _mm_cmpeq_epi8(_mm_subs_epu8(splat(z), w), _mm_setzero_si128());
  const __m128i sums = _mm_sad_epu8(flags, _mm_setzero_si128());
  return static_cast<unsigned>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
}

// The median of n values (2 to 16, none above spread) in the first lanes of w, the other
// lanes 0, as median() of the portable form gives it.
inline unsigned median_offset(__m128i w, size_t n, unsigned spread) {
  const unsigned count = static_cast<unsigned>(n);
  // The lower middle value (the middle one for odd n): the largest y with at most
  // (n - 1) / 2 values below y, that is at least n - (n - 1) / 2 from y up, found bit by
  // bit. Every candidate is above 0, so the empty lanes never count.
  const unsigned from_y_most = 255 * (count - (count - 1) / 2);
  unsigned y = 0;
  for (unsigned bit = std::bit_floor(spread); bit != 0; bit >>= 1) {
    if (at_least_255(w, y + bit) >= from_y_most) y += bit;
  }
  if (n % 2 != 0) return y;
  // The upper middle value: y again when at most n / 2 - 1 values lie above it, else the
  // smallest value above it.
  if (at_least_255(w, y + 1) <= 255 * (count / 2 - 1)) return y;
  const __m128i to_y = _mm_cmpeq_epi8(_mm_subs_epu8(w, splat(y)), _mm_setzero_si128());
  __m128i above = _mm_or_si128(w, to_y);
  above = _mm_min_epu8(above, _mm_srli_si128(above, 8));
  above = _mm_min_epu8(above, _mm_srli_si128(above, 4));
  above = _mm_min_epu8(above, _mm_srli_si128(above, 2));
  above = _mm_min_epu8(above, _mm_srli_si128(above, 1));
  return (y + (static_cast<unsigned>(_mm_cvtsi128_si32(above)) & 0xFF)) >> 1;
}

[[gnu::always_inline]] inline size_t fill_run_sse2(const uint8_t *u, size_t p, unsigned threshold, uint8_t *filled,
                                                   uint16_t &ended_by) {
  const __m128i v = load16(u + p);
  // Running maxima of the values and of their complements: lane k holds the largest and
  // (complemented) the smallest of u[p..p+k].
  __m128i hi = v, low_complement = _mm_xor_si128(v, _mm_set1_epi8(-1));
  hi = _mm_max_epu8(hi, _mm_slli_si128(hi, 1));
  low_complement = _mm_max_epu8(low_complement, _mm_slli_si128(low_complement, 1));
  hi = _mm_max_epu8(hi, _mm_slli_si128(hi, 2));
  low_complement = _mm_max_epu8(low_complement, _mm_slli_si128(low_complement, 2));
  hi = _mm_max_epu8(hi, _mm_slli_si128(hi, 4));
  low_complement = _mm_max_epu8(low_complement, _mm_slli_si128(low_complement, 4));
  hi = _mm_max_epu8(hi, _mm_slli_si128(hi, 8));
  low_complement = _mm_max_epu8(low_complement, _mm_slli_si128(low_complement, 8));
  const __m128i lo = _mm_xor_si128(low_complement, _mm_set1_epi8(-1));
  const __m128i spreads = _mm_sub_epi8(hi, lo);
  // The prefixes within threshold are the leading lanes (spreads only grow).
  const unsigned within = at_most(spreads, splat(std::min(threshold, 255u)));
  const size_t length = std::min<size_t>(static_cast<size_t>(std::countr_one(within)), 64 - p);
  alignas(16) uint8_t spread[16], lowest[16];
  _mm_store_si128(reinterpret_cast<__m128i *>(spread), spreads);
  _mm_store_si128(reinterpret_cast<__m128i *>(lowest), lo);
  ended_by = length < 16 && p + length < 64 ? spread[length] : 256;
  const unsigned base = lowest[length - 1], run_spread = spread[length - 1];
  const __m128i mask = first_lanes(length);
  const unsigned value =
      run_spread == 0 ? base
                      : base + median_offset(_mm_and_si128(_mm_sub_epi8(v, splat(base)), mask), length, run_spread);
  const __m128i old = load16(filled + p);
  const __m128i out = _mm_or_si128(_mm_and_si128(mask, splat(value)), _mm_andnot_si128(mask, old));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(filled + p), out);
  return length;
}

void recut_sse2(const uint8_t *u, VemoRunCut &cut, size_t first, unsigned threshold, uint8_t *filled) {
  vemo_run_recut(cut, first, threshold,
                 [&](size_t p, uint16_t &ended_by) { return fill_run_sse2(u, p, threshold, filled, ended_by); });
}

uint64_t equal_next_sse2(const uint8_t *values) {
  uint64_t equal = 0;
  for (size_t i = 0; i < 64; i += 16) {
    const __m128i same = _mm_cmpeq_epi8(load16(values + i), load16(values + i + 1));
    equal |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(same))) << i;
  }
  return equal & ~(uint64_t{1} << 63);
}

}  // namespace

const VemoRunFillKernels kVemoRunFillSse2 = {fill_run_sse2, recut_sse2, equal_next_sse2};

}  // namespace tov::vemomake

#else

namespace tov::vemomake {
const VemoRunFillKernels kVemoRunFillSse2 = {nullptr, nullptr, nullptr};
}  // namespace tov::vemomake

#endif
