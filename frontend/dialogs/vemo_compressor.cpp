// The Vemo compressor dialog.
#include "frontend/dialogs/vemo_compressor.h"

#include <vector>

#include "frontend/settings.h"

namespace tov::frontend {

namespace {

// Builds the Vemo compressor dialog and translates between its controls and one-letter switches.
// The template supplies the controls, read fills them from the switches, click and update_enabling
// keep them consistent with each other, and write turns them back into switches. The controls are
// the state these methods share, addressed by the ids below, and read and write walk the same
// letter-to-id tables. Numbers that pack two settings are taken apart in read and put together in
// write, so those two must change together.
enum : int {
  kRateBytes = 503,
  kRatePercent = 504,
  kRateBytesField = 506,
  kRatePercentField = 507,
  kPreview = 508,
  kKeyEvery = 510,
  kAudioLevel = 511,
  kScalingCompression = 513,
  kAudio = 529,
  kLevelLabel = 530,
  kRateLabel = 531,
  kAudioRate = 559,
  kGrayscale = 571,
  kAlphaPlane = 572,
  kEvenLines = 589,
  kOddLines = 590,
  kBlended = 591,
  kDenoise = 599,
};

// The text fields that map one to one onto a switch, in the order apply writes the
// first group (after the audio level) and the second (after the scaling switches).
constexpr std::initializer_list<TextSwitch> kPictureFields = {
    {'{', 583}, {'}', 587}, {'[', 593}, {']', 595}, {':', 585}};
// These are written after the de-interlace switches and before the scaling switches. Since read
// uses the same table, a pair added here is both loaded and saved.
constexpr std::initializer_list<TextSwitch> kRateFields = {{'f', 509}, {'a', 522}, {'j', 570}, {'k', kKeyEvery}};
constexpr std::initializer_list<TextSwitch> kFrameFields = {{'x', 517}, {'y', 518}, {'w', 519}, {'h', 520},
                                                            {'(', 578}, {')', 580}, {'s', 515}, {'e', 516}};

DialogTemplate make_template() {
  using K = ControlKind;
  DialogTemplate t = compressor_template("VEMOCOMP", "Vemo Compressor", 276, 192, false);
  auto add = [&t](ControlSpec spec) { t.controls.push_back(std::move(spec)); };
  auto label = [&add](const char *text, int x, int y, int w, int h = 12) { add(label_spec(text, x, y, w, h)); };
  label("Scaling compression:", 12, 158, 80);
  ControlSpec list = control_spec(kScalingCompression, K::list, {}, 94, 157, 110, 13);
  // The position in this list is the number kept in the i switch, so reordering entries changes
  // the meaning of saved switches. The 6 given to clamp_index in read and write must match the
  // number of entries.
  list.entries = {"No scaling",       "2x height doubled",         "2x height interlaced",
                  "2x width doubled", "2x width & height doubled", "2x width & height interlaced"};
  add(std::move(list));
  label("Preview frames (2 to 64):", 12, 174, 132);
  add(number_field(kPreview, 146, 174, 58, 12));
  add(control_spec(kGrayscale, K::check, "Compress video as grayscale", 12, 188, 190, 12));
  add(control_spec(kAlphaPlane, K::check, "Include input video's alpha plane", 12, 200, 190, 12));
  label("Hint entry - Start, end, rate, peak, key,", 12, 212, 192, 10);
  label("ctrst, smth, blck, brght, gmma, denoise:", 12, 221, 192, 10);
  add(control_spec(kHintField, K::edit, {}, 12, 232, 192, 12));
  add_input_video_group(t, {583, 585, 587, 593, 595, kDenoise, kBlended, kEvenLines, kOddLines, "De-interlace:"});
  add(control_spec(0, K::group, " Audio settings: ", 216, 168, 200, 80));
  add(control_spec(kAudio, K::check, "Compress audio:", 222, 180, 76, 12));
  // This caption and the rate caption carry ids, unlike those made by label, because
  // update_enabling greys them together with their fields.
  add(control_spec(kLevelLabel, K::label, "Level:", 300, 180, 30, 12));
  add(number_field(kAudioLevel, 332, 180, 30, 12));
  add(control_spec(kRateLabel, K::label, "Convert to rate:", 222, 196, 76, 12));
  add(number_field(kAudioRate, 300, 196, 62, 12));
  add_sound_formats(t, 222, 212, 94);
  add_buttons(t, "&Vemo", 256);
  return t;
}

}  // namespace

const DialogTemplate &vemo_compressor_template() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const DialogTemplate dialog = make_template();
  return dialog;
}

