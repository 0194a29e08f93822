// AVX2 forms of the quantiser (the SSE2 form's arithmetic, 64-bit products of the
// magnitudes, eight values at a time) and of the run-scan costs (each scan gathered from
// the block's four 16-byte quarters by byte shuffles). Only the functions marked for AVX2
// use its instructions; they run when the probe allows it.
#include "vemomake/vemo_pricing.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <array>
#include <bit>

#include "vemo/vemo_tables.h"

#define TOV_AVX2 __attribute__((target("avx2")))

namespace tov::vemomake {
namespace {

// Eight quantised values, sign-extended from their low 16 bits. For x = -a the rounded
// shift (-a r + 2^29 - 1) >> 30 equals -((a r + 2^29) >> 30).
TOV_AVX2 inline __m256i quantise8(const int32_t *in, const uint32_t *reciprocal) {
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
  const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(reciprocal));
  const __m256i sign = _mm256_srai_epi32(x, 31);
  const __m256i magnitude = _mm256_sub_epi32(_mm256_xor_si256(x, sign), sign);
  const __m256i bias = _mm256_sub_epi32(_mm256_set1_epi32(536870911), sign);
  const __m256i low = _mm256_set1_epi64x(0xFFFFFFFF);
  const __m256i even = _mm256_add_epi64(_mm256_mul_epu32(magnitude, r), _mm256_and_si256(bias, low));
  const __m256i odd = _mm256_add_epi64(
      _mm256_mul_epu32(_mm256_srli_epi64(magnitude, 32), _mm256_srli_epi64(r, 32)), _mm256_srli_epi64(bias, 32));
  const __m256i q = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi64(even, 30), low),
                                    _mm256_slli_epi64(_mm256_srli_epi64(odd, 30), 32));
  const __m256i signed_q = _mm256_sub_epi32(_mm256_xor_si256(q, sign), sign);
  return _mm256_srai_epi32(_mm256_slli_epi32(signed_q, 16), 16);
}

TOV_AVX2 void quantise_avx2(const uint32_t reciprocal[64], const int32_t in[64], int16_t out[64]) {
  for (size_t k = 0; k < 64; k += 16) {
    // The pack works within 128-bit halves: put the four quarters back in order.
    const __m256i packed = _mm256_packs_epi32(quantise8(in + k, reciprocal + k), quantise8(in + k + 8, reciprocal + k + 8));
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

}  // namespace

const VemoQuantiseKernel kVemoQuantiseAvx2 = quantise_avx2;
void (*const kVemoScanCostsAvx2)(const uint8_t block[64], uint32_t costs[16]) = scan_costs_avx2;

}  // namespace tov::vemomake

#else

namespace tov::vemomake {
const VemoQuantiseKernel kVemoQuantiseAvx2 = nullptr;
void (*const kVemoScanCostsAvx2)(const uint8_t block[64], uint32_t costs[16]) = nullptr;
}  // namespace tov::vemomake

#endif
