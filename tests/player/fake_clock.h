// A millisecond clock the player tests move by hand, put under TOVTimerRead.
#pragma once

#include <cstdint>

#include "core/timer.h"
#include "tov_memory.h"

namespace tov::test {

// While it lives, TOVTimerRead gives the milliseconds last set (0 at first).
class FakeClock {
 public:
  FakeClock() {
    now_ms() = 0;
    timer_restart(&kClock);
    TOVTimerRead();  // the first reading is 0
  }
  ~FakeClock() { timer_restart(nullptr); }
  FakeClock(const FakeClock &) = delete;
  FakeClock &operator=(const FakeClock &) = delete;
  void set(uint64_t ms) { now_ms() = ms; }

 private:
  static uint64_t &now_ms() {
    static uint64_t ms = 0;
    return ms;
  }
  static constexpr TimerClock kClock = {[]() -> uint64_t { return 1000; }, []() { return now_ms(); },
                                        []() { return static_cast<uint32_t>(now_ms()); },
                                        []() { return static_cast<uint32_t>(now_ms()); }};
};

}  // namespace tov::test
