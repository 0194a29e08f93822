// The millisecond timer: a high-resolution counter kept in step with the tick count.
#include "core/timer.h"

#include <mutex>

#include "platform/clock.h"
#include "tov_memory.h"

namespace tov {
namespace {

constexpr int32_t kLargestDrift = 200;        // ms the counter may stray from the ticks
constexpr uint32_t kBackwardsStep = 0xC0000000u;  // larger forward steps are steps back

const TimerClock kPlatformClock = {
    platform::counter_frequency,
    platform::counter_now,
    platform::tick_count_ms,
    platform::tick_count_ms,
};

struct TimerState {
  const TimerClock *clock = &kPlatformClock;
  bool first_call = true;
  uint64_t frequency = 0;
  uint64_t start = 0;
  uint32_t last_value = 0;
  uint32_t last_tick = 0;
  int32_t drift_offset = 0;
};

std::mutex g_timer_lock;
TimerState g_timer;

uint32_t counter_ms(const TimerState &t, uint64_t now) {
  // elapsed * 1000 / frequency, split so that the product cannot overflow.
  const uint64_t elapsed = now - t.start;
  const uint64_t whole = elapsed / t.frequency;
  const uint64_t part = elapsed % t.frequency;
  return static_cast<uint32_t>(whole * 1000 + part * 1000 / t.frequency);
}

uint32_t read_locked(TimerState &t) {
  if (t.first_call) {
    t.first_call = false;
    t.frequency = t.clock->counter_frequency();
    if (t.frequency == 0) return t.clock->fallback_ms();
    t.start = t.clock->counter();
    t.last_value = 0;
    t.last_tick = t.clock->tick_ms();
    return 0;
  }
  if (t.frequency == 0) return t.clock->fallback_ms();

  const uint64_t now = t.clock->counter();
  const uint32_t tick = t.clock->tick_ms();
  uint32_t ms = counter_ms(t, now) + static_cast<uint32_t>(t.drift_offset);
  // Pull the counter back to the tick count when the two disagree by more than 200 ms
  // since the last reading.
  const auto drift = static_cast<int32_t>((tick - t.last_tick) - (ms - t.last_value));
  if (drift > kLargestDrift || drift < -kLargestDrift) {
    t.drift_offset = static_cast<int32_t>(static_cast<uint32_t>(t.drift_offset) + static_cast<uint32_t>(drift));
    ms += static_cast<uint32_t>(drift);
  }
  if (ms - t.last_value > kBackwardsStep) return t.last_value;
  t.last_value = ms;
  t.last_tick = tick;
  return ms;
}

}  // namespace

void timer_restart(const TimerClock *clock) {
  std::lock_guard<std::mutex> guard(g_timer_lock);
  g_timer = TimerState{};
  if (clock != nullptr) g_timer.clock = clock;
}

}  // namespace tov

uint32_t TOVTimerRead() {
  std::lock_guard<std::mutex> guard(tov::g_timer_lock);
  return tov::read_locked(tov::g_timer);
}
