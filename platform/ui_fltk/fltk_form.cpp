// The window form on FLTK 1.3: windows laid out from control tables, modal boxes with a
// caller-chosen icon (or none), buttons and default that fit the screen, the pumps, the
// timer and UI-thread posting.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Scroll.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/debug_output.h"
#include "platform/x11/x11_window.h"
#include "platform/ui.h"
#include "platform/ui_fltk/ui_fltk.h"

namespace tov::platform {

namespace {

constexpr int kControlTag = 0x7F00;  // user_data of a control widget: its id plus this

// A push button that Enter presses when it is the default one; it wears a dark frame.
class FormButton : public Fl_Button {
 public:
  FormButton(int x, int y, int w, int h, bool is_default) : Fl_Button(x, y, w, h), default_(is_default) {}
  bool is_default() const { return default_; }

 protected:
  void draw() override {
    Fl_Button::draw();
    if (default_) {
      fl_color(FL_BLACK);
      fl_rect(x(), y(), w(), h());
    }
  }
  int handle(int event) override {
    if (default_ && event == FL_SHORTCUT && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
      do_callback();
      return 1;
    }
    return Fl_Button::handle(event);
  }

 private:
  bool default_;
};

// A window that reports the close box (and Escape), minimizing and restoring.
class FormWindow : public Fl_Double_Window {
 public:
  FormWindow(int w, int h, UiEventHandler handler) : Fl_Double_Window(w, h), handler_(std::move(handler)) {
    callback([](Fl_Widget *widget, void *) { static_cast<FormWindow *>(widget)->send(UiEvent::close_request, 0); });
  }
  void send(UiEvent event, int id) {
    // A copy: the handler may destroy the window (and detach this one) while it runs.
    const UiEventHandler handler = handler_;
    if (handler) handler(event, id);
  }
  bool minimized() const { return minimized_; }
  // Stops the events: a window being destroyed reports nothing more.
  void detach() { handler_ = nullptr; }

 protected:
  int handle(int event) override {
    if (event == FL_HIDE && shown() && !minimized_) {
      minimized_ = true;
      send(UiEvent::minimized, 0);
    } else if (event == FL_SHOW && minimized_) {
      minimized_ = false;
      send(UiEvent::restored, 0);
    }
    return Fl_Double_Window::handle(event);
  }

 private:
  UiEventHandler handler_;
  bool minimized_ = false;
};

struct WindowEntry {
  FormWindow *window = nullptr;  // deleted through Fl::delete_widget (safe inside callbacks)
  std::string title;
  double period = 0;
  UiWindowId id = 0;
};

// The icon of a box: a disc with a letter, coloured by kind.
void icon_look(UiIcon icon, const char *&letter, Fl_Color &colour) {
  switch (icon) {
    case UiIcon::information: letter = "i"; colour = fl_rgb_color(40, 90, 200); return;
    case UiIcon::question: letter = "?"; colour = fl_rgb_color(40, 90, 200); return;
    case UiIcon::warning: letter = "!"; colour = fl_rgb_color(220, 160, 0); return;
    case UiIcon::error: letter = "X"; colour = fl_rgb_color(200, 30, 30); return;
    case UiIcon::none: return;
  }
}

// The text of a box as laid out: drawn piece by piece as plain text (no label symbols,
// no "&" mnemonics).
class BoxText : public Fl_Widget {
 public:
  BoxText(int x, int y, const UiTextLayout &layout)
      : Fl_Widget(x, y, std::max(layout.width, 1), std::max(layout.height, 1)), layout_(layout) {}

 protected:
  void draw() override {
    fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
    fl_color(FL_FOREGROUND_COLOR);
    const int baseline = fl_height() - fl_descent() + 1;
    for (const UiTextPiece &piece : layout_.pieces) fl_draw(piece.text.c_str(), x() + piece.x, y() + piece.y + baseline);
  }

 private:
  UiTextLayout layout_;
};

class FltkForm final : public UiForm {
 public:
  UiWindowId create_window(const UiWindowSpec &spec, UiEventHandler handler) override {
    auto entry = std::make_unique<WindowEntry>();
    entry->id = next_id_++;
    FormWindow *window = new FormWindow(spec.width, spec.height, std::move(handler));
    window->color(fl_rgb_color(spec.background[0], spec.background[1], spec.background[2]));
    entry->title = spec.title;
    window->label(entry->title.c_str());
    if (!spec.class_name.empty()) window->xclass(spec.class_name.c_str());
    for (const UiControl &control : spec.controls) add_control(control);
    window->end();
    if (spec.centre_on_screen) {
      const UiRect area = screen();
      window->position(area.x + (area.w - spec.width) / 2, area.y + (area.h - spec.height) / 2);
    } else if (spec.has_position) {
      window->position(spec.x, spec.y);
    }
    entry->window = window;
    const UiWindowId id = entry->id;
    windows_[id] = std::move(entry);
    return id;
  }

