// SSE2 pricing kernels: the quantiser four values at a time with 64-bit products of the
// magnitudes, the run-scan cost with psadbw over the gathered scan, the scan-order levels
// and the coefficient bit count from 2x2 squares of the coefficient block.
#include "vemomake/vemo_pricing.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <bit>

#include "vemo/vemo_tables.h"
#include "vemomake/vemo_pricing_simd.h"

namespace tov::vemomake {
namespace {

inline __m128i load16(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
inline void store16(void *p, __m128i v) { _mm_storeu_si128(static_cast<__m128i *>(p), v); }

// The coefficient scan takes the block's 2x2 squares whole; square s holds rows 2 (s / 4),
// 2 (s / 4) + 1 and columns 2 (s % 4), 2 (s % 4) + 1. The scan's order of the squares:
constexpr uint8_t kSquareOrder[16] = {0, 1, 2, 3, 6, 7, 4, 8, 9, 12, 13, 5, 10, 11, 14, 15};

// Four quantised values, sign-extended from their low 16 bits. For x = -a the rounded
// shift (-a r + 2^29 - 1) >> 30 equals -((a r + 2^29) >> 30), so the products are taken of
// the magnitudes (unsigned, below 2^63) with a bias of 2^29 - 1 or 2^29.
inline __m128i quantise4(const int32_t *in, const uint32_t *reciprocal) {
  const __m128i x = load16(in);
  const __m128i r = load16(reciprocal);
  const __m128i sign = _mm_srai_epi32(x, 31);
  const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(x, sign), sign);
  const __m128i bias = _mm_sub_epi32(_mm_set1_epi32(536870911), sign);
  const __m128i low = _mm_set_epi32(0, -1, 0, -1);
  const __m128i even = _mm_add_epi64(_mm_mul_epu32(magnitude, r), _mm_and_si128(bias, low));
  const __m128i odd = _mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(magnitude, 32), _mm_srli_epi64(r, 32)),
                                    _mm_srli_epi64(bias, 32));
  const __m128i q = _mm_or_si128(_mm_and_si128(_mm_srli_epi64(even, 30), low),
                                 _mm_slli_epi64(_mm_srli_epi64(odd, 30), 32));
  const __m128i signed_q = _mm_sub_epi32(_mm_xor_si128(q, sign), sign);
  return _mm_srai_epi32(_mm_slli_epi32(signed_q, 16), 16);
}

void quantise_sse2(const uint32_t reciprocal[64], const int32_t in[64], int16_t out[64]) {
  for (size_t k = 0; k < 64; k += 8) {
    store16(out + k, _mm_packs_epi32(quantise4(in + k, reciprocal + k), quantise4(in + k + 4, reciprocal + k + 4)));
  }
}

uint32_t scan_cost_sse2(const uint8_t block[64], const uint8_t order[64]) {
  // The scan's values, with the last repeated so that the step past the end is 0.
  alignas(16) uint8_t u[80];
  for (size_t p = 0; p < 64; ++p) u[p] = block[order[p]];
  u[64] = u[63];
  __m128i sizes = _mm_setzero_si128();
  uint32_t equal = 0;
  for (size_t p = 0; p < 64; p += 16) {
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i *>(u + p));
    const __m128i b = load16(u + p + 1);
    sizes = _mm_add_epi64(sizes, _mm_sad_epu8(a, b));
    equal += static_cast<uint32_t>(std::popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)))));
  }
  const auto size_sum = static_cast<uint32_t>(_mm_cvtsi128_si32(sizes) + _mm_cvtsi128_si32(_mm_srli_si128(sizes, 8)));
  // 64 steps, the one past the end equal: 64 - equal of the 63 real ones are not 0.
  return 1 + size_sum + 64 - equal;
}

void scan_costs_sse2(const uint8_t block[64], uint32_t costs[16]) {
  for (size_t scan = 0; scan < 16; ++scan) costs[scan] = scan_cost_sse2(block, kVemoRunScans[scan].data());
}

