// The message boxes of the FLTK form on a real (virtual) display: each box is looked at
// while it is up, from a call posted to the form, then closed with its default button.
// GoogleTest comes before the X headers, whose macros (None) clash with its names.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "platform/ui_fltk/ui_fltk.h"
#include "player/play_stats.h"
#include "player/switches.h"

namespace tov::platform {
namespace {

struct BoxSeen {
  UiRect window;
  UiRect screen;
  std::vector<UiRect> buttons;  // in the window
  bool labels_clean = true;     // no label holds a line end or a tab
  bool scrolls = false;
  int icon_pixels = 0;          // pixels of the error or information icon's colour
  std::string shot_size;        // "w h" of the screenshot
};

void look_at_widgets(Fl_Group *group, BoxSeen &seen) {
  for (int i = 0; i < group->children(); ++i) {
    Fl_Widget *child = group->child(i);
    if (child->label() != nullptr && std::strpbrk(child->label(), "\r\n\t") != nullptr) seen.labels_clean = false;
    if (auto *button = dynamic_cast<Fl_Button *>(child)) {
      seen.buttons.push_back(UiRect{button->x(), button->y(), button->w(), button->h()});
    }
    if (auto *scroll = dynamic_cast<Fl_Scroll *>(child)) {
      seen.scrolls = scroll->scrollbar.visible() || scroll->hscrollbar.visible();
    }
    if (Fl_Group *inner = child->as_group(); inner != nullptr && inner != group) look_at_widgets(inner, seen);
  }
}

bool near(const uchar *rgb, int r, int g, int b) {
  return std::abs(rgb[0] - r) < 16 && std::abs(rgb[1] - g) < 16 && std::abs(rgb[2] - b) < 16;
}

std::string run_text(const std::string &command) {
  std::string text;
  if (FILE *pipe = popen(command.c_str(), "r")) {
    char buffer[128];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    pclose(pipe);
  }
  return text;
}

class FltkBoxes : public testing::Test {
 protected:
  void SetUp() override {
    ui_use_fltk();
    form_ = ui_form();
    if (form_ == nullptr) GTEST_SKIP() << "no X display";
  }

  // Shows box, looks at it while it is up, shoots it into shot.png and presses its
  // default button.
  BoxSeen show(const UiBox &box, const std::string &shot) {
    BoxSeen seen;
    form_->post([&] {
      Fl_Window *window = nullptr;
      for (int i = 0; i < 100 && (window == nullptr || !window->visible()); ++i) {
        Fl::wait(0.02);
        window = Fl::modal();
      }
      if (window == nullptr) return;
      for (int i = 0; i < 10; ++i) Fl::wait(0.02);
      Fl::flush();
      seen.window = UiRect{window->x(), window->y(), window->w(), window->h()};
      seen.screen = form_->screen();
      look_at_widgets(window, seen);
      window->make_current();
      if (uchar *rgb = fl_read_image(nullptr, 0, 0, window->w(), window->h())) {
        for (int i = 0; i < window->w() * window->h(); ++i) {
          seen.icon_pixels += near(rgb + i * 3, 200, 30, 30) || near(rgb + i * 3, 40, 90, 200) ? 1 : 0;
        }
        delete[] rgb;
      }
      const char *folder = std::getenv("TOV_SHOTS");
      const std::filesystem::path shots = folder != nullptr ? folder : "screenshots";
      std::filesystem::create_directories(shots);
      const std::string file = (shots / (shot + ".png")).string();
      const std::string id = std::to_string(fl_xid(window));
      if (std::system(("import -window " + id + " '" + file + "' 2>/dev/null").c_str()) == 0) {
        seen.shot_size = run_text("identify -format '%w %h' '" + file + "'");
      }
      for (int i = 0; i < window->children(); ++i) {
        if (auto *button = dynamic_cast<Fl_Button *>(window->child(i))) {
          button->do_callback();
          break;
        }
      }
    });
    form_->box(box, 0);
    return seen;
  }