  void destroy_window(UiWindowId id) override {
    auto found = windows_.find(id);
    if (found == windows_.end()) return;
    Fl::remove_timeout(&FltkForm::on_timer, found->second.get());
    found->second->window->detach();
    found->second->window->hide();
    Fl::delete_widget(found->second->window);
    windows_.erase(found);
  }

  void show_window(UiWindowId id, bool minimized) override {
    if (FormWindow *window = find(id)) {
      window->show();
      if (minimized) window->iconize();
    }
  }

  bool window_visible(UiWindowId id) override {
    FormWindow *window = find(id);
    return window != nullptr && window->shown() && !window->minimized();
  }

  bool window_minimized(UiWindowId id) override {
    FormWindow *window = find(id);
    return window != nullptr && window->minimized();
  }

  void raise_window(UiWindowId id) override {
    if (FormWindow *window = find(id)) window->show();
  }

  bool window_rect(UiWindowId id, UiRect &rect) override {
    FormWindow *window = find(id);
    if (window == nullptr) return false;
    rect = UiRect{window->x(), window->y(), window->w(), window->h()};
    return true;
  }

  void set_title(UiWindowId id, const std::string &title) override {
    auto found = windows_.find(id);
    if (found == windows_.end()) return;
    found->second->title = title;
    found->second->window->label(found->second->title.c_str());
  }

  std::string title(UiWindowId id) override {
    auto found = windows_.find(id);
    return found == windows_.end() ? std::string() : found->second->title;
  }

  void set_control_text(UiWindowId id, int control, const std::string &text) override {
    Fl_Widget *widget = find_control(id, control);
    if (widget == nullptr || (widget->label() != nullptr && text == widget->label())) return;
    widget->copy_label(text.c_str());
    // A label without a box of its own leaves its old text behind unless the area under
    // it is drawn again.
    widget->window()->damage(FL_DAMAGE_ALL, widget->x(), widget->y(), widget->w(), widget->h());
    widget->redraw();
  }

  std::string control_text(UiWindowId id, int control) override {
    Fl_Widget *widget = find_control(id, control);
    return widget == nullptr || widget->label() == nullptr ? std::string() : std::string(widget->label());
  }

  void focus_control(UiWindowId id, int control) override {
    FormWindow *window = find(id);
    if (window == nullptr) return;
    Fl_Widget *target = nullptr;
    for (int i = 0; i < window->children() && target == nullptr; ++i) {
      Fl_Widget *child = window->child(i);
      const bool matches = control >= 0 ? child->user_data() == tag(control) : is_default_button(child);
      if (matches) target = child;
    }
    if (target == nullptr && control < 0) {
      for (int i = 0; i < window->children() && target == nullptr; ++i) {
        if (window->child(i)->visible_focus()) target = window->child(i);
      }
    }
    if (target != nullptr) target->take_focus();
  }

  bool start_timer(UiWindowId id, int period_ms) override {
    auto found = windows_.find(id);
    if (found == windows_.end() || period_ms <= 0) return false;
    Fl::remove_timeout(&FltkForm::on_timer, found->second.get());
    found->second->period = period_ms / 1000.0;
    Fl::add_timeout(found->second->period, &FltkForm::on_timer, found->second.get());
    return true;
  }

  UiRect screen() override {
    UiRect area;
    Fl::screen_work_area(area.x, area.y, area.w, area.h);
    return area;
  }

  UiAnswer box(const UiBox &box, UiWindowId owner) override;

  void pump() override {
    Fl::check();
    run_posted();
  }

  void wait() override {
    if (run_posted()) return;
    // The timed form waits even while no window is shown (the plain one returns at once).
    Fl::wait(1e9);
    run_posted();
  }

  void post(std::function<void()> call) override {
    {
      std::lock_guard hold(posted_lock_);
      posted_.push_back(std::move(call));
    }
    Fl::awake();
  }

