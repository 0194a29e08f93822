// Forward transform, quantisers and reciprocal tables of the compressor, checked against
// the decoder's inverse transform and tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/cpu_features.h"
#include "vemo/vemo_idct.h"
#include "vemo/vemo_tables.h"
#include "vemomake/vemo_coefficient_writer.h"
#include "vemomake/vemo_fdct.h"

namespace tov::vemomake {
namespace {

TEST(VemoReciprocal, TellingEntriesAndInverseOfDequantisation) {
  const uint32_t intra0[8] = {524288, 377991, 401273, 375470, 524288, 561930, 704551, 1382027};
  const uint32_t inter0[8] = {524288, 355756, 377668, 396329, 466034, 593149, 815796, 1600242};
  const uint32_t dc[16] = {524288, 393216, 314573, 262144, 196608, 149797, 131072, 104858,
                           87381,  65536,  43691,  30840,  23831,  18725,  15420,  11916};
  for (size_t k = 0; k < 8; ++k) {
    // Each entry lies within one unit of the exact reciprocal.
    EXPECT_NEAR(kVemoIntraReciprocal[0][k], intra0[k], 1) << k;
    EXPECT_NEAR(kVemoInterReciprocal[0][k], inter0[k], 1) << k;
  }
  for (size_t q = 0; q < 16; ++q) {
    EXPECT_EQ(kVemoIntraReciprocal[q][0], dc[q]) << q;
    EXPECT_EQ(kVemoInterReciprocal[q][0], dc[q]) << q;
  }
  EXPECT_NEAR(kVemoIntraReciprocal[15][1], 8591, 1);
  EXPECT_NEAR(kVemoIntraReciprocal[15][3], 8533, 1);
  EXPECT_NEAR(kVemoInterReciprocal[15][1], 8085, 1);
  EXPECT_NEAR(kVemoInterReciprocal[15][3], 9007, 1);
  for (size_t q = 0; q < 16; ++q) {
    for (size_t k = 0; k < 64; ++k) {
      const double one = double(kVemoIntraReciprocal[q][k]) * kVemoIntraDequant[q][k] / 34359738368.0;
      EXPECT_NEAR(one, 1.0, 1e-4) << q << " " << k;
      const double other = double(kVemoInterReciprocal[q][k]) * kVemoInterDequant[q][k] / 34359738368.0;
      EXPECT_NEAR(other, 1.0, 1e-4) << q << " " << k;
    }
  }
}

// Reconstruction error of a block through forward transform, quantiser 0 and the
// decoder's inverse transform.
int round_trip_error(const uint8_t block[64]) {
  VemoTransformBlock transform;
  VemoCoefficients coefficients;
  VemoFdct(block, transform);
  VemoQuantiseIntra(0, transform, coefficients);
  uint8_t out[64];
  VemoIdctPut(out, 8, coefficients, kVemoIntraDequant[0]);
  int worst = 0;
  for (size_t k = 0; k < 64; ++k) worst = std::max(worst, std::abs(out[k] - block[k]));
  return worst;
}

TEST(VemoFdct, FlatBlocksAndBarsReconstruct) {
  for (int v : {0, 1, 128, 255}) {
    uint8_t block[64];
    std::fill(block, block + 64, static_cast<uint8_t>(v));
    VemoTransformBlock transform;
    VemoFdct(block, transform);
    EXPECT_EQ(transform[0], 16384 * v);
    for (size_t k = 1; k < 64; ++k) EXPECT_EQ(transform[k], 0) << k;
  }
  // Horizontal and vertical bars of the luma extremes: their column sums overflow 32-bit
  // products, which must not bend the transform.
  uint8_t horizontal[64], vertical[64];
  for (size_t k = 0; k < 64; ++k) {
    horizontal[k] = (k / 8) % 2 == 0 ? 234 : 16;
    vertical[k] = (k % 8) % 2 == 0 ? 234 : 16;
  }
  EXPECT_LE(round_trip_error(horizontal), 2);
  EXPECT_LE(round_trip_error(vertical), 2);
}

TEST(VemoFdct, SimdFormsMatchPortable) {
  if (kVemoFdctSse2 == nullptr) GTEST_SKIP() << "no SSE2 form in this build";
  const bool avx2 = kVemoFdctAvx2 != nullptr && platform::cpu_has_avx2();
  std::mt19937 random(7);
  for (int trial = 0; trial < 3000; ++trial) {
    int32_t in[64];
    const int mode = trial % 4;
    for (size_t k = 0; k < 64; ++k) {
      const unsigned r = static_cast<unsigned>(random());
      // Unsigned samples, signed residuals, and extreme bars and checkerboards.
      in[k] = mode == 0 ? static_cast<int32_t>(r % 256)
              : mode == 1 ? static_cast<int32_t>(r % 256) - 128
              : mode == 2 ? ((k / 8 + trial) % 2 == 0 ? 255 : 0)
                          : (((k / 8) ^ (k % 8)) % 2 == 0 ? -128 : 127);
    }
    VemoTransformBlock portable, simd;
    vemo_fdct_portable(in, portable);
    kVemoFdctSse2(in, simd);
    ASSERT_EQ(portable, simd) << trial;
    if (avx2) {
      kVemoFdctAvx2(in, simd);
      ASSERT_EQ(portable, simd) << trial;
    }
  }
}

TEST(VemoQuantise, RoundingAndWorkedValues) {
  // Products of exactly +2^29 and -2^29 (2^10 times the DC entry 2^19): halves go down.
  VemoTransformBlock transform{};
  VemoCoefficients coefficients;
  transform[0] = 1024;
  VemoQuantiseIntra(0, transform, coefficients);
  EXPECT_EQ(coefficients[0], 0);
  transform[0] = -1024;
  VemoQuantiseIntra(0, transform, coefficients);
  EXPECT_EQ(coefficients[0], -1);

  // A flat 128 block at quantiser 0: DC 1024 and nothing else, four bits of AC data,
  // and the decoder shows 128 everywhere.
  uint8_t flat[64];
  std::fill(flat, flat + 64, uint8_t{128});
  VemoFdct(flat, transform);
  VemoQuantiseIntra(0, transform, coefficients);
  EXPECT_EQ(coefficients[0], 1024);
  for (size_t k = 1; k < 64; ++k) EXPECT_EQ(coefficients[k], 0);
  EXPECT_EQ(VemoCoefficientBits(coefficients), 4u);
  uint8_t out[64];
  VemoIdctPut(out, 8, coefficients, kVemoIntraDequant[0]);
  for (uint8_t sample : out) EXPECT_EQ(sample, 128);
}

TEST(VemoQuantise, InterDcStaysWithinTenBitsOfMagnitude) {
  // A residual of -128 everywhere would quantise to a DC of -1024 at quantiser 0.
  int8_t residual[64];
  std::fill(residual, residual + 64, int8_t{-128});
  VemoTransformBlock transform;
  VemoCoefficients coefficients;
  VemoFdctSigned(residual, transform);
  VemoQuantiseIntra(0, transform, coefficients);
  EXPECT_EQ(coefficients[0], -1024);
  VemoQuantiseInter(0, transform, coefficients);
  EXPECT_EQ(coefficients[0], -1023);
  std::fill(residual, residual + 64, int8_t{127});
  VemoFdctSigned(residual, transform);
  VemoQuantiseInter(0, transform, coefficients);
  EXPECT_EQ(coefficients[0], 1016);
}

// The candidates' inverse transform gives the decoder's samples: sparse and dense blocks,
// small and full-range values, with every row of both dequantisation tables.
TEST(VemoIdctSamples, MatchTheDecodersPut) {
  std::mt19937 random(23);
  for (int round = 0; round < 3000; ++round) {
    const unsigned q = static_cast<unsigned>(round) % 16;
    const std::array<uint32_t, 64> &row = round % 32 < 16 ? kVemoIntraDequant[q] : kVemoInterDequant[q];
    VemoCoefficients coefficients{};
    const unsigned count = round % 5 == 0 ? 64 : static_cast<unsigned>(random() % 6);
    const int spread = 1 << (random() % 16);
    for (unsigned i = 0; i < count; ++i) {
      const int value = static_cast<int>(random() % static_cast<unsigned>(2 * spread + 1)) - spread;
      coefficients[round % 3 == 0 ? random() % 8 : random() % 64] = static_cast<int16_t>(std::clamp(value, -32768, 32767));
    }
    uint8_t put[64], samples[64];
    VemoIdctPut(put, 8, coefficients, row);
    VemoIdctSamples(coefficients, row, samples);
    ASSERT_EQ(std::memcmp(put, samples, 64), 0) << "round " << round;
  }
}

// A block with only its DC gives one sample value throughout: every DC with every row of
// both tables, and the extremes of the coefficient range.
TEST(VemoIdctSamples, DcOnlyBlockIsOneValue) {
  for (const auto *table : {&kVemoIntraDequant, &kVemoInterDequant}) {
    for (const std::array<uint32_t, 64> &row : *table) {
      for (int dc = -32768; dc <= 32767; dc += dc >= -2048 && dc < 2048 ? 1 : 61) {
        VemoCoefficients coefficients{};
        coefficients[0] = static_cast<int16_t>(dc);
        uint8_t put[64];
        VemoIdctPut(put, 8, coefficients, row);
        const uint8_t sample = VemoIdctDcSample(coefficients[0], row);
        for (uint8_t v : put) ASSERT_EQ(v, sample) << "dc " << dc;
      }
    }
  }
}

}  // namespace
}  // namespace tov::vemomake
