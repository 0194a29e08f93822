// The player options dialogs: the playback options of the Vemo player or of the Morvel
// player as switches, stored, tried out with "&Play", kept as the quick-play settings or
// handed to the video-to-EXE compiler.
#pragma once
#include <string>

#include "frontend/dialogs/form_common.h"

namespace tov::frontend {

namespace play_id {
enum : int {
  loop = 500,
  loop_count = 501,
  rate = 502,
  rate_value = 503,
  summary = 504,
  statistics = 505,
  no_skip = 506,
  no_pause = 507,
  clear_black = 508,
  resolution = 509,
  depth = 510,
  blit = 511,
  track = 512,
  sound_driver = 513,
  preload = 514,
  single_thread = 515,
  read_ahead = 516,
  fill = 517,
  read_speed = 518,
  left = 519,
  top = 520,
  width = 521,
  height = 522,
  hide_cursor = 523,
  grayscale = 524,
  title_bar = 526,
  thick = 527,
  bare = 528,
  no_pause_key = 529,
  no_skip_key = 530,
  no_cancel_key = 531,
  palette = 532,
  zoom = 533,
  thin = 534,
  sound_only = 535,
  scaling = 537,
  on_top = 576,
  set_quick = 604,
};
}

const DialogTemplate &player_options_template(bool morvel);

class PlayerOptionsForm : public ToolForm {
 public:
  // names: the advanced-play list (" \"name\"" entries); stored: the player's switch
  // string (VemoPlay or MorvPlay).
  PlayerOptionsForm(DialogContext &context, bool morvel, std::string names, std::string &stored)
      : context_(context), morvel_(morvel), names_(std::move(names)), stored_(stored) {}

  const DialogTemplate &dialog_template() const override { return player_options_template(morvel_); }
  void init() override;
  FormReply command(int id) override;
  FormReply answer(int, int, const std::string &) override { return {}; }

  // The controls into the stored switch string.
  void apply();
  const std::string &switches() const { return stored_; }

 private:
  void read_vemo(SwitchReader &in);
  void read_morvel(SwitchReader &in);
  void write_vemo(std::vector<SwitchValue> &out);
  void write_morvel(std::vector<SwitchValue> &out);

  DialogContext &context_;
  bool morvel_;
  std::string names_;
  std::string &stored_;
};

// The player's command of "&Play": the names text, trimmed, in double quotes unless it
// starts with one (then between blanks).
ToolCommand player_options_command(bool morvel, const std::string &names, const std::string &switches, uint64_t owner);

// The whole dialog from advanced play (kind kVemoVideo or kMorvelVideo).
void open_player_options(DialogContext &context, int kind, const std::string &names);

}  // namespace tov::frontend
