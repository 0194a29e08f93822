// What the mixer, player options, converter and EXE compiler dialogs share beyond the
// form helpers: the front end around a dialog, groups of check boxes where none may be
// chosen, the sound format of the mixers and the converter, switch values, replies and
// template pieces.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "frontend/actions.h"
#include "frontend/dialogs/form_text.h"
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

// A stored number that picks one of count controls where none is a choice too: 0 gives
// -1 (none), 1 to count give 0 to count - 1, anything else the first.
int group_choice(int64_t value, size_t count);
// Checks the control at index of group (none when index is outside) and clears the rest.
void check_only(FormControls &controls, std::initializer_list<int> group, int index);

// The sound format of the mixers and the converter: "B" 8 gives 1, "B" 16 gives 3, plus
// "C" / 2; 1 to 4 choose the four controls, 0 none, other sums the first.
int mixer_sound_format(SwitchReader &stored);
// " /b8 /c1", " /b8 /c2", " /b16 /c1", " /b16 /c2" for choice 1 to 4; nothing for 0.
void write_mixer_sound_format(std::vector<SwitchValue> &out, int choice);

// A field's trimmed text as a switch value: without double quotes, and in double quotes
// when it holds a blank or a "/".
std::string switch_value(const FormControls &controls, int id);
// A text field's switch: left out when the trimmed text is empty.
SwitchValue text_switch(char letter, const FormControls &controls, int id);
// A name field's switch: the field's name (name_field) as the value, in double quotes
// when it holds a blank or a "/", left out when the field is empty. A name that no
// quoting carries (a double quote, a control character) is left out too, and refusal
// becomes the notice naming it, which the form's OK shows instead of closing.
SwitchValue name_switch(char letter, const FormControls &controls, int id, FormReply &refusal);
SwitchValue flag_switch(char letter);
SwitchValue number_switch(char letter, int64_t value);

// The name with an extension appended when its last component has none.
std::string with_extension(const std::string &name, const char *extension);

// The output name of one input of a batch: the output folder with a separator and the
// name's file name, made into its default output name for the type's row, without its folder when
// that is Path. Every tool dialog's batch builds its output names here.
std::string batch_output_name(const std::string &output_folder, const std::string &name, size_t row,
                              const std::string &path);

// A popup menu 16 pixels right of and 16 pixels above the button's corner.
FormReply popup_reply(std::vector<std::string> menu, int checked);
// The replies that need no more than a text.
FormReply notice_reply(const std::string &text);
FormReply close_reply(int id);
FormReply page_reply(const char *page);
// The output "Browse...": in batch mode the folder chooser, else the save chooser on the
// output name without its extension for the output types' row.
FormReply output_browse_reply(bool batch, const std::string &output, const char *title, size_t row);
// The open chooser with a title and the filter entry to start with; multiple lets several
// files be picked.
FormReply open_name_reply(const char *title, int filter, bool multiple = false);
// The reply to a name that would break the quoting of a command line.
FormReply unquotable_reply(const std::string &name);

// Template controls, placed in dialog units.
ControlSpec group_box(int id, const char *label, int x, int y, int w, int h);
ControlSpec text_label(int id, const char *label, int x, int y, int w);
ControlSpec edit_box(int id, int x, int y, int w);
ControlSpec number_box(int id, int x, int y, int w);
ControlSpec check_box(int id, const char *label, int x, int y, int w);
ControlSpec radio_button(int id, const char *label, int x, int y, int w);
ControlSpec push_button(int id, const char *label, int x, int y, int w = 50);
ControlSpec list_box(int id, int x, int y, int w, std::vector<std::string> entries);
// A row of buttons from x across, the first the default.
void add_button_row(DialogTemplate &dialog, int x, int y, std::initializer_list<std::pair<int, const char *>> buttons);
// A state for every addressed control of the template, all at their defaults.
void reset_controls(FormControls &controls, const DialogTemplate &dialog);

}  // namespace tov::frontend
