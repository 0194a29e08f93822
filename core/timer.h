// Internal view of the millisecond timer: its clock source, replaceable by tests.
#pragma once

#include <cstdint>

namespace tov {

// Where the timer reads time. counter_frequency returns 0 when there is no
// high-resolution counter; then fallback_ms is used for the life of the process.
struct TimerClock {
  uint64_t (*counter_frequency)();
  uint64_t (*counter)();
  uint32_t (*tick_ms)();
  uint32_t (*fallback_ms)();
};

// Restarts the timer on the given clock (null: the platform clock); the next
// TOVTimerRead is a first call again.
void timer_restart(const TimerClock *clock);

}  // namespace tov
