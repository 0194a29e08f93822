// The list-file editor's entries and commands, and its list-file reading and writing.
#include "frontend/dialogs/list_editor.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "core/text.h"
#include "frontend/selection.h"
#include "frontend/sequence.h"
#include "media/gfile/list_file.h"
#include "platform/file_calls.h"
#include "platform/file_names.h"
#include "platform/temporary_output.h"
#include "tov_file.h"
#include "tov_path.h"
#include "tov_text.h"

namespace tov::frontend {

namespace {

constexpr const char *kSaveQuestion = "You have changed this list file, would you like to save it?";
constexpr const char *kUntitledTitle = "List file editor - Untitled.lst";
constexpr const char *kTitlePrefix = "List file editor - ";
constexpr char kSwitchLetters[] = {'S', 'E', 'L'};
constexpr int32_t kFileBuffer = 1024;
constexpr uint32_t kLineBytes = 256;  // lines are read back in pieces of up to 255 bytes

// Only "/" separates folders: a name holding "\\" or ":" is still a bare name.
bool has_folder(const std::string &name) { return file_name_start(name) != 0; }

std::string with_separator(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string current_folder() {
  char here[4096];
  return with_separator(::getcwd(here, sizeof here) != nullptr ? here : ".");
}

// Removes the first number switch of letter from text; its value as written ("010" stays
// "010") when there was one. Only the number form is taken: a "/sub" is no "S" value. A
// NUL byte ends what the switch scan sees; the bytes from it on are kept.
std::optional<std::string> take_number_switch(std::string &text, char letter) {
  std::string scanned = text.c_str();
  const std::string rest = text.substr(scanned.size());
  GetSwitchNum(scanned.data(), letter, 0);
  const std::string_view left(scanned.c_str());
  const std::string_view whole(text.data(), text.size() - rest.size());
  const size_t removed = whole.size() - left.size();
  if (removed == 0) return std::nullopt;
  // The switch lay where the text, without those bytes, reads as what is left.
  size_t at = 0;
  while (whole.substr(0, at) != left.substr(0, at) || whole.substr(at + removed) != left.substr(at)) ++at;
  std::string value(whole.substr(at + 2, removed - 2));
  text = std::string(left) + rest;
  return value;
}

// Takes the first "/S", "/E" and "/L" number switches out of entry's switches, those in
// front of its name first (never out of its name), and gives their values as written
// (empty for a switch that is not there).
ListFields take_list_switches(std::string &entry, const EntryLookup &lookup) {
  const EntryParts parts = entry_parts(entry.c_str(), lookup);
  std::string front = entry.substr(0, parts.name_at);
  std::string behind = entry.substr(parts.switches_at);
  ListFields values;
  std::string *slots[] = {&values.start, &values.end, &values.loops};
  for (size_t i = 0; i < std::size(kSwitchLetters); ++i) {
    auto value = take_number_switch(front, kSwitchLetters[i]);
    if (!value) value = take_number_switch(behind, kSwitchLetters[i]);
    if (value) *slots[i] = std::move(*value);
  }
  entry = front + entry.substr(parts.name_at, parts.switches_at - parts.name_at) + behind;
  return values;
}

std::string trimmed_ascii(std::string text) {
  text.push_back(0);
  TrimAscii(text.data());
  return text.data();
}

// The file an entry names, as the list readers read it; empty for a comment or an entry
// without a name.
std::string entry_path(const std::string &entry, const EntryLookup &lookup) {
  const EntryParts parts = entry_parts(entry.c_str(), lookup);
  return parts.comment ? std::string() : entry.substr(parts.path_at, parts.path_end - parts.path_at);
}

// Where the folder of an entry's name goes: in front of its path, inside the quotes of a
// quoted name.
size_t path_start(const std::string &entry, const EntryLookup &lookup) {
  return entry_parts(entry.c_str(), lookup).path_at;
}

// The entry with folder (ending in a separator) taken off the front of its name when the
// name is a file right in that folder and the bare entry still reads as that file: a bare
// name that would read as a comment, or as a switch glued to another name, keeps its
// folder. Folders compare with their case: here two names that differ only in case are
// two different files.
std::string strip_entry_folder(const std::string &entry, const std::string &folder, const EntryLookup &lookup) {
  const std::string path = entry_path(entry, lookup);
  const bool in_folder = path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                         !has_folder(path.substr(folder.size()));
  if (!in_folder) return entry;
  std::string bare = entry;
  bare.erase(path_start(entry, lookup), folder.size());
  return entry_path(bare, lookup) == path.substr(folder.size()) ? bare : entry;
}

// The line written for an entry: a bare name gets folder in front, where the line then
// reads as that file. Empty lines and comments never get a folder.
std::string entry_with_folder(const std::string &entry, const std::string &folder, const EntryLookup &lookup) {
  const std::string path = entry_path(entry, lookup);
  if (path.empty() || has_folder(path)) return entry;
  std::string line = entry;
  line.insert(path_start(entry, lookup), folder);
  return entry_path(line, lookup) == folder + path ? line : entry;
}

// Whether line, written as one line of a list file, reads back through the list readers'
// rule as name, also with a switch behind it as the fields write them. A line feed would
// end the line, and the readers see the text only up to a NUL byte; a CR at the end, which
// they take off with the line end, is a blank the rule trims anyway.
bool reads_back_as(const std::string &line, const std::string &name, const EntryLookup &lookup) {
  if (line.find_first_of(std::string_view("\n\0", 2)) != std::string::npos) return false;
  for (const std::string behind : {"", " /L2"}) {
    std::string text = line + behind;
    const std::string switches = take_entry_switches(text.data(), lookup);
    if (text.c_str() != name || trimmed(switches) != trimmed(behind)) return false;
  }
  return true;
}

// The line that writes name into a list file: the name bare where that reads back as it,
// else in double quotes where that does; nullopt when it cannot be written.
std::optional<std::string> list_line(const std::string &name, const EntryLookup &lookup) {
  for (const std::string &line : {name, QuoteName(name)})
    if (reads_back_as(line, name, lookup)) return line;
  return std::nullopt;
}

bool less_no_case(const std::string &a, const std::string &b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    return static_cast<unsigned char>(fold(x)) < static_cast<unsigned char>(fold(y));
  });
}

// The names sorted without regard to case when there are at least 3.
std::vector<std::string> sorted_names(std::vector<std::string> names) {
  if (names.size() >= 3) std::stable_sort(names.begin(), names.end(), less_no_case);
  return names;
}

// Names come relative to the current folder; the list takes them with their folder.
std::string full_name(const std::string &name) { return has_folder(name) ? name : current_folder() + name; }

// Writes lines, each ended by CR LF, to a temporary file beside the list file name leads
// to and puts it in place, keeping the file's permissions. On any failure the list file is
// untouched.
bool write_list_file(const std::string &name, const std::vector<std::string> &lines) {
  std::string text;
  for (const auto &line : lines) text.append(line).append("\r\n");
  platform::TemporaryOutput output;
  return output.create(name) && platform::file_write_all(output.fd(), text.data(), text.size()) && output.commit();
}

}  // namespace

