// TOVDialog: a caller's dialog on the calling thread and its worker on a thread of its own.
//
// Each TOVDialogInit call has its own session record. The worker reaches its dialog only
// through calls posted to the UI thread, which first check that the session is still
// alive, so a worker that runs on after its dialog closed can neither close nor rename a
// later dialog; its questions are answered at once.
#include "core/dialog_host.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ui_questions.h"
#include "platform/file_calls.h"
#include "platform/ui.h"
#include "tov_dialog.h"

namespace tov::core {

namespace {

using platform::UiAnswer;
using platform::UiBox;
using platform::UiButtons;
using platform::UiEvent;
using platform::UiForm;
using platform::UiIcon;
using platform::UiWindowId;

constexpr size_t kCaptionLimit = 255;
constexpr char kDoneSuffix[] = " - Done!";

// A box a worker waits for while the UI thread shows it.
struct PendingBox {
  std::string caption, text;
  UiBox box;
  std::promise<UiAnswer> answer;
};

struct Session {
  UiForm *form = nullptr;
  std::thread::id ui_thread;
  std::string caption;
  TOVDialogCommand command = nullptr;
  std::atomic<bool> auto_close{false};
  std::atomic<bool> quit{false};      // ends this session's loop
  std::atomic<bool> alive{true};      // the loop still runs
  std::atomic<bool> finished{false};  // the worker returned
  std::atomic<int32_t> result{0};
  UiWindowId window = 0;  // UI thread only

