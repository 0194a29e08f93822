// The video-to-EXE compiler dialog: packages videos with a player program into
// self-playing executables through the suite's compiler, or sends its commands to the
// batch scheduler.
#pragma once
#include <string>
#include <vector>

#include "frontend/dialogs/form_common.h"
#include "frontend/launcher.h"

namespace tov::frontend {

namespace exe_id {
enum : int {
  inputs = 500,
  inputs_browse = 501,
  output = 502,
  output_browse = 503,
  overwrite = 504,
  switches = 505,
  list = 506,
  win32 = 507,
  win16 = 508,
  dos = 509,
  output_group = 1502,
};
}

constexpr size_t kExeRow = 13;  // the EXE row of the output types

// What the dialog keeps for the life of the program (never in the profile).
struct ExeCompilerKept {
  bool overwrite = false;
  int system = 0;  // 0 Win 95/98/NT, 1 Windows 3.1, 2 MS-DOS
};
ExeCompilerKept &exe_compiler_kept();

const DialogTemplate &exe_compiler_template();

// The player program compiled in for a target system and player kind (without ".exe").
const char *exe_player_program(int system, bool morvel);

class ExeCompilerForm : public ToolForm {
 public:
  // inputs: the names text without offsets; switches: the player switches, trimmed.
  ExeCompilerForm(DialogContext &context, ExeCompilerKept &kept, bool morvel, bool batch, std::string inputs,
                  std::string switches)
      : context_(context),
        kept_(kept),
        morvel_(morvel),
        batch_(batch),
        inputs_(std::move(inputs)),
        switches_(std::move(switches)) {}

  const DialogTemplate &dialog_template() const override { return exe_compiler_template(); }
  void init() override;
  FormReply command(int id) override;
  FormReply answer(int id, int index, const std::string &name) override;

  // The controls into the names, the quoted switches and the kept state; false when the
  // output or the input names are empty.
  bool apply();

  bool morvel() const { return morvel_; }
  bool batch() const { return batch_; }
  const std::string &input_names() const { return inputs_; }
  const std::string &output_name() const { return output_; }
  const std::string &quoted_switches() const { return switches_; }
  const ExeCompilerKept &kept() const { return kept_; }

 private:
  DialogContext &context_;
  ExeCompilerKept &kept_;
  bool morvel_, batch_;
  std::string inputs_, switches_, output_;
};

// The compiler's command after "Co&mpile" and its batch commands after "Ba&tch" (without
// the "cd" line).
ToolCommand exe_compiler_command(const ExeCompilerForm &form, const std::string &program_folder, uint64_t owner);
std::vector<std::string> exe_compiler_batch_lines(const ExeCompilerForm &form, const std::string &program_folder,
                                                  const std::string &path);

// The whole dialog from the player options: the batch question, the checks, the dialog
// and the launch. names is the player options' names text, switches its switch string.
void open_exe_compiler(DialogContext &context, const std::string &names, const std::string &switches, bool morvel);

}  // namespace tov::frontend
