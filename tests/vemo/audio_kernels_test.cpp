// The audio codec's SIMD kernels against the portable ones, and the phase angle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "vemo/audio_fft_kernels.h"
#include "vemo/audio_phase.h"

namespace tov {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Every FFT pass the codec runs (and the small ones the SIMD path hands back to the
// portable code), both signs, with twiddle tables built for the same and for longer
// transforms: the SIMD pass must give exactly the portable pass's bits.
TEST(AudioKernels, FftPassesMatchPortableBitForBit) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> dist(-1e4f, 1e4f);
  for (uint32_t table_points : {2048u, 4096u}) {
    std::vector<float> twiddles(table_points / 2);
    for (uint32_t p = 0; p < table_points / 4; ++p) {
      twiddles[2 * p] = static_cast<float>(std::cos(2 * kPi * p / table_points));
      twiddles[2 * p + 1] = static_cast<float>(std::sin(2 * kPi * p / table_points));
    }
    for (uint32_t m = 8; m <= table_points; m *= 2) {
      for (uint32_t h = 2; 4 * h <= m; h *= 2) {
        std::vector<float> input(2 * m);
        for (auto &v : input) v = dist(rng);
        for (bool positive : {true, false}) {
          auto want = input;
          (positive ? fft_pass_portable<true> : fft_pass_portable<false>)(want.data(), m, h, twiddles.data(),
                                                                          table_points);
          auto got = input;
          const FftPasses best = fft_passes();
          (positive ? best.positive : best.negative)(got.data(), m, h, twiddles.data(), table_points);
          ASSERT_EQ(got, want) << "m=" << m << " h=" << h << " positive=" << positive;
#if defined(__SSE2__)
          auto sse2 = input;
          (positive ? fft_pass_sse2<true> : fft_pass_sse2<false>)(sse2.data(), m, h, twiddles.data(), table_points);
          ASSERT_EQ(sse2, want) << "m=" << m << " h=" << h << " positive=" << positive;
#endif
        }
      }
    }
  }
}

// Within a few units in the last place of atan2 in every octant, with atan2's signs at
// zero and on the negative axis (−π for a negative zero, as the model's history expects).
TEST(AudioKernels, PhaseAngleFollowsAtan2) {
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> dist(-1e5f, 1e5f);
  for (int i = 0; i < 200000; ++i) {
    float y = dist(rng), x = dist(rng);
    if (i % 5 == 0) y *= 1e-4f;
    if (i % 7 == 0) x *= 1e-4f;
    const double want = std::atan2(double(y), double(x));
    ASSERT_NEAR(audio_phase_angle(y, x), want, 3e-7 * std::max(1.0, std::fabs(want))) << y << " " << x;
  }
  const struct {
    float y, x, want;
  } cases[] = {{0.0f, 1.0f, 0.0f},
               {1.0f, 0.0f, float(kPi / 2)},
               {0.0f, -1.0f, float(kPi)},
               {-0.0f, -1.0f, float(-kPi)},
               {-1.0f, 0.0f, float(-kPi / 2)},
               {1.0f, 1.0f, float(kPi / 4)},
               {-1.0f, -1.0f, float(-3 * kPi / 4)}};
  for (const auto &c : cases) EXPECT_FLOAT_EQ(audio_phase_angle(c.y, c.x), c.want) << c.y << " " << c.x;
}

}  // namespace
}  // namespace tov
