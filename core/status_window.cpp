// Status: the progress window of the command-line tools, its questions and its report.
#include "core/status_window.h"

#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>

#include "core/ui_questions.h"
#include "platform/message_channel.h"
#include "platform/owner_report.h"
#include "platform/ui.h"
#include "platform/ui_progress.h"
#include "tov_status.h"

namespace tov::core {

namespace {

using platform::UiAnswer;
using platform::UiButtons;
using platform::UiEvent;
using platform::UiIcon;

// The window's size comes from the size of caption parts, as the window manager's title
// bars are: 32 caption buttons wide and 7 captions high.
constexpr int kCaptionButtonWidth = 18;
constexpr int kCaptionHeight = 20;
constexpr int kLineHeight = 20;  // room of one line of text around its baseline
constexpr int kButtonId = 2;
constexpr int kTextId = 100;
constexpr int kSubtitleId = 101;
constexpr char kCancelQuestion[] = "Do you want to cancel?";

// The single state shared by all the functions here, with no lock around it. A nonzero window
// implies a non-null form, which is why code that has tested window uses form without a test of
// its own.
struct StatusState {
  uintptr_t instance = 0;
  uintptr_t owner = 0;
  bool close_at_once = false;
  bool opened = false;         // StatusOpen succeeded (with or without a window)
  platform::UiForm *form = nullptr;  // null: no window form (progress goes to standard error)
  platform::UiWindowId window = 0;
  bool closed = false;         // the window was destroyed; StatusCheck reports it once
  std::string title, subtitle, text;
  StatusCancelCallback callback = nullptr;
  bool cancelled = false;
  uint8_t clicks = 0;          // every cancel request, 8 bits as the counter always was
  std::unique_ptr<platform::ConsoleProgress> progress;
};

StatusState &state() {
  static StatusState status;
  return status;
}

// Does nothing when there is no window, so it can be called repeatedly. Setting closed is what
// lets the next StatusCheck tell the caller that the window has gone.
void destroy_window() {
  StatusState &s = state();
  if (s.window == 0) return;
  s.form->destroy_window(s.window);
  s.window = 0;
  s.closed = true;
}

// Shows the status text: in the window, or as progress on standard error.
void show_text() {
  StatusState &s = state();
  if (s.window != 0) {
    // In the other branch progress cannot be null: StatusOpen creates it before setting opened,
    // and StatusClose clears opened before dropping it. With a form but no window the text is only
    // kept in the state.
    s.form->set_control_text(s.window, kTextId, s.text);
  } else if (s.opened && s.form == nullptr) {
    s.progress->update(s.text);
  }
}

void pump() {
  StatusState &s = state();
  if (s.form != nullptr) s.form->pump();
}

bool visible() {
  StatusState &s = state();
  return s.window != 0 && s.form->window_visible(s.window);
}

UiAnswer show_box(const char *caption, const char *text, UiIcon icon, UiButtons buttons, int default_button) {
  StatusState &s = state();
  platform::UiBox box;
  box.caption = caption != nullptr ? caption : "";
  box.text = text != nullptr ? text : "";
  box.icon = icon;
  box.buttons = buttons;
  box.default_button = default_button;
  // A box can be asked for before StatusOpen has chosen a form, so the platform is asked for one
  // then. The status window becomes the parent only while it is visible; otherwise the box gets 0.
  if (platform::UiForm *form = s.form != nullptr ? s.form : platform::ui_form()) {
    return form->box(box, visible() ? s.window : 0);
  }
  if (s.progress) s.progress->break_line();
  return platform::ui_box_plain(STDIN_FILENO, STDERR_FILENO, box);
}

// Asks a yes/no question in the status text and a box; the answer is appended. Without
// a window the box's own line on standard error shows both.
bool ask_in_status(const char *question, bool default_no) {
  StatusState &s = state();
  // The question replaces the status text and stays there with its answer, so a StatusClose that
  // follows directly reports, for instance, "Do you want to cancel? No.". Any answer other than
  // yes counts as no.
  s.text = question != nullptr ? question : "";
  if (s.window != 0) s.form->set_control_text(s.window, kTextId, s.text);
  const bool yes = show_box(s.title.c_str(), s.text.c_str(), UiIcon::question, UiButtons::yes_no,
                            default_no ? 1 : 0) == UiAnswer::yes;
  s.text += yes ? " Yes." : " No.";
  if (s.window != 0) s.form->set_control_text(s.window, kTextId, s.text);
  if (visible()) s.form->focus_control(s.window, kButtonId);
  pump();
  return yes;
}

void on_event(UiEvent event, int id) {
  StatusState &s = state();
  switch (event) {
    case UiEvent::close_request:
      // The window goes only if the cancel is agreed to; after a "no" it stays open. The button
      // below asks the same question but leaves the window standing even after a "yes".
      if (StatusDoCancel() != 0) destroy_window();
      break;
    case UiEvent::command:
      if (id == kButtonId) StatusDoCancel();
      break;
    case UiEvent::restored:
      if (s.owner != 0) platform::channel_send(s.owner, s.window, kStatusRestoreCode, {}, nullptr, 0);
      break;
    case UiEvent::minimized:
    case UiEvent::timer: break;
  }
}

// Copies title, subtitle, text and instance out of the state, so these must be set before the
// window is created.
platform::UiWindowSpec window_spec() {
  StatusState &s = state();
  platform::UiWindowSpec spec;
  spec.title = s.title;
  spec.class_name = status_class_name(s.instance);
  spec.width = 32 * kCaptionButtonWidth;
  spec.height = 7 * kCaptionHeight;
  spec.centre_on_screen = true;
  const int w = spec.width, h = spec.height;
  using platform::UiControlKind;
  // The status text sits on a baseline at 8/27 of the height, the subtitle at 11/12.
  spec.controls.push_back({UiControlKind::label, kTextId, s.text, {0, h * 8 / 27 - kLineHeight + 4, w, kLineHeight}, false});
  // In the 576 by 140 window the button is 72 by 28 at (252, 53), which centres it across the
  // width. The label above it starts at 41 - 20 + 4 = 25, the subtitle at 128 - 20 + 4 = 112.
  spec.controls.push_back(
      {UiControlKind::button, kButtonId, "&Cancel", {w * 7 / 16, h * 8 / 21, w / 8, h / 5}, true});
  spec.controls.push_back(
      {UiControlKind::label, kSubtitleId, s.subtitle, {0, h * 11 / 12 - kLineHeight + 4, w, kLineHeight}, false});
  return spec;
}

}  // namespace

std::string status_class_name(uintptr_t instance) {
  std::string name = "TOVSTATUS";
  // Writes the low 16 bits of instance as four letters, A for 0 to P for 15, highest digit first:
  // 0x1A2F gives "TOVSTATUSBKCP". Instances that differ only in higher bits share a name.
  for (int shift = 12; shift >= 0; shift -= 4) name += static_cast<char>('A' + ((instance >> shift) & 15));
  return name;
}

void status_reset() {
  StatusState &s = state();
  // The window has to be destroyed while its form and id are still known, since the assignment
  // below wipes both.
  if (s.window != 0) s.form->destroy_window(s.window);
  s = StatusState{};
}

}  // namespace tov::core

