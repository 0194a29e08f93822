// Tests of the audio codec's real DFT and DCT against direct evaluation of their sums.
#include "vemo/audio_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace tov {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Work tables lent to the transforms, sized for lengths up to n. The zero in index[0] marks them
// as not built, so the first transform fills them. For n = 2048 there are 1026 index entries and
// 2560 floats: 512 twiddles, then 2048 cosines.
struct Tables {
  explicit Tables(uint32_t n) : index(2 + n / 2, -1), trig(5 * n / 4, -1.0f) { index[0] = 0; }
  std::vector<int32_t> index;
  std::vector<float> trig;
};

std::vector<float> random_samples(uint32_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1000.0f, 1000.0f);
  std::vector<float> a(n);
  for (auto &x : a) x = dist(rng);
  return a;
}

// cos(2πi/period) and sin(2πi/period) for i < period, so the direct sums below stay
// quick under the sanitizers.
struct Circle {
  explicit Circle(size_t period) : cos(period), sin(period) {
    for (size_t i = 0; i < period; ++i) {
      // The std:: prefix is required, as the members cos and sin hide the functions here.
      cos[i] = std::cos(2 * kPi * double(i) / double(period));
      sin[i] = std::sin(2 * kPi * double(i) / double(period));
    }
  }
  std::vector<double> cos, sin;
};

// Direct O(n²) evaluation of the forward real DFT in its packed layout.
std::vector<double> direct_real_dft(const std::vector<float> &a) {
  const size_t n = a.size();
  const Circle circle(n);
  std::vector<double> out(n);
  for (size_t k = 0; k <= n / 2; ++k) {
    double re = 0, im = 0;
    for (size_t j = 0; j < n; ++j) {
      // Whole turns are dropped so that the index stays inside the table: for n = 8, j = 5 and k =
      // 3 give 15 % 8 = 7. The sines are added with a plus sign, which fixes the sign of the
      // imaginary parts.
      re += a[j] * circle.cos[(j * k) % n];
      im += a[j] * circle.sin[(j * k) % n];
    }
    // At k = 0 and k = n / 2 the sines are zero, so both coefficients are real and share the first
    // two slots. Samples 1, 2, 4, 8 give 15 and 1 - 2 + 4 - 8 = -5 there.
    if (k == 0)
      out[0] = re;
    else if (k == n / 2)
      out[1] = re;
    else {
      out[2 * k] = re;
      out[2 * k + 1] = im;
    }
  }
  return out;
}

// The inverse is not normalised: fed a packed forward result, it returns the samples times n / 2.
std::vector<double> direct_inverse_real_dft(const std::vector<float> &x) {
  const size_t n = x.size();
  const Circle circle(n);
  std::vector<double> out(n);
  for (size_t j = 0; j < n; ++j) {
    // x[1] holds the coefficient at n / 2, whose cosine alternates between 1 and -1. Both real
    // coefficients count half, because the others stand for a conjugate pair.
    double sum = (x[0] + x[1] * ((j & 1) ? -1.0 : 1.0)) / 2;
    for (size_t k = 1; k < n / 2; ++k) {
      const size_t i = (j * k) % n;
      sum += x[2 * k] * circle.cos[i] + x[2 * k + 1] * circle.sin[i];
    }
    out[j] = sum;
  }
  return out;
}

std::vector<double> direct_dct(const std::vector<float> &a, bool forward) {
  const size_t n = a.size();
  const Circle circle(4 * n);  // angles π(2j + 1)k / 2n in steps of 2π / 4n
  std::vector<double> out(n);
  for (size_t k = 0; k < n; ++k) {
    double sum = 0;
    for (size_t j = 0; j < n; ++j) {
      // The inverse swaps the roles of j and k. It takes a[0] at full weight, so a round trip has
      // to halve that coefficient first.
      const size_t i = forward ? ((2 * j + 1) * k) % (4 * n) : (j * (2 * k + 1)) % (4 * n);
      sum += a[j] * circle.cos[i];
    }
    out[k] = sum;
  }
  return out;
}

// Error relative to the size of the reference: float transforms of these lengths stay
// well inside 1e-5 of the RMS value.
void expect_close(const std::vector<float> &got, const std::vector<double> &want, const char *what, uint32_t n) {
  double err = 0, ref = 0, worst = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    const double d = got[i] - want[i];
    err += d * d;
    ref += want[i] * want[i];
    worst = std::max(worst, std::fabs(d));
  }
  // The reference must not be all zeros: both limits would become 0 and even an exact match would
  // fail the strict comparison.
  const double rms = std::sqrt(ref / double(want.size()));
  EXPECT_LT(std::sqrt(err / double(want.size())), 1e-5 * rms) << what << " n=" << n;
  // A single bad sample can hide in the average: among 4096 values its error is divided by 64.
  // This second limit catches it.
  EXPECT_LT(worst, 1e-4 * rms) << what << " n=" << n;
}

// Every length the codec runs (512 to 4096) and the short ones whose kernels differ.
const uint32_t kLengths[] = {4, 8, 16, 32, 64, 512, 1024, 2048, 4096};

TEST(AudioFft, RealDftMatchesDirectSumsBothWays) {
  for (uint32_t n : kLengths) {
    Tables t(n);
    const auto input = random_samples(n, n);
    auto a = input;
    audio_real_dft(n, 1, a.data(), t.index.data(), t.trig.data());
    expect_close(a, direct_real_dft(input), "forward", n);

    // The inverse gets its own random spectrum, so a fault in the forward transform can neither
    // cause nor mask a failure here.
    auto spectrum = random_samples(n, n + 1);
    auto b = spectrum;
    audio_real_dft(n, -1, b.data(), t.index.data(), t.trig.data());
    expect_close(b, direct_inverse_real_dft(spectrum), "inverse", n);
  }
}

