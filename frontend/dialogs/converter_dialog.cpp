// The converter dialog.
#include "frontend/dialogs/converter_dialog.h"

#include <cctype>
#include <iterator>

#include "frontend/choosers.h"
#include "frontend/dialogs/compressor_form.h"
#include "frontend/selection.h"
#include "frontend/sequence.h"
#include "tov_text.h"

namespace tov::frontend {

namespace {

using namespace conv_id;

// Builds the converter dialog and turns its controls into a switch string and VemoConv command
// lines. open_converter prepares the selected names, runs a ConverterForm and, by the closing
// button, starts one conversion or sends batch lines. Inside the form, init loads the stored
// switches with read_switches, clicks and menu answers change the controls, and apply writes the
// switches back in the matching encoding. update_state must follow a change to the video, palette,
// audio or palette-source choice or to the output type, because it derives both the enabled
// controls and the output name from them.
constexpr std::initializer_list<int> kFormats = {564, 565, 566, 567};
constexpr std::initializer_list<int> kTreatAs = {571, 572, 573, 574};
// In these lists the position of an identifier, not its number, is what the switches carry: 541 is
// at index 1 and is written as 1. Reordering a list changes the meaning of stored switches.
constexpr std::initializer_list<int> kSystemColours = {540, 541, 542};
constexpr std::initializer_list<int> kHalftoning = {544, 545, 546};
constexpr std::initializer_list<int> kEightBit = {548, 549, 550};
constexpr std::initializer_list<int> kInterlace = {even, odd};

// The position in this list is the type itself, since answer passes the menu index straight to
// choose_type. It must stay in step with the kConv values.
const std::vector<std::string> kTypeNames = {"Default",    "AVI file",  "WAV file",   "FLC file",
                                             "BMP files",  "GIF files", "JPEG files", "TGA files",
                                             "TIFF files", "PCX files", "PNG files"};

// Tests by order: default, AVI and WAV have to stay below kConvFlc, and picture types from there
// on.
bool is_image_or_flic(int type) { return type >= kConvFlc; }

// The switch helpers read a letter in its upper-case form.
char upper(char letter) { return static_cast<char>(std::toupper(static_cast<unsigned char>(letter))); }

// Text fields and their letters, in the order apply writes them.
constexpr std::pair<int, char> kVideoTexts[] = {{force_rate, 'f'}, {adjust_rate, 'a'}, {start, 's'},    {end, 'e'},
                                                {crop_x, 'x'},     {crop_y, 'y'},      {crop_w, 'w'},   {crop_h, 'h'},
                                                {scaled_w, '('},   {scaled_h, ')'},    {contrast, '{'}, {black, '}'},
                                                {brightness, '['}, {gamma, ']'},       {smooth, ':'}};
// Each table serves both directions: apply writes the letter as it stands and read_switches looks
// it up through upper, which leaves signs such as '(' as they are.
constexpr std::pair<int, char> kAudioTexts[] = {{audio_start, 'j'}, {audio_end, 'k'}, {skip, 'm'}, {rate, 'r'}};
constexpr std::pair<int, char> kPaletteTexts[] = {{entries, 'q'}, {begin_at, 'i'}, {rotate, '$'}, {new_palette, 'u'}};

// The box starts 2 units after the label. "Force frame rate:" at 12 with width 68 puts its box
// from 82 to 112, just short of the next label at 116.
void add_field(std::vector<ControlSpec> &c, int id, const char *label, int x, int y, int label_w, int w = 30) {
  c.push_back(text_label(0, label, x, y, label_w));
  // Frame rates and the contrast and gamma factors may hold fractions; the rest are whole numbers.
  const bool fraction = id == force_rate || id == adjust_rate || id == contrast || id == gamma;
  c.push_back(fraction ? edit_box(id, x + label_w + 2, y, w) : number_box(id, x + label_w + 2, y, w));
}

// Identifiers count up from first, so a column only suits controls with consecutive numbers listed
// in that order.
void add_column(std::vector<ControlSpec> &c, int first, std::initializer_list<const char *> labels, int x, int y,
                int w) {
  int id = first;
  for (const char *label : labels) {
    c.push_back(check_box(id++, label, x, y, w));
    y += 12;
  }
}

DialogTemplate build_template() {
  DialogTemplate t;
  t.name = "VEMOCONV";
  t.caption = "Vemo Converter";
  t.w = 430;
  t.h = 346;
  auto &c = t.controls;
  c.push_back(group_box(output_group, " &Output file info: ", 6, 4, 418, 32));
  c.push_back(edit_box(output, 12, 16, 200));
  c.push_back(push_button(browse, "Browse...", 216, 15));
  c.push_back(push_button(output_type, "Output type...", 270, 15, 60));
  c.push_back(check_box(overwrite, "Automatic overwrite?", 336, 16, 86));
  c.push_back(group_box(0, "", 6, 40, 418, 96));
  // Lies on the top edge of the untitled group box before it and so serves as that group's
  // caption. The palette and audio groups do the same.
  c.push_back(check_box(video, "Convert &Video:", 12, 40, 70));
  add_field(c, force_rate, "Force frame rate:", 12, 52, 68);
  add_field(c, adjust_rate, "Adjust frame rate:", 116, 52, 72);
  add_field(c, start, "Start frame:", 224, 52, 48);
  add_field(c, end, "End:", 310, 52, 18);
  add_field(c, crop_x, "Crop left:", 12, 66, 42);
  add_field(c, crop_y, "Top:", 90, 66, 18);
  add_field(c, crop_w, "Width:", 146, 66, 26);
  add_field(c, crop_h, "Height:", 210, 66, 28);
  c.push_back(push_button(scaling_type, "Scaling type...", 12, 80, 60));
  add_field(c, scaled_w, "Scale to:", 80, 81, 34);
  add_field(c, scaled_h, "by", 152, 81, 10);
  add_field(c, contrast, "Contrast:", 12, 96, 38);
  add_field(c, smooth, "Smooth %:", 86, 96, 44);
  add_field(c, black, "Black clamp:", 164, 96, 50);
  add_field(c, brightness, "Brightness %:", 252, 96, 54);
  add_field(c, gamma, "Gamma:", 344, 96, 30);
  c.push_back(check_box(denoise, "De-noise", 12, 110, 50));
  c.push_back(text_label(0, "De-interlace:", 70, 110, 48));
  c.push_back(check_box(blended, "Blended", 120, 110, 46));
  c.push_back(check_box(even, "Even lines", 168, 110, 52));
  c.push_back(check_box(odd, "Odd lines", 222, 110, 50));
  c.push_back(group_box(0, "", 6, 138, 418, 94));
  c.push_back(check_box(palette, "Output as 256 colors (uncheck for true-color conversions):", 12, 138, 220));
  c.push_back(radio_button(from_input, "The input file", 12, 150, 70));
  c.push_back(radio_button(from_file, "File:", 86, 150, 30));
  c.push_back(edit_box(palette_file, 118, 150, 120));
  c.push_back(push_button(palette_browse, "...", 242, 149, 16));
  add_field(c, new_palette, "Frames per new palette:", 262, 150, 96);
  add_field(c, entries, "Entries to use:", 12, 164, 56);
  add_field(c, begin_at, "To begin at:", 102, 164, 46);
  add_field(c, rotate, "To rotate:", 182, 164, 38);
  c.push_back(text_label(0, "System colors:", 12, 178, 90));
  add_column(c, 540, {"On new palettes", "Always", "Never"}, 12, 188, 90);
  c.push_back(text_label(0, "Halftoning:", 110, 178, 90));
  add_column(c, 544, {"On high-color", "Always", "Never"}, 110, 188, 90);
  c.push_back(text_label(0, "On 8-bit input:", 210, 178, 90));
  add_column(c, 548, {"Use existing palette", "Create new", "New on changes"}, 210, 188, 100);
  // add_column makes only check boxes, so the three palette columns become radios here. The sound
  // columns start at 564 and stay check boxes, which lets a group have nothing checked.
  for (int id = 540; id <= 550; ++id)
    for (auto &spec : c)
      if (spec.id == id) spec.kind = ControlKind::radio;
  c.push_back(group_box(0, "", 6, 234, 418, 90));
  c.push_back(check_box(audio, "Convert &Audio:", 12, 234, 70));
  add_field(c, track, "Input track:", 12, 246, 48);
  add_field(c, audio_start, "Start (ms):", 96, 246, 44);
  add_field(c, audio_end, "End (ms):", 176, 246, 40);
  add_field(c, rate, "Output rate:", 12, 260, 48);
  // Two calls split the four formats into an 8-bit and a 16-bit column while the numbers still run
  // in the order of kFormats.
  add_column(c, 564, {"To 8-bit/mono", "To 8-bit/stereo"}, 92, 260, 70);
  add_column(c, 566, {"To 16-bit/mono", "To 16-bit/stereo"}, 164, 260, 70);
  add_field(c, override_rate, "Override rate:", 12, 286, 56);
  add_field(c, skip, "Skip into file (bytes):", 104, 286, 86, 40);
  add_column(c, 571, {"As 8-bit/mono", "As 8-bit/stereo"}, 12, 300, 70);
  add_column(c, 573, {"As 16-bit/mono", "As 16-bit/stereo"}, 92, 300, 70);
  add_button_row(
      t, 6, 328,
      {{1, "C&onvert"}, {620, "Ba&tch"}, {2, "&Cancel"}, {600, "&Defaults"}, {601, "&Help"}, {602, "FA&Qs"}});
  return t;
}

}  // namespace

// Built at the first call and kept until the program ends, so the returned reference stays valid.
const DialogTemplate &converter_template() {
  static const DialogTemplate dialog = build_template();
  return dialog;
}

// Looks only at the part after the last '/', ignores case and removes one prefix at most:
// "clips/new_cat.avi" becomes "clips/cat.avi". A folder that starts with "New_" is left alone.
std::string without_new_prefix(const std::string &name) {
  size_t start = name.size();
  while (start > 0 && name[start - 1] != '/') --start;
  if (name.size() - start >= 4 && equal_no_case(std::string_view(name).substr(start, 4), "New_"))
    return name.substr(0, start) + name.substr(start + 4);
  return name;
}

// Output rows sit two places after their type. With the default type the boxes decide: audio
// without video means WAV, everything else AVI, even when neither is checked. The lookups use at,
// so the controls must have been filled by init.
size_t ConverterForm::effective_row() const {
  if (type_ != kConvDefault) return static_cast<size_t>(type_) + 2;
  return !controls.at(video).checked && controls.at(audio).checked ? kConvWav + 2 : kConvAvi + 2;
}

void ConverterForm::update_state() {
  // Palette controls need both the video and the palette box; the palette file and its button also
  // need the "File:" radio.
  const bool v = controls[video].checked, p = v && controls[palette].checked, a = controls[audio].checked;
  const bool file = p && controls[from_file].checked;
  for (auto &[id, state] : controls) {
    // Enabling goes by ranges of identifiers, so a new control must be numbered inside the range
    // of the box that governs it.
    if ((id > video && id <= palette) || (id >= scaling_type && id <= denoise)) state.enabled = v;
    if (id > palette && id <= 550) state.enabled = id == palette_file || id == palette_browse ? file : p;
    if (id > audio && id <= 574) state.enabled = a;
  }
  // The name is rebuilt from the field's own text, so a typed name survives a change of type. It
  // first gets the input's extension, because DefaultOutputName is given an input-style name, as
  // in init. With input "tape.avi", "New_clip.wav" goes in as "clip.avi".
  std::string text = without_new_prefix(controls[output].text);
  const size_t dot = ExtensionOrEnd(input_);
  if (dot != input_.size()) text = ReplaceExtension(text, std::string_view(input_).substr(dot + 1));
  // In batch mode the field holds a folder, so the computed name is dropped.
  if (!batch_) controls[output].text = DefaultOutputName(text, effective_row());
}

// Runs again after "&Defaults". The switches must be read before update_state, which depends on
// the boxes they check.
void ConverterForm::init() {
  title = "Vemo Converter - " + input_ + " ...";
  reset_controls(controls, dialog_template());
  if (batch_) {
    controls[output_group].text = " &Output directory info: ";
    controls[output].text = path_;
    controls[1].enabled = false;
  } else {
    // Only a starting value: update_state remakes it for the row that the loaded switches lead to,
    // for example WAV when video is off.
    controls[output].text = DefaultOutputName(input_, kConvAvi + 2);
  }
  read_switches();
  update_state();
}

void ConverterForm::read_switches() {
  SwitchReader in(stored_);
  controls[overwrite].checked = in.flag('O');
  for (const auto &[id, letter] : kVideoTexts) controls[id].text = in.text(upper(letter));
  controls[denoise].checked = in.number('~', 0) != 0;
  read_deinterlace(controls, in.number(';', 0), even, odd, blended);
  // The switch turns video off, so empty switches mean that video is converted.
  controls[video].checked = !in.flag('V');
  for (const auto &[id, letter] : kAudioTexts) controls[id].text = in.text(upper(letter));
  // In the switches 0 means no format and 1 to 4 the boxes, one more than the index in kFormats;
  // apply adds that one back.
  check_only(controls, kFormats, mixer_sound_format(in) - 1);
  controls[override_rate].text = in.text('G', "");
  check_only(controls, kTreatAs, group_choice(in.number('L', 0), kTreatAs.size()));
  // One number holds two settings: -1 turns audio off, 0 or a missing switch leaves it on with no
  // track given, and a positive number is the track.
  const int32_t audio_track = in.number('N', 0);
  controls[audio].checked = audio_track != -1;
  controls[track].text = audio_track > 0 ? std::to_string(audio_track) : std::string();
  for (const auto &[id, letter] : kPaletteTexts) controls[id].text = in.text(upper(letter));
  controls[palette_file].text = trimmed(in.text('&', ""));
  // The radio has no switch of its own; a stored palette file name is what selects "File:".
  controls[controls[palette_file].text.empty() ? from_input : from_file].checked = true;
  check_only(controls, kSystemColours, clamp_index(in.number('D', 0), 3));
  check_only(controls, kHalftoning, clamp_index(in.number('T', 0), 3));
  // The hundreds hold the scaling type and the rest the palette choice, with 0 for true color. 102
  // gives scaling 1 and rest 2, which checks the palette box and "Create new"; 200 gives scaling 2
  // with the palette box off.
  int64_t rest = in.number('Z', 0);
  scaling_ = rest >= 200 ? 2 : rest >= 100 ? 1 : 0;
  rest = rest >= 200 ? rest % 200 : rest >= 100 ? rest - 100 : rest;
  controls[palette].checked = rest != 0;
  check_only(controls, kEightBit, clamp_index(rest - 1, 3));
}

// Stores the switches whether or not there is an output name; the result tells only whether there
// was one. The order of the pushes is the order handed to rebuild_switches.
bool ConverterForm::apply() {
  output_ = name_field(controls, output);
  // A batch output is a folder and must not get an extension.
  if (!batch_ && !output_.empty()) output_ = with_extension(output_, ".avi");
  std::vector<SwitchValue> out;
  if (controls[overwrite].checked) out.push_back(flag_switch('o'));
  for (const auto &[id, letter] : kVideoTexts) out.push_back(text_switch(letter, controls, id));
  if (controls[denoise].checked) out.push_back(number_switch('~', 1));
  write_deinterlace(controls, even, odd, blended, out);
  if (!controls[video].checked) out.push_back(flag_switch('v'));
  for (const auto &[id, letter] : kAudioTexts) out.push_back(text_switch(letter, controls, id));
  write_mixer_sound_format(out, checked_in(controls, kFormats) + 1);
  out.push_back(text_switch('g', controls, override_rate));
  const int treat = checked_in(controls, kTreatAs);
  if (treat >= 0) out.push_back(number_switch('l', treat + 1));
  if (controls[audio].checked)
    out.push_back(text_switch('n', controls, track));
  else
    out.push_back(number_switch('n', -1));
  for (const auto &[id, letter] : kPaletteTexts) out.push_back(text_switch(letter, controls, id));
  // Cleared first so that a notice from an earlier apply can't block this one.
  refusal_ = {};
  if (controls[from_file].checked) out.push_back(name_switch('&', controls, palette_file, refusal_));
  const int system = checked_in(controls, kSystemColours);
  // Index 0 is what a missing switch reads back as, so it isn't written; halftoning follows the
  // same rule.
  if (system > 0) out.push_back(number_switch('d', system));
  int eight_bit = 0;
  // Halftoning is written only for 256-color output, so turning the palette box off drops that
  // choice from the stored switches.
  if (controls[palette].checked) {
    const int halftone = checked_in(controls, kHalftoning);
    if (halftone > 0) out.push_back(number_switch('t', halftone));
    // With no radio checked the index is negative and the first choice is taken. The result is
    // then at least 1, as it must be, because 0 would read back as the palette box being off.
    eight_bit = std::max(checked_in(controls, kEightBit), 0) + 1;
  }
  // "New on changes" gives 3, and with scaling type 1 the switch is 103, which read_switches takes
  // apart again.
  const int z = eight_bit + 100 * scaling_;
  if (z != 0) out.push_back(number_switch('z', z));
  stored_ = rebuild_switches(out);
  return !output_.empty();
}

// Makes the boxes agree with the type: GIF turns video and palette on and audio off, WAV leaves
// only audio, and the default type changes nothing. It touches just the checks, so the caller has
// to run update_state afterwards, as answer does.
void ConverterForm::choose_type(int type) {
  type_ = type;
  if (type == kConvAvi || is_image_or_flic(type)) controls[video].checked = true;
  if (is_image_or_flic(type)) controls[audio].checked = false;
  if (type == kConvWav) {
    controls[video].checked = false;
    controls[audio].checked = true;
  }
  if (type == kConvFlc || type == kConvGif) controls[palette].checked = true;
}

FormReply ConverterForm::command(int id) {
  switch (id) {
    case 1:
    case 620:
      // Tested in this order: no output name, one that can't be quoted, then a refused palette
      // file. Each notice leaves the dialog open with the switches already stored.
      if (!apply()) return notice_reply("No output filename chosen.");
      if (!name_is_quotable(output_)) return unquotable_reply(output_);
      if (refusal_.kind != FormReply::Kind::none) return refusal_;
      return close_reply(id);
    // Cancel stores the current choices as well and closes even when there is no output name.
    case 2: apply(); return close_reply(id);
    case browse:
      return output_browse_reply(batch_, name_field(controls, output), "Choose the output filename...",
                                 effective_row());
    case output_type: return popup_reply(kTypeNames, type_);
    case scaling_type: return popup_reply({std::begin(kScalingTypes), std::end(kScalingTypes)}, scaling_);
    case palette_browse: return open_name_reply("Choose the input palette filename...", kAllGraphicsFiles);
    case from_input:
    case from_file:
      choose(controls, {from_input, from_file}, id);
      update_state();
      return {};
    case video:
    case palette:
    case audio:
      // Clicking a box that the chosen type had fixed gives up that type, so that effective_row
      // goes by the boxes again.
      if ((id == video && type_ == kConvAvi) || (id == palette && (type_ == kConvFlc || type_ == kConvGif)) ||
          (id == audio && is_image_or_flic(type_)))
        type_ = kConvDefault;
      update_state();
      return {};
    case 600:
      // Empty switches are the defaults here: video and audio on, true color and the first scaling
      // type.
      stored_.clear();
      init();
      return {};
    case 601: return page_reply(kHelpPage);
    case 602: return page_reply(kFaqPage);
    default:
      // Click on a grouped check box or radio settles its group; an identifier in none of these
      // lists changes nothing.
      for (const auto group : {kFormats, kTreatAs, kInterlace})
        for (const int member : group)
          if (member == id) keep_alone(controls, group, id);
      for (const auto group : {kSystemColours, kHalftoning, kEightBit})
        for (const int member : group)
          if (member == id) choose(controls, group, id);
      return {};
  }
}

FormReply ConverterForm::answer(int id, int index, const std::string &name) {
  if (id == output_type && index >= 0 && index < kConvTypeCount) {
    choose_type(index);
    update_state();
  } else if (id == scaling_type && index >= 0 && index < static_cast<int>(std::size(kScalingTypes))) {
    // Kept in scaling_ rather than in a control; apply packs it into the z switch.
    scaling_ = index;
  } else if (!name.empty() && id == browse) {
    controls[output].text = name;
  } else if (!name.empty() && id == palette_browse) {
    // No radio needs changing, since update_state enables this button only while "File:" is
    // chosen.
    controls[palette_file].text = name;
  }
  return {};
}

ToolCommand converter_command(const ConverterForm &form, uint64_t owner) {
  return commands::converter(form.input_name(), form.output_name(), form.switches(), owner);
}

// Outside batch mode names and path are ignored and the form's own input and output make one line.
// In batch mode output_name is the folder, and effective_row settles the type of each output.
std::vector<std::string> converter_batch_lines(const ConverterForm &form, const std::vector<std::string> &names,
                                               const std::string &path) {
  if (!form.batch())
    return {trimmed("VemoConv " + QuoteName(form.input_name()) + ' ' + QuoteName(form.output_name()) + ' ' +
                    form.switches())};
  std::vector<std::string> lines;
  for (const auto &name : names) {
    const std::string output = batch_output_name(form.output_name(), name, form.effective_row(), path);
    lines.push_back(trimmed("VemoConv " + QuoteName(name) + ' ' + QuoteName(output) + ' ' + form.switches()));
  }
  return lines;
}

// Nothing opens when the selection is refused or no name gets through passable_names. Both tests
// come before the form is made, because it needs a first name for its title and for the extension
// that update_state uses.
void open_converter(DialogContext &context, const std::vector<std::string> &selected) {
  bool batch = false;
  auto input = CheckSingleSelection(context.ui, selected, &batch);
  if (!input) return;
  const auto names = passable_names(context.ui, batch ? selected : std::vector<std::string>{*input});
  if (names.empty()) return;
  input = names.front();
  // Asked only for a single input and before the form is built, so the form gets the name as the
  // question leaves it.
  if (!batch) AskSequence(context.ui, *input);
  ConverterForm form(context.settings.switches[kVemoConv], *input, context.settings.path, batch);
  const int result = context.run(form);
  // These are the button numbers that command closes with; after Cancel, which gives 2, nothing is
  // started.
  if (result == 1) {
    context.actions.finish_tool_dialog(converter_command(form, context.launcher.owner()), "Vemo Converter");
  } else if (result == 620) {
    send_batch_commands(context.ui, context.batch, context.settings.path,
                        converter_batch_lines(form, names, context.settings.path));
  }
}

}  // namespace tov::frontend
