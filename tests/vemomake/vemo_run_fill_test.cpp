// Run filling: the cut at one threshold on worked cases, and the stepping through rising
// thresholds against a plain cut and a plain walk at every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "vemomake/vemo_run_fill.h"

namespace tov::vemomake {
namespace {

using Values = std::array<uint8_t, 64>;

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

TEST(VemoRunFillSteps, EveryStepMatchesAPlainCutAndWalk) {
  std::mt19937 random(29);
  for (int round = 0; round < 3000; ++round) {
    Values u;
    const int base = static_cast<int>(random() % 256);
    const int spread = 1 + static_cast<int>(random() % (round % 3 == 0 ? 256 : 24));
    for (size_t i = 0; i < 64; ++i) {
      // Noise, runs of equal values, and ramps with noise.
      const int noise = static_cast<int>(random() % static_cast<unsigned>(spread));
      const int ramp = static_cast<int>(i) / (1 + round % 7) * 5 + noise % 3;
      const int value = round % 4 == 1 ? ramp : round % 4 == 2 ? noise / 8 * 8 : noise;
      u[i] = static_cast<uint8_t>(std::clamp(base + value - spread / 2, 0, 255));
    }
    const int32_t c = static_cast<int32_t>(random() % 3000), r = static_cast<int32_t>(random() % 1500);
    VemoRunFillSteps steps(u.data(), c, r);
    unsigned threshold = 0;
    for (;;) {
      Values filled;
      const unsigned next = VemoRunFill(u.data(), threshold, filled.data());
      ASSERT_EQ(steps.threshold(), threshold) << round;
      ASSERT_EQ(std::memcmp(steps.filled(), filled.data(), 64), 0) << round << " threshold " << threshold;
      ASSERT_EQ(steps.cost(), walk_cost(filled, c, r)) << round << " threshold " << threshold;
      const bool more = steps.next();
      ASSERT_EQ(more, next < 256) << round << " threshold " << threshold;
      if (!more) break;
      threshold = next;
    }
  }
}

}  // namespace
}  // namespace tov::vemomake
