// Shared helpers of the tool dialogs' forms.
#include "frontend/dialogs/form_text.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>

#include "frontend/selection.h"
#include "frontend/typed_path.h"
#include "tov_text.h"

namespace tov::frontend {

std::string format_fixed(double value, int decimals) {
  // to_chars never looks at the locale, unlike the printf family.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return "0";
  std::string text(buffer, result.ptr);
  // A small negative value rounds to "-0.0", which reads back as 0 and is then written
  // without its sign: zero is written unsigned, so a value stores the same every time.
  if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return text;
}

std::string format_int(int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

int clamp_index(int64_t value, size_t count) {
  return value >= 0 && static_cast<uint64_t>(value) < count ? static_cast<int>(value) : 0;
}

std::optional<std::string> switch_text(std::string_view value) {
  bool quote = false;
  for (const char c : value) {
    if (c == '"') return std::nullopt;
    if (static_cast<unsigned char>(c) <= 32 || c == '/') quote = true;
  }
  return quote ? '"' + std::string(value) + '"' : std::string(value);
}

const ControlState &state_of(const FormControls &controls, int id) {
  static const ControlState kUnset;
  const auto found = controls.find(id);
  return found == controls.end() ? kUnset : found->second;
}

std::string field_text(const FormControls &controls, int id) { return trimmed(state_of(controls, id).text); }

std::string name_field(const FormControls &controls, int id) { return expand_home(field_text(controls, id)); }

std::string names_field(const FormControls &controls, int id) {
  std::vector<std::string> names = selected_names(field_text(controls, id));
  for (auto &name : names) name = expand_home(name);
  return selection_text(names);
}

int32_t field_number(const FormControls &controls, int id, int32_t if_empty) {
  const std::string text = field_text(controls, id);
  return text.empty() ? if_empty : atoU32(text.c_str());
}

void choose(FormControls &controls, std::initializer_list<int> group, int chosen) {
  for (const int id : group) controls[id].checked = id == chosen;
}

void keep_alone(FormControls &controls, std::initializer_list<int> group, int clicked) {
  for (const int id : group)
    if (id != clicked) controls[id].checked = false;
}

int checked_in(const FormControls &controls, std::initializer_list<int> group) {
  int index = 0;
  for (const int id : group) {
    if (state_of(controls, id).checked) return index;
    ++index;
  }
  return -1;
}

void enable(FormControls &controls, std::initializer_list<int> ids, bool on) {
  for (const int id : ids) controls[id].enabled = on;
}

ControlSpec control_spec(int id, ControlKind kind, std::string label, int x, int y, int w, int h) {
  ControlSpec spec;
  spec.id = id;
  spec.kind = kind;
  spec.label = std::move(label);
  spec.x = x, spec.y = y, spec.w = w, spec.h = h;
  return spec;
}

ControlSpec label_spec(std::string text, int x, int y, int w, int h) {
  return control_spec(0, ControlKind::label, std::move(text), x, y, w, h);
}

ControlSpec number_field(int id, int x, int y, int w, int h) {
  ControlSpec spec = control_spec(id, ControlKind::edit, {}, x, y, w, h);
  spec.number = true;
  return spec;
}

SwitchReader::SwitchReader(const std::string &switches) : line_(switches.begin(), switches.end()) {
  line_.push_back(0);
}

namespace {

// The switch helpers take the letter upper-cased.
int upper(char letter) { return letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter; }

}  // namespace

int32_t SwitchReader::number(char letter, int32_t default_value) {
  return GetSwitchNum(line_.data(), upper(letter), default_value);
}

bool SwitchReader::number_if(char letter, int32_t *value) {
  // INT32_MIN marks a missing switch; a stored value that low reads as missing too.
  *value = GetSwitchNum(line_.data(), upper(letter), INT32_MIN);
  return *value != INT32_MIN;
}

std::string SwitchReader::text(char letter, const char *default_value) {
  std::vector<char> line = line_;
  std::vector<char> value(std::max(line.size(), std::strlen(default_value) + 1));
  GetSwitchStr(line.data(), upper(letter), value.data(), default_value);
  // No switch string can carry a double quote inside a value ('/pb"'): it is dropped, so
  // the value the dialog shows is the one it stores. A value of nothing but quotes and
  // blanks ('/p"', '/l""') is no value, and a field would store nothing for it: the
  // switch reads as a bare one, the default here, and stays for a flag read.
  std::string text = value.data();
  std::erase(text, '"');
  if (trimmed(text).empty()) return default_value;
  line_ = std::move(line);
  return text;
}

bool SwitchReader::flag(char letter) { return GetSwitch(line_.data(), upper(letter)) != 0; }

void SwitchReader::fraction(char letter, int32_t *numerator, int32_t *denominator, int32_t default_numerator,
                            int32_t default_denominator) {
  GetSwitchFractional(line_.data(), upper(letter), numerator, denominator, default_numerator, default_denominator);
}

}  // namespace tov::frontend
