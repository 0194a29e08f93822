// The main window's actions: play, advanced play, analyze, file and system information,
// batch; and the end of a tool dialog (start its command, or hand it to the batch editor).
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "frontend/batch_link.h"
#include "frontend/classify.h"
#include "frontend/launcher.h"
#include "frontend/settings.h"

namespace tov::frontend {

// The dialogs the actions open that live elsewhere in the front end.
struct ActionHooks {
  // The list-file editor on a list file.
  std::function<void(const std::string &list_file)> open_list_editor;
  // The player options dialog for kind (kVemoVideo or kMorvelVideo) with a list of
  // " \"name\"" entries; the settings hold the switches to use.
  std::function<void(int kind, const std::string &names)> open_player_options;
};

class Actions {
 public:
  Actions(FrontUi &ui, Launcher &launcher, BatchLink &batch, Settings &settings, ActionHooks hooks)
      : ui_(ui), launcher_(launcher), batch_(batch), settings_(settings), hooks_(std::move(hooks)) {}

  // Each takes the selected names, each name as it stands. A name that cannot be passed
  // to a program is left out with a "Notice..." box naming it; the others go on.
  void play(const std::vector<std::string> &names);
  void advanced_play(const std::vector<std::string> &names);
  void analyze(const std::vector<std::string> &names);
  void file_info(const std::vector<std::string> &names);
  void system_info();
  void batch(const std::vector<std::string> &names);
  // The command line given at start, a selection text: a list file opens the list
  // editor, anything else goes to advanced play.
  void open_command_line_file(const std::string &command_line);

  // After a tool dialog's OK: the current folder becomes Path, then the tool starts.
  // A Path that cannot be entered is reported and nothing starts.
  bool finish_tool_dialog(const ToolCommand &command, const std::string &title);

 private:
  // The names that can be passed on; refused is set when names were chosen and none can.
  std::vector<std::string> names_of(const std::vector<std::string> &names, bool &refused);

  FrontUi &ui_;
  Launcher &launcher_;
  BatchLink &batch_;
  Settings &settings_;
  ActionHooks hooks_;
};

// The hint argument of the compressor commands: the hint text in a new temporary file,
// passed as /@"*<file>". The file is the program's that takes it (kept); otherwise it
// goes again with this object, so that a command only shown, or one whose program is
// missing, leaves nothing behind.
class HintFile {
 public:
  // An empty hint makes no file and an empty argument. When the file cannot be written a
  // "Notice..." box says so and written() is false.
  HintFile(FrontUi &ui, const std::string &hint);
  ~HintFile();
  HintFile(const HintFile &) = delete;
  HintFile &operator=(const HintFile &) = delete;

  bool written() const { return written_; }
  const std::string &argument() const { return argument_; }
  // A program took the file: it stays.
  void keep() { file_.clear(); }

 private:
  std::string file_;  // the temporary file while it is ours, else empty
  std::string argument_;
  bool written_ = true;
};

// A stored switch string rebuilt from the controls: each switch as " /" + lower-case
// letter + value; empty values of text fields are left out.
struct SwitchValue {
  char letter;
  std::string value;
  bool is_text;  // a text field: left out when its trimmed value is empty
};
std::string rebuild_switches(const std::vector<SwitchValue> &values);

}  // namespace tov::frontend
