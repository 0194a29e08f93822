// The main window's actions.
#include "frontend/actions.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <utility>

#include "frontend/selection.h"

namespace tov::frontend {

namespace {

// Turns a selection of file names into a player, analyzer, information tool or batch editor run.
// The names pass through names_of or check_quotable, ClassifyVideo sorts the videos where the kind
// matters, and the launcher or a dialog hook gets the resulting command or list. Problems are told
// through ui_ and end the action or skip one file. HintFile and rebuild_switches prepare pieces of
// tool commands.
constexpr const char *kNoHighlight = "You haven't highlighted a file.";

}  // namespace

// Setting refused apart from the empty result lets callers tell "nothing chosen", which deserves
// the no-highlight notice, from "everything rejected", which has already been reported name by
// name.
std::vector<std::string> Actions::names_of(const std::vector<std::string> &names, bool &refused) {
  auto passable = passable_names(ui_, names);
  refused = passable.empty() && !names.empty();
  return passable;
}

void Actions::play(const std::vector<std::string> &names) {
  // Only the last name decides: a list file there opens the editor, and the other names are
  // ignored.
  if (!names.empty() && is_list_file_name(names.back())) {
    if (hooks_.open_list_editor) hooks_.open_list_editor(names.back());
    return;
  }
  // play never reads refused, since an empty list simply starts nothing.
  bool refused = false;
  std::string vemo, morvel;
  for (const auto &name : names_of(names, refused)) {
    const int kind = ClassifyVideo(ui_, '"' + name + '"', false).kind;
    if (kind == kVemoVideo) {
      // Each entry brings its own leading space and quotes, so a and b become ' "a" "b"' and each
      // player starts once with its whole list.
      vemo += " \"" + name + '"';
    } else if (kind == kMorvelVideo) {
      morvel += " \"" + name + '"';
    } else if (kind != kOldVemoVideo && !launcher_.open_document(name)) {
      ui_.notice("Error opening the file.");
    }
  }
  if (!vemo.empty()) launcher_.start(commands::play_vemo(vemo, launcher_.owner()), "Error loading the Vemo player.");
  if (!morvel.empty())
    launcher_.start(commands::play_morvel(morvel, launcher_.owner()), "Error loading the Morvel player.");
}

void Actions::advanced_play(const std::vector<std::string> &selected) {
  bool refused = false;
  const auto names = names_of(selected, refused);
  if (refused) return;
  if (names.empty()) return ui_.notice(kNoHighlight);
  // kOtherFile doubles as "no kind yet"; the loop returns on such a file, so from the first
  // accepted name on, kind is a real video kind.
  int kind = kOtherFile;
  Classification last;
  std::string list;
  for (const auto &name : names) {
    last = ClassifyVideo(ui_, '"' + name + '"', true);
    if (last.kind == kOldVemoVideo) return;
    if (last.kind == kOtherFile)
      return ui_.notice("Advanced playback options are only available for Vemo and Morvel files.");
    if (kind != kOtherFile && last.kind != kind)
      return ui_.notice("To play multiple files at once, highlight all Vemo files or all Morvel files.");
    kind = last.kind;
    // A self-playing file carries its offset after a bar: name x at offset 4096 gives ' "x|4096"',
    // a plain file ' "x"'.
    list +=
        last.EmbeddedOffset != 0 ? " \"" + name + '|' + std::to_string(last.EmbeddedOffset) + '"' : " \"" + name + '"';
  }
  if (!hooks_.open_player_options) return;
  // The dialog's Play and Cancel store its switches for the next time. Only a
  // self-playing program lends its own switches to the dialog, and the stored ones
  // come back afterwards.
  std::string &stored = settings_.switches[kind == kVemoVideo ? kVemoPlay : kMorvPlay];
  if (last.EmbeddedOffset == 0) return hooks_.open_player_options(kind, list);
  // The hook finds its switches in the settings, so the embedded ones must be in place before the
  // call. Writing kept back afterwards also discards what the dialog stored meanwhile.
  const std::string kept = std::exchange(stored, last.EmbeddedSwitches);
  hooks_.open_player_options(kind, list);
  stored = kept;
}

void Actions::analyze(const std::vector<std::string> &names) {
  const auto name = CheckSingleSelection(ui_, names, nullptr);
  // Exactly one name is handled here, so it is checked directly instead of through names_of.
  if (!name || !check_quotable(ui_, {*name})) return;
  const Classification found = ClassifyVideo(ui_, '"' + *name + '"', true);
  if (found.kind == kOldVemoVideo) return;
  if (found.kind == kOtherFile) return ui_.notice("You can only analyze Vemo or Morvel video files.");
  launcher_.start(commands::analyze(*name, found.EmbeddedOffset), "Error loading TOVAna.");
}

void Actions::file_info(const std::vector<std::string> &selected) {
  bool refused = false;
  const auto names = names_of(selected, refused);
  if (refused) return;
  if (names.empty()) return ui_.notice(kNoHighlight);
  // One program runs per file, and the first failed start ends the loop, so the remaining files
  // are not tried.
  for (const auto &name : names)
    if (!launcher_.start(commands::file_info(name, launcher_.owner()), "Error loading TOVInfo.")) return;
}

void Actions::system_info() {
  launcher_.start(commands::system_info(launcher_.owner()), "Error loading TOV system info.");
}

void Actions::batch(const std::vector<std::string> &names) {
  if (!names.empty() && extension_is(name_extension(names.back()), {".tlst"})) {
    // A list file that fails the check still ends the action; the editor is not opened in its
    // place.
    if (check_quotable(ui_, {names.back()}))
      launcher_.start(commands::batch_list(names.back(), launcher_.owner()), "Error loading the TOV scheduler.");
    return;
  }
  batch_.FindBatchEditor();
}

void Actions::open_command_line_file(const std::string &command_line) {
  const auto names = selected_names(command_line);
  if (!names.empty() && is_list_file_name(names.back())) {
    if (hooks_.open_list_editor) hooks_.open_list_editor(names.back());
    return;
  }
  advanced_play(names);
}

bool Actions::finish_tool_dialog(const ToolCommand &command, const std::string &title) {
  // The folder must change before the launch, because a started program inherits it. The change
  // holds for the whole process and stays after the tool starts; an empty path leaves the folder
  // as it is.
  if (!settings_.path.empty() && ::chdir(settings_.path.c_str()) != 0) {
    ui_.notice("The folder \"" + settings_.path + "\" cannot be entered.");
    return false;
  }
  return launcher_.LaunchTool(command, title);
}

HintFile::HintFile(FrontUi &ui, const std::string &hint) {
  // With no hint the defaults stand: written() is true and argument() empty, so callers need no
  // special case.
  if (hint.empty()) return;
  const char *folder = std::getenv("TMPDIR");
  std::string name = std::string(folder && *folder ? folder : "/tmp") + "/tovhintXXXXXX";
  // mkstemp creates the file and replaces the six X characters inside name, so name is the real
  // path from here on.
  const int fd = ::mkstemp(name.data());
  if (fd >= 0) {
    // Recorded before the write, so the destructor also removes a file that was only partly
    // written.
    file_ = name;
    written_ = ::write(fd, hint.data(), hint.size()) == static_cast<ssize_t>(hint.size());
    // close stands first so that it runs even after a failed write; a short write or a failing
    // close counts as not written.
    written_ = ::close(fd) == 0 && written_;
  } else {
    written_ = false;
  }
  if (written_)
    argument_ = "/@\"*" + name + '"';
  else
    ui.notice("The hint file could not be written.");
}

HintFile::~HintFile() {
  // file_ is empty after keep() or when no file was made, and then nothing is removed.
  if (!file_.empty()) ::unlink(file_.c_str());
}

std::string rebuild_switches(const std::vector<SwitchValue> &values) {
  std::string out;
  for (const auto &value : values) {
    const std::string text = value.is_text ? trimmed(value.value) : value.value;
    // Only text fields drop out when empty. Letter Q with an empty value that is not text still
    // gives " /q", while a text field N holding " 5 " gives " /n5".
    if (value.is_text && text.empty()) continue;
    out += " /";
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(value.letter)));
    out += text;
  }
  return out;
}

}  // namespace tov::frontend
