// The sleep budget of the wait between frames.
#include "player/frame_wait.h"

#include <algorithm>

namespace tov::player {

// Turns passes of the frame wait into short sleeps and carries the timing error forward. A budget
// of 12 is cut to 10; if the sleep takes 14 ms, -4 remains, which later passes must first make up.
void wait_budget_step(WaitBudget &wait, const WaitPass &pass, const std::function<uint32_t()> &now,
                      const std::function<void(int32_t)> &sleep) {
  if (pass.too_early && wait.countdown != 0) ++wait.budget, --wait.countdown;
  if (pass.paused || (!pass.focused && !pass.keep_playing_unfocused)) wait.budget += 5, wait.countdown -= 5;
  if (wait.budget <= 0) return;
  wait.budget = std::min(wait.budget, 10);
  const uint32_t start = now();
  sleep(wait.budget);
  wait.budget -= static_cast<int32_t>(now() - start);
  wait.budget = std::max(wait.budget, -100);
}

}  // namespace tov::player