  // The box lies on the screen, each button inside it, and the screenshot is its size.
  static void expect_fits(const BoxSeen &seen) {
    const UiRect &w = seen.window, &s = seen.screen;
    EXPECT_GE(w.x, s.x);
    EXPECT_GE(w.y, s.y);
    EXPECT_LE(w.x + w.w, s.x + s.w);
    EXPECT_LE(w.y + w.h, s.y + s.h);
    ASSERT_FALSE(seen.buttons.empty());
    for (const UiRect &b : seen.buttons) {
      EXPECT_GE(b.x, 0);
      EXPECT_GE(b.y, 0);
      EXPECT_LE(b.x + b.w, w.w);
      EXPECT_LE(b.y + b.h, w.h);
    }
    EXPECT_TRUE(seen.labels_clean);
    EXPECT_EQ(seen.shot_size, std::to_string(w.w) + " " + std::to_string(w.h));
  }

  UiForm *form_ = nullptr;
};

UiBox box_of(const char *caption, const char *text, UiIcon icon) {
  UiBox box;
  box.caption = caption;
  box.text = text;
  box.icon = icon;
  return box;
}

TEST_F(FltkBoxes, UsageSummaryAndErrorBoxesFitTheScreen) {
  MorvPlaybackStats stats{};
  stats.frames_played = 150;
  stats.total_time = 10000;
  stats.frame_time = 6667;
  MorvSummaryFacts facts;
  facts.display_blitter = "DIBSection";
  const std::string summary = morv_summary_text(stats, facts);
  const std::string error = "Error opening file: /home/user/" + std::string(200, 'v') + ".Mrv.";
  struct Case {
    const char *shot;
    UiBox box;
    bool icon;
  };
  const Case cases[] = {
      {"usage", box_of(player::kUsageCaption, player::kUsageText + 1, UiIcon::none), false},
      {"summary", box_of("Morvel Summary", summary.c_str() + 1, UiIcon::none), false},
      {"error", box_of("MorvPlay", error.c_str(), UiIcon::error), true},
      {"information", box_of("Tov", "Done.", UiIcon::information), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shot);
    const BoxSeen seen = show(c.box, c.shot);
    expect_fits(seen);
    EXPECT_FALSE(seen.scrolls);
    if (c.icon) {
      EXPECT_GT(seen.icon_pixels, 200);
    } else {
      EXPECT_EQ(seen.icon_pixels, 0);
    }
  }
}

// The usage box is a table: as wide as its longest line, not a column of single words,
// and about as tall as its 31 lines.
TEST_F(FltkBoxes, UsageBoxIsAWideTable) {
  const BoxSeen seen = show(box_of(player::kUsageCaption, player::kUsageText + 1, UiIcon::none), "usage_table");
  EXPECT_GT(seen.window.w, 450);
  EXPECT_LT(seen.window.h, 31 * 24 + 80);
}

TEST_F(FltkBoxes, TooLongATextScrollsAndKeepsItsButtons) {
  std::string text;
  for (int i = 1; i <= 120; ++i) text += "Line " + std::to_string(i) + "\r\n";
  const BoxSeen seen = show(box_of("Long", text.c_str(), UiIcon::none), "scrolling");
  expect_fits(seen);
  EXPECT_TRUE(seen.scrolls);
}

TEST_F(FltkBoxes, OwnedBoxSitsOverItsOwner) {
  const UiRect owner{600, 400, 320, 240};
  UiBox box = box_of("MorvPlay", "Error opening graphics buffer.", UiIcon::error);
  box.over = &owner;
  const BoxSeen seen = show(box, "over_owner");
  expect_fits(seen);
  const UiRect expected = ui_place_box(&owner, seen.window.w, seen.window.h, seen.screen);
  EXPECT_EQ(seen.window.x, expected.x);
  EXPECT_EQ(seen.window.y, expected.y);
}

}  // namespace
}  // namespace tov::platform
