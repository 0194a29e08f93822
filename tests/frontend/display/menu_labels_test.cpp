// Every menu and choice item of the front end's windows as the toolkit draws it: the real
// widgets of each tool dialog, of the main window and of the file choosers are read back
// while they are shown, and each item's label is drawn through the label code the menus
// use ("&x" underlines x, "&&" shows "&", "@name" draws a symbol). Needs a display.
// Google Test first: X11's headers, which fl_draw.H brings, define None.
#include <gtest/gtest.h>
//
#include <FL/Fl.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/temp_dir.h"
#include "frontend/display/shown_window.h"
#include "frontend/choosers.h"
#include "frontend/dialog_forms.h"
#include "frontend/dialogs/form_view.h"
#include "frontend/main_window.h"
#include "frontend/selection.h"
#include "platform/ui_fltk/ui_fltk.h"

// The toolkit's own drawing of a plain label, which the recorder below stands in for.
void fl_normal_label(const Fl_Label *, int, int, int, int, Fl_Align);
void fl_normal_measure(const Fl_Label *, int &, int &);

namespace tov::frontend {
namespace {

// Each piece of text fl_draw puts on the screen while the recorder stands in for the
// plain label type: a line of text, or "_" for a mnemonic's underline.
std::vector<std::string> drawn;

void record_piece(const char *text, int length, int x, int y) {
  drawn.emplace_back(text, static_cast<size_t>(length));
  fl_draw(text, length, x, y);
}
void recording_label(const Fl_Label *label, int x, int y, int w, int h, Fl_Align align) {
  fl_font(label->font, label->size);
  fl_color(static_cast<Fl_Color>(label->color));
  fl_draw(label->value, x, y, w, h, align, record_piece, label->image);
}

// Records what is drawn while it lives.
struct Recorder {
  Recorder() {
    drawn.clear();
    Fl::set_labeltype(FL_NORMAL_LABEL, recording_label, fl_normal_measure);
  }
  ~Recorder() { Fl::set_labeltype(FL_NORMAL_LABEL, fl_normal_label, fl_normal_measure); }
};

// The text item shows in a menu: its label drawn through its own label type as a menu
// item draws it, the pieces joined.
std::string shown(const Fl_Menu_Item &item) {
  Recorder recorder;
  Fl_Label label{};
  label.value = item.label();
  label.type = item.labeltype_;
  label.font = FL_HELVETICA;
  label.size = 12;
  fl_draw_shortcut = 1;
  label.draw(0, 0, 2000, 20, FL_ALIGN_LEFT);
  fl_draw_shortcut = 0;
  std::string text;
  for (const auto &piece : drawn) text += piece;
  return text;
}

// The texts choice shows for its items, in order.
std::vector<std::string> shown_items(const Fl_Choice &choice) {
  std::vector<std::string> texts;
  for (int i = 0; i < choice.size() - 1; ++i) texts.push_back(shown(choice.menu()[i]));
  return texts;
}

// Closes the open menu with Esc once it has drawn (the menu window grabs the events while
// it is open), else looks again in a tenth of a second.
void close_drawn_menu(void *) {
  Fl_Window *menu = Fl::grab();
  if (drawn.empty() || menu == nullptr || !menu->shown() || menu->damage()) {
    Fl::repeat_timeout(0.1, close_drawn_menu);
    return;
  }
  Fl::e_keysym = FL_Escape;
  Fl::e_state = 0;
  Fl::e_text = const_cast<char *>("\x1b");
  Fl::e_length = 1;
  Fl::handle(FL_KEYBOARD, menu);
}

// Presses the popup button widget and returns every piece drawn while its menu is open;
// the menu is closed with Esc once it has drawn.
std::vector<std::string> popup_pieces(Fl_Widget &button) {
  Recorder recorder;
  Fl::add_timeout(0.2, close_drawn_menu);
  button.do_callback();
  Fl::remove_timeout(close_drawn_menu);
  std::vector<std::string> pieces = drawn;
  return pieces;
}

class MenuLabels : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::ui_use_fltk();
    ASSERT_TRUE(platform::ui_form()) << "no display";
  }
};