TEST(AudioFft, DctMatchesDirectSumsBothWays) {
  for (uint32_t n : kLengths) {
    if (n > 2048) continue;  // the codec's DCT is one channel: at most 2048
    Tables t(n);
    const auto input = random_samples(n, 7 * n);
    auto a = input;
    // The sign runs the other way from the real DFT: -1 is the forward DCT and 1 the inverse.
    audio_dct(n, -1, a.data(), t.index.data(), t.trig.data());
    expect_close(a, direct_dct(input, true), "forward", n);

    auto coefficients = random_samples(n, 7 * n + 1);
    auto b = coefficients;
    audio_dct(n, 1, b.data(), t.index.data(), t.trig.data());
    expect_close(b, direct_dct(coefficients, false), "inverse", n);
  }
}

TEST(AudioFft, ForwardThenInverseGivesHalfLengthTimesInput) {
  for (uint32_t n : {16u, 512u, 1024u, 2048u, 4096u}) {
    Tables t(n);
    const auto input = random_samples(n, 3 * n);
    std::vector<double> scaled(input.begin(), input.end());
    for (auto &x : scaled) x *= n / 2;

    auto a = input;
    audio_real_dft(n, 1, a.data(), t.index.data(), t.trig.data());
    audio_real_dft(n, -1, a.data(), t.index.data(), t.trig.data());
    expect_close(a, scaled, "real dft", n);

    if (n <= 2048) {
      auto b = input;
      audio_dct(n, -1, b.data(), t.index.data(), t.trig.data());
      // Without this the constant term would come back doubled. Sixteen samples of 1 give b[0] =
      // 16; halved to 8, it makes the inverse return 8 = n / 2 for each sample.
      b[0] *= 0.5f;
      audio_dct(n, 1, b.data(), t.index.data(), t.trig.data());
      expect_close(b, scaled, "dct", n);
    }
  }
}

TEST(AudioFft, SmallCasesAreExact) {
  Tables t(4);
  float a[4] = {1, 2, 4, 8};
  audio_real_dft(4, 1, a, t.index.data(), t.trig.data());
  EXPECT_EQ(a[0], 15.0f);
  EXPECT_EQ(a[1], -5.0f);
  EXPECT_EQ(a[2], -3.0f);
  EXPECT_EQ(a[3], -6.0f);

  Tables t64(64);
  std::vector<float> constant(64, 3.0f);
  audio_real_dft(64, 1, constant.data(), t64.index.data(), t64.trig.data());
  EXPECT_FLOAT_EQ(constant[0], 192.0f);
  // These sums cancel to zero, so the tolerance is absolute; there is no size to be relative to.
  for (size_t i = 1; i < constant.size(); ++i) EXPECT_NEAR(constant[i], 0.0f, 1e-4f) << i;
}

// Tables are built at the first call and reused, also by shorter transforms of both
// kinds; a longer transform rebuilds them.
TEST(AudioFft, TablesBuiltOnceAndServeShorterLengths) {
  Tables t(2048);
  std::vector<float> a(2048, 0.0f);
  audio_dct(2048, -1, a.data(), t.index.data(), t.trig.data());
  EXPECT_EQ(t.index[0], 512);
  EXPECT_EQ(t.index[1], 2048);
  // The cosines follow the 512 twiddle floats. Entry 0 is cos(π/4) unhalved; the others checked
  // are halved, with entry j using the angle jπ / 4096 and entry 2048 - j its sine.
  const float *cosines = t.trig.data() + 512;
  EXPECT_FLOAT_EQ(cosines[0], float(std::cos(kPi / 4)));
  EXPECT_FLOAT_EQ(cosines[1024], float(0.5 * std::cos(kPi / 4)));
  EXPECT_FLOAT_EQ(cosines[1], float(0.5 * std::cos(kPi / 4 / 1024)));
  EXPECT_FLOAT_EQ(cosines[2047], float(0.5 * std::sin(kPi / 4 / 1024)));

  const std::vector<float> saved = t.trig;
  for (uint32_t n : {512u, 1024u}) {
    const auto input = random_samples(n, n + 5);
    auto b = input;
    audio_real_dft(n, 1, b.data(), t.index.data(), t.trig.data());
    expect_close(b, direct_real_dft(input), "shorter real dft", n);
    auto c = input;
    audio_dct(n, -1, c.data(), t.index.data(), t.trig.data());
    expect_close(c, direct_dct(input, true), "shorter dct", n);
  }
  EXPECT_EQ(t.index[0], 512);
  EXPECT_EQ(t.index[1], 2048);
  EXPECT_EQ(t.trig, saved);

  Tables grow(4096);
  std::vector<float> small(256, 1.0f);
  // A real DFT asks for n / 4 entries of both tables, here 64. The storage must already fit the
  // later 4096 transform, because the functions get bare pointers and cannot enlarge it.
  audio_real_dft(256, 1, small.data(), grow.index.data(), grow.trig.data());
  EXPECT_EQ(grow.index[0], 64);
  EXPECT_EQ(grow.index[1], 64);
  const auto input = random_samples(4096, 11);
  auto big = input;
  audio_real_dft(4096, 1, big.data(), grow.index.data(), grow.trig.data());
  EXPECT_EQ(grow.index[0], 1024);
  EXPECT_EQ(grow.index[1], 1024);
  expect_close(big, direct_real_dft(input), "grown real dft", 4096);
}

}  // namespace
}  // namespace tov
