// Quantisation noise of one band, the inner loop of the encoder's quantiser search.
#pragma once

#include <cstdint>

namespace tov {

// Sum over the bins b = first .. last − 1 of (q(re / step) × step − re)² +
// (q(im / step) × step − im)², where (re, im) = (x[2b], x[2b + 1]) and q rounds halves
// away from zero and clamps to ±32767. The terms are added bin by bin in order, so the
// sum is the same on every path. Once a partial sum passes threshold the rest may be
// skipped: the result is then some value above threshold.
using BandNoiseFn = float (*)(const float *x, uint32_t first, uint32_t last, float step, float threshold);

float band_noise_portable(const float *x, uint32_t first, uint32_t last, float step, float threshold);
#if defined(__SSE2__)
float band_noise_sse2(const float *x, uint32_t first, uint32_t last, float step, float threshold);
#endif

// The fastest path this processor runs (TOV_NO_SIMD forces the portable one).
BandNoiseFn band_noise_kernel();

// Rounds halves away from zero after clamping to ±32767 (a NaN counts as 0); clamping
// first keeps the conversion in range and gives the same result as clamping after.
inline float audio_quantised(float v) {
  v = v == v ? v : 0.0f;
  v = v >= 32767.0f ? 32767.0f : v;
  v = v <= -32767.0f ? -32767.0f : v;
  const float whole = static_cast<float>(static_cast<int32_t>(v));
  const float fraction = v - whole;  // exact
  return whole + (fraction >= 0.5f ? 1.0f : 0.0f) - (fraction <= -0.5f ? 1.0f : 0.0f);
}

}  // namespace tov
