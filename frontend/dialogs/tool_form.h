// The model of a tool dialog, kept apart from any window: a template (the controls and
// where they sit), the state of each control by identifier, and the dialog's rules as a
// ToolForm. The rules run and are tested without a display; a view only copies widget
// values into the state before a command and back out after it.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace tov::frontend {

enum class ControlKind : unsigned char { group, label, edit, check, radio, button, list };

// One control of a dialog template, placed in dialog units (a quarter of the font's
// average character width across, an eighth of its height down).
struct ControlSpec {
  int id = 0;  // 0 for static labels and group boxes nobody addresses
  ControlKind kind = ControlKind::label;
  std::string label;  // "&" marks the mnemonic
  int x = 0, y = 0, w = 0, h = 0;
  std::vector<std::string> entries;  // list controls, in index order
  bool is_default = false;           // the button Enter presses
  bool number = false;               // edit fields that take whole numbers only
};

struct DialogTemplate {
  std::string name;  // the template's name, e.g. "VEMOCOMP"
  std::string caption;
  int w = 0, h = 0;  // dialog units
  std::vector<ControlSpec> controls;
};

// What the user sees of one control.
struct ControlState {
  std::string text;  // edit fields; also group boxes and labels whose caption changes
  bool checked = false;  // check boxes and radio buttons
  bool enabled = true;
  int selected = 0;  // list controls: the chosen entry
};

using FormControls = std::map<int, ControlState>;

// What a command asks of the view once the form has handled it.
struct FormReply {
  enum class Kind : unsigned char {
    none,              // just show the new state
    close,             // end the dialog with close_id
    notice,            // a "Notice..." box with text; the dialog stays
    popup_menu,        // a popup menu of menu at (menu_dx, menu_dy) pixels from the control's corner
    choose_save_name,  // the save chooser: title text, start name start_name, output type chooser_type
    choose_folder,     // the folder chooser with title text
    choose_open_name,  // the open chooser with title text
    open_page,         // the maker's page text in the desktop opener
  };
  Kind kind = Kind::none;
  int close_id = 0;
  std::string text;
  std::string start_name;
  int chooser_type = 0;
  bool multiple = false;  // choose_open_name: several files may be picked
  std::vector<std::string> menu;
  int menu_checked = -1;
  int menu_dx = 0, menu_dy = 0;
};

// The rules of one dialog over its control states. title and controls are what the view
// shows; init fills them from the stored switches; command handles a click on control
// id (the controls hold what the user entered, a clicked check box or radio button
// already toggled: the form keeps its groups exclusive itself); answer delivers the
// result of a popup menu (index, -1 when dismissed) or a chooser (empty name when
// cancelled) that command(id) asked for.
class ToolForm {
 public:
  virtual ~ToolForm() = default;
  virtual const DialogTemplate &dialog_template() const = 0;
  virtual void init() = 0;
  virtual FormReply command(int id) = 0;
  virtual FormReply answer(int id, int index, const std::string &name) = 0;

  std::string title;
  FormControls controls;
};

}  // namespace tov::frontend
