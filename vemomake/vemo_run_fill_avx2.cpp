// AVX2 run filling: the SSE2 form's steps with the running maxima of the values and of their
// complements side by side in one 256-bit register, byte broadcasts, and bit counts of the
// compare masks. Only the functions marked for AVX2 use its instructions; they run when the
// probe allows it.
#include "vemomake/vemo_run_fill.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <algorithm>
#include <bit>

#define TOV_AVX2 __attribute__((target("avx2")))

namespace tov::vemomake {
namespace {

TOV_AVX2 inline __m128i load16(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

TOV_AVX2 inline __m128i splat(unsigned value) { return _mm_set1_epi8(static_cast<char>(value)); }

// Lanes below n (1 to 16) set.
TOV_AVX2 inline __m128i first_lanes(size_t n) {
  static const uint8_t kLanes[32] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  return load16(kLanes + 16 - n);
}

// Bits of the lanes where a <= b.
TOV_AVX2 inline unsigned at_most(__m128i a, __m128i b) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(a, b), _mm_setzero_si128())));
}

// The median of the first n lanes of w (2 to 16 values, none above spread), as the
// portable form gives it: the bitwise search of the SSE2 form.
TOV_AVX2 inline unsigned median_offset(__m128i w, size_t n, unsigned spread) {
  const unsigned lanes = (1u << n) - 1;
  const int count = static_cast<int>(n);
  const int from_y_most = count - (count - 1) / 2;
  unsigned y = 0;
  for (unsigned bit = std::bit_floor(spread); bit != 0; bit >>= 1) {
    if (std::popcount(at_most(splat(y + bit), w) & lanes) >= from_y_most) y += bit;
  }
  if (n % 2 != 0) return y;
  if (std::popcount(at_most(splat(y + 1), w) & lanes) <= count / 2 - 1) return y;
  const __m128i to_y = _mm_cmpeq_epi8(_mm_subs_epu8(w, splat(y)), _mm_setzero_si128());
  __m128i above = _mm_or_si128(_mm_or_si128(w, to_y), _mm_andnot_si128(first_lanes(n), _mm_set1_epi8(-1)));
  above = _mm_min_epu8(above, _mm_srli_si128(above, 8));
  above = _mm_min_epu8(above, _mm_srli_si128(above, 4));
  above = _mm_min_epu8(above, _mm_srli_si128(above, 2));
  above = _mm_min_epu8(above, _mm_srli_si128(above, 1));
  return (y + (static_cast<unsigned>(_mm_cvtsi128_si32(above)) & 0xFF)) >> 1;
}

[[gnu::always_inline]] TOV_AVX2 inline size_t fill_run_avx2(const uint8_t *u, size_t p, unsigned threshold,
                                                            uint8_t *filled, uint16_t &ended_by) {
  const __m128i v = load16(u + p);
  // Low half: running maxima of the values; high half: of their complements, whose
  // complement gives the running minima.
  __m256i both = _mm256_xor_si256(_mm256_broadcastsi128_si256(v), _mm256_setr_epi64x(0, 0, -1, -1));
  both = _mm256_max_epu8(both, _mm256_slli_si256(both, 1));
  both = _mm256_max_epu8(both, _mm256_slli_si256(both, 2));
  both = _mm256_max_epu8(both, _mm256_slli_si256(both, 4));
  both = _mm256_max_epu8(both, _mm256_slli_si256(both, 8));
  const __m128i lo = _mm_xor_si128(_mm256_extracti128_si256(both, 1), _mm_set1_epi8(-1));
  const __m128i spreads = _mm_sub_epi8(_mm256_castsi256_si128(both), lo);
  const unsigned within = at_most(spreads, splat(std::min(threshold, 255u)));
  const size_t length = std::min<size_t>(static_cast<size_t>(std::countr_one(within)), 64 - p);
  alignas(16) uint8_t spread[16], lowest[16];
  _mm_store_si128(reinterpret_cast<__m128i *>(spread), spreads);
  _mm_store_si128(reinterpret_cast<__m128i *>(lowest), lo);
  ended_by = length < 16 && p + length < 64 ? spread[length] : 256;
  const unsigned base = lowest[length - 1], run_spread = spread[length - 1];
  const unsigned value =
      run_spread == 0 ? base : base + median_offset(_mm_sub_epi8(v, splat(base)), length, run_spread);
  const __m128i out = _mm_blendv_epi8(load16(filled + p), splat(value), first_lanes(length));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(filled + p), out);
  return length;
}

TOV_AVX2 size_t fill_run_one(const uint8_t *u, size_t p, unsigned threshold, uint8_t *filled, uint16_t &ended_by) {
  return fill_run_avx2(u, p, threshold, filled, ended_by);
}

TOV_AVX2 void recut_avx2(const uint8_t *u, VemoRunCut &cut, size_t first, unsigned threshold, uint8_t *filled) {
  vemo_run_recut(cut, first, threshold, [&](size_t p, uint16_t &ended_by) TOV_AVX2 {
    return fill_run_avx2(u, p, threshold, filled, ended_by);
  });
}

TOV_AVX2 inline __m256i load32(const uint8_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }

TOV_AVX2 uint64_t equal_next_avx2(const uint8_t *values) {
  const uint64_t low =
      static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(load32(values), load32(values + 1))));
  const uint64_t high =
      static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(load32(values + 32), load32(values + 33))));
  return (low | high << 32) & ~(uint64_t{1} << 63);
}

}  // namespace

const VemoRunFillKernels kVemoRunFillAvx2 = {fill_run_one, recut_avx2, equal_next_avx2};

}  // namespace tov::vemomake

#else

namespace tov::vemomake {
const VemoRunFillKernels kVemoRunFillAvx2 = {nullptr, nullptr, nullptr};
}  // namespace tov::vemomake

#endif
