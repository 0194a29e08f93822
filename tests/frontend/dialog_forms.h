// Every tool dialog's form made on a stored switch string, for the tests and the fuzz
// target that run them all alike.
#pragma once
#include <memory>
#include <string>

#include "frontend/dialogs/form_text.h"
#include "frontend/dialogs/form_view.h"
#include "frontend/dialogs/morvel_compressor.h"
#include "frontend/dialogs/vemo_compressor.h"

namespace tov::test {

struct DialogForm {
  const char *name;
  // The form of a single-file run on switches and a hint text, which it reads and writes.
  std::unique_ptr<frontend::ToolForm> (*make)(std::string &switches, std::string &hint);
};

inline std::unique_ptr<frontend::ToolForm> make_vemo_compressor(std::string &switches, std::string &hint) {
  return std::make_unique<frontend::VemoCompressorForm>(frontend::CompressorJob{"clip.avi", {}, false}, switches, hint,
                                                        "/media");
}

inline std::unique_ptr<frontend::ToolForm> make_morvel_compressor(std::string &switches, std::string &hint) {
  return std::make_unique<frontend::MorvelCompressorForm>(frontend::CompressorJob{"clip.avi", {}, false}, switches,
                                                          hint, "/media");
}

// One line per dialog.
inline const DialogForm kDialogForms[] = {
    {"vemo_compressor", make_vemo_compressor},
    {"morvel_compressor", make_morvel_compressor},
};

// The stored switches after the dialog opened on stored and was cancelled at once.
inline std::string init_and_apply(const DialogForm &dialog, const std::string &stored) {
  std::string switches = stored, hint;
  const auto form = dialog.make(switches, hint);
  form->init();
  form->command(frontend::kCancelId);
  return switches;
}

// True when every list control of the form selects one of its entries.
inline bool lists_in_range(const frontend::ToolForm &form) {
  for (const auto &spec : form.dialog_template().controls) {
    if (spec.kind != frontend::ControlKind::list) continue;
    const int selected = frontend::state_of(form.controls, spec.id).selected;
    if (selected < 0 || static_cast<size_t>(selected) >= spec.entries.size()) return false;
  }
  return true;
}

}  // namespace tov::test
