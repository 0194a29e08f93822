// The front end's list, choice box and text fields, and which typed keys each keeps: a
// letter typed into a list or choice box moves it to the next entry starting with that
// letter instead of reaching a button's shortcut, while a key with Alt, Ctrl or Meta held
// goes on from every one of them to the window's buttons; and the "&" mnemonics of the
// windows' labels.
#pragma once

#include <FL/Fl_Browser.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Int_Input.H>
#include <FL/Fl_Menu_Item.H>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tov::frontend {

// Makes the "&" mnemonics of every window's labels work as a desktop's dialogs do, ahead
// of the toolkit's own handling, which fires the first button it comes to (starting with
// the one under the mouse). A key that no focused control keeps and that one usable
// control names alone fires that button, or moves the focus into that field; a caption's
// (a group's or a text's) moves the focus to the first control after the caption, the
// first of its group; a key that several usable controls name moves the focus on to the
// next of them and fires none. Letters are compared without regard to case. Installed
// once, before the first window shows.
void use_desktop_mnemonics();

// The label an FLTK menu item holds so that it is drawn as text: "&" (which marks the
// next character as the mnemonic) and "@" (which starts a symbol) are doubled.
std::string menu_item_label(std::string_view text);

// Menu items that show texts as they are, for a choice box or a popup menu. The items
// are set directly, never through the toolkit's add(), which reads "/" as a submenu,
// "\\" as an escape, a leading "_" as a divider and "|" as a separator, merges items
// of the same text and overruns its buffer on a long one.
class MenuItems {
 public:
  // The items point into labels_, whose strings stay in place when the vectors move.
  explicit MenuItems(std::vector<std::string> texts = {});
  MenuItems(MenuItems &&) = default;
  MenuItems &operator=(MenuItems &&) = default;
  const std::vector<std::string> &texts() const { return texts_; }
  // The items, ended by the empty item that ends a menu.
  Fl_Menu_Item *items() { return items_.data(); }

 private:
  std::vector<std::string> texts_, labels_;
  std::vector<Fl_Menu_Item> items_;
};

// The index of the first of count names after index current (-1 for none), going round
// at the end, whose name starts with typed, ASCII letters compared without regard to
// case; -1 when no name does.
int next_starting_with(int count, int current, std::string_view typed, const std::function<std::string(int)> &name);

// A list of kind FL_HOLD_BROWSER or FL_MULTI_BROWSER. A character typed without Alt, Ctrl
// or Meta belongs to the list: the next line starting with it becomes the only one
// selected, and the list's callback runs as for a click. Alt+letter goes on to the
// buttons.
class LetterList : public Fl_Browser {
 public:
  LetterList(int x, int y, int w, int h, int kind);
  // The text a typed letter finds line (from 1) by; the line's text when not set.
  std::function<std::string(int line)> line_name;
  // Called, when set, on the second of two quick clicks on a line (a third click starts a
  // new pair, so that a triple click reports once).
  std::function<void(int line)> on_double_click;
  // Called, when set, on Return in the list.
  std::function<void()> on_return;

 protected:
  int handle(int event) override;

 private:
  void jump_to(std::string_view typed);
};

// A choice box of texts. A character typed without Alt, Ctrl or Meta picks the next item
// starting with it as a pick from the menu would; Alt+letter goes on to the buttons.
class LetterChoice : public Fl_Choice {
 public:
  LetterChoice(int x, int y, int w, int h) : Fl_Choice(x, y, w, h) {}
  // Makes texts the items, each shown as it is.
  void entries(std::vector<std::string> texts);

 protected:
  int handle(int event) override;

 private:
  void jump_to(std::string_view typed);
  MenuItems items_;
};

// True for a key event that a text field leaves to the window: any key with Alt or Meta
// held, and a Ctrl key that would type a tab, line feed, form feed or carriage return
// into the text. The field keeps its other Ctrl keys (select all, copy, cut, paste,
// undo, the word and line moves).
bool key_for_window();

// A text field of kind Input (Fl_Input or Fl_Int_Input) whose keys for the window
// (key_for_window) go on to the window's buttons.
template <typename Input>
class Field : public Input {
 public:
  Field(int x, int y, int w, int h, const char *label = nullptr) : Input(x, y, w, h, label) {}

 protected:
  int handle(int event) override {
    if (event == FL_KEYBOARD && key_for_window()) return 0;
    return Input::handle(event);
  }
};
using TextField = Field<Fl_Input>;
using IntField = Field<Fl_Int_Input>;

// A text field that takes decimal digits only, typed or pasted, at most max_size of them.
class DigitField : public TextField {
 public:
  DigitField(int x, int y, int w, int h, const char *label, int max_size);

 protected:
  int handle(int event) override;
};

}  // namespace tov::frontend
