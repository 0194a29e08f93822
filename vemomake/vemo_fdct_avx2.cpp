// AVX2 form of the forward DCT kernel: all eight rows (then all eight columns) at a time,
// with the same exact products as the portable form. Only the functions marked for AVX2
// use its instructions; they run when the probe allows it.
#include "vemomake/vemo_fdct.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include "vemo/vemo_transpose_avx2.h"

#define TOV_AVX2 __attribute__((target("avx2")))

namespace tov::vemomake {
namespace {

// (x * k) >> 11 as the portable form computes it in 64 bits: the products of the even and
// the odd lanes in full, shifted; the low 32 bits of a shift by 11 are the same whether
// it is arithmetic or logical.
TOV_AVX2 inline __m256i mul_shift11(__m256i x, int32_t k) {
  const __m256i factor = _mm256_set1_epi32(k);
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(x, factor), 11);
  const __m256i odd = _mm256_slli_epi64(_mm256_srli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(x, 32), factor), 11), 32);
  return _mm256_blend_epi32(even, odd, 0xAA);
}

// One 1-D pass over eight vectors, each holding the same position of eight lines.
TOV_AVX2 inline void fdct_1d(__m256i v[8]) {
  const __m256i t0 = _mm256_add_epi32(v[0], v[7]), t7 = _mm256_sub_epi32(v[0], v[7]);
  const __m256i t1 = _mm256_add_epi32(v[1], v[6]), t6 = _mm256_sub_epi32(v[1], v[6]);
  const __m256i t2 = _mm256_add_epi32(v[2], v[5]), t5 = _mm256_sub_epi32(v[2], v[5]);
  const __m256i t3 = _mm256_add_epi32(v[3], v[4]), t4 = _mm256_sub_epi32(v[3], v[4]);
  const __m256i s03 = _mm256_add_epi32(t0, t3), d03 = _mm256_sub_epi32(t0, t3);
  const __m256i s12 = _mm256_add_epi32(t1, t2), d12 = _mm256_sub_epi32(t1, t2);
  const __m256i z1 = mul_shift11(_mm256_add_epi32(d03, d12), 1448);
  v[0] = _mm256_add_epi32(s03, s12);
  v[4] = _mm256_sub_epi32(s03, s12);
  v[2] = _mm256_add_epi32(d03, z1);
  v[6] = _mm256_sub_epi32(d03, z1);
  const __m256i u = _mm256_add_epi32(t4, t5);
  const __m256i s67 = _mm256_add_epi32(t6, t7);
  const __m256i z3 = mul_shift11(_mm256_add_epi32(t5, t6), 1448);
  const __m256i z5 = mul_shift11(_mm256_sub_epi32(u, s67), 784);
  const __m256i z2 = _mm256_add_epi32(z5, mul_shift11(u, 1108));
  const __m256i z4 = _mm256_add_epi32(z5, mul_shift11(s67, 2676));
  const __m256i m = _mm256_sub_epi32(t7, z3), p = _mm256_add_epi32(t7, z3);
  v[5] = _mm256_add_epi32(m, z2);
  v[3] = _mm256_sub_epi32(m, z2);
  v[1] = _mm256_add_epi32(p, z4);
  v[7] = _mm256_sub_epi32(p, z4);
}

TOV_AVX2 void fdct_avx2(const int32_t in[64], VemoTransformBlock &out) {
  __m256i v[8];
  for (size_t r = 0; r < 8; ++r) {
    v[r] = _mm256_slli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 8 * r)), 8);
  }
  vemo_transpose8_avx2(v);
  fdct_1d(v);  // rows: each vector holds one column
  vemo_transpose8_avx2(v);
  fdct_1d(v);  // columns: each vector holds one row
  for (size_t r = 0; r < 8; ++r) _mm256_storeu_si256(reinterpret_cast<__m256i *>(out.data() + 8 * r), v[r]);
}

}  // namespace

const VemoFdctKernel kVemoFdctAvx2 = fdct_avx2;

}  // namespace tov::vemomake

#else

namespace tov::vemomake {
const VemoFdctKernel kVemoFdctAvx2 = nullptr;
}  // namespace tov::vemomake

#endif
