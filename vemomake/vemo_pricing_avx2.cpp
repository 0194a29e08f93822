// AVX2 forms of the quantiser (the SSE2 form's arithmetic, 64-bit products of the
// magnitudes, eight values at a time), of the run-scan costs (each scan gathered from the
// block's four 16-byte quarters by byte shuffles) and of the coefficient bit count (the
// square levels two rows of coefficients at a time). Only the functions marked for AVX2
// use its instructions; they run when the probe allows it.
#include "vemomake/vemo_pricing.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <array>
#include <bit>

#include "vemo/vemo_tables.h"
#include "vemomake/vemo_pricing_simd.h"

#define TOV_AVX2 __attribute__((target("avx2")))

namespace tov::vemomake {
namespace {

// Eight quantised values, each in the low 16 bits of its lane with the high 16 bits 0. For
// x = -a the rounded shift (-a r + 2^29 - 1) >> 30 equals -((a r + 2^29) >> 30).
TOV_AVX2 inline __m256i quantise8(const int32_t *in, const uint32_t *reciprocal) {
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
  const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(reciprocal));
  const __m256i sign = _mm256_srai_epi32(x, 31);
  const __m256i magnitude = _mm256_sub_epi32(_mm256_xor_si256(x, sign), sign);
  const __m256i bias = _mm256_sub_epi32(_mm256_set1_epi32(536870911), sign);
  const __m256i even = _mm256_add_epi64(_mm256_mul_epu32(magnitude, r), _mm256_and_si256(bias, _mm256_set1_epi64x(0xFFFFFFFF)));
  const __m256i odd = _mm256_add_epi64(
      _mm256_mul_epu32(_mm256_srli_epi64(magnitude, 32), _mm256_srli_epi64(r, 32)), _mm256_srli_epi64(bias, 32));
  // Bits 30 to 61 of each product: those of the odd lanes shifted up into the high half.
  const __m256i q = _mm256_blend_epi32(_mm256_srli_epi64(even, 30), _mm256_slli_epi64(odd, 2), 0xAA);
  const __m256i signed_q = _mm256_sub_epi32(_mm256_xor_si256(q, sign), sign);
  return _mm256_and_si256(signed_q, _mm256_set1_epi32(0xFFFF));
}

TOV_AVX2 void quantise_avx2(const uint32_t reciprocal[64], const int32_t in[64], int16_t out[64]) {
#pragma GCC unroll 4
  for (size_t k = 0; k < 64; k += 16) {
    // The pack works within 128-bit halves: put the four quarters back in order.
    const __m256i packed = _mm256_packus_epi32(quantise8(in + k, reciprocal + k), quantise8(in + k + 8, reciprocal + k + 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + k), _mm256_permute4x64_epi64(packed, 0xD8));
  }
}

// Shuffle masks of the scans: for each scan, each 16-byte quarter of the scan and each
// quarter of the block, the lanes of that block quarter the scan takes there (0x80 for
// lanes it takes from another quarter).
using ScanMasks = std::array<std::array<std::array<std::array<uint8_t, 16>, 4>, 4>, 16>;

ScanMasks make_scan_masks() {
  ScanMasks masks{};
  for (size_t scan = 0; scan < 16; ++scan) {
    for (size_t p = 0; p < 64; ++p) {
      const uint8_t k = kVemoRunScans[scan][p];
      for (size_t from = 0; from < 4; ++from) {
        masks[scan][p / 16][from][p % 16] = k / 16 == from ? static_cast<uint8_t>(k % 16) : uint8_t{0x80};
      }
    }
  }
  return masks;
}

// The lanes of one block quarter that a mask picks, 0 elsewhere.
TOV_AVX2 inline __m128i take(__m128i quarter, const std::array<uint8_t, 16> &mask) {
  return _mm_shuffle_epi8(quarter, _mm_loadu_si128(reinterpret_cast<const __m128i *>(mask.data())));
}

TOV_AVX2 void scan_costs_avx2(const uint8_t block[64], uint32_t costs[16]) {
  static const ScanMasks masks = make_scan_masks();
  __m128i quarters[4];
  for (size_t q = 0; q < 4; ++q) quarters[q] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16 * q));
  for (size_t scan = 0; scan < 16; ++scan) {
    __m128i u[4];
    for (size_t q = 0; q < 4; ++q) {
      const auto &m = masks[scan][q];
      u[q] = _mm_or_si128(_mm_or_si128(take(quarters[0], m[0]), take(quarters[1], m[1])),
                          _mm_or_si128(take(quarters[2], m[2]), take(quarters[3], m[3])));
    }
    // Each value against the next one; the last against itself, so that step is 0.
    __m128i sizes = _mm_setzero_si128();
    uint32_t equal = 0;
    for (size_t q = 0; q < 4; ++q) {
      const __m128i after = q < 3 ? u[q + 1] : _mm_srli_si128(u[3], 15);
      const __m128i next = _mm_alignr_epi8(after, u[q], 1);
      sizes = _mm_add_epi64(sizes, _mm_sad_epu8(u[q], next));
      equal += static_cast<uint32_t>(std::popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(u[q], next)))));
    }
    const auto size_sum = static_cast<uint32_t>(_mm_cvtsi128_si32(sizes) + _mm_cvtsi128_si32(_mm_srli_si128(sizes, 8)));
    costs[scan] = 1 + size_sum + 64 - equal;
  }
}

