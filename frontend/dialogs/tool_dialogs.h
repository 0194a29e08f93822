// The tool dialogs behind the main window's buttons: each checks the selection, runs its
// dialog and, after OK, starts its tool or, after "Ba&tch", hands its commands to the
// batch editor.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "frontend/actions.h"
#include "frontend/batch_link.h"
#include "frontend/dialogs/tool_form.h"
#include "frontend/front_ui.h"
#include "frontend/launcher.h"
#include "frontend/settings.h"

namespace tov::frontend {

// Runs a form as a dialog and returns the identifier it closed with (the window's view,
// or a script in tests).
using FormRunner = std::function<int(ToolForm &form)>;

class ToolDialogs {
 public:
  ToolDialogs(FrontUi &ui, Launcher &launcher, BatchLink &batch, Settings &settings, Actions &actions, FormRunner run)
      : ui_(ui), launcher_(launcher), batch_(batch), settings_(settings), actions_(actions), run_(std::move(run)) {}

  // Opens the dialog of main-window button id on the selected names; false when that
  // button has no dialog.
  bool open(int button, const std::vector<std::string> &names);
  // The player options dialog of advanced play (kind kVemoVideo or kMorvelVideo).
  void player_options(int kind, const std::string &names);

 private:
  void vemo_compressor(const std::vector<std::string> &names);
  void morvel_compressor(const std::vector<std::string> &names);
  void mixer(const std::vector<std::string> &names);
  void converter(const std::vector<std::string> &names);

  FrontUi &ui_;
  Launcher &launcher_;
  BatchLink &batch_;
  Settings &settings_;
  Actions &actions_;
  FormRunner run_;
  std::string morvel_hint_;  // the Morvel compressor's hint text; the Vemo one's is in the settings
};

}  // namespace tov::frontend
