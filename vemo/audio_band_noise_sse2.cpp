// Quantisation noise of one band with SSE2: four bins at a time, summed in bin order.
#include "vemo/audio_band_noise.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace tov {

// Lane by lane the same operations as audio_quantised(), so every term is bit-identical.
static inline __m128 audio_quantised4(__m128 v) {
  const __m128 one = _mm_set1_ps(1.0f);
  v = _mm_and_ps(v, _mm_cmpord_ps(v, v));
  v = _mm_min_ps(v, _mm_set1_ps(32767.0f));
  v = _mm_max_ps(v, _mm_set1_ps(-32767.0f));
  const __m128 whole = _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
  const __m128 fraction = _mm_sub_ps(v, whole);
  const __m128 up = _mm_and_ps(_mm_cmpge_ps(fraction, _mm_set1_ps(0.5f)), one);
  const __m128 down = _mm_and_ps(_mm_cmple_ps(fraction, _mm_set1_ps(-0.5f)), one);
  return _mm_sub_ps(_mm_add_ps(whole, up), down);
}

float band_noise_sse2(const float *x, uint32_t first, uint32_t last, float step, float threshold) {
  const __m128 steps = _mm_set1_ps(step);
  float noise = 0.0f;
  uint32_t b = first;
  for (; b + 4 <= last && noise <= threshold; b += 4) {
    const __m128 a = _mm_loadu_ps(x + 2 * b);      // re0 im0 re1 im1
    const __m128 c = _mm_loadu_ps(x + 2 * b + 4);  // re2 im2 re3 im3
    const __m128 da = _mm_sub_ps(_mm_mul_ps(audio_quantised4(_mm_div_ps(a, steps)), steps), a);
    const __m128 dc = _mm_sub_ps(_mm_mul_ps(audio_quantised4(_mm_div_ps(c, steps)), steps), c);
    const __m128 sa = _mm_mul_ps(da, da);
    const __m128 sc = _mm_mul_ps(dc, dc);
    const __m128 re2 = _mm_shuffle_ps(sa, sc, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 im2 = _mm_shuffle_ps(sa, sc, _MM_SHUFFLE(3, 1, 3, 1));
    alignas(16) float terms[4];
    _mm_store_ps(terms, _mm_add_ps(re2, im2));
    noise += terms[0];
    noise += terms[1];
    noise += terms[2];
    noise += terms[3];
  }
  if (noise > threshold) return noise;
  for (; b < last && noise <= threshold; ++b) {
    const float re = x[2 * b], im = x[2 * b + 1];
    const float dr = audio_quantised(re / step) * step - re;
    const float di = audio_quantised(im / step) * step - im;
    noise += dr * dr + di * di;
  }
  return noise;
}

}  // namespace tov

#endif
