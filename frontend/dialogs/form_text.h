// Small helpers shared by the tool dialogs' forms: numbers written the same in every
// locale, field texts, stored indexes kept inside their tables, and the radio and check
// groups whose exclusivity the forms keep themselves.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/dialogs/tool_form.h"

namespace tov::frontend {

// value with the given number of decimals ("%.1f" and the like), always with a "." and
// never grouped, whatever the process locale says.
std::string format_fixed(double value, int decimals);
// A whole number in decimal.
std::string format_int(int64_t value);

// value when it indexes a table of count entries, else 0 (the first choice): stored or
// hand-edited switches never select past a list.
int clamp_index(int64_t value, size_t count);

// A text value as it can stand in a switch string: in double quotes when it holds a
// blank or a "/" (which would end it or start another switch); nullopt when it holds a
// double quote, which no quoting can carry.
std::optional<std::string> switch_text(std::string_view value);

// The state of control id; a control never set reads as the default state.
const ControlState &state_of(const FormControls &controls, int id);
// The trimmed text of control id.
std::string field_text(const FormControls &controls, int id);
// The trimmed text of a field that holds a file or folder name, its leading "~" read as
// a shell reads it (the tools start without one), so that the name reaches the tool
// and the choosers as the user meant it.
std::string name_field(const FormControls &controls, int id);
// The same for a field that holds a selection of names: each name read so.
std::string names_field(const FormControls &controls, int id);
// The whole number at the start of the field's text (0 when there is none);
// if_empty when the trimmed text is empty.
int32_t field_number(const FormControls &controls, int id, int32_t if_empty);

// Checks chosen and clears the rest of group (a radio group: one is always chosen).
void choose(FormControls &controls, std::initializer_list<int> group, int chosen);
// Clears every other member of group after a click on clicked, which keeps the state the
// click gave it (a group where at most one is checked, and none may be).
void keep_alone(FormControls &controls, std::initializer_list<int> group, int clicked);
// The position in group of the first checked member, or -1.
int checked_in(const FormControls &controls, std::initializer_list<int> group);
// Enables or disables every member of ids.
void enable(FormControls &controls, std::initializer_list<int> ids, bool on);

// One control of a template, for the template tables.
ControlSpec control_spec(int id, ControlKind kind, std::string label, int x, int y, int w, int h);
// A static label.
ControlSpec label_spec(std::string text, int x, int y, int w, int h = 12);
// An edit field that takes whole numbers only.
ControlSpec number_field(int id, int x, int y, int w, int h);

// A stored switch string taken apart with the core's switch helpers: each read removes
// the switch it found, letters compared without regard to case.
class SwitchReader {
 public:
  explicit SwitchReader(const std::string &switches);
  int32_t number(char letter, int32_t default_value);
  // True when a number switch of letter was there (value in *value).
  bool number_if(char letter, int32_t *value);
  // The string value without double quotes. default_value when there is none, or when
  // nothing but quotes and blanks is left: then, as a bare switch does, the switch
  // stays for flag().
  std::string text(char letter, const char *default_value = "");
  bool flag(char letter);
  void fraction(char letter, int32_t *numerator, int32_t *denominator, int32_t default_numerator,
                int32_t default_denominator);

 private:
  std::vector<char> line_;
};

}  // namespace tov::frontend
