// Fuzz target: the list-file editor loads a list file, runs every editing command over its
// entries and saves it; it must never crash, and what it saved must load back to the same
// entries whenever every saved line fits the line it reads back.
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

// The lines the editor reads back whole are up to 255 bytes long.
bool all_lines_short(const std::string &name) {
  FILE *in = std::fopen(name.c_str(), "rb");
  if (in == nullptr) return false;
  size_t length = 0;
  bool short_lines = true;
  for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) {
    length = c == '\n' ? 0 : length + 1;
    if (c == 0 || length > 255) short_lines = false;
  }
  std::fclose(in);
  return short_lines;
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
  const auto before = editor.entries();
  if (editor.save() && all_lines_short(name)) {
    tov::frontend::ListEditor again(ui, {});
    again.open(name);
    if (again.entries() != before) std::abort();
  }
  std::remove(name.c_str());
  return 0;
}