// Bit lengths of eight values (below 2^16) in 32-bit lanes, at most 15: the exponent of
// each as a float.
TOV_AVX2 inline __m256i levels8(__m128i low, __m128i high) {
  const __m256i values = _mm256_set_m128i(high, low);
  const __m256i exponent = _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(values)), 23);
  return _mm256_min_epi32(
      _mm256_max_epi32(_mm256_sub_epi32(exponent, _mm256_set1_epi32(126)), _mm256_setzero_si256()),
      _mm256_set1_epi32(15));
}

TOV_AVX2 uint32_t coefficient_bits_avx2(const int16_t coefficients[64]) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i zeros = zero;  // zero coefficients in each 16-bit lane, the masked DC among them
  __m128i maxima[4];
#pragma GCC unroll 4
  for (size_t i = 0; i < 4; ++i) {
    // Rows 2 i and 2 i + 1 in the two halves; the DC is not priced.
    __m256i rows = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(coefficients + 16 * i));
    if (i == 0) rows = _mm256_and_si256(rows, _mm256_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    zeros = _mm256_sub_epi16(zeros, _mm256_cmpeq_epi16(rows, zero));
    // The largest magnitude of each square, zero-extended in 32-bit lanes: the two rows,
    // then the two columns. The magnitude of -32768 reads as 32768, whose level is 15 too.
    const __m256i m = _mm256_abs_epi16(rows);
    const __m128i v = _mm_max_epu16(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
    maxima[i] = _mm_and_si128(_mm_max_epu16(v, _mm_srli_epi32(v, 16)), _mm_set1_epi32(0xFFFF));
  }
  // Each count is at most 4, in the low byte of its lane.
  const __m256i counts = _mm256_sad_epu8(zeros, zero);
  const __m128i count = _mm_add_epi64(_mm256_castsi256_si128(counts), _mm256_extracti128_si256(counts, 1));
  const auto zero_count = static_cast<uint32_t>(_mm_cvtsi128_si32(count) + _mm_cvtsi128_si32(_mm_srli_si128(count, 8)));
  // The pack works within 128-bit halves: put the four row pairs back in order.
  const __m256i packed =
      _mm256_permute4x64_epi64(_mm256_packs_epi32(levels8(maxima[0], maxima[1]), levels8(maxima[2], maxima[3])), 0xD8);
  const __m128i squares = _mm_packus_epi16(_mm256_castsi256_si128(packed), _mm256_extracti128_si256(packed, 1));
  return vemo_bits_from_square_levels(squares, 64 - zero_count);
}

}  // namespace

const VemoQuantiseKernel kVemoQuantiseAvx2 = quantise_avx2;
void (*const kVemoScanCostsAvx2)(const uint8_t block[64], uint32_t costs[16]) = scan_costs_avx2;
uint32_t (*const kVemoCoefficientBitsAvx2)(const int16_t coefficients[64]) = coefficient_bits_avx2;

}  // namespace tov::vemomake

#else

namespace tov::vemomake {
const VemoQuantiseKernel kVemoQuantiseAvx2 = nullptr;
void (*const kVemoScanCostsAvx2)(const uint8_t block[64], uint32_t costs[16]) = nullptr;
uint32_t (*const kVemoCoefficientBitsAvx2)(const int16_t coefficients[64]) = nullptr;
}  // namespace tov::vemomake

#endif