const CompressorKind kVemoCompressor = {
    "Vemo Compressor", "Vemo", 0, "Choose the output Vemo filename...", "", kFaqPage, commands::vemo_compressor};

void VemoCompressorForm::read(SwitchReader &reader) {
  const int32_t rate = reader.number('D', 400000);
  // One switch serves both rate modes and the size of the number decides: 200 goes to the percent
  // field, 201 to the bytes field. Without the switch, 400000 selects bytes.
  controls[rate > 200 ? kRateBytesField : kRatePercentField].text = format_int(rate);
  choose(controls, {kRateBytes, kRatePercent}, rate > 200 ? kRateBytes : kRatePercent);
  read_peak(controls, reader);
  controls[kAutoOverwrite].checked = reader.flag('O');
  const int32_t level = reader.number('L', 4);
  controls[kAudio].checked = level != -1;
  // A level of -1 means no audio. It only clears the check box and is not put in the level field.
  if (level != -1) controls[kAudioLevel].text = format_int(level);
  controls[kPreview].text = reader.text('P', "8");
  read_fields(controls, reader, kPictureFields);
  controls[kDenoise].checked = reader.number('~', 0) != 0;
  read_deinterlace(controls, reader.number(';', 0), kEvenLines, kOddLines, kBlended);
  read_fields(controls, reader, kRateFields);
  const int32_t scaling = reader.number('Z', 0);
  // The thousand marks the alpha plane and the hundreds give the scaling type: 1100 checks alpha
  // and selects entry 1, and write makes 1 * 100 + 1000 = 1100 again.
  controls[kAlphaPlane].checked = scaling >= 1000;
  const int32_t type = scaling % 1000;
  controls[kScalingType].selected = type >= 200 ? 2 : type >= 100 ? 1 : 0;
  const int32_t compression = reader.number('I', 0);
  // A hundred on top of the list position means grayscale: 103 checks the box and selects entry 3.
  controls[kGrayscale].checked = compression > 99;
  controls[kScalingCompression].selected = clamp_index(compression % 100, 6);
  read_fields(controls, reader, kFrameFields);
  read_fields(controls, reader, {{'r', kAudioRate}});
  read_sound_format(controls, reader);
}

// The refusal reply is left untouched, as this dialog has no input that it turns down here.
std::string VemoCompressorForm::write(FormReply &) const {
  std::vector<SwitchValue> out;
  // Only the field of the chosen mode is written. The mode itself is not stored, so the next read
  // derives it from the number.
  const bool bytes = state_of(controls, kRateBytes).checked;
  out.push_back({'d', field_text(controls, bytes ? kRateBytesField : kRatePercentField), false});
  out.push_back(peak_switch(controls));
  if (state_of(controls, kAutoOverwrite).checked) out.push_back({'o', "", false});
  if (state_of(controls, kAudio).checked)
    write_fields(controls, {{'l', kAudioLevel}}, out);
  else
    out.push_back({'l', "-1", false});
  write_fields(controls, {{'p', kPreview}}, out);
  write_fields(controls, kPictureFields, out);
  if (state_of(controls, kDenoise).checked) out.push_back({'~', "1", false});
  write_deinterlace(controls, kEvenLines, kOddLines, kBlended, out);
  write_fields(controls, kRateFields, out);
  const int type = clamp_index(state_of(controls, kScalingType).selected, 3);
  // Zero is also what read assumes when the z or i switch is absent.
  write_if_nonzero('z', type * 100 + (state_of(controls, kAlphaPlane).checked ? 1000 : 0), out);
  write_if_nonzero('i',
                   clamp_index(state_of(controls, kScalingCompression).selected, 6) +
                       (state_of(controls, kGrayscale).checked ? 100 : 0),
                   out);
  write_fields(controls, kFrameFields, out);
  write_fields(controls, {{'r', kAudioRate}}, out);
  write_sound_format(controls, out);
  return rebuild_switches(out);
}

FormReply VemoCompressorForm::click(int id) {
  if (id == kRateBytes || id == kRatePercent) choose(controls, {kRateBytes, kRatePercent}, id);
  // Even and odd lines exclude each other; the blended box is not part of this pair.
  if (id == kEvenLines || id == kOddLines) keep_alone(controls, {kEvenLines, kOddLines}, id);
  return {};
}

void VemoCompressorForm::update_enabling() {
  // The Compress audio box itself is not in the list, so the user can always turn audio back on.
  enable(controls, {kAudioLevel, kAudioRate, 561, 562, 563, 564, kLevelLabel, kRateLabel},
         state_of(controls, kAudio).checked);
}

}  // namespace tov::frontend
