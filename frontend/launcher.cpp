// Sibling command lines and their start through posix_spawn, never a shell.
#include "frontend/launcher.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "frontend/selection.h"
#include "platform/desktop_open.h"
#include "platform/file_names.h"
#include "tov_text.h"

// Builds the command lines of the sibling programs and starts them as child processes. A function
// in commands returns a program name and one argument text; LaunchTool either shows that command
// or passes it to start, which finds the program, splits the text and hands the pieces to the
// spawner. As no shell is involved, split_arguments alone decides where an argument ends, so names
// with blanks must be quoted by the time the text is built.
extern char **environ;

namespace tov::frontend {

namespace {

// Owner 42 gives "/#42". LaunchTool relies on the '#' to take this switch out of the text it
// shows.
std::string owner_switch(uint64_t owner) { return "/#" + std::to_string(owner); }

// The program that name finds in folder whatever the case of its letters, or empty when
// that is no program we may run.
std::string match_in_folder(const std::string &folder, const std::string &name) {
  // An empty name would look up the folder itself, and access can grant X_OK on a folder too.
  if (name.empty()) return {};
  const std::string found = platform::find_file_any_case(folder + name);
  // access also fails for a path that does not exist, so a missing file and one without execute
  // permission both give an empty result.
  return ::access(found.c_str(), X_OK) == 0 ? found : std::string();
}

}  // namespace

std::string command_text(const std::string &program_folder, const ToolCommand &command) {
  // program_path still gives folder plus name when the program is missing, so the command can be
  // shown in that case too.
  return program_path(program_folder, command.program) + ' ' + command.arguments;
}

std::vector<std::string> split_arguments(std::string_view text) {
  std::vector<std::string> arguments;
  std::string current;
  bool in_argument = false, in_quotes = false;
  // Quotes toggle grouping wherever they stand, so "a b"c becomes the one argument a bc. Outside
  // quotes, control characters separate like blanks; the unsigned cast below keeps UTF-8 bytes
  // above 0x7f from counting as such.
  for (char c : text) {
    if (c == '"') {
      in_quotes = !in_quotes;
      // Marks an argument even if nothing follows inside the quotes, so "" yields an empty
      // argument instead of vanishing.
      in_argument = true;
    } else if (static_cast<unsigned char>(c) <= ' ' && !in_quotes) {
      if (in_argument) arguments.push_back(current);
      current.clear();
      in_argument = false;
    } else {
      current += c;
      in_argument = true;
    }
  }
  // The last argument has no blank after it to end it. An unclosed quote also ends here, with all
  // the text since it in one argument.
  if (in_argument) arguments.push_back(current);
  return arguments;
}

std::string find_program(const std::string &folder, const std::string &name) {
  std::string found = match_in_folder(folder, name);
  const size_t dot = ExtensionOrEnd(name);
  // VemoPlay.exe is tried again as VemoPlay, which lets a program without the suffix serve. Names
  // with another ending get only the first try.
  if (found.empty() && equal_no_case(name.substr(dot), ".exe")) found = match_in_folder(folder, name.substr(0, dot));
  return found;
}

std::string program_path(const std::string &folder, const std::string &name) {
  const std::string found = find_program(folder, name);
  return found.empty() ? folder + name : found;
}

namespace commands {

ToolCommand play_vemo(const std::string &names, uint64_t owner) {
  // names already holds quoted entries, so quoting it again here would break the list apart.
  return {"VemoPlay.exe", names + " /! " + owner_switch(owner) + ' '};
}
ToolCommand play_morvel(const std::string &names, uint64_t owner) {
  return {"MorvPlw.exe", names + " /! " + owner_switch(owner) + ' '};
}
ToolCommand analyze(const std::string &name, int32_t offset) {
  // Name and offset travel as one argument joined by a bar: clip and 100 give clip|100.
  return {"TOVAna.EXE", QuoteName(name + '|' + std::to_string(offset))};
}
ToolCommand file_info(const std::string &name, uint64_t owner) {
  return {"TOVInfo.EXE", owner_switch(owner) + ' ' + QuoteName(name)};
}
ToolCommand system_info(uint64_t owner) { return {"TOVSIw.EXE", owner_switch(owner)}; }
ToolCommand batch_list(const std::string &name, uint64_t owner) {
  return {"TOVBatch.EXE", QuoteName(name) + ' ' + owner_switch(owner)};
}
ToolCommand batch_editor(const std::string &program_folder, uint64_t owner) {
  return {"TOVBatch.EXE", QuoteName(program_folder + "Default.tlst") + ' ' + owner_switch(owner) + " /D"};
}
ToolCommand vemo_compressor(const std::string &input, const std::string &output, const std::string &switches,
                            const std::string &hint, uint64_t owner) {
  // Input and output go in as given, so the caller must have quoted names with blanks. An empty
  // hint or switch text only leaves extra blanks, which split_arguments skips.
  return {"Vemo.EXE", input + ' ' + output + ' ' + switches + ' ' + hint + ' ' + owner_switch(owner)};
}
ToolCommand morvel_compressor(const std::string &input, const std::string &output, const std::string &switches,
                              const std::string &hint, uint64_t owner) {
  return {"Morv.EXE", input + ' ' + output + ' ' + switches + ' ' + hint + ' ' + owner_switch(owner)};
}
static ToolCommand mixer(const char *program, const std::string &video, const std::string &sound,
                         const std::string &output, const std::string &switches, uint64_t owner) {
  return {program,
          QuoteName(video) + ' ' + QuoteName(sound) + ' ' + QuoteName(output) + ' ' + switches + ' ' +
              owner_switch(owner)};
}
ToolCommand vemo_mixer(const std::string &video, const std::string &sound, const std::string &output,
                       const std::string &switches, uint64_t owner) {
  return mixer("VemoMix.EXE", video, sound, output, switches, owner);
}
ToolCommand morvel_mixer(const std::string &video, const std::string &sound, const std::string &output,
                         const std::string &switches, uint64_t owner) {
  return mixer("MorvMix.EXE", video, sound, output, switches, owner);
}
ToolCommand converter(const std::string &input, const std::string &output, const std::string &switches,
                      uint64_t owner) {
  return {"VemoConv.EXE", QuoteName(input) + ' ' + QuoteName(output) + ' ' + switches + ' ' + owner_switch(owner)};
}
static ToolCommand player_options(const char *program, char quote, const std::string &names,
                                  const std::string &switches, uint64_t owner) {
  // With a double quote, names becomes a single argument; with a blank, an already quoted list
  // keeps its own entries.
  return {program, quote + names + quote + ' ' + switches + ' ' + owner_switch(owner) + ' '};
}
ToolCommand vemo_player_options(char quote, const std::string &names, const std::string &switches, uint64_t owner) {
  return player_options("VemoPlay.exe", quote, names, switches, owner);
}
ToolCommand morvel_player_options(char quote, const std::string &names, const std::string &switches, uint64_t owner) {
  return player_options("MorvPlw.exe", quote, names, switches, owner);
}
ToolCommand video_compiler(const std::string &player, const std::string &output, const std::string &switches,
                           const std::string &overwrite, const std::string &inputs, uint64_t owner) {
  // inputs comes last and unquoted, so it can hold several names that the caller has quoted.
  return {"TOV2EXE.EXE", QuoteName(player) + ' ' + QuoteName(output) + ' ' + switches + ' ' + overwrite + ' ' +
                             owner_switch(owner) + ' ' + inputs};
}
ToolCommand player_switch_list(const std::string &player, uint64_t owner) {
  return {player, "/? " + owner_switch(owner)};
}

}  // namespace commands

bool ProcessSpawner::spawn(const std::vector<std::string> &argv) {
  // Ended children are collected at each new start, so they do not pile up as zombies while the
  // program runs.
  reap();
  std::vector<char *> pointers;
  // posix_spawn wants non-const pointers but does not change the strings. They point into argv,
  // which outlives the call.
  for (const auto &argument : argv) pointers.push_back(const_cast<char *>(argument.c_str()));
  pointers.push_back(nullptr);
  pid_t pid = 0;
  // argv must not be empty. The path is used as it stands, without a PATH search, and a failure
  // comes back as a nonzero error number.
  if (::posix_spawn(&pid, argv[0].c_str(), nullptr, nullptr, pointers.data(), environ) != 0) return false;
  children_.push_back(pid);
  return true;
}

void ProcessSpawner::reap() {
  // With WNOHANG, waitpid gives 0 only for a child still running. Its pid (ended) or -1 (no longer
  // ours to wait for) both drop the entry.
  std::erase_if(children_, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

bool Launcher::start(const ToolCommand &command, const std::string &failure_text) {
  const std::string path = find_program(folder_, command.program);
  if (path.empty()) std::fprintf(stderr, "tovvideo: %s%s is missing\n", folder_.c_str(), command.program.c_str());
  std::vector<std::string> argv{path};
  for (auto &argument : split_arguments(command.arguments)) argv.push_back(std::move(argument));
  // An empty path never reaches the spawner, so a missing program and a failed start end in the
  // same notice.
  if (!path.empty() && spawner_.spawn(argv)) return true;
  ui_.notice(failure_text);
  return false;
}

bool Launcher::LaunchTool(const ToolCommand &command, const std::string &title) {
  if (!ui_.modifier_held()) return start(command, "Error loading the " + title + ".");
  std::string line = command_text(folder_, command);
  // As large as the whole line with its terminator, so any switch value cut from it fits.
  std::vector<char> value(line.size() + 1);
  GetSwitchStr(line.data(), '#', value.data(), "");
  // The switch is removed in place, which leaves the string's size unchanged. Cutting at the first
  // null keeps leftover bytes off the clipboard.
  line.resize(std::char_traits<char>::length(line.c_str()));
  ui_.CopyToClipboard(line);
  const std::string caption = title + " command:";
  ui_.box(platform::ui_message_box(caption.c_str(), line.c_str(), false));
  return false;
}

bool Launcher::open_document(const std::string &name) {
  return platform::desktop_open(name);
}

void Launcher::open_page(const std::string &page) {
  if (!open_document(page)) ui_.notice("No program to open web pages was found. The page is:\r\n" + page);
}

}  // namespace tov::frontend