using tov::core::state;

void StatusInit(uintptr_t instance, uintptr_t owner, int32_t close_at_once) {
  auto &s = state();
  s.instance = instance;
  s.owner = owner;
  // Only the low byte counts: 1 sets the flag, 0x100 does not.
  s.close_at_once = (close_at_once & 0xFF) != 0;
  tov::core::install_question_routes();
}

int32_t StatusOpen(const char *title, const char *subtitle, StatusCancelCallback callback) {
  auto &s = state();
  // Repeated here so that the routes are in place even when StatusInit was not called.
  tov::core::install_question_routes();
  // An earlier window is destroyed through its own form, before s.form is replaced. This sets
  // closed, which is cleared again below so that StatusCheck does not report the old window's end
  // as the new one's.
  if (s.window != 0) tov::core::destroy_window();
  s.callback = callback;
  s.title = title != nullptr ? title : "";
  s.subtitle = subtitle != nullptr ? subtitle : "";
  s.text = "Loading...";
  s.closed = false;
  s.form = tov::platform::ui_form();
  if (s.form == nullptr) {
    s.progress = std::make_unique<tov::platform::ConsoleProgress>(STDERR_FILENO);
    s.opened = true;
    return 1;
  }
  s.window = s.form->create_window(tov::core::window_spec(), &tov::core::on_event);
  if (s.window == 0) return 0;
  s.opened = true;
  s.form->pump();
  s.form->focus_control(s.window, tov::core::kButtonId);
  return 1;
}