// Each list box of each tool dialog shows its entries as written, "2x width & height
// doubled" among them, and each popup of a dialog shows the texts its form gives it.
TEST_F(MenuLabels, EveryToolDialogsListsAndPopups) {
  test::QuietFrontEnd front;
  const std::string path = "/";
  const FormViewHost host{front.ui, front.launcher, path};
  size_t lists = 0, popups = 0;
  for (const auto &dialog : test::kDialogForms) {
    SCOPED_TRACE(dialog.name);
    std::string switches, hint, probe_switches, probe_hint;
    const auto form = dialog.make(switches, hint);
    // A second form of the kind tells which buttons open a popup and with what texts.
    const auto probe = dialog.make(probe_switches, probe_hint);
    probe->init();
    const auto &controls = form->dialog_template().controls;
    while_shown([&] { run_form_view(*form, host); },
                [&](Fl_Window &window) {
                  ASSERT_EQ(window.children(), static_cast<int>(controls.size()));
                  for (size_t i = 0; i < controls.size(); ++i) {
                    const ControlSpec &spec = controls[i];
                    Fl_Widget &widget = *window.child(static_cast<int>(i));
                    if (spec.kind == ControlKind::list) {
                      EXPECT_EQ(shown_items(dynamic_cast<Fl_Choice &>(widget)), spec.entries) << spec.id;
                      ++lists;
                    }
                    if (spec.kind != ControlKind::button) continue;
                    const FormReply reply = probe->command(spec.id);
                    if (reply.kind != FormReply::Kind::popup_menu) continue;
                    const auto pieces = popup_pieces(widget);
                    for (const auto &text : reply.menu)
                      EXPECT_TRUE(std::count(pieces.begin(), pieces.end(), text)) << spec.id << " does not show " << text;
                    ++popups;
                  }
                  window.do_callback();
                });
  }
  EXPECT_EQ(lists, 10u);
  EXPECT_EQ(popups, 4u);
}

// The scaling-compression list of the Vemo compressor, as written in the dialog's
// description.
TEST_F(MenuLabels, VemoCompressorScalingCompressionList) {
  std::string switches, hint;
  const auto form = test::make_vemo_compressor(switches, hint);
  std::vector<std::string> entries;
  for (const auto &spec : form->dialog_template().controls)
    if (spec.id == 513) entries = spec.entries;
  EXPECT_EQ(entries, (std::vector<std::string>{"No scaling", "2x height doubled", "2x height interlaced",
                                               "2x width doubled", "2x width & height doubled",
                                               "2x width & height interlaced"}));
}

// The main window's "Files of type" box shows each filter as its menu text.
TEST_F(MenuLabels, MainWindowFilterBox) {
  test::TempDir folder;
  Settings settings = main_window_settings(folder);
  std::vector<std::string> expected;
  for (const auto &filter : kMediaFilters) expected.push_back(filter_menu_text(filter.label));
  bool seen = false;
  while_shown([&] { run_main_window(settings, "", 0); },
              [&](Fl_Window &window) {
                for (int i = 0; i < window.children(); ++i)
                  if (auto *choice = dynamic_cast<Fl_Choice *>(window.child(i))) {
                    EXPECT_EQ(shown_items(*choice), expected);
                    seen = true;
                  }
                window.do_callback();
              });
  EXPECT_TRUE(seen);
}

// The filter menus of the open chooser and of the save chooser of every output type show
// each filter as its menu text (the chooser adds an entry of its own at the end).
TEST_F(MenuLabels, ChooserFilterMenus) {
  const auto check = [](const ChooserFilters &filters) {
    return [&filters](Fl_Window &window) {
      std::vector<std::string> expected;
      for (const auto &entry : filters.entries) expected.push_back(filter_menu_text(entry));
      bool seen = false;
      std::function<void(Fl_Group &)> walk = [&](Fl_Group &group) {
        for (int i = 0; i < group.children(); ++i) {
          if (auto *choice = dynamic_cast<Fl_Choice *>(group.child(i))) {
            auto texts = shown_items(*choice);
            ASSERT_GE(texts.size(), expected.size());
            texts.resize(expected.size());
            EXPECT_EQ(texts, expected);
            seen = true;
          } else if (Fl_Group *inner = group.child(i)->as_group()) {
            walk(*inner);
          }
        }
      };
      walk(window);
      EXPECT_TRUE(seen);
      window.hide();
    };
  };
  const std::string path = "/";
  const ChooserFilters open = open_chooser_filters(kAllMediaFiles);
  while_shown([&] { choose_open_files(kAllMediaFiles, "Open", path); }, check(open));
  for (size_t type = 0; type < kOutputTypeCount; ++type) {
    SCOPED_TRACE(type);
    const ChooserFilters save = save_chooser_filters(type);
    while_shown([&] { ChooseSaveName("/tmp/x", type, "Save", path); }, check(save));
  }
}

}  // namespace
}  // namespace tov::frontend
