// The front end's list, choice box and text fields, and the keys each keeps.
#include "frontend/letter_widgets.h"

#include <FL/Fl.H>
#include <FL/Fl_Browser_.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Menu_.H>
#include <FL/Fl_Window.H>
#include <FL/fl_utf8.h>

#include <algorithm>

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

// The widgets inside group, depth first in the order they were added: the order Tab goes.
void tab_order(Fl_Group &group, std::vector<Fl_Widget *> &out) {
  for (int i = 0; i < group.children(); ++i) {
    Fl_Widget *child = group.child(i);
    out.push_back(child);
    if (Fl_Group *inner = child->as_group()) tab_order(*inner, out);
  }
}

bool usable(const Fl_Widget &widget) { return widget.visible_r() && widget.active_r(); }

// True for a usable control that takes the keyboard focus: a text field, a button, a
// choice box or a list (a caption, a group or a scroll bar does not).
bool takes_focus(Fl_Widget &widget) {
  return usable(widget) && widget.visible_focus() &&
         (dynamic_cast<Fl_Input_ *>(&widget) || dynamic_cast<Fl_Button *>(&widget) ||
          dynamic_cast<Fl_Menu_ *>(&widget) || dynamic_cast<Fl_Browser_ *>(&widget));
}

// What a button's mnemonic does alone: the button takes the focus, a check box or radio
// button changes as on a click, and its callback runs.
void press(Fl_Button &button) {
  button.take_focus();
  if (button.type() == FL_RADIO_BUTTON)
    button.setonly();
  else if (button.type() == FL_TOGGLE_BUTTON)
    button.value(!button.value());
  button.do_callback();
}

// The mnemonic key of the key event (its character in lower case), 0 for none: a key
// with Ctrl held or one that types no printable character names no control.
unsigned mnemonic_key() {
  const char *text = Fl::event_text();
  const int length = Fl::event_length();
  if (length <= 0 || Fl::event_state(FL_CTRL)) return 0;
  const unsigned key = fl_utf8decode(text, text + length, nullptr);
  return key > ' ' && key != 0x7f ? static_cast<unsigned>(fl_tolower(key)) : 0;
}

// Handles key as the mnemonic of window's controls; false when no usable control has it.
bool take_mnemonic(Fl_Window &window, unsigned key) {
  std::vector<Fl_Widget *> order;
  tab_order(window, order);
  std::vector<size_t> owners, targets;  // where each control naming key lies, and where its focus goes
  for (size_t i = 0; i < order.size(); ++i) {
    Fl_Widget &widget = *order[i];
    if (!usable(widget) || widget.label() == nullptr ||
        static_cast<unsigned>(fl_tolower(Fl_Widget::label_shortcut(widget.label()))) != key)
      continue;
    size_t target = i;
    while (target < order.size() && !takes_focus(*order[target])) ++target;
    if (target == order.size()) continue;
    owners.push_back(i);
    targets.push_back(target);
  }
  if (owners.empty()) return false;
  if (owners.size() == 1)
    if (auto *button = dynamic_cast<Fl_Button *>(order[owners[0]])) {
      press(*button);
      return true;
    }
  // On from the focus to the next control named, round at the end.
  const auto focus = std::find(order.begin(), order.end(), Fl::focus());
  const size_t here = focus == order.end() ? 0 : static_cast<size_t>(focus - order.begin()) + 1;
  const auto next = std::find_if(targets.begin(), targets.end(), [here](size_t target) { return target >= here; });
  order[next == targets.end() ? targets.front() : *next]->take_focus();
  return true;
}

// Every event goes through here: a shortcut key reaches the window's mnemonics before
// the toolkit hands it to the widget under the mouse. A menu that is open keeps its keys.
int dispatch(int event, Fl_Window *window) {
  if (event == FL_SHORTCUT && window != nullptr && Fl::grab() == nullptr)
    if (const unsigned key = mnemonic_key(); key != 0 && take_mnemonic(*window, key)) return 1;
  return Fl::handle_(event, window);
}

}  // namespace

void use_desktop_mnemonics() { Fl::event_dispatch(dispatch); }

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
