// What the tool dialogs share.
#include "frontend/dialogs/form_common.h"

#include <algorithm>
#include <cctype>

#include "frontend/selection.h"
#include "tov_text.h"

namespace tov::frontend {

StoredSwitches::StoredSwitches(const std::string &text) : line_(text.begin(), text.end()) { line_.push_back(0); }

namespace {

// The switch helpers compare with the upper-case letter.
int upper(char letter) { return std::toupper(static_cast<unsigned char>(letter)); }

}  // namespace

bool StoredSwitches::flag(char letter) { return GetSwitch(line_.data(), upper(letter)) != 0; }

int32_t StoredSwitches::number(char letter, int32_t default_value) {
  return GetSwitchNum(line_.data(), upper(letter), default_value);
}

std::string StoredSwitches::text(char letter, const std::string &default_value, bool *found) {
  // The value is never longer than the line, nor the default.
  std::vector<char> value(std::max(line_.size(), default_value.size() + 1));
  const int got = GetSwitchStr(line_.data(), upper(letter), value.data(), default_value.c_str());
  if (found) *found = got != 0;
  return value.data();
}

int choice_index(int64_t value, size_t count) {
  return value >= 0 && static_cast<uint64_t>(value) < count ? static_cast<int>(value) : 0;
}

void toggle_in_group(FormControls &controls, std::initializer_list<int> group, int clicked) {
  const bool was = controls[clicked].checked;
  for (const int id : group) controls[id].checked = false;
  controls[clicked].checked = !was;
}

int checked_index(const FormControls &controls, std::initializer_list<int> group) {
  int index = 0;
  for (const int id : group) {
    const auto found = controls.find(id);
    if (found != controls.end() && found->second.checked) return index;
    ++index;
  }
  return -1;
}

void check_only(FormControls &controls, std::initializer_list<int> group, int index) {
  int at = 0;
  for (const int id : group) controls[id].checked = at++ == index;
}

int read_sound_format(StoredSwitches &stored) {
  const int32_t bits = stored.number('B', 0);
  return group_choice((bits == 8 ? 1 : bits == 16 ? 3 : 0) + stored.number('C', 0) / 2, 4) + 1;
}

void write_sound_format(std::vector<SwitchValue> &out, int choice) {
  if (choice < 1 || choice > 4) return;
  out.push_back(number_switch('b', choice <= 2 ? 8 : 16));
  out.push_back(number_switch('c', choice % 2 == 1 ? 1 : 2));
}

SwitchValue text_switch(char letter, const FormControls &controls, int id) {
  const auto found = controls.find(id);
  return {letter, found == controls.end() ? std::string() : found->second.text, true};
}

SwitchValue flag_switch(char letter) { return {letter, {}, false}; }

SwitchValue number_switch(char letter, int64_t value) { return {letter, std::to_string(value), false}; }

std::string with_extension(const std::string &name, const char *extension) {
  return ExtensionOrEnd(name) == name.size() ? name + extension : name;
}

std::string batch_output_name(const std::string &output_folder, const std::string &name, size_t row,
                              const std::string &path) {
  std::string out = output_folder;
  if (!out.empty() && out.back() != '/') out += '/';
  return out + StripFolder(DefaultOutputName(name, row), path);
}

int group_choice(int64_t value, size_t count) {
  if (value == 0) return -1;
  return choice_index(value - 1, count);
}

const std::vector<std::string> kScalingTypes = {"Highest quality (bi-cubic)", "Medium quality (bi-linear)",
                                                "Low quality (dupes or drops pixels)"};

FormReply popup_reply(const std::vector<std::string> &menu, int checked) {
  FormReply reply;
  reply.kind = FormReply::Kind::popup_menu;
  reply.menu = menu;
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

namespace {

ControlSpec control(int id, ControlKind kind, const char *label, int x, int y, int w, int h) {
  ControlSpec spec;
  spec.id = id;
  spec.kind = kind;
  spec.label = label;
  spec.x = x;
  spec.y = y;
  spec.w = w;
  spec.h = h;
  return spec;
}

}  // namespace

ControlSpec group_box(int id, const char *label, int x, int y, int w, int h) {
  return control(id, ControlKind::group, label, x, y, w, h);
}
ControlSpec text_label(int id, const char *label, int x, int y, int w) {
  return control(id, ControlKind::label, label, x, y + 2, w, 8);
}
ControlSpec edit_box(int id, int x, int y, int w) { return control(id, ControlKind::edit, "", x, y, w, 12); }
ControlSpec check_box(int id, const char *label, int x, int y, int w) {
  return control(id, ControlKind::check, label, x, y + 1, w, 10);
}
ControlSpec radio_button(int id, const char *label, int x, int y, int w) {
  return control(id, ControlKind::radio, label, x, y + 1, w, 10);
}
ControlSpec push_button(int id, const char *label, int x, int y, int w) {
  return control(id, ControlKind::button, label, x, y, w, 14);
}
ControlSpec list_box(int id, int x, int y, int w, std::vector<std::string> entries) {
  ControlSpec spec = control(id, ControlKind::list, "", x, y, w, 12);
  spec.entries = std::move(entries);
  return spec;
}

void add_button_row(DialogTemplate &dialog, int x, int y, std::initializer_list<std::pair<int, const char *>> buttons) {
  bool first = true;
  for (const auto &[id, label] : buttons) {
    dialog.controls.push_back(push_button(id, label, x, y));
    dialog.controls.back().is_default = first;
    first = false;
    x += 54;
  }
}

}  // namespace tov::frontend