void ListEditor::open(std::vector<std::string> names) {
  entries_.clear();
  list_name_.clear();
  names = sorted_names(std::move(names));
  if (!names.empty() && is_list_file_name(names.front())) {
    load(names.front());
    changed_ = false;
  } else {
    list_folder_ = current_folder();
    add_names(names);
    changed_ = true;
  }
  selected_ = -1;
  select(0);
}

void ListEditor::load(const std::string &name) {
  // The list's folder is that of its full path; a name too long for a path is not opened.
  char path[kLineBytes] = {};
  bool expanded = name.size() < sizeof path;
  if (expanded) {
    std::strcpy(path, name.c_str());
    expanded = ExpandFileName(path) != 0;
    // The list the name finds whatever the case of its letters (of the same length), so
    // that a save goes back to that file.
    if (expanded) std::strcpy(path, platform::find_file_any_case(path).c_str());
  }
  char folder[kLineBytes];
  std::strcpy(folder, expanded ? path : ".");
  GetFilePieces(folder, 1, 1, 0, 0);
  list_folder_ = with_separator(folder);
  TOVFile *file = expanded ? TOVFileOpen(kFileBuffer, path, TOVFILE_READ) : nullptr;
  if (file == nullptr) {
    ui_->notice("The list file \"" + name + "\" cannot be opened.");
    return;
  }
  char line[kLineBytes];
  while (TOVFileAtEnd(file) == 0)
    entries_.push_back(strip_entry_folder(TOVFileGetLine(file, line, sizeof line), list_folder_, lookup_));
  TOVFileClose(file);
  list_name_ = path;
}

void ListEditor::add_names(const std::vector<std::string> &names) {
  // Each name is judged with its folder, which the saved line holds: a "?" in the folder
  // is a digit place too.
  std::vector<ListMember> rest;
  for (const auto &name : names) rest.push_back({full_name(name), false});
  while (!rest.empty()) {
    ListMember member = std::move(rest.front());
    rest.erase(rest.begin());
    // A chosen name is a file, even one whose name starts with "#". A name that no line
    // reads back as is left out before any question; so is one holding "?", which the
    // readers take as a numbered sequence.
    const auto line = list_line(member.name, lookup_);
    if (!line || member.name.find('?') != std::string::npos) {
      leave_out(member.name);
      continue;
    }
    // A member of a sequence declined for an earlier name goes in as it is. A sequence
    // line is read unquoted, so only a name written bare is offered as a sequence.
    if (!member.marked && *line == member.name) AskListSequence(*ui_, rest, member.name);
    append(member.name);
  }
}

