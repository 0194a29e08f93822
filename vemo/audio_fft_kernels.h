// Passes of the audio codec's complex FFT: the portable kernels and the SIMD ones.
#pragma once

#include <cstdint>

namespace tov {

// Butterfly on values held in registers: (lo, hi) ← (lo + w·hi, lo − w·hi) with
// w = (c, s), or with the twiddle ±i × w when Rotated: (−s, c) for the positive sign,
// (s, −c) for the negative.
template <bool Positive, bool Rotated>
inline void fft_butterfly(float &lr, float &li, float &hr, float &hi, float c, float s) {
  float tr, ti;
  if (!Rotated) {
    tr = hr * c - hi * s;
    ti = hr * s + hi * c;
  } else if (Positive) {
    tr = -hr * s - hi * c;
    ti = hr * c - hi * s;
  } else {
    tr = hr * s + hi * c;
    ti = hi * s - hr * c;
  }
  hr = lr - tr;
  hi = li - ti;
  lr += tr;
  li += ti;
}

template <bool Positive, bool Rotated>
inline void fft_butterfly(float *lo, float *hi, float c, float s) {
  float lr = lo[0], li = lo[1], hr = hi[0], him = hi[1];
  fft_butterfly<Positive, Rotated>(lr, li, hr, him, c, s);
  lo[0] = lr;
  lo[1] = li;
  hi[0] = hr;
  hi[1] = him;
}

// Two radix-2 stages at once, spans h and 2h (h >= 2), for the points k, k+h, k+2h, k+3h
// of each block of 4h: the same butterflies with the same twiddles as one stage after
// the other, so the results do not change, with half the passes over memory. Span 2h
// uses w1 = e^(±2πik/4h) (and ±i × w1); span h uses w2 = e^(±2πik/2h), which for
// k >= h/2 is ±i × e^(±2πi(k − h/2)/2h).
template <bool Positive, bool SecondHalf>
inline void fft_radix4_columns(float *a, uint32_t m, uint32_t h, uint32_t k_begin, uint32_t k_end,
                               const float *twiddles, uint32_t table_points) {
  const uint32_t stride1 = 2 * (table_points / (4 * h));
  const uint32_t stride2 = 2 * (table_points / (2 * h));
  const uint32_t shift = SecondHalf ? h / 2 : 0;
  for (uint32_t start = 0; start < m; start += 4 * h) {
    float *p0 = a + 2 * start;
    float *p1 = p0 + 2 * h;
    float *p2 = p1 + 2 * h;
    float *p3 = p2 + 2 * h;
    for (uint32_t k = k_begin; k < k_end; ++k) {
      const float c2 = twiddles[(k - shift) * stride2];
      const float s2 = Positive ? twiddles[(k - shift) * stride2 + 1] : -twiddles[(k - shift) * stride2 + 1];
      const float c1 = twiddles[k * stride1];
      const float s1 = Positive ? twiddles[k * stride1 + 1] : -twiddles[k * stride1 + 1];
      float r0 = p0[2 * k], i0 = p0[2 * k + 1], r1 = p1[2 * k], i1 = p1[2 * k + 1];
      float r2 = p2[2 * k], i2 = p2[2 * k + 1], r3 = p3[2 * k], i3 = p3[2 * k + 1];
      fft_butterfly<Positive, SecondHalf>(r0, i0, r1, i1, c2, s2);
      fft_butterfly<Positive, SecondHalf>(r2, i2, r3, i3, c2, s2);
      fft_butterfly<Positive, false>(r0, i0, r2, i2, c1, s1);
      fft_butterfly<Positive, true>(r1, i1, r3, i3, c1, s1);
      p0[2 * k] = r0;
      p0[2 * k + 1] = i0;
      p1[2 * k] = r1;
      p1[2 * k + 1] = i1;
      p2[2 * k] = r2;
      p2[2 * k + 1] = i2;
      p3[2 * k] = r3;
      p3[2 * k + 1] = i3;
    }
  }
}

// One fused pass over spans h and 2h of a complex FFT of m points (h >= 2, 4h <= m):
// all columns k < h of every block of 4h. The kernels of every instruction set give
// bit-identical results.
using FftPassFn = void (*)(float *a, uint32_t m, uint32_t h, const float *twiddles, uint32_t table_points);

template <bool Positive>
void fft_pass_portable(float *a, uint32_t m, uint32_t h, const float *twiddles, uint32_t table_points) {
  fft_radix4_columns<Positive, false>(a, m, h, 0, h / 2, twiddles, table_points);
  fft_radix4_columns<Positive, true>(a, m, h, h / 2, h, twiddles, table_points);
}

#if defined(__SSE2__)
template <bool Positive>
void fft_pass_sse2(float *a, uint32_t m, uint32_t h, const float *twiddles, uint32_t table_points);
#endif

struct FftPasses {
  FftPassFn positive;  // twiddles e^(+2πik/m)
  FftPassFn negative;  // twiddles e^(−2πik/m)
};

// The fastest passes this processor runs (TOV_NO_SIMD forces the portable ones).
FftPasses fft_passes();

}  // namespace tov
