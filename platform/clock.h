// Monotonic clock: the high-resolution counter and the millisecond tick count.
#pragma once

#include <cstdint>

namespace tov::platform {

// Counts per second of counter_now (never 0 here: the monotonic clock always exists).
uint64_t counter_frequency();

// The high-resolution monotonic counter.
uint64_t counter_now();

// Milliseconds since boot, suspend included; wraps at 2^32.
uint32_t tick_count_ms();

}  // namespace tov::platform