 private:
  static void *tag(int control) { return reinterpret_cast<void *>(static_cast<intptr_t>(control) + kControlTag); }

  static bool is_default_button(Fl_Widget *widget) {
    auto *button = dynamic_cast<FormButton *>(widget);
    return button != nullptr && button->is_default();
  }

  static void on_timer(void *data) {
    auto *entry = static_cast<WindowEntry *>(data);
    Fl::repeat_timeout(entry->period, &FltkForm::on_timer, data);
    entry->window->send(UiEvent::timer, 1);
  }

  static void on_control(Fl_Widget *widget, void *data) {
    auto *window = static_cast<FormWindow *>(widget->window());
    window->send(UiEvent::command, static_cast<int>(reinterpret_cast<intptr_t>(data) - kControlTag));
  }

  // Adds one control to the window being built (the current group).
  static void add_control(const UiControl &control) {
    const UiRect &r = control.rect;
    Fl_Widget *widget = nullptr;
    switch (control.kind) {
      case UiControlKind::button: widget = new FormButton(r.x, r.y, r.w, r.h, control.is_default); break;
      case UiControlKind::checkbox: widget = new Fl_Check_Button(r.x, r.y, r.w, r.h); break;
      case UiControlKind::label: {
        auto *label = new Fl_Box(r.x, r.y, r.w, r.h);
        label->box(FL_NO_BOX);
        label->align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
        widget = label;
        break;
      }
      case UiControlKind::frame: {
        auto *frame = new Fl_Box(r.x, r.y, r.w, r.h);
        frame->box(FL_ENGRAVED_FRAME);
        frame->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
        widget = frame;
        break;
      }
    }
    widget->copy_label(control.text.c_str());
    widget->user_data(tag(control.id));
    if (control.kind == UiControlKind::button || control.kind == UiControlKind::checkbox) {
      widget->callback(&FltkForm::on_control, tag(control.id));
    }
  }

  FormWindow *find(UiWindowId id) {
    auto found = windows_.find(id);
    return found == windows_.end() ? nullptr : found->second->window;
  }

  Fl_Widget *find_control(UiWindowId id, int control) {
    FormWindow *window = find(id);
    if (window == nullptr) return nullptr;
    for (int i = 0; i < window->children(); ++i) {
      if (window->child(i)->user_data() == tag(control)) return window->child(i);
    }
    return nullptr;
  }

  // Runs the calls posted so far; true when there were any.
  bool run_posted() {
    std::deque<std::function<void()>> calls;
    {
      std::lock_guard hold(posted_lock_);
      calls.swap(posted_);
    }
    for (auto &call : calls) call();
    return !calls.empty();
  }

