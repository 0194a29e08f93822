// The display buffer on its own: the usable colour range, the reserved-colour rule, the
// sizes a type forces and the rectangle queue. The screen is a table that only counts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/display/display.h"
#include "player/player_window.h"

namespace tov::player {
namespace {

struct CountingScreen {
  static inline int updates = 0;
  static inline int presents = 0;
  static inline std::vector<std::pair<uint32_t, uint32_t>> modes;  // asked for
  static const platform::ScreenBackend &table() {
    static const platform::ScreenBackend backend{
        "counting",
        [](const char *, int, int, uint32_t, uint32_t, uint32_t) { return true; },
        [] {},
        [] {},
        [](const char *) {},
        [](const uint32_t *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { ++updates; },
        [] { ++presents; },
        [](platform::ScreenEvent &) { return false; },
        [] { return true; },
        [](uint32_t &w, uint32_t &h) { w = 800, h = 600; },
        [](int &, int &, int &, int &) { return false; },
        // A display that offers 640 x 480 and 800 x 600.
        [](uint32_t w, uint32_t h) {
          modes.emplace_back(w, h);
          return (w == 640 && h == 480) || (w == 800 && h == 600) || w == 0;
        },
        [] { return false; }};
    return backend;
  }
};

class DisplayBufferTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::set_screen_backend(&CountingScreen::table()); }
  void TearDown() override {
    platform::set_screen_backend(nullptr);
    unsetenv("TOV_SCREEN_FORMAT");
  }
};

TEST_F(DisplayBufferTest, UsableRangeAndReservedColours) {
  struct Case {
    const char *format;
    uint32_t low, high;
  };
  for (const Case &c : {Case{"8", 10, 246}, Case{"565", 0, 256}, Case{"", 0, 256}}) {
    SCOPED_TRACE(c.format);
    setenv("TOV_SCREEN_FORMAT", c.format, 1);
    DisplayBuffer *b = DisplayOpen(kDisplayStandard, 64, 32, 0, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->reserved_low, c.low);
    EXPECT_EQ(b->usable_high, c.high);
    EXPECT_EQ(b->usable_count, c.high - c.low);
    DisplayClose(b);
  }
  // On an 8-bit screen a usable colour equal to the reserved white moves its red by one:
  // down when its two low bits are both set, else up.
  setenv("TOV_SCREEN_FORMAT", "8", 1);
  DisplayBuffer *b = DisplayOpen(kDisplayStandard, 64, 32, 0, 0);
  uint8_t rgb[768] = {};
  for (int i = 0; i < 768; ++i) rgb[i] = 255;
  rgb[20 * 3] = 7;  // not white
  DisplaySetPalette(b, rgb, 0);
  EXPECT_EQ(b->palette[10 * 4 + 2], 254);
  EXPECT_EQ(b->palette[20 * 4 + 2], 7);
  EXPECT_EQ(b->palette[255 * 4 + 2], 255) << "the reserved entry stays";
  EXPECT_EQ(b->palette[5 * 4 + 2], 128) << "static colour 5 is dark magenta";
  DisplayClose(b);
}

TEST_F(DisplayBufferTest, TypesForceTheirSizesAndRefuseWhatTheyCannotShow) {
  DisplayBuffer *b = DisplayOpen(kDisplayFull320x240, 320, 200, 0, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->height, 204u);
  EXPECT_EQ(b->bottom_up, 1u);
  DisplayClose(b);
  b = DisplayOpen(kDisplayFullDirect, 160, 100, 0, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->width, 320u);
  EXPECT_EQ(b->height, 200u);
  EXPECT_EQ(b->rect_kind, 2u);
  DisplayClose(b);
  EXPECT_EQ(DisplayOpen(kDisplayFull320x200, 320, 240, 0, 0), nullptr);
  EXPECT_EQ(DisplayOpen(kDisplayFull320x240, 160, 120, 320, 240), nullptr) << "no stretching";
  b = DisplayOpen(kDisplayAutomatic, 100, 20, 0, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->type, kDisplaySection);
  EXPECT_EQ(b->pitch, 104u);
  EXPECT_EQ(b->queue_capacity, 16u);
  DisplayClose(b);
  EXPECT_EQ(queue_capacity(640, 480), 600u);
}

TEST_F(DisplayBufferTest, AFullQueueDrawsAtOnceAndTheFlushDrawsTheRest) {
  DisplayBuffer *b = DisplayOpen(kDisplayStandard, 64, 32, 0, 0);
  ASSERT_NE(b, nullptr);
  b->queue.resize(b->queue_capacity);
  CountingScreen::updates = CountingScreen::presents = 0;
  b->queue_mode = kQueueStore;
  for (int i = 0; i < 20; ++i) EXPECT_EQ(DisplayBlit(b, 0, 0, i, 0, 1, 1), 0);
  EXPECT_EQ(b->queued, 16u);
  EXPECT_EQ(CountingScreen::updates, 4) << "the four that did not fit";
  EXPECT_EQ(CountingScreen::presents, 0);
  b->queue_mode = kQueueFlush;
  DisplayBlit(b, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(CountingScreen::updates, 20);
  EXPECT_EQ(CountingScreen::presents, 1) << "one present for the whole frame";
  EXPECT_EQ(b->queued, 0u);
  // A palette change on a true-colour screen redraws the whole buffer next time.
  uint8_t rgb[768] = {};
  DisplaySetPalette(b, rgb, 0);
  b->queue_mode = kQueueDirect;
  EXPECT_EQ(DisplayBlit(b, 0, 0, 3, 3, 1, 1), kRedrewAll);
  EXPECT_EQ(DisplayBlit(b, 0, 0, 3, 3, 1, 1), 0);
  DisplayClose(b);
}

// Resolutions 1 to 4 ask the screen for their mode and succeed only where it is offered;
// 0 goes back; other numbers ask for nothing.
TEST_F(DisplayBufferTest, ResolutionsAskTheScreenForTheirModes) {
  struct Case {
    int n;
    bool result;
    std::vector<std::pair<uint32_t, uint32_t>> asked;
  };
  const Case cases[] = {
      {0, true, {{0, 0}}},         {1, false, {{640, 400}}}, {2, true, {{640, 480}}},
      {3, true, {{800, 600}}},     {4, false, {{1024, 768}}}, {5, false, {}},
      {-1, false, {}},
  };
  for (const Case &c : cases) {
    CountingScreen::modes.clear();
    EXPECT_EQ(SetDisplayResolution(c.n), c.result) << c.n;
    EXPECT_EQ(CountingScreen::modes, c.asked) << c.n;
  }
}

}  // namespace
}  // namespace tov::player
