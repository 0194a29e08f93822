// The list-file editor's window: the list box in its group, the start, end and loop
// fields under it and the command buttons beside it, bound to a ListEditor.
#include "frontend/dialogs/list_editor_view.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>

#include <memory>
#include <string>

#include "frontend/choosers.h"
#include "frontend/dialogs/list_editor.h"
#include "frontend/letter_widgets.h"
#include "frontend/selection.h"

namespace tov::frontend {

namespace {

constexpr size_t kListOutputType = 2;  // the list-file row of the output types
constexpr int kW = 520, kH = 352;

// A group whose label underlines its "&" mnemonic as buttons do.
class MnemonicGroup : public Fl_Group {
 public:
  MnemonicGroup(int x, int y, int w, int h, const char *label) : Fl_Group(x, y, w, h, label) {
    set_flag(SHORTCUT_LABEL);
  }
};

// A list-box line shows its entry as written, on one row as the main list shows names:
// "@." stops the browser's formatting codes (an empty line stays empty, so that it keeps
// the height of a line of text).
std::string browser_line(const std::string &entry) { return entry.empty() ? entry : "@." + row_text(entry); }

struct CommandButton {
  int id;
  const char *label;
};
constexpr CommandButton kButtons[] = {
    {1, "&Close"},   {600, "&Save As..."}, {601, "&Help"},     {602, "&Add..."},
    {603, "&Remove"}, {604, "Du&plicate"},  {605, "Move &up"}, {606, "Move &down"},
};

class ListEditorView {
 public:
  ListEditorView(FrontUi &ui, const std::string &path, std::function<void()> help)
      : editor_(ui, choosers(path)), help_(std::move(help)) {
    build();
  }

  void run(const std::vector<std::string> &names, Fl_Window *owner) {
    editor_.open(names);
    refresh();
    if (owner != nullptr)
      window_->position(owner->x() + (owner->w() - kW) / 2, owner->y() + (owner->h() - kH) / 2);
    window_->set_modal();
    window_->show();
    while (window_->shown()) Fl::wait();
  }

 private:
  static ListChoosers choosers(const std::string &path) {
    return {[path](const std::string &proposed) {
              return ChooseSaveName(proposed, kListOutputType, "Choose the output list filename...", path);
            },
            [path] { return choose_open_files(kAllMediaFiles, "Choose the files to add...", path); }};
  }

  void build() {
    window_ = std::make_unique<Fl_Double_Window>(kW, kH, "List file editor");
    window_->callback([](Fl_Widget *, void *self) { static_cast<ListEditorView *>(self)->command(1); }, this);
    auto *group = new MnemonicGroup(8, 8, 384, 336, " List &file contents: ");
    group->box(FL_ENGRAVED_FRAME);
    group->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
    list_ = new LetterList(18, 30, 364, 208, FL_HOLD_BROWSER);
    list_->line_name = [this](int line) { return editor_.entries()[static_cast<size_t>(line - 1)]; };
    list_->callback(
        [](Fl_Widget *, void *self) {
          auto *me = static_cast<ListEditorView *>(self);
          // A click below the last line keeps the entry selected before.
          me->editor_.select(me->list_->value() - 1);
          if (me->editor_.selected() >= 0) me->list_->select(me->editor_.selected() + 1);
          me->show_fields();
        },
        this);
    const char *labels[] = {"S&tart frame/ms:", "&End:", "T&imes to loop:"};
    for (int i = 0; i < 3; ++i) {
      fields_[i] = new DigitField(150, 248 + 32 * i, 100, 24, labels[i], static_cast<int>(kListFieldMax));
      fields_[i]->when(FL_WHEN_CHANGED);
      fields_[i]->callback([](Fl_Widget *, void *self) { static_cast<ListEditorView *>(self)->fields_changed(); },
                           this);
    }
    group->end();
    for (size_t i = 0; i < std::size(kButtons); ++i) {
      auto *button = new Fl_Button(404, 12 + 34 * static_cast<int>(i), 108, 26, kButtons[i].label);
      button->callback(
          [](Fl_Widget *widget, long id) {
            static_cast<ListEditorView *>(widget->window()->user_data())->command(static_cast<int>(id));
          },
          kButtons[i].id);
    }
    window_->user_data(this);
    window_->end();
  }

  // The list box and the title from the editor, then the selected entry's fields.
  void refresh() {
    list_->clear();
    for (const auto &entry : editor_.entries()) list_->add(browser_line(entry).c_str());
    if (editor_.selected() >= 0) list_->select(editor_.selected() + 1);
    window_->copy_label(editor_.title().c_str());
    show_fields();
  }

  void show_fields() {
    const ListFields values = editor_.fields();
    fields_[0]->value(values.start.c_str());
    fields_[1]->value(values.end.c_str());
    fields_[2]->value(values.loops.c_str());
  }

  // The user typed into a field: the selected entry is rebuilt in place and stays selected.
  void fields_changed() {
    const int line = editor_.selected() + 1;
    editor_.set_fields({fields_[0]->value(), fields_[1]->value(), fields_[2]->value()});
    if (line > 0) list_->text(line, browser_line(editor_.entries()[static_cast<size_t>(line - 1)]).c_str());
  }

  void command(int id) {
    switch (id) {
      case 1:
        if (editor_.close()) window_->hide();
        return;
      case 600:
        editor_.save_as();
        break;
      case 601:
        if (help_) help_();
        return;
      case 602:
        editor_.add();
        break;
      case 603:
        editor_.remove();
        break;
      case 604:
        editor_.duplicate();
        break;
      case 605:
        editor_.move_up();
        break;
      case 606:
        editor_.move_down();
        break;
      default:
        return;
    }
    refresh();
  }

  ListEditor editor_;
  std::function<void()> help_;
  std::unique_ptr<Fl_Double_Window> window_;
  LetterList *list_ = nullptr;
  DigitField *fields_[3] = {};
};

}  // namespace

void run_list_editor(FrontUi &ui, const std::vector<std::string> &names, const std::string &path,
                     const std::function<void()> &help, Fl_Window *owner) {
  ListEditorView view(ui, path, help);
  view.run(names, owner);
}

}  // namespace tov::frontend
