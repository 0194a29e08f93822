// Complex FFT passes with SSE2: four columns at a time, the portable arithmetic lane by lane.
#include "platform/cpu_features.h"
#include "vemo/audio_fft_kernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tov {

#if defined(__SSE2__)
namespace {

// Runs a fused pair of radix-2 stages on four neighbouring columns per step. Each step loads
// interleaved pairs, splits them into real and imaginary lanes, applies four butterflies and
// stores the values back in place. fft_passes() picks this pass or the portable one, and
// complex_fft calls the result through a function pointer. Both give the same bits, so the choice
// doesn't change the output.
inline __m128 negate(__m128 v) { return _mm_xor_ps(v, _mm_set1_ps(-0.0f)); }

// fft_butterfly() on four columns: the same operations in the same order, so the same bits.
template <bool Positive, bool Rotated>
inline void fft_butterfly4(__m128 &lr, __m128 &li, __m128 &hr, __m128 &hi, __m128 c, __m128 s) {
  __m128 tr, ti;
  if (!Rotated) {
    tr = _mm_sub_ps(_mm_mul_ps(hr, c), _mm_mul_ps(hi, s));
    ti = _mm_add_ps(_mm_mul_ps(hr, s), _mm_mul_ps(hi, c));
  } else if (Positive) {
    tr = _mm_sub_ps(_mm_mul_ps(negate(hr), s), _mm_mul_ps(hi, c));
    ti = _mm_sub_ps(_mm_mul_ps(hr, c), _mm_mul_ps(hi, s));
  } else {
    tr = _mm_add_ps(_mm_mul_ps(hr, s), _mm_mul_ps(hi, c));
    ti = _mm_sub_ps(_mm_mul_ps(hi, s), _mm_mul_ps(hr, c));
  }
  // The differences come first because they need lr and li before the sums overwrite them.
  hr = _mm_sub_ps(lr, tr);
  hi = _mm_sub_ps(li, ti);
  lr = _mm_add_ps(lr, tr);
  li = _mm_add_ps(li, ti);
}

// Four complex values from interleaved (re, im) pairs, split into real and imaginary parts.
inline void load4(const float *p, __m128 &re, __m128 &im) {
  const __m128 lo = _mm_loadu_ps(p), hi = _mm_loadu_ps(p + 4);
  re = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
  im = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
}

inline void store4(float *p, __m128 re, __m128 im) {
  // Inverse of load4: the low halves interleave to re0 im0 re1 im1, the high halves to the other
  // two pairs.
  _mm_storeu_ps(p, _mm_unpacklo_ps(re, im));
  _mm_storeu_ps(p + 4, _mm_unpackhi_ps(re, im));
}

// Twiddles of four consecutive columns, stride floats apart in the table.
template <bool Positive>
inline void twiddles4(const float *t, uint32_t stride, __m128 &c, __m128 &s) {
  // _mm_set_ps takes the highest lane first, so t[0] lands in lane 0, matching the column order of
  // load4.
  c = _mm_set_ps(t[3 * stride], t[2 * stride], t[stride], t[0]);
  s = _mm_set_ps(t[3 * stride + 1], t[2 * stride + 1], t[stride + 1], t[1]);
  if (!Positive) s = negate(s);
}

template <bool Positive, bool SecondHalf>
void columns4(float *a, uint32_t m, uint32_t h, uint32_t k_begin, uint32_t k_end, const float *twiddles,
              uint32_t table_points) {
  const uint32_t stride1 = 2 * (table_points / (4 * h));
  const uint32_t stride2 = 2 * (table_points / (2 * h));
  // The table covers a quarter circle, so the second half reuses the first half's entries with a
  // rotated butterfly. With h = 8, column 4 reads entry 0 (1, 0), and the rotation makes it ±i.
  const uint32_t shift = SecondHalf ? h / 2 : 0;
  for (uint32_t start = 0; start < m; start += 4 * h) {
    float *p0 = a + 2 * start;
    float *p1 = p0 + 2 * h;
    float *p2 = p1 + 2 * h;
    float *p3 = p2 + 2 * h;
    for (uint32_t k = k_begin; k < k_end; k += 4) {
      __m128 c1, s1, c2, s2;
      twiddles4<Positive>(twiddles + (k - shift) * stride2, stride2, c2, s2);
      twiddles4<Positive>(twiddles + k * stride1, stride1, c1, s1);
      __m128 r0, i0, r1, i1, r2, i2, r3, i3;
      load4(p0 + 2 * k, r0, i0);
      load4(p1 + 2 * k, r1, i1);
      load4(p2 + 2 * k, r2, i2);
      load4(p3 + 2 * k, r3, i3);
      // Span h must finish first, since its results feed span 2h. There p1 holds column k + h, a
      // quarter turn past k, hence the rotated butterfly for p1 and p3.
      fft_butterfly4<Positive, SecondHalf>(r0, i0, r1, i1, c2, s2);
      fft_butterfly4<Positive, SecondHalf>(r2, i2, r3, i3, c2, s2);
      fft_butterfly4<Positive, false>(r0, i0, r2, i2, c1, s1);
      fft_butterfly4<Positive, true>(r1, i1, r3, i3, c1, s1);
      store4(p0 + 2 * k, r0, i0);
      store4(p1 + 2 * k, r1, i1);
      store4(p2 + 2 * k, r2, i2);
      store4(p3 + 2 * k, r3, i3);
    }
  }
}

}  // namespace

// Spans with fewer than four columns in each half run the portable pass.
template <bool Positive>
void fft_pass_sse2(float *a, uint32_t m, uint32_t h, const float *twiddles, uint32_t table_points) {
  // At h = 4 each half has two columns, so a four-column load would run into the other half. From
  // h = 8 on, the power-of-two h makes h / 2 a multiple of 4, leaving no remainder.
  if (h < 8) {
    fft_pass_portable<Positive>(a, m, h, twiddles, table_points);
    return;
  }
  columns4<Positive, false>(a, m, h, 0, h / 2, twiddles, table_points);
  columns4<Positive, true>(a, m, h, h / 2, h, twiddles, table_points);
}

// The header only declares this template, so both signs are instantiated here for other source
// files to link against.
template void fft_pass_sse2<true>(float *, uint32_t, uint32_t, const float *, uint32_t);
template void fft_pass_sse2<false>(float *, uint32_t, uint32_t, const float *, uint32_t);
#endif

FftPasses fft_passes() {
#if defined(__SSE2__)
  // The processor check runs once, on the first call; later calls reuse the stored pair.
  static const FftPasses passes = platform::cpu_has_sse2()
                                      ? FftPasses{fft_pass_sse2<true>, fft_pass_sse2<false>}
                                      : FftPasses{fft_pass_portable<true>, fft_pass_portable<false>};
  return passes;
#else
  return {fft_pass_portable<true>, fft_pass_portable<false>};
#endif
}

}  // namespace tov
