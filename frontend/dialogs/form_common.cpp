// What the mixer, player options, converter and EXE compiler dialogs share.
#include "frontend/dialogs/form_common.h"

#include "frontend/selection.h"

namespace tov::frontend {

// Supplies the small pieces the tool dialogs are assembled from: conversions between stored switch
// numbers and groups of check boxes, switch values made from fields, ready-made replies, and
// template controls. A form typically lays out its template with the control builders, creates
// matching states with reset_controls, and later turns those states into switches. Nothing here
// keeps state between calls; results go into the return value or the caller's arguments. In
// group_choice itself, with a count of 4, a value of 3 gives 2, while 9 or -1 falls back to 0.
int group_choice(int64_t value, size_t count) {
  if (value == 0) return -1;
  return clamp_index(value - 1, count);
}

// An index of -1 matches no position and so clears the whole group, which pairs with the "none" of
// group_choice.
void check_only(FormControls &controls, std::initializer_list<int> group, int index) {
  int at = 0;
  for (const int id : group) controls[id].checked = at++ == index;
}

// Integer division turns "C" 1 into 0 and "C" 2 into 1, so 16 bits with two channels sum to 3 + 1
// = 4. group_choice gives index 3 for that, and the final + 1 restores choice 4; its -1 for "none"
// likewise becomes 0.
int mixer_sound_format(SwitchReader &stored) {
  const int32_t bits = stored.number('B', 0);
  return group_choice((bits == 8 ? 1 : bits == 16 ? 3 : 0) + stored.number('C', 0) / 2, 4) + 1;
}

// The inverse of mixer_sound_format for 1 to 4: choice 3 writes 16 and 1, which read back as 3 + 0
// = 3.
void write_mixer_sound_format(std::vector<SwitchValue> &out, int choice) {
  if (choice < 1 || choice > 4) return;
  out.push_back(number_switch('b', choice <= 2 ? 8 : 16));
  out.push_back(number_switch('c', choice % 2 == 1 ? 1 : 2));
}

namespace {

// text as a switch value; no quoting carries a double quote inside a value: it is
// dropped, the rest kept.
std::string quoted_value(std::string text) {
  std::erase(text, '"');
  // switch_text returns no value just for text with a double quote, and those are gone by now, so
  // the dereference always finds one.
  return *switch_text(text);
}

}  // namespace

std::string switch_value(const FormControls &controls, int id) { return quoted_value(field_text(controls, id)); }

// The final true has an empty value leave the switch out, whereas flag_switch passes false so that
// its bare letter is still written.
SwitchValue text_switch(char letter, const FormControls &controls, int id) {
  return {letter, switch_value(controls, id), true};
}

// Touches refusal on failure and never clears it, so the caller must reset it before each pass;
// with several bad names the last one is reported.
SwitchValue name_switch(char letter, const FormControls &controls, int id, FormReply &refusal) {
  const std::string name = name_field(controls, id);
  if (name_is_quotable(name)) return {letter, *switch_text(name), true};
  refusal = unquotable_reply(name);
  return {letter, {}, true};
}

SwitchValue flag_switch(char letter) { return {letter, {}, false}; }

SwitchValue number_switch(char letter, int64_t value) { return {letter, format_int(value), false}; }

std::string with_extension(const std::string &name, const char *extension) {
  // ExtensionOrEnd equals the length when there is no extension: "clip" becomes "clip.exe", but
  // "clip.avi" stays unchanged.
  return ExtensionOrEnd(name) == name.size() ? name + extension : name;
}

std::string batch_output_name(const std::string &output_folder, const std::string &name, size_t row,
                              const std::string &path) {
  std::string folder = output_folder;
  // An empty folder gets no separator, as a lone "/" would move the output to the root.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  // An input from another folder keeps only its file name: its output lies in the output
  // folder too.
  const std::string file = name.substr(file_name_start(name));
  return StripFolder(DefaultOutputName(folder + file, row), path);
}

FormReply popup_reply(std::vector<std::string> menu, int checked) {
  FormReply reply;
  reply.kind = FormReply::Kind::popup_menu;
  reply.menu = std::move(menu);
  reply.menu_checked = checked;
  reply.menu_dx = 16;
  reply.menu_dy = -16;
  return reply;
}

FormReply notice_reply(const std::string &text) {
  FormReply reply;
  reply.kind = FormReply::Kind::notice;
  reply.text = text;
  return reply;
}

FormReply close_reply(int id) {
  FormReply reply;
  reply.kind = FormReply::Kind::close;
  reply.close_id = id;
  return reply;
}

FormReply page_reply(const char *page) {
  FormReply reply;
  reply.kind = FormReply::Kind::open_page;
  reply.text = page;
  return reply;
}

FormReply output_browse_reply(bool batch, const std::string &output, const char *title, size_t row) {
  FormReply reply;
  if (batch) {
    reply.kind = FormReply::Kind::choose_folder;
    reply.text = "Choose the output directory...";
    return reply;
  }
  const std::string name = trimmed(output);
  reply.kind = FormReply::Kind::choose_save_name;
  reply.text = title;
  // Drops the extension, so "clip.exe" starts the chooser with "clip", and row tells it which
  // output type to use.
  reply.start_name = name.substr(0, ExtensionOrEnd(name));
  reply.chooser_type = static_cast<int>(row);
  return reply;
}

FormReply open_name_reply(const char *title, int filter, bool multiple) {
  FormReply reply;
  reply.kind = FormReply::Kind::choose_open_name;
  reply.text = title;
  reply.chooser_type = filter;
  reply.multiple = multiple;
  return reply;
}

FormReply unquotable_reply(const std::string &name) {
  return notice_reply(unquotable_text(name));
}

ControlSpec group_box(int id, const char *label, int x, int y, int w, int h) {
  return control_spec(id, ControlKind::group, label, x, y, w, h);
}
ControlSpec text_label(int id, const char *label, int x, int y, int w) {
  // The offsets centre an 8-unit label, and the 10-unit check boxes and radios below, on a 12-unit
  // edit box, so controls given the same y line up.
  return control_spec(id, ControlKind::label, label, x, y + 2, w, 8);
}
ControlSpec edit_box(int id, int x, int y, int w) { return control_spec(id, ControlKind::edit, {}, x, y, w, 12); }
ControlSpec number_box(int id, int x, int y, int w) { return number_field(id, x, y, w, 12); }
ControlSpec check_box(int id, const char *label, int x, int y, int w) {
  return control_spec(id, ControlKind::check, label, x, y + 1, w, 10);
}
ControlSpec radio_button(int id, const char *label, int x, int y, int w) {
  return control_spec(id, ControlKind::radio, label, x, y + 1, w, 10);
}
ControlSpec push_button(int id, const char *label, int x, int y, int w) {
  return control_spec(id, ControlKind::button, label, x, y, w, 14);
}
ControlSpec list_box(int id, int x, int y, int w, std::vector<std::string> entries) {
  ControlSpec spec = control_spec(id, ControlKind::list, {}, x, y, w, 12);
  spec.entries = std::move(entries);
  return spec;
}

// The step of 54 is the default button width of 50 plus a gap of 4.
void add_button_row(DialogTemplate &dialog, int x, int y, std::initializer_list<std::pair<int, const char *>> buttons) {
  bool first = true;
  for (const auto &[id, label] : buttons) {
    dialog.controls.push_back(push_button(id, label, x, y));
    dialog.controls.back().is_default = first;
    first = false;
    x += 54;
  }
}

// Discards every earlier text and check mark, so it has to run before a form fills its controls.
void reset_controls(FormControls &controls, const DialogTemplate &dialog) {
  controls.clear();
  // Indexing alone creates the default state. Controls with identifier 0, such as plain labels and
  // frames, get none because they would all share one entry.
  for (const auto &spec : dialog.controls)
    if (spec.id != 0) controls[spec.id];
}

}  // namespace tov::frontend
