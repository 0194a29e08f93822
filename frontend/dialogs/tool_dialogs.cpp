// The start and the end of every tool dialog.
#include "frontend/dialogs/tool_dialogs.h"

#include "frontend/dialogs/converter_dialog.h"
#include "frontend/dialogs/mixer_dialog.h"
#include "frontend/dialogs/morvel_compressor.h"
#include "frontend/dialogs/player_options_dialog.h"
#include "frontend/dialogs/vemo_compressor.h"
#include "frontend/selection.h"
#include "frontend/sequence.h"

namespace tov::frontend {

namespace {

// The dialog of each main-window button.
struct DialogEntry {
  int button;
  void (ToolDialogs::*open)(const std::vector<std::string> &names);
};

// The selected names as a compressor job: one name (after the sequence question), or in
// batch mode every name that can be quoted (the others left out with a notice). nullopt
// when the user stopped or no name can be quoted.
std::optional<CompressorJob> compressor_job(FrontUi &ui, const std::vector<std::string> &names) {
  CompressorJob job;
  const auto name = CheckSingleSelection(ui, names, &job.batch);
  if (!name) return std::nullopt;
  job.input = *name;
  if (job.batch) {
    job.names = passable_names(ui, names);
    if (job.names.empty()) return std::nullopt;
    job.input = job.names.front();
    return job;
  }
  if (!check_quotable(ui, {job.input})) return std::nullopt;
  AskSequence(ui, job.input);
  return job;
}

// Runs a compressor form and acts on how it closed.
void run_compressor(FrontUi &ui, Launcher &launcher, BatchLink &batch, Actions &actions, const FormRunner &run,
                    const std::string &path, CompressorForm &form) {
  const int closed = run(form);
  if (closed != kCompressorOk && closed != kBatchButton) return;
  if (!check_quotable(ui, {name_field(form.controls, kOutputName)})) return;
  HintFile hint(ui, field_text(form.controls, kHintField));
  if (!hint.written()) return;
  const bool taken =
      closed == kCompressorOk
          ? actions.finish_tool_dialog(form.launch_command(hint.argument(), launcher.owner()),
                                       form.dialog_template().caption)
          : send_batch_commands(ui, batch, path, form.batch_lines(hint.argument())) > 0;
  if (taken) hint.keep();
}

}  // namespace

void ToolDialogs::vemo_compressor(const std::vector<std::string> &names) {
  auto job = compressor_job(ui_, names);
  if (!job) return;
  VemoCompressorForm form(std::move(*job), settings_.switches[kVemoComp], settings_.hint, settings_.path);
  run_compressor(ui_, launcher_, batch_, actions_, run_, settings_.path, form);
}

void ToolDialogs::morvel_compressor(const std::vector<std::string> &names) {
  auto job = compressor_job(ui_, names);
  if (!job) return;
  MorvelCompressorForm form(std::move(*job), settings_.switches[kMorvComp], morvel_hint_, settings_.path);
  run_compressor(ui_, launcher_, batch_, actions_, run_, settings_.path, form);
}

void ToolDialogs::mixer(const std::vector<std::string> &names) {
  DialogContext context{ui_, settings_, actions_, launcher_, batch_, run_};
  open_mixer(context, names);
}

void ToolDialogs::converter(const std::vector<std::string> &names) {
  DialogContext context{ui_, settings_, actions_, launcher_, batch_, run_};
  open_converter(context, names);
}

void ToolDialogs::player_options(int kind, const std::string &names) {
  DialogContext context{ui_, settings_, actions_, launcher_, batch_, run_};
  open_player_options(context, kind, names);
}

bool ToolDialogs::open(int button, const std::vector<std::string> &names) {
  // One line per dialog.
  static constexpr DialogEntry kDialogs[] = {
      {149, &ToolDialogs::vemo_compressor},
      {150, &ToolDialogs::morvel_compressor},
      {157, &ToolDialogs::mixer},
      {155, &ToolDialogs::converter},
  };
  for (const auto &entry : kDialogs) {
    if (entry.button != button) continue;
    (this->*entry.open)(names);
    return true;
  }
  return false;
}

}  // namespace tov::frontend
