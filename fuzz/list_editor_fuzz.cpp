// Fuzz target: the list-file editor loads a list file, adds chosen files through one Add
// (the files made first, so that numbered neighbours are found and the sequence question
// is answered yes and no in turn), runs every editing command over its entries and saves
// it; it must never crash. Each added line, read back through the list reader itself,
// names only chosen or existing files, as often as its loop count says; every chosen file
// is read back, or was named in a notice, or is too long for the reader, which refuses
// it; and what was saved loads and saves again to the same bytes whenever every saved
// line fits the line the editor reads back. The same names are also handed over bare, as
// the main window hands its selection to a new list, and that list, saved in another
// folder, must read back as the chosen files from a folder that holds none of them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "frontend/dialogs/list_editor.h"
#include "frontend/selection.h"
#include "frontend/sequence.h"
#include "fuzz_scratch.h"
#include "media/gfile/list_file.h"
#include "tov_file.h"

namespace {

// Answers each sequence question yes and no in turn, and keeps the notices.
class AnsweringUi : public tov::frontend::FrontUi {
 public:
  tov::platform::UiAnswer box(const tov::platform::UiBox &box) override {
    if (std::string_view(box.caption) == "Notice...") notices.emplace_back(box.text);
    if (std::string_view(box.caption) != "Treat as sequence?") return tov::platform::UiAnswer::no;
    yes = !yes;
    return yes ? tov::platform::UiAnswer::yes : tov::platform::UiAnswer::no;
  }
  bool modifier_held() override { return false; }
  void CopyToClipboard(const std::string &) override {}
  void wait_cursor(bool) override {}

  bool named(const std::string &name) const {
    const std::string quoted = '"' + tov::frontend::row_text(name) + '"';
    return std::any_of(notices.begin(), notices.end(),
                       [&](const std::string &text) { return text.find(quoted) != std::string::npos; });
  }

  std::vector<std::string> notices;
  bool yes = false;
};

// A folder per fuzz process, removed when the process ends.
struct ScratchFolder {
  std::filesystem::path path;
  ScratchFolder() {
    std::string name = "/tmp/tov_fuzz_files.XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    path = name;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// The chosen files, emptied after each input.
const std::filesystem::path &files_folder() {
  static const ScratchFolder folder;
  return folder.path;
}

// An empty folder, the current one while lists are read back: a name that lost its folder
// finds nothing there.
const std::filesystem::path &empty_folder() {
  static const ScratchFolder folder;
  return folder.path;
}

void empty_files_folder() {
  std::error_code ignored;
  for (const auto &entry : std::filesystem::directory_iterator(files_folder(), ignored))
    std::filesystem::remove_all(entry.path(), ignored);
}

// A chosen name as the chooser gives it: a name without a leading "/" is a file in the
// files folder, made there (with its folders) when it can be; a full name is taken as it
// stands and made nowhere.
std::string chosen_file(const std::string &name) {
  if (name.empty() || name[0] == '/') return name;
  const std::string path = files_folder().string() + '/' + name;
  if (name.find('\0') != std::string::npos || name.back() == '/') return path;
  std::string made = files_folder().string();
  for (size_t at = 0; at < name.size();) {
    const size_t end = std::min(name.find('/', at), name.size());
    const std::string part = name.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return path;
    made += '/' + part;
    if (end == name.size()) {
      const int fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (fd >= 0) ::close(fd);
    } else if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
      return path;
    }
    at = end + 1;
  }
  return path;
}

// The editor reads a line back whole when it takes up to 255 bytes with its line end.
bool all_lines_short(const std::string &name) {
  FILE *in = std::fopen(name.c_str(), "rb");
  if (in == nullptr) return false;
  size_t length = 0;
  bool short_lines = true;
  for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) {
    if (c == 0 || ++length > 255) short_lines = false;
    if (c == '\n') length = 0;
  }
  std::fclose(in);
  return short_lines;
}

std::string read_file(const std::string &name) {
  std::string bytes;
  if (FILE *in = std::fopen(name.c_str(), "rb")) {
    for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) bytes += static_cast<char>(c);
    std::fclose(in);
  }
  return bytes;
}

// The input is a list file, then optionally "\xFF\xFF" and names to add, each ended by
// "\xFF" or the end of the input.
struct Input {
  std::string_view list;
  std::vector<std::string> names;
};

Input split_input(std::string_view data) {
  Input input{data, {}};
  const size_t mark = data.find("\xFF\xFF");
  if (mark == std::string_view::npos) return input;
  input.list = data.substr(0, mark);
  for (size_t at = mark + 2; at < data.size();) {
    const size_t end = std::min(data.find('\xFF', at), data.size());
    input.names.emplace_back(data.substr(at, end - at));
    at = end + 1;
  }
  return input;
}

// The lines of a saved file without their CR LF ends.
std::vector<std::string> saved_lines(const std::string &bytes) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < bytes.size();) {
    const size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) std::abort();  // every line is ended by CR LF
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// What the list reader gives for one saved line: the names of one walk through it (up
// to the rewind at its end), and whether it refused the line.
struct ReadBack {
  std::vector<std::string> names;
  bool first_is_member = false;
  bool refused = false;
};

