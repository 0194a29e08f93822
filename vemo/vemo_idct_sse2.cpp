// SSE2 forms of the inverse DCT's kernels: the same 32-bit wrapping arithmetic as the
// portable forms, four columns (then four rows) at a time.
#include "vemo/vemo_idct_dsp.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace tov {
namespace {

// Low 32 bits of the lane-wise product (the same for signed and unsigned operands).
inline __m128i mul_low32(__m128i a, __m128i b) {
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

inline __m128i mul_shift11(__m128i x, int32_t k) {
  return _mm_srai_epi32(mul_low32(x, _mm_set1_epi32(k)), 11);
}

// One 1-D transform over eight vectors, each holding the same position of four lines.
inline void idct_1d(__m128i v[8]) {
  const __m128i x0 = v[0], x1 = v[1], x2 = v[2], x3 = v[3];
  const __m128i x4 = v[4], x5 = v[5], x6 = v[6], x7 = v[7];
  const __m128i a0 = _mm_add_epi32(x0, x4), a1 = _mm_sub_epi32(x0, x4), a2 = _mm_add_epi32(x2, x6);
  const __m128i a3 = _mm_sub_epi32(mul_shift11(_mm_sub_epi32(x2, x6), 2896), a2);
  const __m128i a4 = _mm_add_epi32(x5, x3), a5 = _mm_sub_epi32(x5, x3);
  const __m128i a6 = _mm_add_epi32(x1, x7), a7 = _mm_sub_epi32(x1, x7);
  const __m128i b0 = _mm_add_epi32(a4, a6);
  const __m128i b1 = mul_shift11(_mm_add_epi32(a5, a7), 3784);
  const __m128i b2 = _mm_add_epi32(_mm_sub_epi32(mul_shift11(a5, -5352), b0), b1);
  const __m128i b3 = _mm_sub_epi32(mul_shift11(_mm_sub_epi32(a6, a4), 2896), b2);
  const __m128i b4 = _mm_sub_epi32(_mm_add_epi32(mul_shift11(a7, 2217), b3), b1);
  const __m128i s02 = _mm_add_epi32(a0, a2), d02 = _mm_sub_epi32(a0, a2);
  const __m128i s13 = _mm_add_epi32(a1, a3), d13 = _mm_sub_epi32(a1, a3);
  v[0] = _mm_add_epi32(s02, b0);
  v[1] = _mm_add_epi32(s13, b2);
  v[2] = _mm_add_epi32(d13, b3);
  v[3] = _mm_sub_epi32(d02, b4);
  v[4] = _mm_add_epi32(d02, b4);
  v[5] = _mm_sub_epi32(d13, b3);
  v[6] = _mm_sub_epi32(s13, b2);
  v[7] = _mm_sub_epi32(s02, b0);
}

inline void transpose4(__m128i &r0, __m128i &r1, __m128i &r2, __m128i &r3) {
  const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
  const __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
  r0 = _mm_unpacklo_epi64(t0, t1);
  r1 = _mm_unpackhi_epi64(t0, t1);
  r2 = _mm_unpacklo_epi64(t2, t3);
  r3 = _mm_unpackhi_epi64(t2, t3);
}

// Transposes the 4x4 quarter held in v[0..3] into w[0..3].
inline void transpose_into(const __m128i *v, __m128i *w) {
  w[0] = v[0], w[1] = v[1], w[2] = v[2], w[3] = v[3];
  transpose4(w[0], w[1], w[2], w[3]);
}

void transform_sse2(const VemoCoefficients &coefficients, const std::array<uint32_t, 64> &table_row,
                    uint32_t out[64]) {
  // left[r] holds columns 0-3 of row r, right[r] columns 4-7.
  __m128i left[8], right[8];
  for (size_t r = 0; r < 8; ++r) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(coefficients.data() + r * 8));
    const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(c, c), 16);
    const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(c, c), 16);
    const __m128i *table = reinterpret_cast<const __m128i *>(table_row.data() + r * 8);
    left[r] = _mm_srai_epi32(mul_low32(lo, _mm_loadu_si128(table)), 11);
    right[r] = _mm_srai_epi32(mul_low32(hi, _mm_loadu_si128(table + 1)), 11);
  }
  // Column pass: each vector holds one row of four columns.
  idct_1d(left);
  idct_1d(right);
  // Row pass on the transposed halves: top[c] holds column c of rows 0-3, bottom[c] of rows 4-7.
  __m128i top[8], bottom[8];
  transpose_into(left, top);
  transpose_into(right, top + 4);
  transpose_into(left + 4, bottom);
  transpose_into(right + 4, bottom + 4);
  idct_1d(top);
  idct_1d(bottom);
  __m128i rows[16];  // back to rows: rows[2r] columns 0-3 of row r, rows[2r + 1] columns 4-7
  __m128i quarter[4];
  const __m128i *halves[2] = {top, bottom};
  for (size_t h = 0; h < 2; ++h) {
    for (size_t side = 0; side < 2; ++side) {
      transpose_into(halves[h] + 4 * side, quarter);
      for (size_t r = 0; r < 4; ++r) rows[2 * (4 * h + r) + side] = quarter[r];
    }
  }
  for (size_t i = 0; i < 16; ++i) _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * i), rows[i]);
}

// Rounds four results to samples in 32-bit lanes (0 to 255).
inline __m128i round4(const uint32_t *in) {
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
  return _mm_and_si128(_mm_srai_epi32(_mm_add_epi32(y, _mm_set1_epi32(127)), 8), _mm_set1_epi32(0xFF));
}

void round_sse2(const uint32_t in[64], uint8_t out[64]) {
  for (size_t i = 0; i < 64; i += 16) {
    // Lanes hold 0 to 255, so the saturating packs keep them unchanged.
    const __m128i low = _mm_packs_epi32(round4(in + i), round4(in + i + 4));
    const __m128i high = _mm_packs_epi32(round4(in + i + 8), round4(in + i + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(low, high));
  }
}

}  // namespace

const VemoIdctTransform kVemoIdctTransformSse2 = transform_sse2;
const VemoIdctRound kVemoIdctRoundSse2 = round_sse2;

}  // namespace tov

#else

namespace tov {
const VemoIdctTransform kVemoIdctTransformSse2 = nullptr;
const VemoIdctRound kVemoIdctRoundSse2 = nullptr;
}  // namespace tov

#endif
