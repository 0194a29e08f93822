// The Morvel compressor dialog.
#include "frontend/dialogs/morvel_compressor.h"

#include <vector>

#include "frontend/choosers.h"
#include "frontend/dialogs/form_common.h"
#include "frontend/selection.h"
#include "frontend/settings.h"

namespace tov::frontend {

namespace {

// Lays out the Morvel compressor dialog and translates between its controls and a switch string.
// read spreads the switches over the controls and write builds the string again, so each letter
// and number coding has to agree in both; the plain text fields share the TextSwitch tables for
// that. click keeps the radio groups and the exclusive boxes consistent, which write relies on,
// and update_enabling follows the audio box. A palette file is picked in two steps: click asks for
// the chooser and answer receives the name.
enum : int {
  kRateBytes = 503,
  kRatePercent = 504,
  kLossless = 505,
  kRateBytesField = 506,
  kRatePercentField = 507,
  kPreview = 508,
  kAudioLevel = 511,
  kInterlaced = 513,
  kDoubled = 514,
  kPaletteEntries = 528,
  kPaletteBegin = 530,
  kPaletteRotate = 532,
  kPaletteEvery = 534,
  kVemoAudio = 576,
  kAudioRate = 559,
  kFromInput = 583,
  kFromFile = 584,
  kPaletteFile = 585,
  kPaletteBrowse = 586,
  kAudio = 587,
  kRingFrame = 588,
  kLevelLabel = 590,
  kRateLabel = 591,
  kFormatLabel = 592,
  kEvenLines = 597,
  kOddLines = 598,
  kBlended = 599,
  kDenoise = 699,
};
// read and write work with the position in a group, and click gets it by subtracting the first id,
// so the ids of a group must run on without a gap.
constexpr int kSystemColours[] = {536, 537, 538};
constexpr int kHalftoning[] = {540, 541, 542};
constexpr int kEightBitInput[] = {544, 545, 546};

// Each table serves both read_fields and write_fields, so a letter added here is loaded and saved
// alike.
constexpr std::initializer_list<TextSwitch> kRateFields = {{'f', 509}, {'a', 522}, {'j', 570}, {'k', 510}};
constexpr std::initializer_list<TextSwitch> kPictureFields = {{'x', 517}, {'y', 518}, {'w', 519}, {'h', 520},
                                                              {'(', 578}, {')', 580}, {'{', 589}, {'}', 595},
                                                              {'[', 596}, {']', 594}, {':', 593}};
constexpr std::initializer_list<TextSwitch> kRangeFields = {{'s', 515}, {'e', 516}, {'r', kAudioRate}};
constexpr std::initializer_list<TextSwitch> kPaletteFields = {
    {'q', kPaletteEntries}, {'i', kPaletteBegin}, {'$', kPaletteRotate}, {'u', kPaletteEvery}};

// Picks entry index of a radio group of three (out-of-range values pick the first).
void choose_of(FormControls &controls, const int (&group)[3], int64_t index) {
  const int chosen = group[clamp_index(index, 3)];
  // All three are set, so exactly one ends up checked whatever the state was before.
  for (const int id : group) controls[id].checked = id == chosen;
}

// The first checked entry wins; with none checked the result is 0, the same as for the first
// choice.
int chosen_of(const FormControls &controls, const int (&group)[3]) {
  for (int i = 0; i < 3; ++i)
    if (state_of(controls, group[i]).checked) return i;
  return 0;
}

bool is_in(int id, const int (&group)[3]) { return id == group[0] || id == group[1] || id == group[2]; }

DialogTemplate make_template() {
  using K = ControlKind;
  DialogTemplate t = compressor_template("MRVCOMP", "Morvel Compressor", 368, 182, true);
  auto add = [&t](ControlSpec spec) { t.controls.push_back(std::move(spec)); };
  // label works through add, which holds a reference to t, so neither may outlive this function.
  auto label = [&add](const char *text, int x, int y, int w, int h = 12) { add(label_spec(text, x, y, w, h)); };
  add(control_spec(kRingFrame, K::check, "Ring frame?", 12, 168, 132, 12));
  label("Scaling compression:", 12, 182, 80);
  add(control_spec(kInterlaced, K::check, "Interlaced", 94, 182, 54, 12));
  add(control_spec(kDoubled, K::check, "Doubled", 150, 182, 54, 12));
  label("Preview frames (2 to 64):", 12, 196, 132);
  add(number_field(kPreview, 146, 196, 58, 12));
  label("Hint entry (start, end, rate, peak, key?):", 12, 211, 192, 10);
  add(control_spec(kHintField, K::edit, {}, 12, 222, 192, 12));
  add(control_spec(0, K::group, " Audio settings: ", 6, 242, 204, 98));
  add(control_spec(kAudio, K::check, "Compress audio:", 12, 254, 76, 12));
  add(control_spec(kLevelLabel, K::label, "Level:", 90, 254, 30, 12));
  add(number_field(kAudioLevel, 122, 254, 30, 12));
  add(control_spec(kVemoAudio, K::check, "Use Vemo Audio compression", 12, 268, 190, 12));
  add(control_spec(kRateLabel, K::label, "Convert to frequency:", 12, 282, 84, 12));
  add(number_field(kAudioRate, 98, 282, 60, 12));
  add(control_spec(kFormatLabel, K::label, "Sound format:", 12, 296, 84, 12));
  add_sound_formats(t, 12, 308, 94);
  // The first five ids are also in kPictureFields, which loads and saves them; a changed id has to
  // change in both places.
  add_input_video_group(t, {589, 593, 595, 596, 594, kDenoise, kBlended, kEvenLines, kOddLines, "De-interlacing:"});
  add(control_spec(0, K::group, " Palette settings: ", 216, 168, 200, 172));
  label("Palette from:", 222, 180, 56);
  add(control_spec(kFromInput, K::radio, "The input file", 280, 180, 90, 12));
  add(control_spec(kFromFile, K::radio, "File:", 222, 194, 34, 12));
  add(control_spec(kPaletteFile, K::edit, {}, 258, 194, 128, 12));
  add(control_spec(kPaletteBrowse, K::button, "...", 390, 193, 20, 14));
  label("Frames per new palette:", 222, 210, 100);
  add(number_field(kPaletteEvery, 324, 210, 40, 12));
  label("Entries to use:", 222, 224, 60);
  add(number_field(kPaletteEntries, 284, 224, 30, 12));
  label("Begin at:", 318, 224, 46);
  add(number_field(kPaletteBegin, 366, 224, 44, 12));
  label("Entries to rotate:", 222, 238, 100);
  add(number_field(kPaletteRotate, 324, 238, 40, 12));
  // ids refers to the arrays above instead of repeating them, so the layout and choose_of cannot
  // drift apart.
  const struct {
    const char *caption;
    const int (&ids)[3];
    const char *names[3];
    bool wrap;  // the third choice on a line of its own
  } groups[] = {{"System colors:", kSystemColours, {"On new palettes", "Always", "Never"}, false},
                {"Halftoning:", kHalftoning, {"On high-color", "Always", "Never"}, false},
                {"On 8-bit input:", kEightBitInput, {"Use existing palette", "Create new", "New on changes"}, true}};
  int y = 252;
  for (const auto &group : groups) {
    label(group.caption, 222, y, 188, 10);
    add(control_spec(group.ids[0], K::radio, group.names[0], 222, y + 10, 94, 12));
    add(control_spec(group.ids[1], K::radio, group.names[1], 318, y + 10, 60, 12));
    add(group.wrap ? control_spec(group.ids[2], K::radio, group.names[2], 222, y + 22, 94, 12)
                   : control_spec(group.ids[2], K::radio, group.names[2], 370, y + 10, 40, 12));
    // The captions stand at 252, 276 and 300. A wrapped third choice, 12 high at y + 22, would run
    // into a following caption at y + 24, so the wrapping group has to stay last.
    y += 24;
  }
  add_buttons(t, "&Morv", 348);
  return t;
}

}  // namespace

// Built on the first call and kept, so the returned reference stays valid.
const DialogTemplate &morvel_compressor_template() {
  static const DialogTemplate dialog = make_template();
  return dialog;
}

// In read, "/l104" gives Vemo Audio at level 4; without an 'L' switch the level would read as 0
// with the Vemo Audio box clear.
const CompressorKind kMorvelCompressor = {
    "Morvel Compressor",        "Morv", 1, "Choose the output Morvel filename...", "/l104", kMorvelFaqPage,
    commands::morvel_compressor};

void MorvelCompressorForm::read(SwitchReader &reader) {
  const int32_t rate = reader.number('N', 250000);
  // Only the number is stored, not which button was chosen, so its size decides: 0 is lossless, 75
  // or 200 a percentage, 250000 a byte rate.
  const int rate_choice = rate == 0 ? kLossless : rate > 200 ? kRateBytes : kRatePercent;
  if (rate_choice != kLossless)
    controls[rate_choice == kRateBytes ? kRateBytesField : kRatePercentField].text = format_int(rate);
  choose(controls, {kRateBytes, kRatePercent, kLossless}, rate_choice);
  read_peak(controls, reader);
  controls[kAutoOverwrite].checked = reader.flag('O');
  // -1 stands for no audio at all. Otherwise 100 is added for Vemo Audio: 104 checks that box and
  // shows level 4, while 4 leaves it clear.
  const int32_t level = reader.number('L', 0);
  controls[kAudio].checked = level != -1;
  if (level != -1) {
    controls[kVemoAudio].checked = level / 100 != 0;
    controls[kAudioLevel].text = format_int((level > 199 ? level - 100 : level) % 100);
  }
  controls[kPreview].text = reader.text('V', "8");
  read_fields(controls, reader, kRateFields);
  // One switch holds both boxes: 1 is interlaced, 2 is doubled, and any other value leaves both
  // clear.
  const int32_t scaling = reader.number('P', 0);
  controls[kInterlaced].checked = scaling == 1;
  controls[kDoubled].checked = scaling == 2;
  read_fields(controls, reader, kPictureFields);
  controls[kDenoise].checked = reader.number('~', 0) != 0;
  read_deinterlace(controls, reader.number(';', 0), kEvenLines, kOddLines, kBlended);
  read_fields(controls, reader, kRangeFields);
  read_sound_format(controls, reader);
  read_fields(controls, reader, kPaletteFields);
  const std::string palette = trimmed(reader.text('&'));
  controls[kPaletteFile].text = palette;
  // The source has no switch of its own: a stored palette name means the file, and no name means
  // the input.
  choose(controls, {kFromInput, kFromFile}, palette.empty() ? kFromInput : kFromFile);
  choose_of(controls, kSystemColours, reader.number('D', 0));
  choose_of(controls, kHalftoning, reader.number('T', 0));
  // The hundreds hold the scaling type and the rest the 8-bit input choice. 103 gives type 1 and
  // rest 3, which picks the choice at position 2.
  int32_t rest = reader.number('Z', 0);
  int type = 0;
  if (rest >= 200) {
    type = 2;
    rest %= 200;
  } else if (rest >= 100) {
    type = 1;
    rest -= 100;
  }
  controls[kScalingType].selected = type;
  // write skips 1 and stores the second and third choices as 2 and 3, so 0 has to be caught before
  // the subtraction.
  choose_of(controls, kEightBitInput, rest == 0 ? 0 : int64_t{rest} - 1);
}

// Changes neither the form nor a stored string; the result is only returned. refusal is handed to
// the palette name alone.
std::string MorvelCompressorForm::write(FormReply &refusal) const {
  std::vector<SwitchValue> out;
  if (state_of(controls, kLossless).checked)
    out.push_back({'n', "0", false});
  else
    out.push_back({'n',
                   field_text(controls, state_of(controls, kRateBytes).checked ? kRateBytesField : kRatePercentField),
                   false});
  out.push_back(peak_switch(controls));
  if (state_of(controls, kAutoOverwrite).checked) out.push_back({'o', "", false});
  if (state_of(controls, kAudio).checked) {
    // An empty level field falls back to 4, stored as 104 with Vemo Audio checked. With audio off,
    // neither the level nor that box is saved.
    const int64_t level = field_number(controls, kAudioLevel, 4);
    out.push_back({'l', format_int(level + (state_of(controls, kVemoAudio).checked ? 100 : 0)), false});
  } else {
    out.push_back({'l', "-1", false});
  }
  write_fields(controls, {{'v', kPreview}}, out);
  write_fields(controls, kRateFields, out);
  // click keeps at most one of the two boxes checked, so at most one 'p' switch is written.
  if (state_of(controls, kInterlaced).checked) out.push_back({'p', "1", false});
  if (state_of(controls, kDoubled).checked) out.push_back({'p', "2", false});
  write_fields(controls, kPictureFields, out);
  if (state_of(controls, kDenoise).checked) out.push_back({'~', "1", false});
  write_deinterlace(controls, kEvenLines, kOddLines, kBlended, out);
  write_fields(controls, kRangeFields, out);
  write_sound_format(controls, out);
  write_fields(controls, kPaletteFields, out);
  // A name left in the field while the input file is chosen must not be written, since read would
  // take it as the choice of a file.
  if (state_of(controls, kFromFile).checked)
    out.push_back(name_switch('&', controls, kPaletteFile, refusal));
  write_if_nonzero('d', chosen_of(controls, kSystemColours), out);
  write_if_nonzero('t', chosen_of(controls, kHalftoning), out);
  const int input = chosen_of(controls, kEightBitInput);
  // Position 2 with scaling type 1 gives 3 + 100 = 103. A result of 0 is left out, which read
  // takes as the first choice and type 0.
  write_if_nonzero('z', (input == 0 ? 0 : input + 1) + clamp_index(state_of(controls, kScalingType).selected, 3) * 100,
                   out);
  return rebuild_switches(out);
}

// Radio buttons go through choose or choose_of, so that one stays chosen, while the exclusive
// check boxes go through keep_alone. Only the palette browse button gives a reply with content.
FormReply MorvelCompressorForm::click(int id) {
  FormReply reply;
  if (id == kRateBytes || id == kRatePercent || id == kLossless)
    choose(controls, {kRateBytes, kRatePercent, kLossless}, id);
  else if (id == kInterlaced || id == kDoubled)
    keep_alone(controls, {kInterlaced, kDoubled}, id);
  else if (id == kEvenLines || id == kOddLines)
    keep_alone(controls, {kEvenLines, kOddLines}, id);
  else if (id == kFromInput || id == kFromFile)
    choose(controls, {kFromInput, kFromFile}, id);
  else if (is_in(id, kSystemColours))
    choose_of(controls, kSystemColours, id - kSystemColours[0]);
  else if (is_in(id, kHalftoning))
    choose_of(controls, kHalftoning, id - kHalftoning[0]);
  else if (is_in(id, kEightBitInput))
    choose_of(controls, kEightBitInput, id - kEightBitInput[0]);
  else if (id == kPaletteBrowse) {
    reply = open_name_reply("Choose the input palette filename...", kAllGraphicsFiles);
  }
  return reply;
}

FormReply MorvelCompressorForm::answer(int id, int index, const std::string &name) {
  // The palette answer ends here even when the name is empty, which keeps the old text; other ids
  // go on to the base class.
  if (id == kPaletteBrowse) {
    if (!name.empty()) controls[kPaletteFile].text = name;
    return {};
  }
  return CompressorForm::answer(id, index, name);
}

void MorvelCompressorForm::update_enabling() {
  // The labels are listed with their fields so that they are switched together with them.
  enable(controls, {kAudioLevel, kAudioRate, 561, 562, 563, 564, kLevelLabel, kRateLabel, kFormatLabel},
         state_of(controls, kAudio).checked);
}

}  // namespace tov::frontend
