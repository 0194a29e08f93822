// Fuzz target: the list-file editor loads a list file, runs every editing command over its
// entries and saves it; it must never crash, and what it saved must load and save again to
// the same bytes whenever every saved line fits the line it reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frontend/dialogs/list_editor.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The scratch file is named like a list file, so the editor loads it.
  const std::string name = fuzz::scratch_name() + ".lst";
  FILE *out = std::fopen(name.c_str(), "wb");
  if (out == nullptr) return 0;
  const bool written = size == 0 || std::fwrite(data, 1, size, out) == size;
  if (std::fclose(out) != 0 || !written) return 0;

  SilentUi ui;
  tov::frontend::ListEditor editor(ui, {});
  editor.open(name);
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
  if (editor.save() && all_lines_short(name)) {
    // What was saved loads and saves again to the same bytes.
    const std::string first = read_file(name);
    tov::frontend::ListEditor again(ui, {});
    again.open(name);
    if (!again.save() || read_file(name) != first) std::abort();
  }
  std::remove(name.c_str());
  return 0;
}
