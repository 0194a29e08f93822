// What the tool dialogs share: reading a stored switch string into controls, turning a
// stored number into a list choice, and the small control-group rules.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "frontend/actions.h"
#include "frontend/dialogs/tool_form.h"

namespace tov::frontend {

// What a tool dialog needs of the front end around it. run shows a form modally, centred
// over the main window, and returns the identifier it closed with.
struct DialogContext {
  FrontUi &ui;
  Settings &settings;
  Actions &actions;
  Launcher &launcher;
  BatchLink &batch;
  std::function<int(ToolForm &)> run;
};

// A copy of a stored switch string from which each read takes the switch it finds, with
// the core switch helpers (letters without regard to case; unknown switches stay behind).
class StoredSwitches {
 public:
  explicit StoredSwitches(const std::string &text);
  bool flag(char letter);
  int32_t number(char letter, int32_t default_value);
  // The value of a string switch; found tells whether there was one.
  std::string text(char letter, const std::string &default_value, bool *found = nullptr);

 private:
  std::vector<char> line_;
};

// A stored number used as a list index: values outside 0 to count - 1 give the first
// choice, so a hand-edited profile never selects past the list.
int choice_index(int64_t value, size_t count);

// Groups of check boxes of which at most one is checked: a click clears the others and
// toggles the clicked one. The index of the checked one, or -1.
void toggle_in_group(FormControls &controls, std::initializer_list<int> group, int clicked);
int checked_index(const FormControls &controls, std::initializer_list<int> group);
// Checks the control at index of group (none when index is outside) and clears the rest.
void check_only(FormControls &controls, std::initializer_list<int> group, int index);

// The sound format of the mixers and the converter: "B" 8 gives 1, "B" 16 gives 3, plus
// "C" / 2; 1 to 4 choose the four controls, 0 none. Other sums choose the first.
int read_sound_format(StoredSwitches &stored);
// " /b8 /c1", " /b8 /c2", " /b16 /c1", " /b16 /c2" for choice 1 to 4; nothing for 0.
void write_sound_format(std::vector<SwitchValue> &out, int choice);

// A text field's switch: left out when the trimmed text is empty.
SwitchValue text_switch(char letter, const FormControls &controls, int id);
SwitchValue flag_switch(char letter);
SwitchValue number_switch(char letter, int64_t value);

// The name with an extension appended when its last component has none.
std::string with_extension(const std::string &name, const char *extension);

// The output name of one input of a batch: the output folder with a separator, then the
// name's default output name for the type's row, without its folder when that is Path.
std::string batch_output_name(const std::string &output_folder, const std::string &name, size_t row,
                              const std::string &path);

// A stored number that picks one of count controls where none is a choice too: 0 gives
// -1 (none), 1 to count give 0 to count - 1, anything else the first.
int group_choice(int64_t value, size_t count);

// The FAQ page of the older (Morvel) format; the newer one is kFaqPage.
constexpr const char *kMorvelFaqPage = "https://www.tovvideo.org/faq-morvel";

// The entries of the "Scaling type..." menu, by scaling type.
extern const std::vector<std::string> kScalingTypes;
// A popup menu 16 pixels right of and 16 pixels above the button's corner.
FormReply popup_reply(const std::vector<std::string> &menu, int checked);

// The replies that need no more than a text.
FormReply notice_reply(const std::string &text);
FormReply close_reply(int id);
FormReply page_reply(const char *page);

// Template controls, placed in dialog units.
ControlSpec group_box(int id, const char *label, int x, int y, int w, int h);
ControlSpec text_label(int id, const char *label, int x, int y, int w);
ControlSpec edit_box(int id, int x, int y, int w);
ControlSpec check_box(int id, const char *label, int x, int y, int w);
ControlSpec radio_button(int id, const char *label, int x, int y, int w);
ControlSpec push_button(int id, const char *label, int x, int y, int w = 50);
ControlSpec list_box(int id, int x, int y, int w, std::vector<std::string> entries);
// A row of buttons from x across, the first the default.
void add_button_row(DialogTemplate &dialog, int x, int y, std::initializer_list<std::pair<int, const char *>> buttons);

}  // namespace tov::frontend
