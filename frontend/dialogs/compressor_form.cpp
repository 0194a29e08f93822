// The rules the two compressor dialogs share.
#include "frontend/dialogs/compressor_form.h"

#include <algorithm>

#include "frontend/dialogs/form_common.h"
#include "frontend/selection.h"
#include "frontend/settings.h"

namespace tov::frontend {

namespace {

// Lays out the controls that two compressor dialogs share and translates between those controls
// and a switch string. CompressorForm::init fills the controls through the subclass's read;
// command handles clicks, and its OK, batch and Cancel cases run apply, which collects the
// switches through the subclass's write. The read_ and write_ helpers come in pairs that must
// agree on their encoding, or a setting changes between two openings. launch_command and
// batch_lines use what the last apply left, so they need a successful one first.
constexpr const char *kNoOutputName = "No output name chosen.";

// Only the field of the chosen data-rate radio (503 with 506, 504 with 507) and of the
// chosen peak radio takes input.
void enable_chosen_fields(FormControls &controls) {
  controls[506].enabled = state_of(controls, 503).checked;
  controls[507].enabled = state_of(controls, 504).checked;
  controls[kPeakMultipleField].enabled = state_of(controls, kPeakMultiple).checked;
  controls[kPeakBytesField].enabled = state_of(controls, kPeakBytes).checked;
}

}  // namespace

// Rows come from one table, top to bottom. A null left label marks the row that gets the
// scaling-type button, a null right label leaves the right half empty, and the numbers flag covers
// both fields of a row.
void add_input_video_group(DialogTemplate &dialog, const InputVideoIds &ids) {
  auto &c = dialog.controls;
  auto label = [&c](const char *text, int x, int y, int w) { c.push_back(label_spec(text, x, y, w)); };
  auto field = [&c](int id, int x, int y, int w, bool number) {
    c.push_back(number ? number_field(id, x, y, w, 12) : control_spec(id, ControlKind::edit, {}, x, y, w, 12));
  };
  c.push_back(control_spec(0, ControlKind::group, " Input video &settings:  ", 216, 4, 200, 160));
  const struct {
    const char *left;
    int left_id;
    const char *right;
    int right_id;
    bool numbers;
  } rows[] = {{"Force frame rate:", 509, "Adjust:", 522, false},
              {"Start frame:", 515, "End:", 516, true},
              {"Crop left:", 517, "Top:", 518, true},
              {"Crop width:", 519, "Height:", 520, true},
              {nullptr, 578, "by", 580, true},
              {"Contrast:", ids.contrast, "Smooth %:", ids.smooth, false},
              {"Black clamp:", ids.black_clamp, "Brightness %:", ids.brightness, false},
              {"Gamma:", ids.gamma, nullptr, 0, false}};
  int y = 16;
  for (const auto &row : rows) {
    if (row.left)
      label(row.left, 222, y, 70);
    else
      c.push_back(control_spec(kScalingType, ControlKind::button, "Scaling type...", 222, y - 1, 70, 14));
    field(row.left_id, 294, y, 32, row.numbers);
    if (row.right) {
      label(row.right, 330, y, 54);
      field(row.right_id, 386, y, 24, row.numbers);
    }
    // The button is 14 high where a field is 12, so its row takes 18 units instead of 14.
    y += row.left ? 14 : 18;
  }
  // After eight rows y is 16 + 7 * 14 + 18 = 132, so y - 14 puts this box at 118, in the empty
  // right half of the gamma row.
  c.push_back(control_spec(ids.denoise, ControlKind::check, "De-noise", 330, y - 14, 76, 12));
  label(ids.deinterlace_label, 222, y + 2, 70);
  c.push_back(control_spec(ids.blended, ControlKind::check, "Blended", 222, y + 14, 60, 12));
  c.push_back(control_spec(ids.even_lines, ControlKind::check, "Even lines", 284, y + 14, 60, 12));
  c.push_back(control_spec(ids.odd_lines, ControlKind::check, "Odd lines", 346, y + 14, 60, 12));
}

// The name does more than label the template: the help button appends it to the help page as the
// "#" part. The last key-frame row ends at 154, or at 166 with the lossless radio, and the group
// starts at 56, so compression_height must exceed 98 or 110 to frame the rows.
DialogTemplate compressor_template(const char *name, const char *caption, int height, int compression_height,
                                   bool lossless) {
  DialogTemplate dialog;
  dialog.name = name;
  dialog.caption = caption;
  dialog.w = 422;
  dialog.h = height;
  auto &c = dialog.controls;
  c.push_back(control_spec(kOutputGroup, ControlKind::group, " &Output file info: ", 6, 4, 204, 48));
  c.push_back(control_spec(kOutputName, ControlKind::edit, {}, 12, 17, 140, 12));
  c.push_back(control_spec(kOutputBrowse, ControlKind::button, "Browse...", 156, 16, 48, 14));
  c.push_back(control_spec(kAutoOverwrite, ControlKind::check, "Automatic overwrite?", 12, 34, 120, 12));
  c.push_back(control_spec(0, ControlKind::group, " Compression &settings:  ", 6, 56, 204, compression_height));
  int y = 68;
  c.push_back(control_spec(503, ControlKind::radio, "Compress to a data rate (bytes):", 12, y, 132, 12));
  c.push_back(number_field(506, 146, y, 58, 12));
  c.push_back(control_spec(504, ControlKind::radio, "Compress to a % of the original:", 12, y + 14, 132, 12));
  c.push_back(number_field(507, 146, y + 14, 58, 12));
  y += 30;
  if (lossless) {
    c.push_back(control_spec(505, ControlKind::radio, "Compress losslessly", 12, y - 2, 132, 12));
    y += 12;
  }
  c.push_back(control_spec(kPeakMultiple, ControlKind::radio, "Peak at a multiple of the rate:", 12, y, 132, 12));
  // A plain edit box, unlike its neighbours, because read_peak writes a decimal such as "3.0"
  // here.
  c.push_back(control_spec(kPeakMultipleField, ControlKind::edit, {}, 146, y, 58, 12));
  c.push_back(control_spec(kPeakBytes, ControlKind::radio, "Peak at a data rate (bytes):", 12, y + 14, 132, 12));
  c.push_back(number_field(kPeakBytesField, 146, y + 14, 58, 12));
  c.push_back(label_spec("Key frame at % changed:", 12, y + 30, 132));
  c.push_back(number_field(570, 146, y + 30, 58, 12));
  c.push_back(label_spec("Key frame at least every:", 12, y + 44, 132));
  c.push_back(number_field(510, 146, y + 44, 58, 12));
  return dialog;
}

// Index i puts mono and stereo side by side and the bit depths one above the other.
// read_sound_format and write_sound_format rely on this same order of kSoundFormats.
void add_sound_formats(DialogTemplate &dialog, int x, int y, int column) {
  const char *names[] = {"8-bit/mono", "8-bit/stereo", "16-bit/mono", "16-bit/stereo"};
  for (int i = 0; i < 4; ++i)
    dialog.controls.push_back(
        control_spec(kSoundFormats[i], ControlKind::check, names[i], x + (i % 2) * column, y + (i / 2) * 14, 90, 12));
}

void add_buttons(DialogTemplate &dialog, const char *ok_label, int y) {
  const struct {
    int id;
    const char *label;
    int x;
  } buttons[] = {{kCompressorOk, ok_label, 6},        {kBatchButton, "Ba&tch", 72}, {kCompressorCancel, "&Cancel", 138},
                 {kDefaultsButton, "&Defaults", 216}, {kHelpButton, "&Help", 284},  {kFaqButton, "FA&Qs", 352}};
  for (const auto &button : buttons) {
    dialog.controls.push_back(control_spec(button.id, ControlKind::button, button.label, button.x, y, 60, 14));
    dialog.controls.back().is_default = button.id == kCompressorOk;
  }
}

// One number stands for either a multiple or a byte rate, and its size decides. 25/2 is 12.5 and
// goes to the bytes field as "12"; 21/2 is 10.5 with quotient 10, so it is lowered to "10.0" in
// the multiple field.
void read_peak(FormControls &controls, SwitchReader &reader) {
  int32_t numerator = 0, denominator = 1;
  reader.fraction('M', &numerator, &denominator, 3, 1);
  double peak = denominator == 0 ? 0.0 : static_cast<double>(numerator) / denominator;
  // A negative peak means nothing to the compressor; it reads as the default.
  if (peak < 0.0 || denominator == 0) numerator = 3, denominator = 1, peak = 3.0;
  // Dividing is possible here only because the line above has already replaced a zero denominator.
  const int64_t quotient = int64_t{numerator} / denominator;
  // A peak just above 10 whose whole quotient is 10 shows where 10 reads back to.
  if (quotient <= 10) peak = std::min(peak, 10.0);
  const bool multiple = peak <= 10.0;
  controls[multiple ? kPeakMultipleField : kPeakBytesField].text =
      multiple ? format_fixed(peak, 1) : format_int(quotient);
  choose(controls, {kPeakMultiple, kPeakBytes}, multiple ? kPeakMultiple : kPeakBytes);
}

// The switch doesn't record which radio was chosen; read_peak works that out again from the size
// of the number.
SwitchValue peak_switch(const FormControls &controls) {
  const int field = state_of(controls, kPeakMultiple).checked ? kPeakMultipleField : kPeakBytesField;
  return {'m', field_text(controls, field), false};
}

void read_fields(FormControls &controls, SwitchReader &reader, std::initializer_list<TextSwitch> fields) {
  for (const auto &field : fields) controls[field.id].text = reader.text(field.letter);
}

// Appends without clearing out, so several helpers can build one switch string, in the order they
// are called.
void write_fields(const FormControls &controls, std::initializer_list<TextSwitch> fields,
                  std::vector<SwitchValue> &out) {
  for (const auto &field : fields)
    if (const auto text = switch_text(field_text(controls, field.id))) out.push_back({field.letter, *text, true});
}

// Low values other than 1 and 2 check neither line box. For example, 9 gives even lines and
// blended, 8 gives blended alone.
void read_deinterlace(FormControls &controls, int32_t value, int even, int odd, int blended) {
  controls[even].checked = (value & 7) == 1;
  controls[odd].checked = (value & 7) == 2;
  controls[blended].checked = (value & 8) != 0;
}

// Odd wins if both line boxes are checked. Odd with blended gives 2 + 8 = 10.
void write_deinterlace(const FormControls &controls, int even, int odd, int blended, std::vector<SwitchValue> &out) {
  int value = state_of(controls, odd).checked ? 2 : state_of(controls, even).checked ? 1 : 0;
  if (state_of(controls, blended).checked) value += 8;
  write_if_nonzero(';', value, out);
}

// A B other than 8 or 16 counts as missing, so C alone then decides. B 16 with C 2 starts at index
// 2 and moves to 3, which is 16-bit/stereo; any other C stays at mono.
void read_sound_format(FormControls &controls, SwitchReader &reader) {
  int32_t bits = 0, channels = 0;
  const bool has_bits = reader.number_if('B', &bits);
  const bool has_channels = reader.number_if('C', &channels);
  int chosen = -1;
  if (has_bits && (bits == 8 || bits == 16))
    chosen = bits == 8 ? 0 : 2;
  else if (has_channels)
    chosen = 0;
  if (chosen >= 0 && has_channels && channels == 2) ++chosen;
  for (int i = 0; i < 4; ++i) controls[kSoundFormats[i]].checked = i == chosen;
}

// Indexes 0 and 1 are the 8-bit pair and odd indexes are stereo, so 563, at index 2, gives 16 bits
// and 1 channel.
void write_sound_format(const FormControls &controls, std::vector<SwitchValue> &out) {
  const int chosen = checked_in(controls, {561, 562, 563, 564});
  if (chosen < 0) return;
  out.push_back({'b', chosen < 2 ? "8" : "16", false});
  out.push_back({'c', chosen % 2 == 0 ? "1" : "2", false});
}

void write_if_nonzero(char letter, int64_t value, std::vector<SwitchValue> &out) {
  if (value != 0) out.push_back({letter, format_int(value), false});
}

// The kind, the switches and the hint are held by reference and must outlive the form; the job and
// the path are its own.
CompressorForm::CompressorForm(const CompressorKind &kind, CompressorJob job, std::string &switches, std::string &hint,
                               std::string path)
    : kind_(kind), job_(std::move(job)), switches_(switches), hint_(hint), path_(std::move(path)) {}

// Also runs after "&Defaults", so it starts from empty controls, and everything it sets must come
// after the clear.
void CompressorForm::init() {
  title = std::string(kind_.caption) + " - " + job_.input + " ...";
  controls.clear();
  controls[kHintField].text = hint_;
  if (job_.batch) {
    controls[kOutputName].text = path_;
    controls[kOutputGroup].text = " &Output directory info: ";
    controls[kCompressorOk].enabled = false;
  } else {
    controls[kOutputName].text = DefaultOutputName(job_.input, kind_.output_type);
  }
  // Reading must come before the two enabling steps, since they go by the radios and boxes it
  // checks.
  SwitchReader reader(switches_);
  read(reader);
  enable_chosen_fields(controls);
  update_enabling();
}

// Switches and hint are stored before the output name is tested, so they survive a missing name.
// In that case input_ and output_ keep their earlier values.
bool CompressorForm::apply() {
  refusal_ = {};
  switches_ = write(refusal_);
  hint_ = field_text(controls, kHintField);
  const std::string output = name_field(controls, kOutputName);
  if (output.empty()) return false;
  // The folder stays unquoted, because batch_lines first joins it with each name and quotes the
  // result.
  if (job_.batch) {
    input_.clear();
    output_ = output;
  } else {
    // A typed extension is kept; only a name without one gets the extension of the output type.
    // Quoting comes last so that the extension falls inside the quotes.
    const bool bare = ExtensionOrEnd(output) == output.size();
    input_ = QuoteName(job_.input);
    output_ = QuoteName(bare ? ReplaceExtension(output, OutputTypeTable[kind_.output_type].extension) : output);
  }
  return true;
}

// Cases that break go on to recompute the enabling at the end; those that return skip it, having
// changed no radio or having called init, which does it itself.
FormReply CompressorForm::command(int id) {
  FormReply reply;
  // A disabled control does nothing (OK in batch mode, where only "Ba&tch" may be used).
  if (!state_of(controls, id).enabled) return reply;
  switch (id) {
    case kCompressorOk:
    case kBatchButton:
      // Both notices leave the dialog open, and a missing output name is reported before a refused
      // one.
      if (!apply()) {
        reply.kind = FormReply::Kind::notice;
        reply.text = kNoOutputName;
        return reply;
      }
      if (refusal_.kind != FormReply::Kind::none) return refusal_;
      reply.kind = FormReply::Kind::close;
      reply.close_id = id;
      return reply;
    case kCompressorCancel:
      // Cancel keeps the edited switches and hint too. The result and any refusal are ignored, so
      // it closes even without an output name.
      apply();
      reply.kind = FormReply::Kind::close;
      reply.close_id = id;
      return reply;
    case kOutputBrowse:
      if (job_.batch) {
        reply.kind = FormReply::Kind::choose_folder;
        reply.text = "Choose the output directory...";
      } else {
        const std::string output = name_field(controls, kOutputName);
        reply.kind = FormReply::Kind::choose_save_name;
        reply.text = kind_.browse_title;
        reply.start_name = output.substr(0, ExtensionOrEnd(output));
        reply.chooser_type = static_cast<int>(kind_.output_type);
      }
      return reply;
    case kPeakMultiple:
    case kPeakBytes:
      choose(controls, {kPeakMultiple, kPeakBytes}, id);
      break;
    case 561:
    case 562:
    case 563:
    case 564:
      // Having no format checked is valid: write_sound_format then writes no switch.
      keep_alone(controls, {561, 562, 563, 564}, id);
      break;
    case kScalingType:
      reply.kind = FormReply::Kind::popup_menu;
      reply.menu.assign(std::begin(kScalingTypes), std::end(kScalingTypes));
      // Clamped so that a selected value outside the table can't point past the menu; the user's
      // pick arrives later through answer.
      reply.menu_checked = clamp_index(state_of(controls, kScalingType).selected, std::size(kScalingTypes));
      reply.menu_dx = 16;
      reply.menu_dy = -16;
      return reply;
    case kDefaultsButton:
      // Overwrites the caller's stored switches at once, so a later Cancel doesn't bring the old
      // ones back.
      switches_ = kind_.defaults;
      hint_.clear();
      init();
      return reply;
    case kHelpButton:
    case kFaqButton:
      reply.kind = FormReply::Kind::open_page;
      reply.text = id == kHelpButton ? std::string(kHelpPage) + "#" + dialog_template().name : kind_.faq_page;
      return reply;
    default:
      reply = click(id);
      break;
  }
  enable_chosen_fields(controls);
  update_enabling();
  return reply;
}

// An index outside the table or an empty name changes nothing. A chosen type reaches the switches
// only at the next apply.
FormReply CompressorForm::answer(int id, int index, const std::string &name) {
  if (id == kScalingType && index >= 0 && static_cast<size_t>(index) < std::size(kScalingTypes))
    controls[kScalingType].selected = index;
  else if (id == kOutputBrowse && !name.empty())
    controls[kOutputName].text = name;
  return {};
}

ToolCommand CompressorForm::launch_command(const std::string &hint_argument, uint64_t owner) const {
  return kind_.command(input_, output_, switches_, hint_argument, owner);
}

std::vector<std::string> CompressorForm::batch_lines(const std::string &hint_argument) const {
  // Shared by every line. With an empty hint argument it ends in a blank, which trimmed removes.
  const std::string tail = ' ' + switches_ + ' ' + hint_argument;
  if (!job_.batch) return {trimmed(std::string(kind_.tool) + ' ' + input_ + ' ' + output_ + tail)};
  std::vector<std::string> lines;
  for (const auto &name : job_.names) {
    const std::string output = batch_output_name(output_, name, kind_.output_type, path_);
    lines.push_back(trimmed(std::string(kind_.tool) + ' ' + QuoteName(name) + ' ' + QuoteName(output) + tail));
  }
  return lines;
}

}  // namespace tov::frontend