  std::mutex lock;  // guards pending and ended
  std::vector<std::shared_ptr<PendingBox>> pending;
  bool ended = false;
};

struct HostState {
  std::mutex lock;
  std::shared_ptr<Session> current;  // the dialog being shown, if any
  std::string caption;               // the last dialog's title (boxes without a dialog)
  std::atomic<TOVDialogFilter> filter{nullptr};
  std::atomic<TOVDialogTimer> timer{nullptr};
};

// Never destroyed: a worker that runs on while the process ends may still ask.
HostState &host() {
  static HostState *state = new HostState;
  return *state;
}

// The session of a worker thread: its questions go to its own dialog, never a later one.
thread_local std::shared_ptr<Session> t_worker_session;

std::shared_ptr<Session> current_session() {
  HostState &h = host();
  std::lock_guard hold(h.lock);
  return h.current;
}

std::string last_caption() {
  HostState &h = host();
  std::lock_guard hold(h.lock);
  return h.caption;
}

// Passes an event to the filter; true when the filter handled it.
bool filtered(Session &session, uint32_t message, uintptr_t first) {
  const TOVDialogFilter filter = host().filter.load();
  return filter != nullptr && filter(static_cast<uintptr_t>(session.window), message, first, 0) != 0;
}

void destroy_dialog(Session &session) {
  if (session.window != 0) session.form->destroy_window(session.window);
  session.window = 0;
  session.quit.store(true);
}

// Ends the session's loop: questions still waiting are answered No or Cancel.
void end_session(Session &session) {
  session.alive.store(false);
  std::lock_guard hold(session.lock);
  session.ended = true;
  for (auto &box : session.pending) box->answer.set_value(platform::ui_closed_answer(box->box.buttons));
  session.pending.clear();
}

// Takes a waiting box off the list; false when the session already answered it.
bool take_pending(Session &session, const std::shared_ptr<PendingBox> &box) {
  std::lock_guard hold(session.lock);
  auto found = std::find(session.pending.begin(), session.pending.end(), box);
  if (found == session.pending.end()) return false;
  session.pending.erase(found);
  return true;
}

void on_event(const std::shared_ptr<Session> &session, UiEvent event, int id) {
  Session &s = *session;
  if (s.window == 0) return;
  switch (event) {
    case UiEvent::close_request:
      if (filtered(s, TOVDIALOG_EVENT_CLOSE, 0)) return;
      if (s.finished.load()) {
        destroy_dialog(s);
      } else if (s.command != nullptr) {
        s.command(TOVDIALOG_CANCEL, static_cast<uintptr_t>(s.window));
      }
      return;
    case UiEvent::command:
      if (filtered(s, TOVDIALOG_EVENT_COMMAND, static_cast<uintptr_t>(id))) return;
      if (s.command == nullptr || s.command(id, static_cast<uintptr_t>(s.window)) == 0) destroy_dialog(s);
      return;
    case UiEvent::timer:
      if (filtered(s, TOVDIALOG_EVENT_TIMER, 1)) return;
      if (const TOVDialogTimer timer = host().timer.load()) timer(static_cast<uintptr_t>(s.window));
      return;
    case UiEvent::minimized:
    case UiEvent::restored: return;
  }
}

// On the UI thread after the worker returned; a session that is over ignores it.
void on_worker_finished(const std::shared_ptr<Session> &session, int32_t result) {
  Session &s = *session;
  if (!s.alive.load() || s.window == 0) return;
  if (result != 0) {
    s.auto_close.store(true);
  } else {
    s.form->set_control_text(s.window, TOVDIALOG_CANCEL, "&Done");
    s.form->set_title(s.window, s.caption + kDoneSuffix);
  }
  if (filtered(s, TOVDIALOG_EVENT_FINISHED, static_cast<uintptr_t>(s.window))) return;
  if (s.auto_close.load()) {
    destroy_dialog(s);
  } else {
    s.form->focus_control(s.window, -1);
  }
}

void start_worker(const std::shared_ptr<Session> &session, TOVDialogWorker worker, int32_t user) {
  const uintptr_t window = static_cast<uintptr_t>(session->window);
  // Detached: a worker may run on after its dialog closed, and no joinable thread is
  // left for the end of the process. It holds its session, never the host's state.
  std::thread([session, worker, user, window] {
    t_worker_session = session;
    const int32_t result = worker != nullptr ? worker(user, window) : 0;
    session->result.store(result);
    session->finished.store(true);
    session->form->post([session, result] { on_worker_finished(session, result); });
    t_worker_session.reset();
  }).detach();
}

platform::UiWindowSpec dialog_spec(const TOVDialogTemplate &dialog, const std::string &caption) {
  platform::UiWindowSpec spec;
  spec.title = caption;
  spec.class_name = "TOVClass";
  spec.width = dialog_units_x(dialog.cx);
  spec.height = dialog_units_y(dialog.cy);
  spec.background[0] = spec.background[1] = spec.background[2] = 212;  // the button face
  for (uint32_t i = 0; dialog.controls != nullptr && i < dialog.count; ++i) {
    const TOVDialogControl &c = dialog.controls[i];
    platform::UiControl control;
    switch (c.kind) {
      case TOVDIALOG_BUTTON: control.kind = platform::UiControlKind::button; break;
      case TOVDIALOG_CHECKBOX: control.kind = platform::UiControlKind::checkbox; break;
      case TOVDIALOG_FRAME: control.kind = platform::UiControlKind::frame; break;
      default: control.kind = platform::UiControlKind::label; break;
    }
    control.id = c.id;
    control.text = c.text != nullptr ? c.text : "";
    control.rect = {dialog_units_x(c.x), dialog_units_y(c.y), dialog_units_x(c.cx), dialog_units_y(c.cy)};
    control.is_default = c.is_default != 0;
    spec.controls.push_back(std::move(control));
  }
  return spec;
}

// A box on the UI thread (or in the no-window form), owned by window.
UiAnswer show_box(UiForm *form, const UiBox &box, UiWindowId window) {
  if (form != nullptr) return form->box(box, window);
  return platform::ui_box_plain(STDIN_FILENO, STDERR_FILENO, box);
}

// Shows a box of the dialog host from any thread.
UiAnswer host_box(const char *text, UiIcon icon, UiButtons buttons, int default_button) {
  std::shared_ptr<Session> session = t_worker_session ? t_worker_session : current_session();
  auto pending = std::make_shared<PendingBox>();
  pending->caption = session ? session->caption : last_caption();
  pending->text = text != nullptr ? text : "";
  pending->box.caption = pending->caption.c_str();
  pending->box.text = pending->text.c_str();
  pending->box.icon = icon;
  pending->box.buttons = buttons;
  pending->box.default_button = default_button;
  if (!session) {
    // No dialog: the owner's box.
    return show_box(platform::ui_form(), pending->box, 0);
  }
  if (std::this_thread::get_id() == session->ui_thread) return show_box(session->form, pending->box, session->window);
  std::future<UiAnswer> answer = pending->answer.get_future();
  {
    std::lock_guard hold(session->lock);
    if (session->ended) {
      const UiAnswer closed = platform::ui_closed_answer(buttons);
      const std::string line =
          platform::ui_plain_text("Dialog closed; \"" + pending->text + "\" is answered " +
                                  (closed == UiAnswer::no ? "No" : closed == UiAnswer::cancel ? "Cancel" : "OK") + ".\n");
      platform::file_write_all(STDERR_FILENO, line.data(), line.size());
      return closed;
    }
    session->pending.push_back(pending);
  }
  session->form->post([session, pending] {
    if (!take_pending(*session, pending)) return;
    pending->answer.set_value(session->form->box(pending->box, session->window));
  });
  return answer.get();
}

// The dialog has no window form: the worker runs here and its result is returned.
int32_t run_console(const TOVDialogTemplate &dialog, TOVDialogWorker worker, int32_t user) {
  {
    HostState &h = host();
    std::lock_guard hold(h.lock);
    h.caption = std::string(dialog.title != nullptr ? dialog.title : "").substr(0, kCaptionLimit);
  }
  return worker != nullptr ? worker(user, 0) : 0;
}

}  // namespace

int dialog_units_x(int units) { return units * kDialogBaseWidth / 4; }
int dialog_units_y(int units) { return units * kDialogBaseHeight / 8; }

void dialog_host_reset() {
  HostState &h = host();
  std::lock_guard hold(h.lock);
  h.current.reset();
  h.caption.clear();
  h.filter.store(nullptr);
  h.timer.store(nullptr);
}

}  // namespace tov::core