void StatusSet(const char *text) {
  auto &s = state();
  if (!s.opened) return;
  // A hidden window is brought up by the first text it gets, while a minimized one is left as it
  // is, so progress updates do not pull it back onto the screen.
  if (s.window != 0 && !s.form->window_minimized(s.window) && !s.form->window_visible(s.window)) {
    s.form->pump();
    s.form->show_window(s.window, false);
    s.form->raise_window(s.window);
    s.form->focus_control(s.window, tov::core::kButtonId);
    s.form->pump();
  }
  s.text = text != nullptr ? text : "";
  tov::core::show_text();
  // Handling events here means that the cancel question, the caller's callback and the destruction
  // of the window can all happen inside a call to StatusSet.
  tov::core::pump();
}

int32_t StatusCheck(void) {
  auto &s = state();
  // Events are handled before the flag is read, so a close request dealt with in this very call is
  // reported by it.
  tov::core::pump();
  if (!s.closed) return 0;
  s.closed = false;
  return 1;
}

uintptr_t StatusGetHWND(void) {
  auto &s = state();
  // Falls back to the owner when the window is absent or not visible, so the result can be 0 if
  // StatusInit named no owner.
  return tov::core::visible() ? static_cast<uintptr_t>(s.window) : s.owner;
}

int32_t StatusMessage(const char *text, int32_t error) {
  auto &s = state();
  return StatusMessageTitle(text, s.window != 0 ? s.title.c_str() : "", error);
}

int32_t StatusMessageTitle(const char *text, const char *caption, int32_t error) {
  auto &s = state();
  tov::core::show_box(caption, text, error != 0 ? tov::platform::UiIcon::error : tov::platform::UiIcon::information,
                      tov::platform::UiButtons::ok, 0);
  if (tov::core::visible()) {
    s.form->raise_window(s.window);
    s.form->focus_control(s.window, tov::core::kButtonId);
  }
  // Returns 1 if the window has been closed since the last check, which uses up that report: a
  // StatusCheck right after it returns 0 unless another window was destroyed.
  return StatusCheck();
}

int32_t StatusAsk(const char *question, int32_t default_no) {
  return tov::core::ask_in_status(question, default_no != 0) ? 1 : 0;
}

int32_t StatusDoCancel(void) {
  auto &s = state();
  // Counted before the early return because StatusClose recognises the press of Done by this
  // counter, at a time when cancelled is already set.
  ++s.clicks;
  if (s.cancelled) return 1;
  if (tov::core::ask_in_status(tov::core::kCancelQuestion, true)) {
    // Set before the callback runs, so a callback that calls StatusDoCancel itself gets 1 at once
    // and not a second question. Once set, later requests do not run the callback again.
    s.cancelled = true;
    if (s.callback != nullptr) s.callback();
  }
  return s.cancelled ? 1 : 0;
}

int32_t StatusClose(int32_t wait) {
  auto &s = state();
  // The report goes out first, while s.window still names the window as sender and the text is the
  // last one shown.
  if (s.opened && s.owner != 0) {
    const std::string report = s.title + " - " + s.subtitle + "\r\n  " + s.text;
    tov::platform::send_owner_report(s.owner, s.window, report);
  }
  // Taken before the wait so that any later request shows as a difference. The test is for
  // inequality because the counter wraps: a click that takes it from 255 to 0 still ends the wait.
  const uint8_t noted = s.clicks;
  const bool waiting = !s.close_at_once && wait != 0 && tov::core::visible();
  if (waiting) {
    s.cancelled = true;  // Cancel no longer asks: it ends the wait
    s.form->set_control_text(s.window, tov::core::kButtonId, "&Done");
  } else {
    tov::core::destroy_window();
  }
  // Blocked on events (not polling) until the user presses Done or closes the window.
  while (s.window != 0) {
    s.form->wait();
    if (s.clicks != noted) tov::core::destroy_window();
  }
  if (s.progress) s.progress->break_line();
  // Read before opened is cleared, so a second StatusClose without a new StatusOpen returns 0.
  const int32_t result = s.opened ? 1 : 0;
  s.opened = false;
  // The caller asked for this close, so a later StatusCheck must not report it as the user's.
  s.closed = false;
  s.progress.reset();
  return result;
}
