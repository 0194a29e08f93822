// The frame number in the caption ("/Q"), and the play loop over a list of files told
// apart by it, with the play loop run in this process on a screen table that records the
// captions it is given.
#include <gtest/gtest.h>

#include <cstdint>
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

constexpr char kFramePrefix[] = "MorvPlay - Frame: ";

// Keeps each caption with the number of pictures presented before it was set. Esc is
// sent once frames_left frame numbers have been shown (which ends a list), and again as
// soon as the logo's window (208 x 200) opens, so a run lasts no longer than its clips.
struct CaptionScreen {
  static inline std::vector<std::pair<int, std::string>> captions;
  static inline int presents = 0;
  static inline bool logo_open = false;
  static inline size_t frames_left = SIZE_MAX;
  static const platform::ScreenBackend &table() {
    static const platform::ScreenBackend backend{
        "captions",
        [](const char *title, int, int, uint32_t width, uint32_t height, uint32_t) {
          captions.emplace_back(presents, title);
          logo_open = width == 208 && height == 200;
          return true;
        },
        [] {},
        [] {},
        [](const char *title) {
          captions.emplace_back(presents, title);
          if (std::string(title).rfind(kFramePrefix, 0) == 0 && frames_left != SIZE_MAX) --frames_left;
        },
        [](const uint32_t *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
        [] { ++presents; },
        [](platform::ScreenEvent &event) {
          if (frames_left == 0)
            frames_left = SIZE_MAX;
          else if (logo_open)
            logo_open = false;
          else
            return false;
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

  // Plays the clips, in order, with switches, pressing Esc once stop_after frame numbers
  // have been shown; the captions set during the run.
  std::vector<std::pair<int, std::string>> play(const std::vector<test::ClipSpec> &clips, const std::string &switches,
                                                size_t stop_after = SIZE_MAX) {
    std::string command;
    for (size_t i = 0; i < clips.size(); ++i) {
      const std::string name = dir_.file("clip" + std::to_string(i) + ".mrv");
      test::write_all(name, test::make_clip(clips[i]));
      command += "\"" + name + "\" ";
    }
    reset_player_options();
    command_area()[0] = 0;
    CaptionScreen::captions.clear();
    CaptionScreen::presents = 0;
    CaptionScreen::logo_open = false;
    CaptionScreen::frames_left = stop_after;
    PlayFiles((command + switches).c_str());
    return CaptionScreen::captions;
  }
  // Plays a 4-frame clip with switches.
  std::vector<std::pair<int, std::string>> play(const std::string &switches) {
    return play({test::ClipSpec{64, 32, 4, 20, 0, 1}}, switches);
  }

 private:
  test::TempDir dir_;
};

std::pair<int, std::string> frame(int presents, int number) {
  return {presents, kFramePrefix + std::to_string(number)};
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

// A list of files repeats as a whole: the first file follows the last one, for as many
// passes as "/L" asks and, with a bare "/L", until Esc. Every frame counted has a picture
// presented of its own. The Esc that stops a finite list never comes (a list that went
// on past its passes would be stopped by it after 60 frames).
TEST_F(FrameCaption, TheListRepeatsAsAWholeAndWithoutEndUnderABareLoopSwitch) {
  const std::vector<test::ClipSpec> clips{{64, 32, 3, 20, 0, 1}, {32, 32, 2, 20, 0, 2}};
  const std::vector<int> pass{1, 2, 3, 1, 2};
  struct Case {
    const char *switches;
    size_t stop_after;  // frames shown before Esc
    size_t frames;      // frames shown in all
  };
  const Case cases[] = {
      {"/Q", 60, 5},
      {"/Q /L2", 60, 10},
      {"/Q /L3", 60, 15},
      // Four passes and two frames into the fifth, then Esc.
      {"/Q /L", 22, 22},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("switches '") + c.switches + "'");
    std::vector<std::pair<int, int>> shown;  // (pictures presented before, frame number)
    for (const auto &[presents, caption] : play(clips, c.switches, c.stop_after))
      if (caption.rfind(kFramePrefix, 0) == 0)
        shown.emplace_back(presents, std::stoi(caption.substr(sizeof kFramePrefix - 1)));
    std::vector<int> numbers, expected;
    for (const auto &s : shown) numbers.push_back(s.second);
    for (size_t i = 0; i < c.frames; ++i) expected.push_back(pass[i % pass.size()]);
    EXPECT_EQ(numbers, expected);
    for (size_t i = 1; i < shown.size(); ++i) {
      EXPECT_GT(shown[i].first, shown[i - 1].first) << "frame " << i << " was not presented";
    }
  }
}

}  // namespace
}  // namespace tov::player
