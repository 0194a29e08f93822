// The front end's list and choice box that take typed letters for themselves.
#include "frontend/letter_widgets.h"

#include <FL/Fl.H>

#include "frontend/selection.h"

namespace tov::frontend {

namespace {

// True for a key event that types a character with no Alt, Ctrl or Meta held (keys
// without text, the space and Delete excepted).
bool typed_character() {
  const auto first = static_cast<unsigned char>(Fl::event_text()[0]);
  return (Fl::event_state() & (FL_ALT | FL_CTRL | FL_META)) == 0 && first > ' ' && first != 0x7f;
}

// A menu label as shown: "&x" marks x as the mnemonic and "&&" stands for "&".
std::string shown_label(const char *label) {
  std::string out;
  for (const char *c = label; c != nullptr && *c; ++c) {
    if (*c == '&' && c[1] != 0) ++c;
    out += *c;
  }
  return out;
}

}  // namespace

int next_starting_with(int count, int current, std::string_view typed, const std::function<std::string(int)> &name) {
  for (int step = 1; step <= count; ++step) {
    const int index = (current + step) % count;
    const std::string text = name(index);
    if (text.size() >= typed.size() && equal_no_case(std::string_view(text).substr(0, typed.size()), typed))
      return index;
  }
  return -1;
}

LetterList::LetterList(int x, int y, int w, int h, int kind) : Fl_Browser(x, y, w, h) {
  type(static_cast<uchar>(kind));
}

int LetterList::handle(int event) {
  if (event == FL_KEYBOARD && typed_character()) {
    jump_to(Fl::event_text());
    return 1;
  }
  if (event == FL_KEYBOARD && on_return && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
    on_return();
    return 1;
  }
  const int handled = Fl_Browser::handle(event);
  if (on_double_click && event == FL_PUSH && Fl::event_button() == FL_LEFT_MOUSE && Fl::event_clicks() % 2 == 1)
    if (void *item = find_item(Fl::event_y())) on_double_click(lineno(item));
  return handled;
}

void LetterList::jump_to(std::string_view typed) {
  const int line = 1 + next_starting_with(size(), value() - 1, typed, [this](int index) {
                     return line_name ? line_name(index + 1) : std::string(text(index + 1) ? text(index + 1) : "");
                   });
  if (line == 0) return;
  deselect();
  select(line);
  make_visible(line);
  do_callback();
}

int LetterChoice::handle(int event) {
  if (event == FL_KEYBOARD && typed_character()) {
    jump_to(Fl::event_text());
    return 1;
  }
  return Fl_Choice::handle(event);
}

void LetterChoice::jump_to(std::string_view typed) {
  const Fl_Menu_Item *items = menu();
  const int index = next_starting_with(size() - 1, value(), typed,
                                       [items](int i) { return shown_label(items[i].label()); });
  if (index < 0) return;
  picked(&items[index]);
  redraw();
}

}  // namespace tov::frontend
