// Monotonic clock over clock_gettime.
#include "platform/clock.h"

#include <ctime>

namespace tov::platform {
namespace {

uint64_t nanoseconds(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace

uint64_t counter_frequency() { return 1000000000u; }

uint64_t counter_now() { return nanoseconds(CLOCK_MONOTONIC); }

// The boot-time clock goes on during suspend, as the tick count does, so the timer's
// drift rule catches the counter up after a resume.
uint32_t tick_count_ms() { return static_cast<uint32_t>(nanoseconds(CLOCK_BOOTTIME) / 1000000u); }

}  // namespace tov::platform
