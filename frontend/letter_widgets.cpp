// The front end's list, choice box and text fields, and the keys each keeps.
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

// True when every byte of the typed or pasted text is a decimal digit.
bool digits_only(const char *text, int length) {
  for (int i = 0; i < length; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

}  // namespace

std::string menu_item_label(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '&' || c == '@') out += c;
    out += c;
  }
  return out;
}

MenuItems::MenuItems(std::vector<std::string> texts) : texts_(std::move(texts)) {
  labels_.reserve(texts_.size());
  items_.assign(texts_.size() + 1, Fl_Menu_Item{});
  for (size_t i = 0; i < texts_.size(); ++i) {
    labels_.push_back(menu_item_label(texts_[i]));
    items_[i].text = labels_.back().c_str();
  }
}

bool key_for_window() {
  const int state = Fl::event_state();
  if (state & (FL_ALT | FL_META)) return true;
  const char c = Fl::event_text()[0];
  return (state & FL_CTRL) != 0 && (c == '\t' || c == '\n' || c == '\f' || c == '\r');
}

DigitField::DigitField(int x, int y, int w, int h, const char *label, int max_size) : TextField(x, y, w, h, label) {
  maximum_size(max_size);
}

int DigitField::handle(int event) {
  // A key that types no text (an arrow, Backspace, Delete, Tab) and a key for the window
  // go on as in any field; a typed or pasted text must be digits.
  const auto first = static_cast<unsigned char>(Fl::event_text()[0]);
  const bool text = event == FL_PASTE || (event == FL_KEYBOARD && !key_for_window() && Fl::event_length() > 0 &&
                                          first >= ' ' && first != 0x7f);
  if (text && !digits_only(Fl::event_text(), Fl::event_length())) return 1;
  return TextField::handle(event);
}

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

void LetterChoice::entries(std::vector<std::string> texts) {
  items_ = MenuItems(std::move(texts));
  menu(items_.items());
}

void LetterChoice::jump_to(std::string_view typed) {
  const auto &texts = items_.texts();
  const int index = next_starting_with(static_cast<int>(texts.size()), value(), typed,
                                       [&texts](int i) { return texts[static_cast<size_t>(i)]; });
  if (index < 0) return;
  picked(&menu()[index]);
  redraw();
}

}  // namespace tov::frontend
