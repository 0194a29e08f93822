// The audio mixer dialogs.
#include "frontend/dialogs/mixer_dialog.h"

#include "frontend/choosers.h"
#include "frontend/classify.h"
#include "frontend/selection.h"
#include "frontend/sequence.h"
#include "frontend/typed_path.h"
#include "tov_text.h"

namespace tov::frontend {

namespace {

using namespace mixer_id;

// Takes the selected names through one of the two audio mixer dialogs, to a launched mixer or a
// batch line. open_mixer picks the mixer, sorts the names into a video and a sound, and runs a
// MixerForm on them. The form holds its switch string by reference: init spreads the string over
// the controls and apply builds it again from them, so the letters and number offsets of the two
// must match. mixer_command and mixer_batch_lines use the names and switches that apply left in
// the form, so they need a successful apply first.
constexpr std::initializer_list<int> kFormats = {516, 517, 518, 519};
// The position in the list counts, not the id: 524 stands at position 2 and is stored as 3.
constexpr std::initializer_list<int> kTreatAs = {522, 523, 524, 525, 526};

const char *kind_name(bool morvel) { return morvel ? "Morvel" : "Vemo"; }

DialogTemplate build_template(bool morvel) {
  DialogTemplate t;
  t.name = morvel ? "MORVMIX" : "VEMOMIX";
  t.caption = morvel ? "Morvel Audio Mixer" : "Vemo Audio Mixer";
  t.w = 340;
  t.h = 322;
  auto &c = t.controls;
  c.push_back(group_box(0, " &Sound file to mix: ", 6, 4, 328, 44));
  c.push_back(edit_box(sound, 12, 16, 260));
  c.push_back(push_button(sound_browse, "Browse...", 278, 15));
  c.push_back(
      text_label(0, "(Enter a minus sign to remove the existing sound track without mixing new audio.)", 12, 32, 316));
  c.push_back(group_box(0, " &Output file info: ", 6, 52, 328, 44));
  c.push_back(edit_box(output, 12, 64, 260));
  c.push_back(push_button(output_browse, "Browse...", 278, 63));
  c.push_back(check_box(overwrite, "Automatic overwrite?", 12, 80, 120));
  c.push_back(group_box(0, " Mi&xing info: ", 6, 100, 328, 76));
  c.push_back(text_label(0, "Compression level:", 12, 112, 80));
  c.push_back(number_box(level, 94, 112, 30));
  // Only the Morvel template has this box, so init and apply touch vemo_audio only when morvel_ is
  // set.
  if (morvel) c.push_back(check_box(vemo_audio, "Use Vemo Audio compression", 140, 112, 130));
  c.push_back(text_label(0,
                         morvel ? "Mix into what track number (1 to 7 - replaces existing track):"
                                : "Mix into what Vemo track number (replaces existing track data):",
                         12, 126, 260));
  c.push_back(number_box(track, 280, 126, 40));
  c.push_back(text_label(0, "Start mixing at what frame (use minus to specify milliseconds):", 12, 140, 260));
  c.push_back(number_box(start_frame, 280, 140, 40));
  c.push_back(text_label(0, "Force frame rate:", 12, 156, 80));
  c.push_back(edit_box(frame_rate, 94, 156, 40));
  c.push_back(group_box(0, " &Input options: ", 6, 180, 160, 76));
  c.push_back(check_box(loop, "Loop input audio", 12, 192, 100));
  c.push_back(text_label(0, "Input track:", 12, 206, 60));
  c.push_back(number_box(input_track, 76, 206, 30));
  c.push_back(text_label(0, "Start (ms):", 12, 220, 46));
  c.push_back(number_box(input_start, 60, 220, 36));
  c.push_back(text_label(0, "End:", 100, 220, 20));
  c.push_back(number_box(input_end, 122, 220, 36));
  c.push_back(text_label(0, "Skip into (bytes):", 12, 236, 64));
  c.push_back(number_box(skip, 78, 236, 50));
  c.push_back(group_box(0, " O&utput sound format: ", 170, 180, 164, 76));
  c.push_back(text_label(0, "Rate:", 176, 192, 24));
  c.push_back(number_box(rate, 202, 192, 40));
  const char *formats[] = {"Convert to 8-bit/mono", "Convert to 8-bit/stereo", "Convert to 16-bit/mono",
                           "Convert to 16-bit/stereo"};
  // The ids are computed, so the captions have to stand in the order of kFormats.
  for (int i = 0; i < 4; ++i) c.push_back(check_box(516 + i, formats[i], 176, 204 + i * 12, 150));
  c.push_back(group_box(0, " O&verride input format: ", 6, 258, 328, 42));
  const char *treat[] = {"Treat as 8-bit/mono", "Treat as 8-bit/stereo", "Treat as 16-bit/mono",
                         "Treat as 16-bit/stereo", "Mix as non-sound"};
  c.push_back(text_label(0, "Rate:", 12, 268, 22));
  c.push_back(number_box(override_rate, 36, 268, 34));
  // Three boxes to a row: the fifth, i = 4, lands at x = 74 + 86 = 160 and y = 268 + 14 = 282.
  for (int i = 0; i < 5; ++i) c.push_back(check_box(522 + i, treat[i], 74 + (i % 3) * 86, 268 + (i / 3) * 14, 86));
  add_button_row(t, 6, 304,
                 {{1, "&Mix"}, {620, "Ba&tch"}, {2, "&Cancel"}, {600, "&Defaults"}, {601, "&Help"}, {602, "FA&Qs"}});
  return t;
}

// The names of the video kind a mixer works on.
int video_kind(bool morvel) { return morvel ? kMorvelVideo : kVemoVideo; }

}  // namespace

// Both templates are built on the first call and kept, so the returned reference stays valid.
const DialogTemplate &mixer_template(bool morvel) {
  static const DialogTemplate vemo = build_template(false);
  static const DialogTemplate morv = build_template(true);
  return morvel ? morv : vemo;
}

// Also runs for the defaults button, where it replaces whatever was typed, both names included.
void MixerForm::init() {
  title = std::string(morvel_ ? "Morvel" : "Vemo") + " Audio Mixer - " + video_ + " ...";
  reset_controls(controls, mixer_template(morvel_));
  // The picked sound fills the field as "Browse..." would, so that taking it reads no "~".
  controls[sound].text = picked_as_typed(sound_);
  controls[output].text = DefaultOutputName(video_, morvel_ ? 1 : 0);
  SwitchReader stored(stored_);
  controls[overwrite].checked = stored.flag('O');
  controls[loop].checked = stored.flag('P');
  if (morvel_) {
    // One number packs two settings, with 100 added for Vemo Audio: 104 checks the box and shows
    // "4", while 4 leaves the box clear.
    const int64_t value = stored.number('L', 0);
    controls[vemo_audio].checked = value / 100 != 0;
    controls[level].text = std::to_string((value < 200 ? value : value - 100) % 100);
  } else {
    controls[level].text = stored.text('L', "4");
  }
  // apply writes the same pairs with small letters, so a new field needs an entry in both places
  // and a control in the template.
  const std::pair<int, char> texts[] = {{track, 'T'},     {frame_rate, 'F'},    {start_frame, 'N'},
                                        {rate, 'R'},      {override_rate, 'D'}, {input_start, 'S'},
                                        {input_end, 'E'}, {input_track, 'I'},   {skip, 'K'}};
  for (const auto &[id, letter] : texts) controls[id].text = stored.text(letter);
  check_only(controls, kFormats, mixer_sound_format(stored) - 1);
  check_only(controls, kTreatAs, group_choice(stored.number('Y', 0), kTreatAs.size()));
}

// Rewrites stored_ before it judges the names, so the caller's switch string changes even when the
// result is false.
bool MixerForm::apply() {
  output_ = name_field(controls, output);
  // An empty name gets no extension, or it would pass the check for a missing name at the end.
  if (!output_.empty()) output_ = with_extension(output_, morvel_ ? ".mrv" : ".vmo");
  sound_ = name_field(controls, sound);
  std::vector<SwitchValue> out;
  if (controls[overwrite].checked) out.push_back(flag_switch('o'));
  if (controls[loop].checked) out.push_back(flag_switch('p'));
  if (morvel_) {
    const std::string text = trimmed(controls[level].text);
    // An empty field counts as level 4, which is stored as 104 when the Vemo Audio box is checked.
    const int64_t value = text.empty() ? 4 : atoU32(text.c_str());
    out.push_back(number_switch('l', value + (controls[vemo_audio].checked ? 100 : 0)));
  } else {
    out.push_back(text_switch('l', controls, level));
  }
  // Only the first element spells out std::pair; the list takes its type from that one, and the
  // bare braces after it convert to it.
  for (const auto &[id, letter] : {std::pair{track, 't'}, {frame_rate, 'f'}, {start_frame, 'n'}, {rate, 'r'}})
    out.push_back(text_switch(letter, controls, id));
  write_mixer_sound_format(out, checked_in(controls, kFormats) + 1);
  for (const auto &[id, letter] :
       {std::pair{override_rate, 'd'}, {input_start, 's'}, {input_end, 'e'}, {input_track, 'i'}, {skip, 'k'}})
    out.push_back(text_switch(letter, controls, id));
  // A negative position means that no box is checked; no switch is written then, and init reads
  // the missing one as 0.
  const int treat = checked_in(controls, kTreatAs);
  if (treat >= 0) out.push_back(number_switch('y', treat + 1));
  stored_ = rebuild_switches(out);
  return !output_.empty() && !sound_.empty();
}

FormReply MixerForm::command(int id) {
  switch (id) {
    case 1:
    case 620:
      if (!apply())
        return notice_reply(std::string("No input sound filename and/or output ") + kind_name(morvel_) +
                            " filename chosen.");
      // The fields may have been edited since open_mixer checked the selected names, and the
      // output name has not been checked before.
      for (const auto *name : {&sound_, &output_})
        if (!name_is_quotable(*name)) return unquotable_reply(*name);
      return close_reply(id);
    // Cancel still keeps the settings, because apply rewrites the stored switches; its result does
    // not matter here.
    case 2: apply(); return close_reply(id);
    case sound_browse: return open_name_reply("Choose the input sound filename...", kAllSoundFiles);
    case output_browse: {
      const std::string chooser = std::string("Choose the output ") + kind_name(morvel_) + " filename...";
      return output_browse_reply(false, name_field(controls, output), chooser.c_str(), morvel_ ? 1 : 0);
    }
    case 600:
      // The Morvel level has to be spelled out, as a missing one reads as 0 without Vemo Audio.
      // For Vemo, init falls back to "4" by itself.
      stored_ = morvel_ ? "/l104" : "";
      init();
      return {};
    case 601: return page_reply(kHelpPage);
    case 602: return page_reply(morvel_ ? kMorvelFaqPage : kFaqPage);
    default:
      // The upper bound is exclusive: 516 + 4 = 520 is already the override rate field.
      if (id >= format_first && id < format_first + 4) keep_alone(controls, kFormats, id);
      if (id >= treat_first && id < treat_first + 5) keep_alone(controls, kTreatAs, id);
      return {};
  }
}

FormReply MixerForm::answer(int id, int, const std::string &name) {
  // Each browse id is one above its field's id: 501 fills 500 and 503 fills 502. An empty name
  // leaves the field as it was.
  if (!name.empty() && (id == sound_browse || id == output_browse)) controls[id - 1].text = name;
  return {};
}

// Asks only when the names hold both kinds, and then only a No picks the Morvel mixer. Without a
// Morvel file the result is false, also for an empty list.
bool choose_morvel_mixer(FrontUi &ui, const std::vector<std::string> &names) {
  bool vemo = false, morvel = false;
  for (const auto &name : names) {
    const int kind = ClassifyVideo(ui, '"' + name + '"', true).kind;
    vemo = vemo || kind == kVemoVideo;
    morvel = morvel || kind == kMorvelVideo;
  }
  if (!morvel) return false;
  return !vemo || ui.ask("Vemo or Morvel Mixer", "Do you want to use the Vemo mixer (hit No for the Morvel Mixer)?",
                         platform::UiButtons::yes_no) == platform::UiAnswer::no;
}

std::optional<std::pair<std::string, std::string>> mixer_names(FrontUi &ui, bool morvel,
                                                               const std::vector<std::string> &names) {
  if (names.empty()) {
    ui.notice("You haven't highlighted a file.");
    return std::nullopt;
  }
  if (names.size() > 2) {
    ui.notice(std::string("You have selected too many files - highlight just a ") + kind_name(morvel) +
              " file and/or a sound file.");
    return std::nullopt;
  }
  std::string video = names[0], sound = names.size() > 1 ? names[1] : std::string();
  const auto is_video = [&](const std::string &name) {
    return !name.empty() && ClassifyVideo(ui, '"' + name + '"', true).kind == video_kind(morvel);
  };
  // The names may come in either order. When both are videos of this kind, the first stays the
  // video and the second is taken as the sound.
  if (!is_video(video)) {
    if (!is_video(sound)) {
      ui.notice(morvel ? "You didn't select a Morvel file to mix from."
                       : "You didn't select a Vemo or Morvel file to mix.");
      return std::nullopt;
    }
    std::swap(video, sound);
  }
  AskSequence(ui, video);
  if (!sound.empty()) AskSequence(ui, sound);
  return std::pair{video, sound};
}

// video is passed in separately because open_mixer may have added an offset that the form does not
// know.
ToolCommand mixer_command(const MixerForm &form, const std::string &video, uint64_t owner) {
  return form.morvel() ? commands::morvel_mixer(video, form.sound_name(), form.output_name(), form.switches(), owner)
                       : commands::vemo_mixer(video, form.sound_name(), form.output_name(), form.switches(), owner);
}

std::vector<std::string> mixer_batch_lines(const MixerForm &form, const std::string &video) {
  // Without switches the line would end in a space, which trimmed takes off.
  return {trimmed(std::string(form.morvel() ? "MorvMix " : "VemoMix ") + QuoteName(video) + ' ' +
                  QuoteName(form.sound_name()) + ' ' + QuoteName(form.output_name()) + ' ' + form.switches())};
}

void open_mixer(DialogContext &context, const std::vector<std::string> &selected) {
  const bool morvel = choose_morvel_mixer(context.ui, selected);
  const auto names = mixer_names(context.ui, morvel, selected);
  if (!names || !check_quotable(context.ui, {names->first, names->second})) return;
  // The form keeps a reference to this settings entry, so each apply, also the one on Cancel,
  // updates the settings directly.
  MixerForm form(morvel, context.settings.switches[morvel ? kMorvMix : kVemoMix], names->first, names->second);
  const int result = context.run(form);
  if (result != 1 && result != 620) return;
  std::string video = names->first;
  const Classification found = ClassifyVideo(context.ui, '"' + video + '"', true);
  // Added only after the dialog, so the title and the default output name come from the plain
  // name. With an offset of 4096, clip.bin becomes clip.bin|4096.
  if (found.EmbeddedOffset != 0) video += '|' + std::to_string(found.EmbeddedOffset);
  if (result == 1) {
    context.actions.finish_tool_dialog(mixer_command(form, video, context.launcher.owner()),
                                       morvel ? "Morvel Mixer" : "Vemo Mixer");
  } else {
    send_batch_commands(context.ui, context.batch, context.settings.path, mixer_batch_lines(form, video));
  }
}

}  // namespace tov::frontend
