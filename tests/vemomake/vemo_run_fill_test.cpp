// Run filling: the cut at one threshold on worked cases, each kernel form against a plain
// cut, and the stepping through rising thresholds against a plain cut and a plain walk at
// every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "platform/cpu_features.h"
#include "vemomake/vemo_run_fill.h"

namespace tov::vemomake {
namespace {

using Values = std::array<uint8_t, 64>;

// The kernel forms this build and processor can run.
std::vector<const VemoRunFillKernels *> forms() {
  std::vector<const VemoRunFillKernels *> all{&kVemoRunFillPortable};
  if (kVemoRunFillSse2.fill_run != nullptr && platform::cpu_has_sse2()) all.push_back(&kVemoRunFillSse2);
  if (kVemoRunFillAvx2.fill_run != nullptr && platform::cpu_has_avx2()) all.push_back(&kVemoRunFillAvx2);
  return all;
}

// The run at p written out plainly: grow while the spread stays within threshold (at most
// 16 values, not past 64), then sort and take the middle (the two middle values' mean,
// rounded down). Returns the length; ended_by the spread that stopped it, or 256.
size_t plain_run(const Values &u, size_t p, unsigned threshold, uint8_t &median, unsigned &ended_by) {
  size_t length = 1;
  ended_by = 256;
  while (length < 16 && p + length < 64) {
    const auto [lo, hi] = std::minmax_element(u.begin() + p, u.begin() + p + length + 1);
    if (static_cast<unsigned>(*hi - *lo) > threshold) {
      ended_by = static_cast<unsigned>(*hi - *lo);
      break;
    }
    ++length;
  }
  std::vector<uint8_t> sorted(u.begin() + p, u.begin() + p + length);
  std::sort(sorted.begin(), sorted.end());
  median = length % 2 != 0 ? sorted[length / 2]
                           : static_cast<uint8_t>((sorted[length / 2 - 1] + sorted[length / 2]) >> 1);
  return length;
}

// The whole cut at threshold the plain way; returns the smallest spread that ended a run.
unsigned plain_fill(const Values &u, unsigned threshold, Values &filled) {
  unsigned smallest = 256;
  for (size_t p = 0; p < 64;) {
    uint8_t median;
    unsigned ended_by;
    const size_t length = plain_run(u, p, threshold, median, ended_by);
    std::fill_n(filled.begin() + p, length, median);
    smallest = std::min(smallest, ended_by);
    p += length;
  }
  return smallest;
}

// Blocks of the kinds run filling meets: noise of any spread, plateaus, ramps with noise,
// and two-level mixtures, near the ends of the byte range too.
Values random_block(std::mt19937 &random, int round) {
  Values u;
  const int base = static_cast<int>(random() % 256);
  const int spread = 1 + static_cast<int>(random() % (round % 3 == 0 ? 256 : 24));
  const int other = static_cast<int>(random() % 256);
  for (size_t i = 0; i < 64; ++i) {
    const int noise = static_cast<int>(random() % static_cast<unsigned>(spread));
    const int ramp = static_cast<int>(i) / (1 + round % 7) * 5 + noise % 3;
    int value = noise;
    if (round % 5 == 1) value = ramp;
    if (round % 5 == 2) value = noise / 8 * 8;
    if (round % 5 == 3) value = random() % 3 == 0 ? other - base + spread / 2 : spread / 2;
    u[i] = static_cast<uint8_t>(std::clamp(base + value - spread / 2, 0, 255));
  }
  return u;
}

// The run cost as the coding walk spends it, written out from the coding rules: runs of
// equal values (at most 16) cost one colour, literal stretches one colour per value.
int32_t walk_cost(const Values &u, int32_t c, int32_t r) {
  int32_t cost = 0;
  size_t i = 0;
  while (i < 63) {
    size_t length = 1;
    if (u[i] == u[i + 1]) {
      while (length < 16 && i + length < 64 && u[i + length] == u[i]) ++length;
      cost += c;
    } else {
      while (length < 16 && i + length < 63 && u[i + length] != u[i + length + 1]) ++length;
      if (length < 16 && i + length == 63) ++length;
      cost += c * static_cast<int32_t>(length);
    }
    cost += r + 256;
    i += length;
  }
  return i == 63 ? cost + c : cost;
}

TEST(VemoRunFill, CutsMediansAndTheNextThreshold) {
  struct Case {
    std::vector<uint8_t> head;  // the rest of the 64 values repeat the last one
    unsigned threshold;
    std::vector<uint8_t> filled_head;
    unsigned next;
  };
  const Case cases[] = {
      // Spread 2 ends the first run at threshold 1; odd and even medians.
      {{10, 11, 12, 40, 41, 43, 43}, 1, {10, 10, 12, 40, 40, 43, 43}, 2},
      {{10, 11, 12, 40, 41, 43, 43}, 2, {11, 11, 11, 40, 40, 43, 43}, 3},
      // The second run reaches its 16 values: 40, 41 and fourteen 43s, median 43.
      {{10, 11, 12, 40, 41, 43, 43}, 3, {11, 11, 11, 43, 43, 43, 43}, 30},
      // Even length: the two middle values' mean, rounded down.
      {{7, 9, 50}, 2, {8, 8, 50}, 43},
      // Nothing but the 16-value limit and the block's end ends runs.
      {{200}, 0, {200}, 256},
  };
  for (const Case &c : cases) {
    Values u;
    u.fill(c.head.back());
    std::copy(c.head.begin(), c.head.end(), u.begin());
    Values filled;
    EXPECT_EQ(VemoRunFill(u.data(), c.threshold, filled.data()), c.next) << int{c.head[0]} << " " << c.threshold;
    EXPECT_TRUE(std::equal(c.filled_head.begin(), c.filled_head.end(), filled.begin()))
        << int{c.head[0]} << " " << c.threshold;
  }
}

// Each form's single run against the plain run at every start, at thresholds around the
// spreads that occur and at the extremes; the bytes outside the run stay untouched.
TEST(VemoRunFillKernels, RunsMatchThePlainCut) {
  std::mt19937 random(41);
  for (const VemoRunFillKernels *kernels : forms()) {
    for (int round = 0; round < 1500; ++round) {
      const Values u = random_block(random, round);
      uint8_t padded[kVemoRunFillPadded] = {};
      std::copy(u.begin(), u.end(), padded);
      for (size_t p = 0; p < 64; ++p) {
        const unsigned picks[] = {0, 1, 255, static_cast<unsigned>(random() % 8), static_cast<unsigned>(random() % 64),
                                  static_cast<unsigned>(random() % 256)};
        for (const unsigned threshold : picks) {
          uint8_t median;
          unsigned ended_by;
          const size_t length = plain_run(u, p, threshold, median, ended_by);
          uint8_t filled[kVemoRunFillPadded];
          std::memset(filled, 0xA5, sizeof filled);
          uint16_t got_ended_by = 0;
          ASSERT_EQ(kernels->fill_run(padded, p, threshold, filled, got_ended_by), length)
              << round << " p " << p << " threshold " << threshold;
          ASSERT_EQ(got_ended_by, ended_by) << round << " p " << p << " threshold " << threshold;
          for (size_t i = 0; i < kVemoRunFillPadded; ++i) {
            ASSERT_EQ(filled[i], i >= p && i < p + length ? median : 0xA5)
                << round << " p " << p << " threshold " << threshold << " at " << i;
          }
        }
      }
      Values mixed = u;
      for (size_t i = 0; i < 64; ++i) {
        if (random() % 2 == 0) mixed[i] = mixed[(i + 63) % 64];
      }
      std::copy(mixed.begin(), mixed.end(), padded);
      padded[64] = mixed[63];  // an equal value past the end is no neighbour
      uint64_t equal = 0;
      for (size_t i = 0; i < 63; ++i) equal |= static_cast<uint64_t>(mixed[i] == mixed[i + 1]) << i;
      ASSERT_EQ(kernels->equal_next(padded), equal) << round;
    }
  }
}

TEST(VemoRunFillSteps, EveryStepMatchesAPlainCutAndWalk) {
  std::mt19937 random(29);
  for (const VemoRunFillKernels *kernels : forms()) {
    for (int round = 0; round < 3000; ++round) {
      const Values u = random_block(random, round);
      const int32_t c = static_cast<int32_t>(random() % 3000), r = static_cast<int32_t>(random() % 1500);
      VemoRunFillSteps steps(u.data(), c, r, *kernels);
      unsigned threshold = 0;
      for (;;) {
        Values filled, plain;
        const unsigned next = VemoRunFill(u.data(), threshold, filled.data());
        ASSERT_EQ(plain_fill(u, threshold, plain), next) << round << " threshold " << threshold;
        ASSERT_EQ(filled, plain) << round << " threshold " << threshold;
        ASSERT_EQ(steps.threshold(), threshold) << round;
        ASSERT_EQ(std::memcmp(steps.filled(), plain.data(), 64), 0) << round << " threshold " << threshold;
        ASSERT_EQ(steps.cost(), walk_cost(plain, c, r)) << round << " threshold " << threshold;
        const bool more = steps.next();
        ASSERT_EQ(more, next < 256) << round << " threshold " << threshold;
        if (!more) break;
        threshold = next;
      }
    }
  }
}

}  // namespace
}  // namespace tov::vemomake
