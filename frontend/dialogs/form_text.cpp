// Shared helpers of the tool dialogs' forms.
#include "frontend/dialogs/form_text.h"

#include <charconv>

#include "frontend/selection.h"
#include "tov_text.h"

namespace tov::frontend {

std::string format_fixed(double value, int decimals) {
  // to_chars never looks at the locale, unlike the printf family.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return "0";
  return std::string(buffer, result.ptr);
}

std::string format_int(int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

int clamp_index(int64_t value, size_t count) {
  return value >= 0 && static_cast<uint64_t>(value) < count ? static_cast<int>(value) : 0;
}

const ControlState &state_of(const FormControls &controls, int id) {
  static const ControlState kUnset;
  const auto found = controls.find(id);
  return found == controls.end() ? kUnset : found->second;
}

std::string field_text(const FormControls &controls, int id) { return trimmed(state_of(controls, id).text); }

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

}  // namespace tov::frontend
