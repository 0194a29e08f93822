// Quantisation noise of one band: portable path and the choice of path.
#include "vemo/audio_band_noise.h"

#include "platform/cpu_features.h"

namespace tov {

// Only the comparison with threshold is portable once the sum passes it: this path can stop after
// any bin, the SSE2 one only after four, so the two may return different values above threshold.
float band_noise_portable(const float *x, uint32_t first, uint32_t last, float step, float threshold) {
  float noise = 0.0f;
  for (uint32_t b = first; b < last && noise <= threshold; ++b) {
    const float re = x[2 * b], im = x[2 * b + 1];
    const float dr = audio_quantised(re / step) * step - re;
    const float di = audio_quantised(im / step) * step - im;
    noise += dr * dr + di * di;
  }
  return noise;
}

BandNoiseFn band_noise_kernel() {
#if defined(__SSE2__)
  // The processor is queried once, at the first call.
  static const BandNoiseFn kernel = platform::cpu_has_sse2() ? band_noise_sse2 : band_noise_portable;
  return kernel;
#else
  return band_noise_portable;
#endif
}

}  // namespace tov
