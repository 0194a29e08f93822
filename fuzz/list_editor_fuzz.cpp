// Fuzz target: the list-file editor loads a list file, adds names through its Add command,
// runs every editing command over its entries and saves it; it must never crash, every
// added name must read back from the saved file as it was chosen (or have been left out),
// and what it saved must load and save again to the same bytes whenever every saved line
// fits the line it reads back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "core/text.h"
#include "frontend/dialogs/list_editor.h"
#include "frontend/selection.h"
#include "fuzz_scratch.h"

namespace {

class SilentUi : public tov::frontend::FrontUi {
 public:
  tov::platform::UiAnswer box(const tov::platform::UiBox &) override { return tov::platform::UiAnswer::no; }
  bool modifier_held() override { return false; }
  void CopyToClipboard(const std::string &) override {}
  void wait_cursor(bool) override {}
};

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

// The selection text the file chooser gives for one name: quoted, or bare when the name
// holds a quote; empty when no selection text names exactly it.
std::string selection_of(const std::string &name) {
  const std::string text = name.find('"') == std::string::npos ? '"' + name + '"' : name;
  const auto names = tov::frontend::selected_names(text);
  return names.size() == 1 && names[0] == name ? text : std::string();
}

std::string current_folder() {
  char here[4096];
  std::string folder = ::getcwd(here, sizeof here) != nullptr ? here : ".";
  return folder.back() == '/' ? folder : folder + '/';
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

  SilentUi ui;
  std::string selection;
  tov::frontend::ListEditor editor(ui, {{}, [&selection] { return std::optional<std::string>(selection); }});
  editor.open(name);
  // Each name the editor takes is a path as the list reader should give it back.
  const size_t loaded = editor.entries().size();
  std::vector<std::string> added;
  for (const auto &chosen : input.names) {
    selection = selection_of(chosen);
    if (selection.empty()) continue;
    const size_t before = editor.entries().size();
    editor.add();
    if (editor.entries().size() != before)
      added.push_back(chosen.find_first_of("/\\") != std::string::npos ? chosen : current_folder() + chosen);
  }
  const int count = static_cast<int>(editor.entries().size());
  for (int i = 0; i < count && i < 64; ++i) {
    editor.select(i);
    tov::frontend::ListFields fields = editor.fields();
    fields.loops = std::to_string(i);
    editor.set_fields(fields);
  }
  editor.select(0);
  editor.duplicate();
  editor.move_down();
  editor.move_up();
  editor.remove();
  if (editor.save()) {
    // Every added name reads back through the list readers' rule with its loop count.
    const auto lines = saved_lines(read_file(name));
    if (lines.size() != static_cast<size_t>(count)) std::abort();
    for (size_t k = 0; k < added.size(); ++k) {
      const size_t i = loaded + k;
      std::string line = lines[i];
      const std::string switches = tov::take_entry_switches(line.data());
      const std::string loops = i < 64 ? "/L" + std::to_string(i) : "";
      if (line.c_str() != added[k] || tov::frontend::trimmed(switches) != loops) std::abort();
    }
    if (all_lines_short(name)) {
      // What was saved loads and saves again to the same bytes.
      const std::string first = read_file(name);
      tov::frontend::ListEditor again(ui, {});
      again.open(name);
      if (!again.save() || read_file(name) != first) std::abort();
    }
  }
  std::remove(name.c_str());
  return 0;
}