// Bit lengths of eight 16-bit magnitudes, at most 15: the exponent of each as a float.
inline __m128i levels8(__m128i magnitudes) {
  const __m128i zero = _mm_setzero_si128();
  auto half = [](__m128i wide) {
    const __m128i exponent = _mm_srli_epi32(_mm_castps_si128(_mm_cvtepi32_ps(wide)), 23);
    return _mm_sub_epi32(exponent, _mm_set1_epi32(126));
  };
  const __m128i lengths = _mm_packs_epi32(half(_mm_unpacklo_epi16(magnitudes, zero)),
                                          half(_mm_unpackhi_epi16(magnitudes, zero)));
  return _mm_min_epi16(_mm_max_epi16(lengths, zero), _mm_set1_epi16(15));
}

uint8_t scan_levels_sse2(const int16_t coefficients[64], uint16_t magnitudes[64], uint8_t levels[64]) {
  // Each square's four values (two from each row), then the squares in scan order.
  alignas(16) uint64_t squares[16];
  for (size_t pair = 0; pair < 4; ++pair) {
    const __m128i top = load16(coefficients + pair * 16);
    const __m128i bottom = load16(coefficients + pair * 16 + 8);
    store16(squares + pair * 4, _mm_unpacklo_epi32(top, bottom));
    store16(squares + pair * 4 + 2, _mm_unpackhi_epi32(top, bottom));
  }
  const __m128i zero = _mm_setzero_si128();
  __m128i top = zero;
  for (size_t i = 0; i < 8; ++i) {
    const __m128i values =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(squares + kSquareOrder[2 * i])),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i *>(squares + kSquareOrder[2 * i + 1])));
    __m128i m = _mm_max_epi16(values, _mm_sub_epi16(zero, values));
    // Position 0, the DC, is not priced here.
    if (i == 0) m = _mm_and_si128(m, _mm_set_epi16(-1, -1, -1, -1, -1, -1, -1, 0));
    store16(magnitudes + i * 8, m);
    const __m128i l = levels8(m);
    top = _mm_max_epi16(top, l);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(levels + i * 8), _mm_packus_epi16(l, l));
  }
  top = _mm_max_epi16(top, _mm_srli_si128(top, 8));
  top = _mm_max_epi16(top, _mm_srli_si128(top, 4));
  top = _mm_max_epi16(top, _mm_srli_si128(top, 2));
  return static_cast<uint8_t>(_mm_cvtsi128_si32(top));
}

uint32_t coefficient_bits_sse2(const int16_t coefficients[64]) {
  // The largest magnitude of each square first; the saturating negation keeps -32768 at
  // 32767, whose level is the same.
  const __m128i zero = _mm_setzero_si128();
  __m128i maxima[2];
  __m128i zeros = zero;
  for (size_t half = 0; half < 2; ++half) {
    __m128i pairs[2];
    for (size_t k = 0; k < 2; ++k) {
      const int16_t *rows = coefficients + (2 * half + k) * 16;
      __m128i top = load16(rows);
      if (half == 0 && k == 0) top = _mm_and_si128(top, _mm_set_epi16(-1, -1, -1, -1, -1, -1, -1, 0));
      const __m128i bottom = load16(rows + 8);
      zeros = _mm_sub_epi16(zeros, _mm_add_epi16(_mm_cmpeq_epi16(top, zero), _mm_cmpeq_epi16(bottom, zero)));
      const __m128i m = _mm_max_epi16(_mm_max_epi16(top, _mm_subs_epi16(zero, top)),
                                      _mm_max_epi16(bottom, _mm_subs_epi16(zero, bottom)));
      // Each 32-bit lane: the larger of its two columns, zero-extended.
      pairs[k] = _mm_srli_epi32(_mm_max_epi16(m, _mm_slli_epi32(m, 16)), 16);
    }
    maxima[half] = _mm_packs_epi32(pairs[0], pairs[1]);
  }
  // zeros counts each 16-bit lane's zero coefficients (the masked DC among them).
  __m128i sum = _mm_madd_epi16(zeros, _mm_set1_epi16(1));
  sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 8));
  sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 4));
  return vemo_bits_from_square_levels(_mm_packus_epi16(levels8(maxima[0]), levels8(maxima[1])),
                                      64 - static_cast<uint32_t>(_mm_cvtsi128_si32(sum)));
}

}  // namespace

const VemoPricingKernels kVemoPricingSse2 = {quantise_sse2, scan_costs_sse2, scan_levels_sse2, coefficient_bits_sse2};

}  // namespace tov::vemomake

#else

namespace tov::vemomake {
const VemoPricingKernels kVemoPricingSse2 = {nullptr, nullptr, nullptr, nullptr};
}  // namespace tov::vemomake

#endif