ReadBack read_back(const std::string &line) {
  const std::string name = fuzz::scratch_name() + ".line.lst";
  FILE *out = std::fopen(name.c_str(), "wb");
  if (out == nullptr) std::abort();
  const std::string bytes = line + "\r\n";
  if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) std::abort();
  GFileSequenceState sequence{};
  GFileRepeatState repeat{};
  sequence.list_file = TOVFileOpen(4096, name.c_str(), TOVFILE_READ);
  if (sequence.list_file == nullptr) std::abort();
  const tov::ListWalk walk{"", &sequence, &repeat};
  ReadBack got;
  for (int step = 0; step < 100000; ++step) {
    char given[tov::kListNameMax + 1];
    uint32_t start = 0, end = 0;
    const tov::ListEntry entry = tov::list_next_name(walk, tov::ListMode::kPicture, given, start, end);
    if (entry == tov::ListEntry::kError) {
      got.refused = true;
      break;
    }
    if (given[0] == 0 && entry == tov::ListEntry::kPlain) break;
    if (got.names.empty()) got.first_is_member = entry == tov::ListEntry::kMember;
    got.names.emplace_back(given);
  }
  TOVFileClose(sequence.list_file);
  std::remove(name.c_str());
  return got;
}

// The added lines read back through the list reader name only chosen or existing files,
// a plain line its file as often as its loop count says; every chosen file is read back,
// named in a notice, or too long for the reader, which refused a line (a sequence is
// offered only when its line reads back).
void check_added_lines(const std::vector<std::string> &lines, size_t loaded, const std::vector<std::string> &chosen,
                       const AnsweringUi &ui) {
  const std::set<std::string> chosen_set(chosen.begin(), chosen.end());
  std::set<std::string> given;
  bool refused = false;
  for (size_t i = loaded; i < lines.size(); ++i) {
    const ReadBack got = read_back(lines[i]);
    refused = refused || got.refused;
    for (const auto &name : got.names) {
      if (!chosen_set.count(name) && !tov::frontend::file_exists(name)) std::abort();
      given.insert(name);
    }
    const size_t plays = i < 64 && i > 1 ? i : 1;
    if (!got.refused && !got.first_is_member && got.names != std::vector<std::string>(plays, got.names.front()))
      std::abort();
  }
  for (const auto &name : chosen)
    if (!given.count(name) && !ui.named(name) && !(refused && name.size() > tov::kListNameMax)) std::abort();
}

// Gives entry i the loop count i, which check_added_lines expects of line i.
void set_loops(tov::frontend::ListEditor &editor) {
  const int count = static_cast<int>(editor.entries().size());
  for (int i = 0; i < count && i < 64; ++i) {
    editor.select(i);
    tov::frontend::ListFields fields = editor.fields();
    fields.loops = std::to_string(i);
    editor.set_fields(fields);
  }
}

// The main window hands the file names of its folder (here the files folder) to a new
// list bare: saved in another folder, the list reads back as the chosen files from a
// folder that holds none of them.
void check_bare_selection(const std::vector<std::string> &typed) {
  std::vector<std::string> bare, chosen;
  for (const auto &name : typed) {
    // Only file names of the folder make a new list; a list file's name would open that
    // list instead.
    if (name.empty() || name.find('/') != std::string::npos || tov::frontend::is_list_file_name(name)) return;
    if (std::find(bare.begin(), bare.end(), name) != bare.end()) continue;
    bare.push_back(name);
    chosen.push_back(files_folder().string() + '/' + name);
  }
  if (bare.empty()) return;
  const std::string list_name = fuzz::scratch_name() + ".bare.lst";
  AnsweringUi ui;
  tov::frontend::ListEditor editor(ui, {[&](const std::string &) { return std::optional<std::string>(list_name); }, {}});
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path(files_folder());
  editor.open(bare);
  set_loops(editor);
  const size_t count = editor.entries().size();
  const bool saved = editor.save_as();
  std::filesystem::current_path(empty_folder());
  if (saved) {
    const auto lines = saved_lines(read_file(list_name));
    if (lines.size() != count) std::abort();
    check_added_lines(lines, 0, chosen, ui);
  }
  std::filesystem::current_path(here);
  std::remove(list_name.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const Input input = split_input(std::string_view(reinterpret_cast<const char *>(data), size));
  // The scratch file is named like a list file, so the editor loads it.
  const std::string name = fuzz::scratch_name() + ".lst";
  FILE *out = std::fopen(name.c_str(), "wb");
  if (out == nullptr) return 0;
  const size_t bytes = input.list.size();
  const bool written = bytes == 0 || std::fwrite(input.list.data(), 1, bytes, out) == bytes;
  if (std::fclose(out) != 0 || !written) return 0;

  // The chooser gives each file once, with its folder, and never an empty name.
  std::vector<std::string> chosen;
  for (const auto &typed : input.names) {
    if (typed.empty()) continue;
    const std::string file = chosen_file(typed);
    if (std::find(chosen.begin(), chosen.end(), file) == chosen.end()) chosen.push_back(file);
  }
  AnsweringUi ui;
  tov::frontend::ListEditor editor(ui, {{}, [&chosen] { return std::optional<std::vector<std::string>>(chosen); }});
  editor.open({name});
  const size_t loaded = editor.entries().size();
  editor.add();
  const int count = static_cast<int>(editor.entries().size());
  set_loops(editor);
  editor.select(0);
  editor.duplicate();
  editor.move_down();
  editor.move_up();
  editor.remove();
  if (editor.save()) {
    const auto lines = saved_lines(read_file(name));
    if (lines.size() != static_cast<size_t>(count)) std::abort();
    check_added_lines(lines, loaded, chosen, ui);
    if (all_lines_short(name)) {
      // What was saved loads and saves again to the same bytes.
      const std::string first = read_file(name);
      tov::frontend::ListEditor again(ui, {});
      again.open({name});
      if (!again.save() || read_file(name) != first) std::abort();
    }
  }
  std::remove(name.c_str());
  check_bare_selection(input.names);
  empty_files_folder();
  return 0;
}
