// Starting the suite's sibling tools: their command lines, the program lookup in the
// front end's folder, and the launcher that starts a tool or, with Shift or Ctrl held,
// shows and copies its command line instead.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/front_ui.h"

namespace tov::frontend {

// A sibling's command line: its program file name (started from the program folder) and
// the arguments as one text, split by the quoting rules when the tool starts.
struct ToolCommand {
  std::string program;
  std::string arguments;
};

// The command as one line: the program's path (program_path) and the arguments.
std::string command_text(const std::string &program_folder, const ToolCommand &command);

// The arguments of a command text: blanks separate them; double quotes group blanks into
// one argument and are dropped.
std::vector<std::string> split_arguments(std::string_view text);

// The path of a sibling in folder: the name as given, else without ".exe", each matched
// without regard to case. Empty when missing.
std::string find_program(const std::string &folder, const std::string &name);

// The path a sibling is started from and shown with: find_program's match, else the
// name in folder as given.
std::string program_path(const std::string &folder, const std::string &name);

// The command lines of the siblings. names is a list of " \"name\"" entries; owner is the
// "/#" handle.
namespace commands {
ToolCommand play_vemo(const std::string &names, uint64_t owner);
ToolCommand play_morvel(const std::string &names, uint64_t owner);
ToolCommand analyze(const std::string &name, int32_t offset);
ToolCommand file_info(const std::string &name, uint64_t owner);
ToolCommand system_info(uint64_t owner);
ToolCommand batch_list(const std::string &name, uint64_t owner);
ToolCommand batch_editor(const std::string &program_folder, uint64_t owner);
ToolCommand vemo_compressor(const std::string &input, const std::string &output, const std::string &switches,
                            const std::string &hint, uint64_t owner);
ToolCommand morvel_compressor(const std::string &input, const std::string &output, const std::string &switches,
                              const std::string &hint, uint64_t owner);
ToolCommand vemo_mixer(const std::string &video, const std::string &sound, const std::string &output,
                       const std::string &switches, uint64_t owner);
ToolCommand morvel_mixer(const std::string &video, const std::string &sound, const std::string &output,
                         const std::string &switches, uint64_t owner);
ToolCommand converter(const std::string &input, const std::string &output, const std::string &switches, uint64_t owner);
// quote is '"' around a single name, or a blank around an already quoted list.
ToolCommand vemo_player_options(char quote, const std::string &names, const std::string &switches, uint64_t owner);
ToolCommand morvel_player_options(char quote, const std::string &names, const std::string &switches, uint64_t owner);
// player is the path of the player program compiled into the executable.
ToolCommand video_compiler(const std::string &player, const std::string &output, const std::string &switches,
                           const std::string &overwrite, const std::string &inputs, uint64_t owner);
ToolCommand player_switch_list(const std::string &player, uint64_t owner);
}  // namespace commands

// Starts processes; a test gives a recording one.
class Spawner {
 public:
  virtual ~Spawner() = default;
  // Starts argv (argv[0] the program path) without waiting; false when it cannot start.
  virtual bool spawn(const std::vector<std::string> &argv) = 0;
};

// posix_spawn in the current folder; children are reaped without blocking.
class ProcessSpawner : public Spawner {
 public:
  bool spawn(const std::vector<std::string> &argv) override;
  // Reaps the children that have ended; never blocks.
  void reap();

 private:
  std::vector<pid_t> children_;
};

class Launcher {
 public:
  Launcher(FrontUi &ui, Spawner &spawner, std::string program_folder, uint64_t owner)
      : ui_(ui), spawner_(spawner), folder_(std::move(program_folder)), owner_(owner) {}

  const std::string &program_folder() const { return folder_; }
  uint64_t owner() const { return owner_; }

  // Starts command; on failure shows failure_text in a "Notice..." box. A missing program
  // is also logged with its path to standard error.
  bool start(const ToolCommand &command, const std::string &failure_text);

  // With Shift or Ctrl held: shows the command without its "/#" switch in a box captioned
  // "<title> command:", puts it on the clipboard, starts nothing (false). Otherwise starts
  // it; failure reports "Error loading the <title>.".
  bool LaunchTool(const ToolCommand &command, const std::string &title);

  // Opens a document with the desktop's opener (xdg-open, reaped in the background);
  // false when there is none or it cannot start.
  bool open_document(const std::string &name);

  // Opens a web page with the desktop's opener; when that cannot be done, a "Notice..."
  // box names the page, so that the user can open it another way.
  void open_page(const std::string &page);

 private:
  FrontUi &ui_;
  Spawner &spawner_;
  std::string folder_;
  uint64_t owner_;
};

}  // namespace tov::frontend
