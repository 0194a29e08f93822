// The letters typed into the front end's lists and choice boxes: which entry comes next,
// and a choice box that picks by letter, runs its callback and leaves Alt+letter alone.
#include "frontend/letter_widgets.h"

#include <FL/Fl.H>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tov::frontend {
namespace {

TEST(LetterWidgets, NextEntryStartingWithTheTypedText) {
  const std::vector<std::string> names = {"..", "apple.mrv", "Avi.avi", "banana.mrv", "", "# note", "apricot"};
  struct Case {
    int current;
    const char *typed;
    int expected;
  };
  const Case cases[] = {
      {-1, "a", 1},   // nothing selected: from the top
      {1, "a", 2},    // the next one, whatever the case
      {2, "A", 6},    // on past entries of other letters
      {6, "a", 1},    // round at the end
      {3, "b", 3},    // the only one stays
      {0, "z", -1},   // none
      {0, "#", 5},    // any character
      {0, "ap", 1},   // more than one character
      {1, ".", 0},    // round to the first
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.current) + " " + c.typed);
    EXPECT_EQ(next_starting_with(static_cast<int>(names.size()), c.current, c.typed,
                                 [&](int i) { return names[static_cast<size_t>(i)]; }),
              c.expected);
  }
  EXPECT_EQ(next_starting_with(0, -1, "a", [](int) { return std::string("a"); }), -1);
}

// A key event as the toolkit reports it, with the modifiers in state; the key is the
// text's first byte unless given.
int type_key(Fl_Widget &widget, const char *text, int state, int key = 0) {
  Fl::e_text = const_cast<char *>(text);
  Fl::e_length = static_cast<int>(std::char_traits<char>::length(text));
  Fl::e_keysym = key != 0 ? key : static_cast<unsigned char>(text[0]);
  Fl::e_state = state;
  return widget.handle(FL_KEYBOARD);
}

TEST(LetterWidgets, ChoicePicksByLetterAndLeavesAltLetters) {
  LetterChoice choice(0, 0, 100, 20);
  choice.entries({"All media files", "All sound files", "Vemo files", "Morvel files", "&Co"});
  choice.value(0);
  int calls = 0;
  choice.callback([](Fl_Widget *, void *count) { ++*static_cast<int *>(count); }, &calls);

  struct Step {
    const char *typed;
    int state;
    int handled;
    int value;
    int calls;
  };
  const Step steps[] = {
      {"a", 0, 1, 1, 1},         // the next "All"
      {"a", 0, 1, 0, 2},         // round to the first
      {"v", FL_SHIFT, 1, 2, 3},  // a capital finds the same
      {"x", 0, 1, 2, 3},         // no item: kept, and still consumed
      {"&", 0, 1, 4, 4},         // by the text, not by its label "&&Co"
      {"m", FL_ALT, 0, 4, 4},    // Alt+letter goes on to the buttons
      {"m", FL_CTRL, 0, 4, 4},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.typed);
    EXPECT_EQ(type_key(choice, step.typed, step.state), step.handled);
    EXPECT_EQ(choice.value(), step.value);
    EXPECT_EQ(calls, step.calls);
  }
}

// The keys each kind of field keeps and those it leaves to the window's buttons.
TEST(LetterWidgets, FieldsLeaveKeysWithAltCtrlOrMetaToTheWindow) {
  TextField text(0, 0, 100, 20);
  IntField number(0, 0, 100, 20);
  DigitField digits(0, 0, 100, 20, nullptr, 31);
  struct Step {
    Fl_Input *field;
    const char *typed;
    int state;
    int handled;
    const char *value;
  };
  const Step steps[] = {
      {&text, "r", 0, 1, "r"},                  // a letter is text
      {&text, "p", FL_ALT, 0, "r"},             // Alt+P is a button's
      {&text, "p", FL_META, 0, "r"},
      {&text, "\n", FL_CTRL, 0, "r"},           // Ctrl+J would type a line feed
      {&text, "\r", FL_CTRL, 0, "r"},           // Ctrl+M a carriage return
      {&number, "7", 0, 1, "7"},
      {&number, "r", 0, 1, "7"},                // a letter is refused, and kept from the buttons
      {&number, "r", FL_ALT, 0, "7"},
      {&digits, "4", 0, 1, "4"},
      {&digits, "-", 0, 1, "4"},                // refused
      {&digits, "r", FL_ALT, 0, "4"},           // Alt+R and Alt+P reach "Remove" and "Duplicate"
      {&digits, "p", FL_ALT, 0, "4"},
      {&digits, "r", FL_META, 0, "4"},          // kept by the field's own digit check unless handed on
      {&digits, "\t", FL_CTRL, 0, "4"},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(std::string(step.typed) + " " + std::to_string(step.state));
    EXPECT_EQ(type_key(*step.field, step.typed, step.state), step.handled);
    EXPECT_STREQ(step.field->value(), step.value);
  }
  // Delete, whose text is DEL, deletes in a digit field as anywhere.
  digits.position(0);
  EXPECT_EQ(type_key(digits, "\x7f", 0, FL_Delete), 1);
  EXPECT_STREQ(digits.value(), "");
}

// A pasted text enters a digit field only when it is all digits: a line feed among the
// digits would end the list line that the field's value is written into.
TEST(LetterWidgets, DigitFieldTakesPastedDigitsOnly) {
  DigitField digits(0, 0, 100, 20, nullptr, 31);
  for (const char *pasted : {"12", "3\n4", "5 ", "x"}) {
    Fl::e_text = const_cast<char *>(pasted);
    Fl::e_length = static_cast<int>(std::char_traits<char>::length(pasted));
    static_cast<Fl_Widget &>(digits).handle(FL_PASTE);
  }
  EXPECT_STREQ(digits.value(), "12");
}

}  // namespace
}  // namespace tov::frontend
