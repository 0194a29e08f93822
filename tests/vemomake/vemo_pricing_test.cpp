// The SSE2 pricing kernels (and the AVX2 quantiser, scan costs and bit count where the
// processor has them) against the portable ones: random and extreme inputs give identical
// quantised values, run-scan costs, scan-order levels and coefficient bit counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <random>
#include <vector>

#include "platform/cpu_features.h"
#include "vemo/vemo_tables.h"
#include "vemomake/vemo_fdct.h"
#include "vemomake/vemo_pricing.h"

namespace tov::vemomake {
namespace {

// Expands to a return from the test body through GTEST_SKIP, so it has to stand directly in a
// TEST, before any use of the SSE2 table. The null check on quantise stands for the whole table:
// the scan and bit-count tests rely on it too.
#define REQUIRE_SSE2()                                 \
  if (kVemoPricingSse2.quantise == nullptr) GTEST_SKIP() << "no SSE2 form in this build"

TEST(VemoPricingKernels, QuantiserMatchesOnTablesRandomAndExtremeValues) {
  REQUIRE_SSE2();
  std::mt19937 random(7);
  std::vector<std::array<uint32_t, 64>> tables(kVemoIntraReciprocal.begin(), kVemoIntraReciprocal.end());
  tables.insert(tables.end(), kVemoInterReciprocal.begin(), kVemoInterReciprocal.end());
  // Full-width random reciprocals join the real tables. The first is UINT32_MAX, which a kernel
  // reading the factor as signed would take for -1.
  std::array<uint32_t, 64> wide;
  for (uint32_t &r : wide) r = static_cast<uint32_t>(random());
  wide[0] = UINT32_MAX;
  tables.push_back(wide);
  // INT32_MIN has no positive counterpart in 32 bits, so a kernel that takes magnitudes meets its
  // overflow case here; INT32_MIN + 1 is the nearest value without it.
  const int32_t extremes[] = {0, 1, -1, INT32_MAX, INT32_MIN, INT32_MIN + 1, 16384 * 255, -16384 * 255};
  for (int round = 0; round < 2000; ++round) {
    const std::array<uint32_t, 64> &reciprocal = tables[static_cast<size_t>(round) % tables.size()];
    std::array<int32_t, 64> in;
    for (size_t k = 0; k < 64; ++k) {
      switch (round % 4) {
        case 0: in[k] = static_cast<int32_t>(random()); break;                               // any value
        // 8388608 is 2^23, so the values run from -4194304 to 4194303.
        case 1: in[k] = static_cast<int32_t>(random() % 8388608) - 4194304; break;           // transform range
        case 2: in[k] = extremes[random() % std::size(extremes)]; break;
        default: {
          // Products on or next to a rounding half: x r = 2^29 + j 2^30 + (-1, 0 or 1).
          const int64_t target = (int64_t{1} << 29) + int64_t(random() % 64) * (int64_t{1} << 30) +
                                 static_cast<int64_t>(random() % 3) - 1;
          // The division truncates, so the product reaches the target only when the reciprocal
          // divides it. With a reciprocal of 2^20 and j = 0, a target of 2^29 gives x = 512 and
          // hits the half exactly, while 2^29 - 1 gives 511, one step below. A zero reciprocal
          // must not be divided by.
          const int64_t x = reciprocal[k] == 0 ? 0 : target / reciprocal[k];
          // Either sign, so that rounding at a half is compared below zero as well as above.
          in[k] = static_cast<int32_t>(random() % 2 == 0 ? x : -x);
        }
      }
    }
    std::array<int16_t, 64> portable, sse2;
    kVemoPricingPortable.quantise(reciprocal.data(), in.data(), portable.data());
    kVemoPricingSse2.quantise(reciprocal.data(), in.data(), sse2.data());
    ASSERT_EQ(portable, sse2) << "round " << round;
    // The pointer tells whether the build has the kernel, the processor check whether it can run;
    // calling it without the second could stop the test on an illegal instruction.
    if (kVemoQuantiseAvx2 != nullptr && platform::cpu_has_avx2()) {
      std::array<int16_t, 64> avx2;
      kVemoQuantiseAvx2(reciprocal.data(), in.data(), avx2.data());
      ASSERT_EQ(portable, avx2) << "round " << round;
    }
  }
}

TEST(VemoPricingKernels, ScanCostMatchesOnEveryScan) {
  REQUIRE_SSE2();
  std::mt19937 random(11);
  std::vector<std::array<uint8_t, 64>> blocks(4);
  blocks[0].fill(0);
  blocks[1].fill(255);
  // Adding the row number shifts the pattern by one in each row: samples 7 and 8 are both 255, and
  // neighbours differ by 255 down the columns as well as along the rows.
  for (size_t k = 0; k < 64; ++k) blocks[2][k] = (k + k / 8) % 2 == 0 ? 0 : 255;  // largest steps
  // Sixty-four different values, 0 to 252, so no scan order finds two equal neighbours.
  for (size_t k = 0; k < 64; ++k) blocks[3][k] = static_cast<uint8_t>(k * 4);
  for (int i = 0; i < 300; ++i) {
    std::array<uint8_t, 64> b;
    // Noise, and few values with many equal neighbours.
    for (uint8_t &v : b) v = static_cast<uint8_t>(i % 2 == 0 ? random() : 100 + random() % 3);
    blocks.push_back(b);
  }
  for (size_t n = 0; n < blocks.size(); ++n) {
    // Left uninitialised: comparing whole arrays requires each kernel to write all 16 costs.
    std::array<uint32_t, 16> portable, sse2;
    kVemoPricingPortable.scan_costs(blocks[n].data(), portable.data());
    kVemoPricingSse2.scan_costs(blocks[n].data(), sse2.data());
    ASSERT_EQ(portable, sse2) << "block " << n;
    if (kVemoScanCostsAvx2 != nullptr && platform::cpu_has_avx2()) {
      std::array<uint32_t, 16> avx2;
      kVemoScanCostsAvx2(blocks[n].data(), avx2.data());
      ASSERT_EQ(portable, avx2) << "block " << n;
    }
  }
}

TEST(VemoPricingKernels, LevelsAndBitCountsMatchIncludingTheDcAndFullRange) {
  REQUIRE_SSE2();
  std::mt19937 random(13);
  std::vector<std::array<int16_t, 64>> blocks;
  std::array<int16_t, 64> b;
  b.fill(0);
  blocks.push_back(b);
  // One value at each position, the DC included (it is never priced).
  for (size_t k = 0; k < 64; ++k) {
    // The block is reused, so the value of the position before has to be cleared.
    b.fill(0);
    // Even positions shift by at most 14 and odd ones by k % 15, also at most 14, so each value
    // fits 16 bits: position 14 gives -16384 and position 29 gives 16384.
    b[k] = static_cast<int16_t>(k % 2 == 0 ? -(1 << (k % 16)) : 1 << (k % 15));
    blocks.push_back(b);
  }
  // Negating -32768 does not fit in int16_t, though its magnitude fits the unsigned 16-bit output.
  for (int16_t v : {int16_t{-32768}, int16_t{32767}, int16_t{-32767}, int16_t{16384}, int16_t{-1}}) {
    b.fill(v);
    blocks.push_back(b);
  }
  for (int i = 0; i < 500; ++i) {
    for (int16_t &v : b) {
      // By turns the full 16-bit range, small values from -4 to 4 with many zeros, and -1024 to
      // 1023.
      v = static_cast<int16_t>(i % 3 == 0 ? random() : i % 3 == 1 ? static_cast<int>(random() % 9) - 4
                                                                  : static_cast<int>(random() % 2048) - 1024);
    }
    blocks.push_back(b);
  }
  for (size_t n = 0; n < blocks.size(); ++n) {
    std::array<uint16_t, 64> pm, sm;
    std::array<uint8_t, 64> pl, sl;
    const uint8_t pt = kVemoPricingPortable.scan_levels(blocks[n].data(), pm.data(), pl.data());
    const uint8_t st = kVemoPricingSse2.scan_levels(blocks[n].data(), sm.data(), sl.data());
    ASSERT_EQ(pt, st) << "block " << n;
    ASSERT_EQ(pm, sm) << "block " << n;
    ASSERT_EQ(pl, sl) << "block " << n;
    // Counted from the block itself, not from the levels above, so the two kernels are checked
    // independently.
    const uint32_t bits = kVemoPricingPortable.coefficient_bits(blocks[n].data());
    ASSERT_EQ(kVemoPricingSse2.coefficient_bits(blocks[n].data()), bits) << "block " << n;
    if (kVemoCoefficientBitsAvx2 != nullptr && platform::cpu_has_avx2()) {
      ASSERT_EQ(kVemoCoefficientBitsAvx2(blocks[n].data()), bits) << "block " << n;
    }
  }
}

}  // namespace
}  // namespace tov::vemomake
