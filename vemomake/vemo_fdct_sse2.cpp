// SSE2 form of the forward DCT kernel: four rows (then four columns) at a time, with the
// same exact products as the portable form.
#include "vemomake/vemo_fdct.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace tov::vemomake {
namespace {

// (x * k) >> 11 as the portable form computes it in 64 bits: x = hi * 2^16 + lo with lo
// the signed low half, so that x * k >> 11 = hi * k * 32 + (lo * k >> 11) exactly. Both
// products are 16 x 16 bits; k is below 2^15.
inline __m128i mul_shift11(__m128i x, int16_t k) {
  const __m128i low_mask = _mm_set1_epi32(0xFFFF);
  const __m128i factor = _mm_set1_epi32(k);
  const __m128i lo = _mm_srai_epi32(_mm_slli_epi32(x, 16), 16);
  const __m128i hi = _mm_srai_epi32(_mm_sub_epi32(x, lo), 16);
  const __m128i lo_product = _mm_madd_epi16(_mm_and_si128(lo, low_mask), factor);
  const __m128i hi_product = _mm_madd_epi16(_mm_and_si128(hi, low_mask), factor);
  return _mm_add_epi32(_mm_slli_epi32(hi_product, 5), _mm_srai_epi32(lo_product, 11));
}

// One 1-D pass over eight vectors, each holding the same position of four lines.
inline void fdct_1d(__m128i v[8]) {
  const __m128i t0 = _mm_add_epi32(v[0], v[7]), t7 = _mm_sub_epi32(v[0], v[7]);
  const __m128i t1 = _mm_add_epi32(v[1], v[6]), t6 = _mm_sub_epi32(v[1], v[6]);
  const __m128i t2 = _mm_add_epi32(v[2], v[5]), t5 = _mm_sub_epi32(v[2], v[5]);
  const __m128i t3 = _mm_add_epi32(v[3], v[4]), t4 = _mm_sub_epi32(v[3], v[4]);
  const __m128i s03 = _mm_add_epi32(t0, t3), d03 = _mm_sub_epi32(t0, t3);
  const __m128i s12 = _mm_add_epi32(t1, t2), d12 = _mm_sub_epi32(t1, t2);
  const __m128i z1 = mul_shift11(_mm_add_epi32(d03, d12), 1448);
  v[0] = _mm_add_epi32(s03, s12);
  v[4] = _mm_sub_epi32(s03, s12);
  v[2] = _mm_add_epi32(d03, z1);
  v[6] = _mm_sub_epi32(d03, z1);
  const __m128i u = _mm_add_epi32(t4, t5);
  const __m128i s67 = _mm_add_epi32(t6, t7);
  const __m128i z3 = mul_shift11(_mm_add_epi32(t5, t6), 1448);
  const __m128i z5 = mul_shift11(_mm_sub_epi32(u, s67), 784);
  const __m128i z2 = _mm_add_epi32(z5, mul_shift11(u, 1108));
  const __m128i z4 = _mm_add_epi32(z5, mul_shift11(s67, 2676));
  const __m128i m = _mm_sub_epi32(t7, z3), p = _mm_add_epi32(t7, z3);
  v[5] = _mm_add_epi32(m, z2);
  v[3] = _mm_sub_epi32(m, z2);
  v[1] = _mm_add_epi32(p, z4);
  v[7] = _mm_sub_epi32(p, z4);
}

// 4x4 transpose of 32-bit lanes, with the standard macro on the same bits seen as floats.
inline void transpose4(__m128i &r0, __m128i &r1, __m128i &r2, __m128i &r3) {
  __m128 a = _mm_castsi128_ps(r0), b = _mm_castsi128_ps(r1), c = _mm_castsi128_ps(r2), d = _mm_castsi128_ps(r3);
  _MM_TRANSPOSE4_PS(a, b, c, d);
  r0 = _mm_castps_si128(a);
  r1 = _mm_castps_si128(b);
  r2 = _mm_castps_si128(c);
  r3 = _mm_castps_si128(d);
}

// Swaps between row vectors (rows[2r] columns 0-3 of row r, rows[2r + 1] columns 4-7) and
// position vectors of one group of four rows (pos[j] = value j of rows 4g to 4g + 3).
inline void rows_to_positions(const __m128i *rows, size_t group, __m128i pos[8]) {
  for (size_t half = 0; half < 2; ++half) {
    for (size_t r = 0; r < 4; ++r) pos[4 * half + r] = rows[2 * (4 * group + r) + half];
    transpose4(pos[4 * half], pos[4 * half + 1], pos[4 * half + 2], pos[4 * half + 3]);
  }
}

void fdct_sse2(const int32_t in[64], VemoTransformBlock &out) {
  __m128i rows[16];
  for (size_t i = 0; i < 16; ++i) {
    rows[i] = _mm_slli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 4 * i)), 8);
  }
  // Row pass on each group of four rows, then back to row vectors.
  for (size_t group = 0; group < 2; ++group) {
    __m128i pos[8];
    rows_to_positions(rows, group, pos);
    fdct_1d(pos);
    for (size_t half = 0; half < 2; ++half) {
      transpose4(pos[4 * half], pos[4 * half + 1], pos[4 * half + 2], pos[4 * half + 3]);
      for (size_t r = 0; r < 4; ++r) rows[2 * (4 * group + r) + half] = pos[4 * half + r];
    }
  }
  // Column pass: a row vector already holds one position of four columns.
  for (size_t half = 0; half < 2; ++half) {
    __m128i columns[8];
    for (size_t r = 0; r < 8; ++r) columns[r] = rows[2 * r + half];
    fdct_1d(columns);
    for (size_t r = 0; r < 8; ++r) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out.data() + r * 8 + 4 * half), columns[r]);
    }
  }
}

}  // namespace

const VemoFdctKernel kVemoFdctSse2 = fdct_sse2;

}  // namespace tov::vemomake

#else

namespace tov::vemomake {
const VemoFdctKernel kVemoFdctSse2 = nullptr;
}  // namespace tov::vemomake

#endif