void ListEditor::append(const std::string &path) {
  // The list takes bare names against its own folder.
  if (const auto line = list_line(path, lookup_))
    entries_.push_back(strip_entry_folder(*line, list_folder_, lookup_));
  else
    leave_out(path);
}

void ListEditor::leave_out(const std::string &path) {
  ui_->notice("The name \"" + row_text(path) +
              "\" cannot be written into a list file so that it reads back the same; it is left out.");
}

std::string ListEditor::title() const {
  return list_name_.empty() ? std::string(kUntitledTitle) : kTitlePrefix + list_name_;
}

void ListEditor::select(int index) {
  if (index >= 0 && static_cast<size_t>(index) < entries_.size()) selected_ = index;
}

ListFields ListEditor::fields() const {
  if (selected_ < 0) return {};
  std::string entry = entries_[static_cast<size_t>(selected_)];
  return take_list_switches(entry, lookup_);
}

void ListEditor::set_fields(const ListFields &fields) {
  if (selected_ < 0) return;
  std::string &entry = entries_[static_cast<size_t>(selected_)];
  while (take_list_switches(entry, lookup_) != ListFields{}) {
  }
  entry = trimmed_ascii(std::move(entry));
  const std::string *texts[] = {&fields.start, &fields.end, &fields.loops};
  for (size_t i = 0; i < std::size(kSwitchLetters); ++i) {
    const std::string value = trimmed(*texts[i]).substr(0, kListFieldMax);
    if (!value.empty()) entry += std::string(" /") + kSwitchLetters[i] + value;
  }
  changed_ = true;
}

void ListEditor::add() {
  auto chosen = choosers_.add_names ? choosers_.add_names() : std::nullopt;
  if (!chosen || chosen->empty()) return;
  const auto names = sorted_names(std::move(*chosen));
  add_names(names);
  changed_ = true;
  if (selected_ < 0) select(0);
}

void ListEditor::remove() {
  if (selected_ < 0) return;
  entries_.erase(entries_.begin() + selected_);
  selected_ = std::min(selected_, static_cast<int>(entries_.size()) - 1);
  changed_ = true;
}

void ListEditor::duplicate() {
  if (selected_ < 0) return;
  const std::string copy = entries_[static_cast<size_t>(selected_)];
  entries_.insert(entries_.begin() + selected_, copy);
  changed_ = true;
}

void ListEditor::swap_selected(int other) {
  if (selected_ < 0 || other < 0 || static_cast<size_t>(other) >= entries_.size()) return;
  std::swap(entries_[static_cast<size_t>(selected_)], entries_[static_cast<size_t>(other)]);
  selected_ = other;
  changed_ = true;
}

void ListEditor::move_up() { swap_selected(selected_ - 1); }
void ListEditor::move_down() { swap_selected(selected_ + 1); }

bool ListEditor::save_as() {
  const std::string proposed = list_name_.empty() ? current_folder() + "untitled" : list_name_;
  const auto chosen = choosers_.save_name ? choosers_.save_name(proposed) : std::nullopt;
  if (!chosen) return false;
  std::string old_name = std::exchange(list_name_, *chosen);
  if (save()) return true;
  list_name_ = std::move(old_name);
  return false;
}

bool ListEditor::save() {
  std::vector<std::string> lines;
  std::string too_long;
  for (const auto &entry : entries_) {
    lines.push_back(entry_with_folder(entry, list_folder_, lookup_));
    if (too_long.empty() && entry_path(lines.back(), lookup_).size() > kListNameMax) too_long = lines.back();
  }
  if (!write_list_file(list_name_, lines)) {
    ui_->notice("The list file \"" + list_name_ + "\" could not be saved; the list is kept as it is.");
    return false;
  }
  changed_ = false;
  if (!too_long.empty())
    ui_->notice("The list entry \"" + too_long + "\" is longer than the " + std::to_string(kListNameMax) +
               " characters the list reader takes for a name: it refuses the entry, and the whole list will not "
               "open.");
  return true;
}

bool ListEditor::close() {
  if (!changed_) return true;
  switch (ui_->ask("Save?", kSaveQuestion, platform::UiButtons::yes_no_cancel)) {
    case platform::UiAnswer::no:
      return true;
    case platform::UiAnswer::yes:
      return list_name_.empty() ? save_as() : save();
    default:
      return false;
  }
}

}  // namespace tov::frontend
