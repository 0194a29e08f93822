// Runs a check on a front-end window while its own modal loop shows it, inside the test
// program under a virtual display.
#pragma once
#include <gtest/gtest.h>
//
#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "core/temp_dir.h"
#include "frontend/settings.h"

namespace tov::frontend {

// Runs check on the first shown window once the modal loop that run starts shows it.
inline void while_shown(const std::function<void()> &run, const std::function<void(Fl_Window &)> &check) {
  struct Pending {
    const std::function<void(Fl_Window &)> *check;
    bool done = false;
    // Checks the window once it shows, else looks again in a tenth of a second.
    static void look(void *data) {
      auto *p = static_cast<Pending *>(data);
      Fl_Window *window = Fl::first_window();
      if (window == nullptr || !window->shown()) return Fl::repeat_timeout(0.1, look, data);
      p->done = true;
      (*p->check)(*window);
    }
  } pending{&check};
  Fl::add_timeout(0.1, Pending::look, &pending);
  run();
  Fl::remove_timeout(Pending::look, &pending);
  EXPECT_TRUE(pending.done) << "the window never showed";
}

// Settings for a main window shown in folder, with a profile there that keeps the
// start-up's version question away.
inline Settings main_window_settings(const test::TempDir &folder) {
  const std::string profile = folder.file("win.ini");
  std::ofstream(profile) << "[Tov Video Tools]\nLastVersionCheckDate=9999-12-31\n";
  ::setenv("TOV_PROFILE", profile.c_str(), 1);
  Settings settings;
  settings.path = folder.path().string();
  return settings;
}

}  // namespace tov::frontend
