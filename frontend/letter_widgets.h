// The front end's list and choice box: a letter typed while one has the focus moves it to
// the next entry starting with that letter instead of reaching a button's shortcut.
#pragma once

#include <FL/Fl_Browser.H>
#include <FL/Fl_Choice.H>

#include <functional>
#include <string>
#include <string_view>

namespace tov::frontend {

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

// A choice box. A character typed without Alt, Ctrl or Meta picks the next item starting
// with it as a pick from the menu would; Alt+letter goes on to the buttons.
class LetterChoice : public Fl_Choice {
 public:
  LetterChoice(int x, int y, int w, int h) : Fl_Choice(x, y, w, h) {}

 protected:
  int handle(int event) override;

 private:
  void jump_to(std::string_view typed);
};

}  // namespace tov::frontend
