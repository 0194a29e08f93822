// Tests of the millisecond timer on a scripted clock: start at 0, the pull-back to the
// tick count, the never-backwards rule, wrap-around and the fallback clock.
#include "core/timer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "tov_memory.h"

namespace {

// The scripted clock. The counter runs at 1000 counts per second unless a test says
// otherwise, so counts and milliseconds read alike.
uint64_t g_frequency = 1000;
uint64_t g_counter = 0;
uint32_t g_tick = 0;
uint32_t g_fallback = 0;
int g_frequency_calls = 0;
int g_counter_calls = 0;

uint64_t fake_frequency() {
  ++g_frequency_calls;
  return g_frequency;
}
uint64_t fake_counter() {
  ++g_counter_calls;
  return g_counter;
}
uint32_t fake_tick() { return g_tick; }
uint32_t fake_fallback() { return g_fallback; }

const tov::TimerClock kFakeClock = {fake_frequency, fake_counter, fake_tick, fake_fallback};

class TimerTest : public testing::Test {
 protected:
  void SetUp() override {
    g_frequency = 1000;
    g_counter = 7'000'000;  // arbitrary start points: only differences count
    g_tick = 0xFFFF0000u;
    g_fallback = 0;
    g_frequency_calls = 0;
    g_counter_calls = 0;
    tov::timer_restart(&kFakeClock);
  }
  void TearDown() override { tov::timer_restart(nullptr); }

  struct Step {
    int64_t counter_step;  // counts
    int64_t tick_step;     // ms
    uint32_t expected;
  };
  void run(const std::vector<Step> &steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
      g_counter += static_cast<uint64_t>(steps[i].counter_step);
      g_tick += static_cast<uint32_t>(steps[i].tick_step);
      EXPECT_EQ(TOVTimerRead(), steps[i].expected) << "step " << i;
    }
  }
};

TEST_F(TimerTest, FirstCallIsZeroThenCountsFromThere) {
  EXPECT_EQ(TOVTimerRead(), 0u);
  run({{250, 250, 250}, {0, 0, 250}, {1, 1, 251}});
  EXPECT_EQ(g_frequency_calls, 1);

  // Milliseconds are whole: a microsecond counter is divided down, never rounded up.
  g_frequency = 1'000'000;
  tov::timer_restart(&kFakeClock);
  EXPECT_EQ(TOVTimerRead(), 0u);
  run({{1'500'999, 1500, 1500}, {1, 0, 1501}});
}

TEST_F(TimerTest, CounterIsPulledBackToTheTickCount) {
  EXPECT_EQ(TOVTimerRead(), 0u);
  run({
      {100, 100, 100},    // in step
      {1000, 500, 600},   // counter 500 ms ahead: pulled back, offset -500
      {100, 100, 700},    // the offset stays
      {300, 100, 1000},   // exactly 200 ms apart: left alone
      {0, 201, 1201},     // 201 ms behind: pulled forward, offset -299
      {50, 50, 1251},
      {150, 0, 1401},     // ticks stalled, within the margin
  });
}

TEST_F(TimerTest, NeverRunsBackwards) {
  EXPECT_EQ(TOVTimerRead(), 0u);
  run({
      {1000, 1000, 1000},
      {-100, 0, 1000},     // counter stepped back: the last value again
      {200, 100, 1100},    // measured from the last value handed out
      {-1000, -500, 1100}, // pulled by the ticks and still behind: the last value
      {1000, 1000, 1600},
  });
}

TEST_F(TimerTest, WrapsAfterFortyNineDays) {
  EXPECT_EQ(TOVTimerRead(), 0u);
  run({
      {0x40000000, 0x40000000, 0x40000000u},
      {0x40000000, 0x40000000, 0x80000000u},
      {0x40000000, 0x40000000, 0xC0000000u},
      {0x40000000, 0x40000000, 0u},  // wraps like the tick count
      {5, 5, 5u},
      {0xC0000001, 0xC0000001, 5u},  // a forward step this large counts as a step back
  });
}

TEST_F(TimerTest, WithoutCounterTheFallbackClockIsReturned) {
  g_frequency = 0;
  tov::timer_restart(&kFakeClock);
  g_fallback = 12345;
  EXPECT_EQ(TOVTimerRead(), 12345u);
  g_fallback = 12400;
  EXPECT_EQ(TOVTimerRead(), 12400u);
  g_fallback = 3;
  EXPECT_EQ(TOVTimerRead(), 3u);
  EXPECT_EQ(g_frequency_calls, 1);
  EXPECT_EQ(g_counter_calls, 0);
}

TEST(TimerThreads, ValuesNeverGoBackwardsOnAnyThread) {
  tov::timer_restart(nullptr);
  constexpr int kThreads = 4;
  constexpr int kReads = 20000;
  std::vector<std::thread> threads;
  std::vector<int> backwards(kThreads, 0);
  std::vector<uint32_t> last(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      uint32_t previous = TOVTimerRead();
      for (int i = 0; i < kReads; ++i) {
        const uint32_t now = TOVTimerRead();
        if (now < previous) ++backwards[t];
        previous = now;
      }
      last[t] = previous;
    });
  }
  for (std::thread &thread : threads) thread.join();
  const uint32_t after = TOVTimerRead();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(backwards[t], 0) << "thread " << t;
    EXPECT_GE(after, last[t]);
  }
}

}  // namespace
