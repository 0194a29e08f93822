// The "&" mnemonics of every front-end window, swept over the real widgets while each
// window is shown: Alt with each letter that a label underlines goes through the
// toolkit's own key routing, from a fresh focus and with the mouse over each control in
// turn. A letter that one button holds alone fires it; a letter that several controls
// share fires none of them and moves the focus round them all; a group's letter moves the
// focus to a control inside the group. Needs a display.
// Google Test first: X11's headers, which the toolkit's drawing brings, define None.
#include <gtest/gtest.h>
//
#include <FL/Fl.H>
#include <FL/Fl_Browser_.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Menu_.H>
#include <FL/Fl_Window.H>
#include <FL/fl_utf8.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/temp_dir.h"
#include "frontend/dialog_forms.h"
#include "frontend/dialogs/exe_compiler_dialog.h"
#include "frontend/dialogs/list_editor_view.h"
#include "frontend/display/shown_window.h"
#include "frontend/letter_widgets.h"
#include "frontend/main_window.h"
#include "platform/ui_fltk/ui_fltk.h"

namespace tov::frontend {
namespace {

// The widgets inside group, depth first.
void all_widgets(Fl_Group &group, std::vector<Fl_Widget *> &out) {
  for (int i = 0; i < group.children(); ++i) {
    out.push_back(group.child(i));
    if (Fl_Group *inner = group.child(i)->as_group()) all_widgets(*inner, out);
  }
}

bool is_control(Fl_Widget *widget) {
  return dynamic_cast<Fl_Input_ *>(widget) || dynamic_cast<Fl_Button *>(widget) || dynamic_cast<Fl_Menu_ *>(widget) ||
         dynamic_cast<Fl_Browser_ *>(widget);
}

bool inside(const Fl_Widget &inner, const Fl_Widget &outer) {
  return inner.x() >= outer.x() && inner.y() >= outer.y() && inner.x() + inner.w() <= outer.x() + outer.w() &&
         inner.y() + inner.h() <= outer.y() + outer.h();
}

// Alt+letter as the display reports it to window, the mouse over under.
void alt_key(Fl_Window &window, char letter, Fl_Widget *under) {
  static char text[2];
  text[0] = letter;
  Fl::e_text = text;
  Fl::e_length = 1;
  Fl::e_keysym = static_cast<unsigned char>(letter);
  Fl::e_state = FL_ALT;
  Fl::belowmouse(under);
  Fl::handle(FL_KEYBOARD, &window);
}

// Sweeps every mnemonic of window (named name), whose buttons count their presses
// instead of running their commands; the window is closed afterwards.
void sweep(Fl_Window &window, const std::string &name) {
  SCOPED_TRACE(name);
  std::vector<Fl_Widget *> widgets;
  all_widgets(window, widgets);
  int fired = 0;
  std::map<char, std::vector<Fl_Widget *>> named;  // each letter's usable controls and captions
  for (Fl_Widget *widget : widgets) {
    if (dynamic_cast<Fl_Button *>(widget)) widget->callback([](Fl_Widget *, void *count) { ++*static_cast<int *>(count); }, &fired);
    const unsigned letter = widget->label() ? Fl_Widget::label_shortcut(widget->label()) : 0;
    if (letter > 0 && letter < 0x80 && widget->visible_r() && widget->active_r())
      named[static_cast<char>(fl_tolower(letter))].push_back(widget);
  }
  EXPECT_FALSE(named.empty());
  // A fresh start: the focus on the first control that names no letter.
  Fl_Widget *start = nullptr;
  for (Fl_Widget *widget : widgets)
    if (!start && is_control(widget) && widget->visible_r() && widget->active_r() &&
        !(widget->label() && Fl_Widget::label_shortcut(widget->label())))
      start = widget;
  ASSERT_NE(start, nullptr);
  for (const auto &[letter, owners] : named) {
    SCOPED_TRACE(std::string("Alt+") + letter);
    const bool alone_button = owners.size() == 1 && dynamic_cast<Fl_Button *>(owners[0]);
    // The mouse over each of the letter's controls in turn, and over none.
    std::vector<Fl_Widget *> unders(owners.begin(), owners.end());
    unders.push_back(nullptr);
    for (Fl_Widget *under : unders) {
      start->take_focus();
      ASSERT_EQ(Fl::focus(), start);
      fired = 0;
      if (alone_button) {
        alt_key(window, letter, under);
        EXPECT_EQ(fired, 1) << owners[0]->label();
        continue;
      }
      // Once round the controls and back to the first: each press fires nothing and
      // reaches the next one, the control itself or one inside the caption's group.
      std::vector<Fl_Widget *> reached;
      for (size_t press = 0; press <= owners.size(); ++press) {
        alt_key(window, letter, under);
        reached.push_back(Fl::focus());
      }
      EXPECT_EQ(fired, 0) << "a shared letter or a caption's fired a button";
      EXPECT_EQ(reached.front(), reached.back()) << "the focus does not go round";
      for (Fl_Widget *owner : owners) {
        bool found = false;
        for (size_t i = 0; i < owners.size(); ++i)
          found = found || reached[i] == owner ||
                  (!is_control(owner) && reached[i] && is_control(reached[i]) && inside(*reached[i], *owner));
        EXPECT_TRUE(found) << "the focus never reaches \"" << owner->label() << "\"";
      }
    }
  }
  window.do_callback();
}

class Mnemonics : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::ui_use_fltk();
    ASSERT_TRUE(platform::ui_form()) << "no display";
    use_desktop_mnemonics();
  }
};

TEST_F(Mnemonics, EveryToolDialog) {
  test::QuietFrontEnd front;
  const std::string path = "/";
  const FormViewHost host{front.ui, front.launcher, path};
  for (const auto &dialog : test::kDialogForms) {
    std::string switches, hint;
    const auto form = dialog.make(switches, hint);
    while_shown([&] { run_form_view(*form, host); }, [&](Fl_Window &window) { sweep(window, dialog.name); });
  }
  ExeCompilerKept kept;
  for (const bool morvel : {false, true}) {
    ExeCompilerForm form(front.context, kept, morvel, false, morvel ? "a.mrv" : "a.vmo", "");
    while_shown([&] { run_form_view(form, host); }, [&](Fl_Window &window) { sweep(window, "video-to-EXE compiler"); });
  }
}

TEST_F(Mnemonics, MainWindowAndListEditor) {
  test::TempDir folder;
  Settings settings = main_window_settings(folder);
  while_shown([&] { run_main_window(settings, "", 0); }, [&](Fl_Window &window) { sweep(window, "main window"); });
  test::QuietFrontEnd front;
  while_shown([&] { run_list_editor(front.ui, {}, settings.path, {}, nullptr); },
              [&](Fl_Window &window) { sweep(window, "list editor"); });
}

}  // namespace
}  // namespace tov::frontend
