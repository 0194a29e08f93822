// The play loop over a list of files, run in this process on a screen table that notes
// every picture presented and every caption set. With "/Q" each frame's picture is
// followed by its number in the caption, which tells the files' frames apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/temp_dir.h"
#include "platform/display/display.h"
#include "player/player_start.h"
#include "player/self_play_image.h"
#include "player/switches.h"
#include "support/morvel_clip.h"
#include "support/morvel_scripted_driver.h"

namespace tov::player {
namespace {

constexpr char kFramePrefix[] = "MorvPlay - Frame: ";

// A frame of a file shown: its number from the caption and the pictures presented up to
// the caption.
struct Shown {
  int frame;
  int presents;
};

// Sends Esc once stop_after frames have been shown (which ends the list), and again when
// the logo's window (208 x 200) opens, so that a run lasts no longer than its frames.
struct ListScreen {
  static inline std::vector<Shown> shown;
  static inline int presents = 0;
  static inline size_t stop_after = 0;
  static inline bool stop_sent = false;
  static inline bool logo_open = false;
  static const platform::ScreenBackend &table() {
    static const platform::ScreenBackend backend{
        "list",
        [](const char *, int, int, uint32_t width, uint32_t height, uint32_t) {
          logo_open = width == 208 && height == 200;
          return true;
        },
        [] {},
        [](const char *title) {
          const std::string text(title);
          if (text.rfind(kFramePrefix, 0) == 0) {
            shown.push_back(Shown{std::stoi(text.substr(sizeof(kFramePrefix) - 1)), presents});
          }
        },
        [](const uint32_t *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
        [] { ++presents; },
        [](platform::ScreenEvent &event) {
          const bool stop = !stop_sent && shown.size() >= stop_after;
          if (!stop && !logo_open) return false;
          if (stop) stop_sent = true;
          else logo_open = false;
          event.kind = platform::ScreenEvent::Kind::kKey;
          event.key = platform::kScreenKeyEscape;
          return true;
        },
        [] { return true; },
        [](uint32_t &w, uint32_t &h) { w = 800, h = 600; },
        [](int &, int &, int &, int &) { return false; },
        [](uint32_t, uint32_t) { return false; },
        [] { return false; }};
    return backend;
  }
};

class PlayList : public ::testing::Test {
 protected:
  // The scripted sound driver takes the process's one driver slot before the player
  // asks for its own (the clips are silent), so that the sound tests of this program
  // still find it installed.
  void SetUp() override {
    test::ScriptedSoundDriver::instance();
    platform::set_screen_backend(&ListScreen::table());
  }
  void TearDown() override { platform::set_screen_backend(nullptr); }

  // Plays a 3-frame and a 2-frame clip (in that order) with switches and "/Q", pressing
  // Esc after stop_after frames; the frames shown.
  std::vector<Shown> play(const std::string &switches, size_t stop_after) {
    const std::string first = dir_.file("first.mrv");
    const std::string second = dir_.file("second.mrv");
    test::write_all(first, test::make_clip(test::ClipSpec{64, 32, 3, 20, 0, 1}));
    test::write_all(second, test::make_clip(test::ClipSpec{32, 32, 2, 20, 0, 2}));
    reset_player_options();
    command_area()[0] = 0;
    ListScreen::shown.clear();
    ListScreen::presents = 0;
    ListScreen::stop_after = stop_after;
    ListScreen::stop_sent = false;
    ListScreen::logo_open = false;
    PlayFiles(("\"" + first + "\" \"" + second + "\" /Q " + switches).c_str());
    return ListScreen::shown;
  }

 private:
  test::TempDir dir_;
};

// The list repeats as a whole: the first file follows the last one, for as many passes
// as "/L" asks and, with a bare "/L", until Esc. Every frame counted has a picture
// presented of its own. The Esc that stops a finite list never comes (a list that went
// on past its passes would be stopped by it after 60 frames).
TEST_F(PlayList, TheListRepeatsAsAWholeAndWithoutEndUnderABareLoopSwitch) {
  const std::vector<int> pass{1, 2, 3, 1, 2};
  struct Case {
    const char *switches;
    size_t stop_after;  // frames shown before Esc
    size_t frames;      // frames shown in all
  };
  const Case cases[] = {
      {"", 60, 5},
      {"/L2", 60, 10},
      {"/L3", 60, 15},
      // Four passes and two frames into the fifth, then Esc.
      {"/L", 22, 22},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("switches '") + c.switches + "'");
    const std::vector<Shown> shown = play(c.switches, c.stop_after);
    std::vector<int> numbers;
    for (const Shown &s : shown) numbers.push_back(s.frame);
    std::vector<int> expected;
    for (size_t i = 0; i < c.frames; ++i) expected.push_back(pass[i % pass.size()]);
    EXPECT_EQ(numbers, expected);
    for (size_t i = 1; i < shown.size(); ++i) {
      EXPECT_GT(shown[i].presents, shown[i - 1].presents) << "frame " << i << " was not presented";
    }
  }
}

}  // namespace
}  // namespace tov::player
