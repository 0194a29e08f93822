// The tool dialogs on FLTK. Check boxes and radio buttons are plain toggles: each form
// keeps its own groups exclusive, so a group may also be left with none chosen.
#include "frontend/dialogs/form_view.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Round_Button.H>

#include <memory>
#include <vector>

#include "core/dialog_host.h"
#include "frontend/choosers.h"
#include "frontend/dialogs/form_text.h"
#include "frontend/letter_widgets.h"
#include "frontend/typed_path.h"

namespace tov::frontend {

namespace {

// Shows a form as a modal FLTK window and runs its commands until one closes it. Widgets are built
// from the form's template and kept beside their specs in one list, which both directions of
// copying walk. A click copies the widgets' values into the form, hands it the control's
// identifier, acts on the reply and copies the states back. A reply that asks for a menu or a file
// name feeds the answer to the form, which may reply again. The window must be built before states
// are shown, and the form initialised before both.
constexpr int kFontSize = 12;

// A static caption that underlines its mnemonic as buttons do.
class Caption : public Fl_Box {
 public:
  Caption(Fl_Boxtype box, int x, int y, int w, int h) : Fl_Box(box, x, y, w, h, nullptr) { set_flag(SHORTCUT_LABEL); }
};

// spec points into the template's controls, so those must stay in place while the window lives;
// widget belongs to the window it was built in.
struct Bound {
  const ControlSpec *spec;
  Fl_Widget *widget;
};

class FormWindow {
 public:
  FormWindow(ToolForm &form, const FormViewHost &host) : form_(form), host_(host) {}

  // show_states() walks the widgets build() made, and center() needs the window's size. The loop
  // handles events until a close reply hides the window.
  int run() {
    build();
    show_states();
    center();
    window_->set_modal();
    window_->show();
    while (window_->shown()) Fl::wait();
    return close_id_;
  }

 private:
  void build() {
    const DialogTemplate &dialog = form_.dialog_template();
    // A new FLTK window becomes the current group: widgets made from here until end() become its
    // children and are deleted with it.
    window_ = std::make_unique<Fl_Double_Window>(core::dialog_units_x(dialog.w), core::dialog_units_y(dialog.h));
    // Replaces FLTK's default of hiding the window on Esc or the close box, so the form gets the
    // cancel command and decides by its reply whether to close.
    window_->callback([](Fl_Widget *, void *self) { static_cast<FormWindow *>(self)->run_command(kCancelId); }, this);
    bound_.reserve(dialog.controls.size());
    for (const ControlSpec &spec : dialog.controls) bound_.push_back({&spec, make(spec)});
    window_->end();
  }

  Fl_Widget *make(const ControlSpec &spec) {
    const int x = core::dialog_units_x(spec.x), y = core::dialog_units_y(spec.y);
    const int w = core::dialog_units_x(spec.w), h = core::dialog_units_y(spec.h);
    Fl_Widget *widget = nullptr;
    switch (spec.kind) {
      case ControlKind::group: {
        // Only a drawn frame, not an FLTK container: the controls inside it stay direct children
        // of the window and keep window coordinates.
        auto *box = new Caption(FL_ENGRAVED_FRAME, x, y, w, h);
        box->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
        widget = box;
        break;
      }
      case ControlKind::label: {
        auto *box = new Caption(FL_NO_BOX, x, y, w, h);
        box->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
        widget = box;
        break;
      }
      case ControlKind::edit: {
        Fl_Input *input = nullptr;
        if (spec.number)
          input = new IntField(x, y, w, h);
        else
          input = new TextField(x, y, w, h);
        input->textsize(kFontSize);
        widget = input;
        break;
      }
      case ControlKind::check:
        widget = new Fl_Check_Button(x, y, w, h);
        break;
      case ControlKind::radio:
        widget = new Fl_Round_Button(x, y, w, h);
        break;
      case ControlKind::button:
        widget = spec.is_default ? new Fl_Return_Button(x, y, w, h) : new Fl_Button(x, y, w, h);
        break;
      case ControlKind::list: {
        auto *choice = new LetterChoice(x, y, w, h);
        choice->entries(spec.entries);
        choice->textsize(kFontSize);
        widget = choice;
        break;
      }
    }
    if (spec.kind != ControlKind::edit && spec.kind != ControlKind::list) widget->copy_label(spec.label.c_str());
    widget->labelsize(kFontSize);
    // Edit fields send no command; their text is read when another control next runs one. Controls
    // with identifier 0 have no state or command.
    if (spec.id != 0 && spec.kind != ControlKind::group && spec.kind != ControlKind::label &&
        spec.kind != ControlKind::edit) {
      widget->callback(
          [](Fl_Widget *clicked, void *self) {
            auto *me = static_cast<FormWindow *>(self);
            for (const Bound &b : me->bound_)
              if (b.widget == clicked) return me->run_command(b.spec->id);
          },
          this);
    }
    return widget;
  }

  void center() {
    // The dialog is not shown yet, so this finds a window already on screen, or none. With an
    // owner at x 100 and 800 wide, a dialog 300 wide lands at 100 + (800 - 300) / 2 = 350.
    Fl_Window *owner = Fl::first_window();
    int x = 0, y = 0, w = 0, h = 0;
    if (owner != nullptr && owner != window_.get()) {
      x = owner->x(), y = owner->y(), w = owner->w(), h = owner->h();
    } else {
      Fl::screen_work_area(x, y, w, h);
    }
    window_->position(x + (w - window_->w()) / 2, y + (h - window_->h()) / 2);
  }

