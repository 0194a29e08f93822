// The converter dialog: the options of the suite's converter (any input into AVI, WAV,
// Flic or a numbered still-image series), its output naming and control-state rules,
// and its command or, in batch mode, one command per selected file.
#pragma once
#include <string>
#include <vector>

#include "frontend/dialogs/form_common.h"
#include "frontend/launcher.h"

namespace tov::frontend {

namespace conv_id {
enum : int {
  output = 500,
  browse = 501,
  output_type = 502,
  overwrite = 503,
  video = 504,
  force_rate = 507,
  adjust_rate = 509,
  start = 512,
  end = 514,
  crop_x = 517,
  crop_y = 519,
  crop_w = 521,
  crop_h = 523,
  palette = 524,
  from_input = 526,
  from_file = 527,
  palette_file = 528,
  palette_browse = 529,
  new_palette = 531,
  entries = 534,
  begin_at = 536,
  rotate = 538,
  system_first = 540,
  halftone_first = 544,
  eight_bit_first = 548,
  audio = 551,
  track = 554,
  audio_start = 556,
  audio_end = 558,
  skip = 560,
  rate = 563,
  format_first = 564,
  override_rate = 570,
  treat_first = 571,
  scaling_type = 575,
  scaled_w = 577,
  scaled_h = 579,
  contrast = 583,
  smooth = 585,
  black = 587,
  even = 589,
  odd = 590,
  blended = 591,
  brightness = 593,
  gamma = 595,
  denoise = 599,
  output_group = 1500,
};
}

// The output types of the "Output type..." menu, in order; type t > 0 is row t + 2 of
// the output types.
enum ConverterType : int {
  kConvDefault = 0,
  kConvAvi = 1,
  kConvWav = 2,
  kConvFlc = 3,
  kConvGif = 5,
  kConvTypeCount = 11
};

const DialogTemplate &converter_template();

class ConverterForm : public ToolForm {
 public:
  // input: the selected name (after the sequence question); path: the current folder
  // (the output folder in batch mode); stored: VemoConv.
  ConverterForm(std::string &stored, std::string input, std::string path, bool batch)
      : stored_(stored), input_(std::move(input)), path_(std::move(path)), batch_(batch) {}

  const DialogTemplate &dialog_template() const override { return converter_template(); }
  void init() override;
  FormReply command(int id) override;
  FormReply answer(int id, int index, const std::string &name) override;

  // The output name and the stored switches from the controls; false when the output name
  // is empty. A palette name that cannot be passed on is left out of the switches and
  // refused at OK.
  bool apply();

  // The output types' row of what will be written: the chosen type, or for "Default" AVI
  // unless only audio is converted (then WAV).
  size_t effective_row() const;
  // Enables the controls after the three check boxes and proposes the output name.
  void update_state();

  int type() const { return type_; }
  int scaling() const { return scaling_; }
  bool batch() const { return batch_; }
  const std::string &input_name() const { return input_; }
  const std::string &output_name() const { return output_; }
  const std::string &switches() const { return stored_; }

 private:
  void read_switches();
  void choose_type(int type);

  std::string &stored_;
  std::string input_, path_, output_;
  bool batch_;
  FormReply refusal_;  // of the last apply: the notice naming a palette name it left out
  int type_ = kConvDefault;
  int scaling_ = 0;
};

// The text of the output field without a leading "New_" on its file name.
std::string without_new_prefix(const std::string &name);

// The converter's command after "C&onvert" and its batch commands after "Ba&tch" (without
// the "cd" line); names are the selected names in batch mode.
ToolCommand converter_command(const ConverterForm &form, uint64_t owner);
std::vector<std::string> converter_batch_lines(const ConverterForm &form, const std::vector<std::string> &names,
                                               const std::string &path);

// The whole "C&onvert a file" button on the selected names: the checks, the dialog and
// the launch.
void open_converter(DialogContext &context, const std::vector<std::string> &selected);

}  // namespace tov::frontend
