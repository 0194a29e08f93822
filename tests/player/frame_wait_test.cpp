// The sleep budget of the wait between frames, stepped on a clock the test moves.
#include <gtest/gtest.h>

#include <vector>

#include "player/frame_wait.h"

namespace tov::player {
namespace {

// A clock that a sleep moves by what was asked plus an overrun.
struct SleepClock {
  uint32_t now = 1000;
  int32_t overrun = 0;
  std::vector<int32_t> sleeps;
  void step(WaitBudget &wait, const WaitPass &pass) {
    wait_budget_step(
        wait, pass, [this] { return now; },
        [this](int32_t ms) {
          sleeps.push_back(ms);
          // The step learns of the overrun only through the clock, as time passed beyond what it
          // asked for.
          now += static_cast<uint32_t>(ms + overrun);
        });
  }
};

TEST(FrameWait, BudgetStepTable) {
  // The four flags are, in order: the frame is still early, play is paused, the window has the
  // focus, play goes on without the focus.
  constexpr WaitPass kEarly{true, false, true, false};
  constexpr WaitPass kDue{false, false, true, false};
  constexpr WaitPass kPaused{true, true, true, false};
  constexpr WaitPass kUnfocused{true, false, false, false};
  constexpr WaitPass kUnfocusedKept{true, false, false, true};
  struct Case {
    const char *what;
    WaitBudget start;
    WaitPass pass;
    int32_t overrun;
    std::vector<int32_t> sleeps;  // what each of three passes sleeps
    WaitBudget end;
  };
  // An early pass adds 1 ms to the budget, a held one 6, and the countdown falls by the amount
  // added, not by the time slept. With an overrun of 4 the first pass asks for 1, takes 5 and
  // leaves -4; the next two add 1 each, are still below zero and do not sleep, so the budget ends
  // at -2 and the countdown at 37.
  const Case cases[] = {
      {"early passes sleep 1 ms each", {0, 40}, kEarly, 0, {1, 1, 1}, {0, 37}},
      {"a due frame does not sleep", {0, 40}, kDue, 0, {}, {0, 40}},
      {"the countdown ends the early sleeps", {0, 2}, kEarly, 0, {1, 1}, {0, 0}},
      {"paused: 5 ms more each pass", {0, 40}, kPaused, 0, {6, 6, 6}, {0, 22}},
      {"unfocused without /J holds like a pause", {0, 40}, kUnfocused, 0, {6, 6, 6}, {0, 22}},
      {"unfocused with /J plays on", {0, 40}, kUnfocusedKept, 0, {1, 1, 1}, {0, 37}},
      {"a large budget sleeps 10 ms at a time", {30, 40}, kDue, 0, {10}, {0, 40}},
      {"an oversleep is paid back by later passes", {0, 40}, kEarly, 4, {1}, {-2, 37}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SleepClock clock;
    clock.overrun = c.overrun;
    WaitBudget wait = c.start;
    for (int pass = 0; pass < 3; ++pass) clock.step(wait, c.pass);
    EXPECT_EQ(clock.sleeps, c.sleeps);
    EXPECT_EQ(wait.budget, c.end.budget);
    EXPECT_EQ(wait.countdown, c.end.countdown);
  }
}

TEST(FrameWait, OversleepBeyondTheFloorIsCut) {
  SleepClock clock;
  clock.overrun = 500;
  WaitBudget wait{0, 40};
  clock.step(wait, WaitPass{true, true, true, false});
  EXPECT_EQ(clock.sleeps, std::vector<int32_t>{6});
  // 0 + 6 - 506 is -500; the floor of -100 limits how many later passes go without sleep.
  EXPECT_EQ(wait.budget, -100);
}

}  // namespace
}  // namespace tov::player
