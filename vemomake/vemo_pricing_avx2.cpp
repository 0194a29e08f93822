// AVX2 form of the quantiser: the SSE2 form's arithmetic (64-bit products of the
// magnitudes) eight values at a time. Only the function marked for AVX2 uses its
// instructions; it runs when the probe allows it.
#include "vemomake/vemo_pricing.h"

#if defined(__x86_64__)
#include <immintrin.h>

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

}  // namespace

const VemoQuantiseKernel kVemoQuantiseAvx2 = quantise_avx2;

}  // namespace tov::vemomake

#else

namespace tov::vemomake {
const VemoQuantiseKernel kVemoQuantiseAvx2 = nullptr;
}  // namespace tov::vemomake

#endif
