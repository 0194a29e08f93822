// SIGTERM, SIGINT or SIGHUP at each moment of a run (playing, an error box up, the
// summary box up): the player closes its window, puts the display mode back, reports to
// its owner and then ends by the signal. The run goes in a child process (this program again) on a
// screen table that tells the owner of each close and mode change, so that the owner
// sees the order of all three.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/temp_dir.h"
#include "platform/display/display.h"
#include "platform/message_channel.h"
#include "platform/ui.h"
#include "player/player_start.h"
#include "player/self_play_image.h"
#include "player_process.h"
#include "support/morvel_clip.h"
#include "ui/fake_form.h"

namespace tov::player {
namespace {

// What the child's screen tells the owner, beside the player's own report.
constexpr uint32_t kClosed = 1;
constexpr uint32_t kModeBack = 2;
constexpr uint32_t kReport = 0x1234;

// The child's run: the owner, the signal, and whether it comes during play or in a box.
struct ChildRun {
  uint64_t owner = 0;
  int signal = 0;
  bool in_box = false;
  bool logo_open = false;
  test::FakeForm form;
};
ChildRun &child() {
  static ChildRun run;
  return run;
}

void tell_owner(uint32_t code) { platform::channel_send(child().owner, 0, code, {}, nullptr, 0); }

// Sends the signal at the first look at the window's events (during play), and Esc when
// the logo opens so that a run lasts no longer than its clip.
const platform::ScreenBackend &noting_screen() {
  static const platform::ScreenBackend backend{
      "noting",
      [](const char *, int, int, uint32_t width, uint32_t height, uint32_t) {
        child().logo_open = width == 208 && height == 200;
        return true;
      },
      [] {},
      [] { tell_owner(kClosed); },
      [](const char *) {},
      [](const uint32_t *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
      [] {},
      [](platform::ScreenEvent &event) {
        if (!child().in_box && child().signal != 0) raise(std::exchange(child().signal, 0));
        if (!std::exchange(child().logo_open, false)) return false;
        event.kind = platform::ScreenEvent::Kind::kKey;
        event.key = platform::kScreenKeyEscape;
        return true;
      },
      [] { return true; },
      [](uint32_t &w, uint32_t &h) { w = 1024, h = 768; },
      [](int &, int &, int &, int &) { return false; },
      [](uint32_t width, uint32_t height) {
        if (width == 0 && height == 0) tell_owner(kModeBack);
        return true;
      },
      [] { return false; }};
  return backend;
}

// A box that gets the signal while it waits, and then waits on for ever (as long as the
// fake form lets it) for a call posted to its form.
void box_gets_signal(const char *, const char *, bool) {
  if (child().in_box) raise(child().signal);
  for (;;) child().form.wait();
}
const platform::UiBackend kBoxBackend{&box_gets_signal, nullptr};

// The child: TOV_STOP_RUN holds the owner, the signal, "box" or "play", then the command.
TEST(StopSignalChild, DISABLED_RunIsStopped) {
  const char *run = std::getenv("TOV_STOP_RUN");
  if (run == nullptr) GTEST_SKIP();
  char moment[8] = {};
  unsigned long long owner = 0;
  int consumed = 0;
  ASSERT_EQ(std::sscanf(run, "%llu %d %7s %n", &owner, &child().signal, moment, &consumed), 3);
  child().owner = owner;
  child().in_box = std::string(moment) == "box";
  platform::set_screen_backend(&noting_screen());
  platform::ui_set_form(&child().form);
  platform::ui_set_backend(&kBoxBackend);
  command_area()[0] = 0;
  WinMain(run + consumed);
  ADD_FAILURE() << "the run ended by itself";
}

TEST(StopSignal, ClosesPutsTheModeBackReportsThenEndsByTheSignal) {
  test::TempDir dir;
  const std::string clip = dir.file("clip.mrv");
  test::write_all(clip, test::make_clip(test::ClipSpec{64, 32, 4, 20, 0, 1}));
  const std::string missing = dir.file("missing.mrv");
  struct Case {
    const char *moment;
    int signal;
    const char *box;  // the box up when the signal comes, or play
    std::string switches;
  };
  const Case cases[] = {
      {"playing", SIGTERM, "play", "/D2"},
      {"playing", SIGINT, "play", "/D2"},
      {"error box", SIGTERM, "box", "\"" + missing + "\" /D2"},
      {"error box", SIGINT, "box", "\"" + missing + "\" /D2"},
      {"summary box", SIGTERM, "box", "/D2 /S"},
      {"playing", SIGHUP, "play", "/D2"},
      {"summary box", SIGHUP, "box", "/D2 /S"},
  };
  uint64_t owner = 0x50000000ull + static_cast<uint64_t>(getpid()) * 8;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.moment) + ", signal " + std::to_string(c.signal));
    auto receiver = platform::ChannelReceiver::open(++owner);
    ASSERT_NE(receiver, nullptr);
    const std::string run = std::to_string(owner) + " " + std::to_string(c.signal) + " " + c.box + " \"" + clip +
                            "\" " + c.switches + " /#" + std::to_string(owner);
    const test::ProcessResult ended =
        test::run_process(test::own_program(),
                          {"--gtest_also_run_disabled_tests", "--gtest_filter=StopSignalChild.DISABLED_RunIsStopped"},
                          {"TOV_STOP_RUN=" + run});
    EXPECT_EQ(ended.signal, c.signal) << "exit status " << ended.status << "\n" << ended.out << ended.err;
    std::vector<uint32_t> told;
    platform::ChannelMessage message;
    while (receiver->receive(message, 200)) told.push_back(message.code);
    EXPECT_EQ(told, (std::vector<uint32_t>{kClosed, kModeBack, kReport}));
  }
}

}  // namespace
}  // namespace tov::player