  std::map<UiWindowId, std::unique_ptr<WindowEntry>> windows_;
  UiWindowId next_id_ = 1;
  std::mutex posted_lock_;
  std::deque<std::function<void()>> posted_;
};

// Window tests cannot read a box's text off the screen: with TOV_BOX_TRACE set, each box
// is reported on standard error as "box: <caption> | <text> | <button labels>" as it shows.
void trace_box(const UiBox &box) {
  if (std::getenv("TOV_BOX_TRACE") == nullptr) return;
  std::string line = std::string("box: ") + box.caption + " | " + ui_plain_text(box.text) + " |";
  for (int i = 0; i < ui_button_count(box.buttons); ++i)
    (line += ' ') += ui_answer_label(ui_button_answer(box.buttons, i));
  debug_line(line.c_str());
}

UiAnswer FltkForm::box(const UiBox &box, UiWindowId owner) {
  constexpr int kMargin = 12, kIcon = 36, kButtonW = 84, kButtonH = 28, kGap = 8, kColumnGap = 8;
  // Room kept for the frame and title bar that a window manager adds around the box.
  constexpr int kDecoration = 40;
  constexpr int kWrapWidth = 480;
  const int count = ui_button_count(box.buttons);
  const bool has_icon = box.icon != UiIcon::none;
  fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
  const UiTextLayout layout = [&] {
    const int line_h = fl_height() + 2;
    return ui_layout_text(box.text, kWrapWidth, line_h, kColumnGap,
                          [](const std::string &text) { return static_cast<int>(fl_width(text.c_str())); });
  }();
  const UiRect area = screen();
  const int text_x = has_icon ? kMargin * 2 + kIcon : kMargin;
  const int buttons_w = count * kButtonW + (count - 1) * kGap;
  // The text's view: the whole text when the work area has room for it, else as much as
  // fits, with scroll bars; the buttons stay below it.
  const int most_w = std::max(area.w - kDecoration - text_x - kMargin, 100);
  const int most_h = std::max(area.h - kDecoration - kMargin * 3 - kButtonH, 40);
  int view_w = layout.width + 4, view_h = layout.height;
  if (view_h > most_h) view_w += Fl::scrollbar_size();
  if (view_w > most_w) view_h += Fl::scrollbar_size();
  view_w = std::min(view_w, most_w);
  view_h = std::min(view_h, most_h);
  const int w = std::max(text_x + view_w + kMargin, buttons_w + 2 * kMargin);
  const int h = kMargin * 3 + std::max(view_h, has_icon ? kIcon : 0) + kButtonH;

  UiAnswer answer = ui_closed_answer(box.buttons);
  bool done = false;
  struct Pressed {
    UiAnswer *answer;
    bool *done;
    UiAnswer value;
  };
  Pressed pressed[3];
  Fl_Double_Window window(w, h);
  window.copy_label(box.caption);
  window.callback([](Fl_Widget *, void *data) { *static_cast<bool *>(data) = true; }, &done);
  if (has_icon) {
    const char *letter = "i";
    Fl_Color colour = FL_BLUE;
    icon_look(box.icon, letter, colour);
    auto *icon = new Fl_Box(kMargin, kMargin, kIcon, kIcon, letter);
    icon->box(FL_OVAL_BOX);
    icon->color(colour);
    icon->labelcolor(FL_WHITE);
    icon->labelfont(FL_HELVETICA_BOLD);
    icon->labelsize(22);
  }
  auto *scroll = new Fl_Scroll(text_x, kMargin, view_w, view_h);
  scroll->box(FL_FLAT_BOX);
  scroll->color(window.color());
  new BoxText(text_x, kMargin, layout);
  scroll->end();
  const int default_index = ui_default_button(box);
  FormButton *focus = nullptr;
  for (int i = 0; i < count; ++i) {
    const int x = w - kMargin - buttons_w + i * (kButtonW + kGap);
    auto *button = new FormButton(x, h - kMargin - kButtonH, kButtonW, kButtonH, i == default_index);
    pressed[i] = Pressed{&answer, &done, ui_button_answer(box.buttons, i)};
    button->label(ui_answer_label(pressed[i].value));
    button->callback(
        [](Fl_Widget *, void *data) {
          auto *p = static_cast<Pressed *>(data);
          *p->answer = p->value;
          *p->done = true;
        },
        &pressed[i]);
    if (i == default_index) focus = button;
  }
  window.end();
  window.set_modal();
  UiRect owner_rect;
  const bool owned = owner != 0 && window_rect(owner, owner_rect);
  const UiRect *over = owned ? &owner_rect : box.over;
  const UiRect placed = ui_place_box(over, w, h, area);
  window.position(placed.x, placed.y);
  trace_box(box);
  window.show();
  if (focus != nullptr) focus->take_focus();
  // The box holds the keyboard while it is up, also where no window manager hands it over.
  window.wait_for_expose();
  X11FocusHold hold;
  x11_note_focus(fl_display, hold);
  x11_take_focus(fl_display, fl_xid(&window));
  while (!done && window.shown()) {
    Fl::wait(1e9);
    run_posted();
  }
  x11_give_focus_back(fl_display, fl_xid(&window), hold);
  window.hide();
  return answer;
}

// Opens the display once and hands that connection to FLTK, which keeps it for the life
// of the process (FLTK's own opening would end the program when there is no display).
// Nothing connects to try first: a trial connection that closes leaves an X server with
// no other client to reset, and the reset drops the connection that comes next.
UiForm *make_fltk_form() {
  Display *display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  // What FLTK's own opening sets besides: the locale its input method needs (the X error
  // handlers are in force already, see ui_use_fltk).
  std::setlocale(LC_CTYPE, "");
  XSetLocaleModifiers("");
  fl_open_display(display);
  // Once, on the UI thread: lets other threads wake the loop (Fl::awake).
  Fl::lock();
  // The form lives as long as the process: a worker thread may still post to it at exit.
  return new FltkForm;
}

}  // namespace

void ui_use_fltk() {
  x11_use_own_handlers();
  ui_set_form_factory(&make_fltk_form);
}

}  // namespace tov::platform
