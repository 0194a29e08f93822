// The sleep budget of the wait between frames: how long one pass of the wait sleeps.
#pragma once

#include <cstdint>
#include <functional>

namespace tov::player {

struct WaitBudget {
  int32_t budget = 0;     // milliseconds to sleep; carried from frame to frame
  int32_t countdown = 0;  // set to the frame period when a frame starts
};

// What one pass of the wait knows.
struct WaitPass {
  bool too_early = false;  // the decoder says the frame is not due yet
  bool paused = false;
  bool focused = false;
  bool keep_playing_unfocused = false;  // "/J"
};

// One pass: an early pass adds 1 ms while the countdown lasts; a paused pass, or one
// without the focus and without "/J", adds 5 ms (both count down). A positive budget is
// cut to 10 ms and slept through sleep; the milliseconds that really passed (read from
// now) are taken off, and a budget below -100 becomes -100, so an oversleep shortens the
// later sleeps.
void wait_budget_step(WaitBudget &wait, const WaitPass &pass, const std::function<uint32_t()> &now,
                      const std::function<void(int32_t)> &sleep);

}  // namespace tov::player
