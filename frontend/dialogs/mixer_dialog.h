// The audio mixer dialogs: mixing a sound file into a Vemo or a Morvel video (or taking a
// video's sound track out with the sound name "-") through the suite's two mixers.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frontend/dialogs/form_common.h"
#include "frontend/launcher.h"

namespace tov::frontend {

namespace mixer_id {
enum : int {
  sound = 500,
  sound_browse = 501,
  output = 502,
  output_browse = 503,
  overwrite = 504,
  level = 505,
  track = 506,
  start_frame = 507,
  frame_rate = 508,
  loop = 509,
  input_track = 510,
  input_start = 511,
  input_end = 512,
  skip = 513,
  rate = 514,
  format_first = 516,
  override_rate = 520,
  treat_first = 522,
  vemo_audio = 576,
};
}

const DialogTemplate &mixer_template(bool morvel);

class MixerForm : public ToolForm {
 public:
  // stored is the dialog's switch string (VemoMix or MorvMix), changed by apply.
  MixerForm(bool morvel, std::string &stored, std::string video, std::string sound)
      : morvel_(morvel), stored_(stored), video_(std::move(video)), sound_(std::move(sound)) {}

  const DialogTemplate &dialog_template() const override { return mixer_template(morvel_); }
  void init() override;
  FormReply command(int id) override;
  FormReply answer(int id, int index, const std::string &name) override;

  // The controls into the names and the stored switches; false when the sound or the
  // output name is empty.
  bool apply();

  bool morvel() const { return morvel_; }
  const std::string &sound_name() const { return sound_; }
  const std::string &output_name() const { return output_; }
  const std::string &switches() const { return stored_; }

 private:
  bool morvel_;
  std::string &stored_;
  std::string video_, sound_, output_;
};

// The mixer choice of the "Mi&x in sound" button: true for the Morvel mixer.
bool choose_morvel_mixer(FrontUi &ui, const std::vector<std::string> &names);

// The video and the sound name of the selected names for one mixer, after its checks
// (errors are "Notice..." boxes; nullopt stops).
std::optional<std::pair<std::string, std::string>> mixer_names(FrontUi &ui, bool morvel,
                                                               const std::vector<std::string> &names);

// The mixer's command after "&Mix", and its batch commands after "Ba&tch" (without the
// "cd" line).
ToolCommand mixer_command(const MixerForm &form, const std::string &video, uint64_t owner);
std::vector<std::string> mixer_batch_lines(const MixerForm &form, const std::string &video);

// The whole mixer button on the selected names: the choice, the checks, the dialog and
// the launch.
void open_mixer(DialogContext &context, const std::vector<std::string> &selected);

}  // namespace tov::frontend
