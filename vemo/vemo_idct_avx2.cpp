// AVX2 forms of the inverse DCT's kernels: the same 32-bit wrapping arithmetic as the
// portable forms, all eight columns (then all eight rows) at a time. Only the
// functions marked for AVX2 use its instructions; they run when the probe allows it.
#include "vemo/vemo_idct_dsp.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include "vemo/vemo_transpose_avx2.h"

#define TOV_AVX2 __attribute__((target("avx2")))

namespace tov {
namespace {

TOV_AVX2 inline __m256i mul_shift11(__m256i x, int32_t k) {
  return _mm256_srai_epi32(_mm256_mullo_epi32(x, _mm256_set1_epi32(k)), 11);
}

// One 1-D transform over eight vectors, each holding the same position of eight lines.
TOV_AVX2 inline void idct_1d(__m256i v[8]) {
  const __m256i x0 = v[0], x1 = v[1], x2 = v[2], x3 = v[3];
  const __m256i x4 = v[4], x5 = v[5], x6 = v[6], x7 = v[7];
  const __m256i a0 = _mm256_add_epi32(x0, x4), a1 = _mm256_sub_epi32(x0, x4);
  const __m256i a2 = _mm256_add_epi32(x2, x6);
  const __m256i a3 = _mm256_sub_epi32(mul_shift11(_mm256_sub_epi32(x2, x6), 2896), a2);
  const __m256i a4 = _mm256_add_epi32(x5, x3), a5 = _mm256_sub_epi32(x5, x3);
  const __m256i a6 = _mm256_add_epi32(x1, x7), a7 = _mm256_sub_epi32(x1, x7);
  const __m256i b0 = _mm256_add_epi32(a4, a6);
  const __m256i b1 = mul_shift11(_mm256_add_epi32(a5, a7), 3784);
  const __m256i b2 = _mm256_add_epi32(_mm256_sub_epi32(mul_shift11(a5, -5352), b0), b1);
  const __m256i b3 = _mm256_sub_epi32(mul_shift11(_mm256_sub_epi32(a6, a4), 2896), b2);
  const __m256i b4 = _mm256_sub_epi32(_mm256_add_epi32(mul_shift11(a7, 2217), b3), b1);
  const __m256i s02 = _mm256_add_epi32(a0, a2), d02 = _mm256_sub_epi32(a0, a2);
  const __m256i s13 = _mm256_add_epi32(a1, a3), d13 = _mm256_sub_epi32(a1, a3);
  v[0] = _mm256_add_epi32(s02, b0);
  v[1] = _mm256_add_epi32(s13, b2);
  v[2] = _mm256_add_epi32(d13, b3);
  v[3] = _mm256_sub_epi32(d02, b4);
  v[4] = _mm256_add_epi32(d02, b4);
  v[5] = _mm256_sub_epi32(d13, b3);
  v[6] = _mm256_sub_epi32(s13, b2);
  v[7] = _mm256_sub_epi32(s02, b0);
}

TOV_AVX2 void transform_avx2(const VemoCoefficients &coefficients, const std::array<uint32_t, 64> &table_row,
                             uint32_t out[64]) {
  __m256i v[8];
  for (size_t r = 0; r < 8; ++r) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(coefficients.data() + r * 8));
    const __m256i table = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(table_row.data() + r * 8));
    v[r] = _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_cvtepi16_epi32(c), table), 11);
  }
  idct_1d(v);  // columns: each vector holds one row
  vemo_transpose8_avx2(v);
  idct_1d(v);  // rows: each vector now holds one column
  vemo_transpose8_avx2(v);
  for (size_t r = 0; r < 8; ++r) _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 8 * r), v[r]);
}

// Rounds eight results to samples in 32-bit lanes (0 to 255).
TOV_AVX2 inline __m256i round8(const uint32_t *in) {
  const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
  return _mm256_and_si256(_mm256_srai_epi32(_mm256_add_epi32(y, _mm256_set1_epi32(127)), 8),
                          _mm256_set1_epi32(0xFF));
}

TOV_AVX2 void round_avx2(const uint32_t in[64], uint8_t out[64]) {
  // The packs work within 128-bit halves: after both, each 32-bit group holds four
  // samples of one row half, which the final permutation puts back in order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (size_t i = 0; i < 64; i += 32) {
    const __m256i rows01 = _mm256_packs_epi32(round8(in + i), round8(in + i + 8));
    const __m256i rows23 = _mm256_packs_epi32(round8(in + i + 16), round8(in + i + 24));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(rows01, rows23), order);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), bytes);
  }
}

}  // namespace

const VemoIdctTransform kVemoIdctTransformAvx2 = transform_avx2;
const VemoIdctRound kVemoIdctRoundAvx2 = round_avx2;

}  // namespace tov

#else

namespace tov {
const VemoIdctTransform kVemoIdctTransformAvx2 = nullptr;
const VemoIdctRound kVemoIdctRoundAvx2 = nullptr;
}  // namespace tov

#endif
