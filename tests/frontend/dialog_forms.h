// Every tool dialog's form made on a stored switch string, for the tests and the fuzz
// target that run them all alike.
#pragma once
#include <memory>
#include <string>

#include "frontend/dialogs/converter_dialog.h"
#include "frontend/dialogs/form_text.h"
#include "frontend/dialogs/form_view.h"
#include "frontend/dialogs/mixer_dialog.h"
#include "frontend/dialogs/morvel_compressor.h"
#include "frontend/dialogs/player_options_dialog.h"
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

// The front end around the dialogs that start tools or open other dialogs: every box
// answers "no", nothing starts, a dialog opened from another is cancelled at once.
struct QuietFrontEnd {
  class Ui : public frontend::FrontUi {
   public:
    platform::UiAnswer box(const platform::UiBox &) override { return platform::UiAnswer::no; }
    bool modifier_held() override { return false; }
    void CopyToClipboard(const std::string &) override {}
    void wait_cursor(bool) override {}
  };
  class Spawner : public frontend::Spawner {
   public:
    bool spawn(const std::vector<std::string> &) override { return true; }
  };
  Ui ui;
  Spawner spawner;
  frontend::Settings settings;
  frontend::Launcher launcher{ui, spawner, "/nonexistent/", 1};
  frontend::BatchLink batch{launcher, "/nonexistent/batch-editor"};
  frontend::Actions actions{ui, launcher, batch, settings, {}};
  frontend::DialogContext context{ui, settings, actions, launcher, batch, [](frontend::ToolForm &form) {
                                    form.init();
                                    return form.command(frontend::kCancelId).close_id;
                                  }};
};

inline frontend::DialogContext &quiet_context() {
  static QuietFrontEnd front;
  return front.context;
}

inline std::unique_ptr<frontend::ToolForm> make_vemo_mixer(std::string &switches, std::string &) {
  return std::make_unique<frontend::MixerForm>(false, switches, "clip.vmo", "tune.wav");
}

inline std::unique_ptr<frontend::ToolForm> make_morvel_mixer(std::string &switches, std::string &) {
  return std::make_unique<frontend::MixerForm>(true, switches, "clip.mrv", "-");
}

inline std::unique_ptr<frontend::ToolForm> make_vemo_player(std::string &switches, std::string &) {
  return std::make_unique<frontend::PlayerOptionsForm>(quiet_context(), false, " \"clip.vmo\"", switches);
}

inline std::unique_ptr<frontend::ToolForm> make_morvel_player(std::string &switches, std::string &) {
  return std::make_unique<frontend::PlayerOptionsForm>(quiet_context(), true, " \"clip.exe|4096\"", switches);
}

inline std::unique_ptr<frontend::ToolForm> make_converter(std::string &switches, std::string &) {
  return std::make_unique<frontend::ConverterForm>(switches, "clip.avi", "/media", false);
}

// One line per dialog.
inline const DialogForm kDialogForms[] = {
    {"vemo_compressor", make_vemo_compressor},
    {"morvel_compressor", make_morvel_compressor},
    {"vemo_mixer", make_vemo_mixer},
    {"morvel_mixer", make_morvel_mixer},
    {"vemo_player", make_vemo_player},
    {"morvel_player", make_morvel_player},
    {"converter", make_converter},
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