using namespace tov::core;

int32_t TOVDialogInit(const TOVDialogTemplate *dialog, uintptr_t owner, int32_t user, int32_t show, int32_t auto_close,
                      TOVDialogWorker worker, TOVDialogCommand command) {
  install_question_routes();
  HostState &h = host();
  UiForm *form = tov::platform::ui_form();
  if (form == nullptr && dialog != nullptr) return run_console(*dialog, worker, user);
  auto session = std::make_shared<Session>();
  session->form = form;
  session->ui_thread = std::this_thread::get_id();
  session->command = command;
  session->auto_close.store(auto_close != 0);
  if (dialog != nullptr) {
    session->caption = std::string(dialog->title != nullptr ? dialog->title : "").substr(0, kCaptionLimit);
    tov::platform::UiWindowSpec spec = dialog_spec(*dialog, session->caption);
    tov::platform::UiRect near;
    if (owner != 0 && form->window_rect(owner, near)) {
      const tov::platform::UiRect placed = tov::platform::ui_place_near_owner(near, spec.width, spec.height, form->screen());
      spec.has_position = true;
      spec.x = placed.x;
      spec.y = placed.y;
    }
    std::weak_ptr<Session> weak = session;
    session->window = form->create_window(spec, [weak](UiEvent event, int id) {
      if (auto alive = weak.lock()) on_event(alive, event, id);
    });
  }
  if (session->window == 0) {
    UiBox box;
    const std::string caption = last_caption();
    box.caption = caption.c_str();
    box.text = "Couldn't create window.";
    show_box(form, box, 0);
    return 0;
  }
  std::shared_ptr<Session> previous;
  {
    std::lock_guard hold(h.lock);
    previous = h.current;
    h.current = session;
    h.caption = session->caption;
  }
  filtered(*session, TOVDIALOG_EVENT_CREATE, 0);
  if (session->window != 0 && show != 0) form->show_window(session->window, show == 2 || show == 6 || show == 7);
  if (session->window != 0) form->focus_control(session->window, -1);
  start_worker(session, worker, user);
  tov::platform::ui_run_until(*form, session->quit);
  end_session(*session);
  {
    std::lock_guard hold(h.lock);
    h.current = previous;
  }
  return session->finished.load() ? session->result.load() : 0;
}

int32_t TOVDialogAsk(const char *question, int32_t flags) {
  const UiButtons buttons = flags >= 32 && flags <= 63 ? UiButtons::yes_no_cancel : UiButtons::yes_no;
  const int low = flags & 31;
  const int default_button = low == 0 ? 1 : low == 2 ? 2 : 0;
  switch (host_box(question, UiIcon::question, buttons, default_button)) {
    case UiAnswer::yes: return 1;
    case UiAnswer::cancel: return 2;
    default: return 0;
  }
}

int32_t TOVDialogMessage(const char *text, int32_t flags) {
  const UiButtons buttons = flags >= 32 && flags <= 63 ? UiButtons::ok_cancel : UiButtons::ok;
  const int default_button = (flags & 31) == 2 ? 1 : 0;
  return host_box(text, UiIcon::information, buttons, default_button) == UiAnswer::ok ? 0 : 2;
}

void TOVDialogSetFilter(TOVDialogFilter filter) { host().filter.store(filter); }

int32_t TOVDialogSetTimer(TOVDialogTimer callback, uint32_t period_ms) {
  host().timer.store(callback);
  std::shared_ptr<Session> session = current_session();
  if (!session || period_ms == 0 || period_ms > 0x7FFFFFFF) return 0;
  const int period = static_cast<int>(period_ms);
  if (std::this_thread::get_id() == session->ui_thread) {
    return session->window != 0 && session->form->start_timer(session->window, period) ? 1 : 0;
  }
  session->form->post([session, period] {
    if (session->alive.load() && session->window != 0) session->form->start_timer(session->window, period);
  });
  return 1;
}
