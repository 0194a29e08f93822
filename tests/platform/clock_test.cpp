// Tests of the monotonic clock behind the timer.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace tov::platform;

TEST(Clock, CounterAndTicksRunForwardWithTime) {
  const uint64_t frequency = counter_frequency();
  ASSERT_GT(frequency, 0u);
  EXPECT_EQ(counter_frequency(), frequency);  // fixed for the run

  const uint64_t counter_start = counter_now();
  const uint32_t tick_start = tick_count_ms();
  uint64_t previous = counter_start;
  for (int i = 0; i < 1000; ++i) {
    const uint64_t now = counter_now();
    ASSERT_GE(now, previous);
    previous = now;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // A sleep lasts at least as long as asked, so both clocks moved at least that far
  // (one millisecond less for the tick count's truncation).
  EXPECT_GE(counter_now() - counter_start, frequency / 50);
  EXPECT_GE(static_cast<uint32_t>(tick_count_ms() - tick_start), 19u);
}

}  // namespace
