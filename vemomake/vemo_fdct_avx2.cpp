// AVX2 form of the forward DCT kernel: all eight rows (then all eight columns) at a time,
// with the same exact products as the portable form. Only the functions marked for AVX2
// use its instructions; they run when the probe allows it.
#include "vemomake/vemo_fdct.h"

#if defined(__x86_64__)
#include <immintrin.h>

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

// Transposes the 8x8 block of 32-bit values held one row per vector.
TOV_AVX2 inline void transpose8(__m256i v[8]) {
  const __m256i t0 = _mm256_unpacklo_epi32(v[0], v[1]), t1 = _mm256_unpackhi_epi32(v[0], v[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(v[2], v[3]), t3 = _mm256_unpackhi_epi32(v[2], v[3]);
  const __m256i t4 = _mm256_unpacklo_epi32(v[4], v[5]), t5 = _mm256_unpackhi_epi32(v[4], v[5]);
  const __m256i t6 = _mm256_unpacklo_epi32(v[6], v[7]), t7 = _mm256_unpackhi_epi32(v[6], v[7]);
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
  v[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
  v[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  v[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
  v[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  v[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  v[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  v[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  v[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

TOV_AVX2 void fdct_avx2(const int32_t in[64], VemoTransformBlock &out) {
  __m256i v[8];
  for (size_t r = 0; r < 8; ++r) {
    v[r] = _mm256_slli_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 8 * r)), 8);
  }
  transpose8(v);
  fdct_1d(v);  // rows: each vector holds one column
  transpose8(v);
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
