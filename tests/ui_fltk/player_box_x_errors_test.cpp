// The X error handler that the player's boxes run under, on a real (virtual) display: the
// player's window comes first, as in a play (SDL's video keeps the handler it finds and
// puts it back when it ends), then a box; an X error while the box is up is reported on
// standard error and the program goes on (Xlib's own handler would end it).
// GoogleTest comes before the X headers, whose macros (None) clash with its names.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <cstdlib>
#include <string>

#include "platform/ui.h"
#include "platform/ui_fltk/ui_fltk.h"
#include "player/player_window.h"
#include "player/show_message.h"
#include "player/switches.h"

namespace tov::platform {
namespace {

// Waits for the modal box to show; null when it never does.
Fl_Window *shown_box() {
  Fl_Window *window = nullptr;
  for (int i = 0; i < 100 && (window == nullptr || !window->visible()); ++i) {
    Fl::wait(0.02);
    window = Fl::modal();
  }
  return window;
}

void press_first_button(Fl_Window *window) {
  for (int i = 0; i < window->children(); ++i) {
    if (auto *button = dynamic_cast<Fl_Button *>(window->child(i))) {
      button->do_callback();
      return;
    }
  }
}

TEST(PlayerBoxXErrors, AnXErrorWhileABoxIsUpIsReportedAndThePlayGoesOn) {
  // As the player starts: the window back end registered, then the window on X.
  setenv("SDL_VIDEODRIVER", "x11", 1);
  ui_use_fltk();
  player::reset_player_options();
  // The test always runs on a display: a window that does not open is a fault.
  ASSERT_TRUE(player::OpenPlayerWindow(64, 32, -1, -1, 0)) << "the player window did not open";
  player::close_player_window();
  UiForm *form = ui_form();
  ASSERT_NE(form, nullptr);
  bool went_on = false;
  form->post([&] {
    Fl_Window *box = shown_box();
    if (box == nullptr) return;
    // A request about a window that no client has made.
    XMapWindow(fl_display, 1);
    XSync(fl_display, False);
    went_on = true;
    press_first_button(box);
  });
  testing::internal::CaptureStderr();
  player::ShowMessage(player::kPlayerCaption, " Error opening file: a.mrv.", nullptr, nullptr, 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(went_on);
  EXPECT_NE(err.find("X error on request 8: BadWindow"), std::string::npos) << err;
}

}  // namespace
}  // namespace tov::platform