  // The widgets' values into the form.
  void take_states() {
    for (const Bound &b : bound_) {
      if (b.spec->id == 0) continue;
      ControlState &state = form_.controls[b.spec->id];
      switch (b.spec->kind) {
        case ControlKind::edit:
          state.text = static_cast<Fl_Input *>(b.widget)->value();
          break;
        case ControlKind::check:
        case ControlKind::radio:
          state.checked = static_cast<Fl_Button *>(b.widget)->value() != 0;
          break;
        case ControlKind::list:
          state.selected = static_cast<Fl_Choice *>(b.widget)->value();
          break;
        default:
          break;
      }
    }
  }

  // The form's states onto the widgets.
  void show_states() {
    window_->copy_label(form_.title.empty() ? form_.dialog_template().caption.c_str() : form_.title.c_str());
    for (const Bound &b : bound_) {
      if (b.spec->id == 0) continue;
      const ControlState &state = state_of(form_.controls, b.spec->id);
      switch (b.spec->kind) {
        case ControlKind::edit:
          static_cast<Fl_Input *>(b.widget)->value(state.text.c_str());
          break;
        case ControlKind::check:
        case ControlKind::radio:
          static_cast<Fl_Button *>(b.widget)->value(state.checked ? 1 : 0);
          break;
        case ControlKind::list:
          // A stored index of 7 in a list of 3 entries shows entry 0, and the next take_states()
          // writes that 0 back into the form.
          static_cast<Fl_Choice *>(b.widget)->value(clamp_index(state.selected, b.spec->entries.size()));
          break;
        case ControlKind::group:
        case ControlKind::label:
          // An empty state text means the template's own label, so a form cannot blank a caption
          // with an empty string.
          b.widget->copy_label(state.text.empty() ? b.spec->label.c_str() : state.text.c_str());
          break;
        case ControlKind::button:
          break;
      }
      if (state.enabled)
        b.widget->activate();
      else
        b.widget->deactivate();
    }
    window_->redraw();
  }

  // The values are taken once, before the command; answers in the loop work on the form's states,
  // under the same id. In the switch, "continue" handles a new reply, while "break" ends the loop
  // and shows the states.
  void run_command(int id) {
    take_states();
    FormReply reply = form_.command(id);
    // A popup or a chooser answers back into the form, which may reply again.
    for (;;) {
      switch (reply.kind) {
        case FormReply::Kind::none:
          break;
        case FormReply::Kind::close:
          // Returns without show_states(), since the window is going away; hiding it ends the loop
          // in run().
          close_id_ = reply.close_id;
          window_->hide();
          return;
        case FormReply::Kind::notice:
          // Shown before the box opens, so what the command changed is already in the widgets
          // while the user reads the notice.
          show_states();
          host_.ui.notice(reply.text);
          break;
        case FormReply::Kind::popup_menu:
          reply = form_.answer(id, popup(id, reply), {});
          continue;
        case FormReply::Kind::choose_save_name:
          // The choosers answer with index -1 and a text; a cancelled one arrives as an empty
          // string.
          reply = form_.answer(
              id, -1,
              ChooseSaveName(reply.start_name, static_cast<size_t>(reply.chooser_type), reply.text, host_.path)
                  .value_or(std::string()));
          continue;
        case FormReply::Kind::choose_folder:
          reply = form_.answer(id, -1, ChooseFolder(reply.text, host_.path).value_or(std::string()));
          continue;
        case FormReply::Kind::choose_open_name:
          // The field takes the picked names as they are, never as a typed "~".
          reply = form_.answer(id, -1,
                               picked_as_typed(ChooseOpenNames(host_.ui, static_cast<size_t>(reply.chooser_type),
                                                               reply.multiple, reply.text, host_.path)
                                                   .value_or(std::string())));
          continue;
        case FormReply::Kind::open_page:
          host_.launcher.open_page(reply.text);
          break;
      }
      break;
    }
    show_states();
  }

  // The popup menu of reply at its offset from control id's corner; the chosen index or -1.
  int popup(int id, const FormReply &reply) {
    const Fl_Widget *anchor = window_.get();
    for (const Bound &b : bound_)
      if (b.spec->id == id) anchor = b.widget;
    MenuItems menu(reply.menu);
    Fl_Menu_Item *items = menu.items();
    for (size_t i = 0; i < reply.menu.size(); ++i) {
      // A menu_checked outside the menu, such as -1, leaves every item unmarked.
      items[i].flags = FL_MENU_RADIO | (static_cast<int>(i) == reply.menu_checked ? FL_MENU_VALUE : 0);
      items[i].labelsize_ = kFontSize;
    }
    const Fl_Menu_Item *picked = items->popup(anchor->x() + reply.menu_dx, anchor->y() + reply.menu_dy);
    // The items lie in one array, so the distance from its start is the index: a pick at items + 2
    // gives 2. Dismissing the menu gives -1.
    return picked == nullptr ? -1 : static_cast<int>(picked - items);
  }

  ToolForm &form_;
  const FormViewHost &host_;
  std::unique_ptr<Fl_Double_Window> window_;
  std::vector<Bound> bound_;
  // Stands as the result unless a close reply sets another.
  int close_id_ = kCancelId;
};

}  // namespace

int run_form_view(ToolForm &form, const FormViewHost &host) {
  form.init();
  FormWindow window(form, host);
  return window.run();
}

}  // namespace tov::frontend
