// The frame number in the caption ("/Q"), with the play loop run in this process on a
// screen table that records the captions it is given.
#include <gtest/gtest.h>

#include <string>
#include <utility>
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

// Keeps each caption with the number of pictures presented before it was set. The logo
// (208 x 200) is ended with Esc as soon as its window opens, so a run lasts no longer
// than its clip.
struct CaptionScreen {
  static inline std::vector<std::pair<int, std::string>> captions;
  static inline int presents = 0;
  static inline bool logo_open = false;
  static const platform::ScreenBackend &table() {
    static const platform::ScreenBackend backend{
        "captions",
        [](const char *title, int, int, uint32_t width, uint32_t height, uint32_t) {
          captions.emplace_back(presents, title);
          logo_open = width == 208 && height == 200;
          return true;
        },
        [] {},
        [](const char *title) { captions.emplace_back(presents, title); },
        [](const uint32_t *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
        [] { ++presents; },
        [](platform::ScreenEvent &event) {
          if (!logo_open) return false;
          logo_open = false;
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

class FrameCaption : public ::testing::Test {
 protected:
  // The scripted sound driver takes the process's one driver slot before the player
  // asks for its own (the clip is silent), so that the sound tests of this program still
  // find it installed.
  void SetUp() override {
    test::ScriptedSoundDriver::instance();
    platform::set_screen_backend(&CaptionScreen::table());
  }
  void TearDown() override { platform::set_screen_backend(nullptr); }

  // Plays a 4-frame clip with switches; the captions set during the run.
  std::vector<std::pair<int, std::string>> play(const std::string &switches) {
    const std::string name = dir_.file("clip.mrv");
    test::write_all(name, test::make_clip(test::ClipSpec{64, 32, 4, 20, 0, 1}));
    reset_player_options();
    command_area()[0] = 0;
    CaptionScreen::captions.clear();
    CaptionScreen::presents = 0;
    PlayFiles(("\"" + name + "\" " + switches).c_str());
    return CaptionScreen::captions;
  }

 private:
  test::TempDir dir_;
};

std::pair<int, std::string> frame(int presents, int number) {
  return {presents, "MorvPlay - Frame: " + std::to_string(number)};
}

// The window opens as "MorvPlay" and shows the cleared buffer once; each frame's number
// (the file's frame, from 1, not a count of frames played) follows its picture. The logo
// clears the old buffer once, then opens its own window and never numbers its frames.
TEST_F(FrameCaption, NumbersEachFrameOfTheFileFromOne) {
  const std::vector<std::pair<int, std::string>> expected{
      {0, "MorvPlay"}, frame(2, 1), frame(3, 2), frame(4, 3), frame(5, 4),
      frame(6, 1),     frame(7, 2), frame(8, 3), frame(9, 4), {10, "MorvPlay"}};
  EXPECT_EQ(play("/Q /L2"), expected);
}

TEST_F(FrameCaption, WithoutTheSwitchTheCaptionStays) {
  const std::vector<std::pair<int, std::string>> expected{{0, "MorvPlay"}, {6, "MorvPlay"}};
  EXPECT_EQ(play(""), expected);
}

}  // namespace
}  // namespace tov::player
