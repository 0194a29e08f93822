// The encoder's band-noise kernels: every path gives the portable path's result.
#include "vemo/audio_band_noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "vemo/audio_packet.h"

namespace tov {
namespace {

// The value 0.49999997 is the largest float below one half: adding 0.5 in float arithmetic gives
// exactly 1, so rounding by add and truncate would fail here. Clamping is symmetric at 32767
// either way, and NaN must give 0.
TEST(AudioBandNoise, QuantisedRoundsHalvesAwayAndClamps) {
  const struct {
    float in, out;
  } cases[] = {{0.49999997f, 0.0f},
               {0.5f, 1.0f},
               {-0.5f, -1.0f},
               {1.5f, 2.0f},
               {2.5f, 3.0f},
               {-2.5f, -3.0f},
               {-2.4999998f, -2.0f},
               {32766.5f, 32767.0f},
               {40000.0f, 32767.0f},
               {-1e30f, -32767.0f},
               {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
  for (const auto &c : cases) EXPECT_EQ(audio_quantised(c.in), c.out) << c.in;
}

TEST(AudioBandNoise, PathsAgree) {
  std::mt19937 rng(5);
  std::vector<float> x(4096);
  const BandNoiseFn kernels[] = {
    band_noise_portable,
#if defined(__SSE2__)
    band_noise_sse2,
#endif
    band_noise_kernel(),
  };
  for (int trial = 0; trial < 40; ++trial) {
    // Eight magnitudes, from 1 to 10,000,000, each come up five times in the 40 trials.
    const float scale = std::pow(10.0f, static_cast<float>(trial % 8));
    std::uniform_real_distribution<float> dist(-scale, scale);
    for (auto &v : x) v = dist(rng);
    // The band starts at 0 to 63 and spans 0 to 299 values, so it can be empty or of odd length
    // and ends by 362, well inside x.
    const uint32_t first = static_cast<uint32_t>(rng() % 64);
    const uint32_t last = first + static_cast<uint32_t>(rng() % 300);
    for (uint32_t q = 0; q < 256; q += 5) {
      const float step = audio_quant_step(q);
      // No finite sum exceeds an infinite threshold, so this is the complete noise to compare
      // against.
      const float full = band_noise_portable(x.data(), first, last, step, std::numeric_limits<float>::infinity());
      for (BandNoiseFn kernel : kernels) {
        EXPECT_EQ(kernel(x.data(), first, last, step, std::numeric_limits<float>::infinity()), full);
        // With a threshold the decision agrees, and so does the sum when it is kept.
        for (float threshold : {full * 0.5f, full, full * 2.0f}) {
          const float noise = kernel(x.data(), first, last, step, threshold);
          // With full at 8, threshold 4 must be exceeded while 8 and 16 must return exactly 8;
          // equality counts as within the threshold.
          EXPECT_EQ(noise <= threshold, full <= threshold);
          if (noise <= threshold) {
            EXPECT_EQ(noise, full);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tov
