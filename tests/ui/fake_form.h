// A window form for tests: windows are records, boxes are answered from a script, and the
// user's clicks are scripted actions taken while a loop waits. Posted calls queue up and
// run synchronously in the next pump or wait, as on the real UI thread.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui.h"

namespace tov::test {

using platform::UiAnswer;
using platform::UiBox;
using platform::UiButtons;
using platform::UiEvent;
using platform::UiIcon;
using platform::UiRect;
using platform::UiWindowId;
using platform::UiWindowSpec;

class FakeForm final : public platform::UiForm {
 public:
  struct Window {
    UiWindowSpec spec;
    platform::UiEventHandler handler;
    std::string title;
    std::map<int, std::string> texts;
    bool visible = false, minimized = false, destroyed = false;
    bool was_visible = false;  // shown at some time
    int focus = 0;  // the id of the focused control, -1 for the default one
    int timer_ms = 0;
  };
  struct Shown {
    std::string caption, text;
    UiIcon icon;
    UiButtons buttons;
    int default_button;
    UiWindowId owner;
  };
  // What the user does while a loop waits: click a control, press the close box, let a
  // timer tick, or (await) nothing until a posted call comes.
  struct Action {
    enum Kind { click, close, tick, await } kind;
    int id = 0;
  };

  std::deque<Action> script;
  std::deque<UiAnswer> answers;  // box answers in turn; none left: the box is closed
  std::vector<Shown> boxes;
  std::map<UiWindowId, Window> windows;
  std::atomic<int> posts_made{0};

  UiWindowId last_window() const { return windows.empty() ? 0 : windows.rbegin()->first; }
  Window &window(UiWindowId id) { return windows.at(id); }

  // Delivers a user action to the newest window that is not destroyed.
  void act(const Action &action) {
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
      if (it->second.destroyed) continue;
      const UiEvent event = action.kind == Action::click   ? UiEvent::command
                            : action.kind == Action::close ? UiEvent::close_request
                                                           : UiEvent::timer;
      auto handler = it->second.handler;  // the handler may destroy the window
      handler(event, action.id);
      return;
    }
    ADD_FAILURE() << "no window for a scripted action";
  }

  UiWindowId create_window(const UiWindowSpec &spec, platform::UiEventHandler handler) override {
    const UiWindowId id = next_id_++;
    Window &w = windows[id];
    w.spec = spec;
    w.handler = std::move(handler);
    w.title = spec.title;
    for (const auto &control : spec.controls) w.texts[control.id] = control.text;
    return id;
  }
  void destroy_window(UiWindowId id) override {
    auto found = windows.find(id);
    if (found == windows.end()) return;
    found->second.destroyed = true;
    found->second.visible = false;
  }
  void show_window(UiWindowId id, bool minimized) override {
    if (Window *w = live(id)) {
      w->visible = !minimized;
      w->was_visible = w->was_visible || !minimized;
      w->minimized = minimized;
    }
  }
  bool window_visible(UiWindowId id) override {
    Window *w = live(id);
    return w != nullptr && w->visible;
  }
  bool window_minimized(UiWindowId id) override {
    Window *w = live(id);
    return w != nullptr && w->minimized;
  }
  void raise_window(UiWindowId) override {}
  bool window_rect(UiWindowId id, UiRect &rect) override {
    Window *w = live(id);
    if (w == nullptr) return false;
    rect = UiRect{w->spec.x, w->spec.y, w->spec.width, w->spec.height};
    return true;
  }
  void set_title(UiWindowId id, const std::string &title) override {
    if (Window *w = live(id)) w->title = title;
  }
  std::string title(UiWindowId id) override {
    Window *w = live(id);
    return w == nullptr ? std::string() : w->title;
  }
  void set_control_text(UiWindowId id, int control, const std::string &text) override {
    if (Window *w = live(id)) w->texts[control] = text;
  }
  std::string control_text(UiWindowId id, int control) override {
    Window *w = live(id);
    return w == nullptr ? std::string() : w->texts[control];
  }
  void focus_control(UiWindowId id, int control) override {
    if (Window *w = live(id)) w->focus = control;
  }
  bool start_timer(UiWindowId id, int period_ms) override {
    Window *w = live(id);
    if (w == nullptr) return false;
    w->timer_ms = period_ms;
    return true;
  }
  UiRect screen() override { return UiRect{0, 0, 1024, 768}; }
  UiAnswer box(const UiBox &box, UiWindowId owner) override {
    boxes.push_back({box.caption, box.text, box.icon, box.buttons, box.default_button, owner});
    if (answers.empty()) return platform::ui_closed_answer(box.buttons);
    const UiAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void pump() override { run_posted(); }
  // One step of a loop: a posted call when one is queued (it also satisfies an await),
  // else the next scripted user action, else a blocking wait for a post.
  void wait() override {
    if (!run_one()) {
      if (!script.empty() && script.front().kind != Action::await) {
        const Action action = script.front();
        script.pop_front();
        act(action);
        return;
      }
      std::unique_lock hold(lock_);
      if (!posted_cv_.wait_for(hold, std::chrono::seconds(10), [this] { return !posted_.empty(); })) {
        ADD_FAILURE() << "a loop waited for a post that never came";
        std::abort();
      }
      hold.unlock();
      run_one();
    }
    if (!script.empty() && script.front().kind == Action::await) script.pop_front();
  }
  // Everything happens under the lock: once it is released the worker touches the form
  // no more, so a test may end (and the form go) as soon as the loop ran the call.
  void post(std::function<void()> call) override {
    std::lock_guard hold(lock_);
    ++posts_made;
    posted_.push_back(std::move(call));
    posted_cv_.notify_all();
  }
  // Runs the calls posted so far; true when there were any.
  bool run_posted() {
    bool any = false;
    while (run_one()) any = true;
    return any;
  }
  // Runs the oldest posted call; false when none is queued.
  bool run_one() {
    std::function<void()> call;
    {
      std::lock_guard hold(lock_);
      if (posted_.empty()) return false;
      call = std::move(posted_.front());
      posted_.pop_front();
    }
    call();
    return true;
  }

 private:
  Window *live(UiWindowId id) {
    auto found = windows.find(id);
    return found == windows.end() || found->second.destroyed ? nullptr : &found->second;
  }
  UiWindowId next_id_ = 1;
  std::mutex lock_;
  std::condition_variable posted_cv_;
  std::deque<std::function<void()>> posted_;
};

// Sends standard error (and optionally standard input) through pipes while it lives.
class StdioCapture {
 public:
  StdioCapture() {
    EXPECT_EQ(pipe2(err_, O_NONBLOCK), 0);
    EXPECT_EQ(pipe(in_), 0);  // not a terminal: questions take their default
    saved_err_ = dup(STDERR_FILENO);
    saved_in_ = dup(STDIN_FILENO);
    dup2(err_[1], STDERR_FILENO);
    dup2(in_[0], STDIN_FILENO);
  }
  ~StdioCapture() {
    restore();
    for (int fd : {err_[0], err_[1], in_[0], in_[1]}) close(fd);
  }
  std::string text() {
    std::string all;
    char buffer[512];
    ssize_t got;
    while ((got = read(err_[0], buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<size_t>(got));
    return all;
  }
  void restore() {
    if (saved_err_ < 0) return;
    dup2(saved_err_, STDERR_FILENO);
    dup2(saved_in_, STDIN_FILENO);
    close(saved_err_);
    close(saved_in_);
    saved_err_ = saved_in_ = -1;
  }

 private:
  int err_[2] = {-1, -1}, in_[2] = {-1, -1};
  int saved_err_ = -1, saved_in_ = -1;
};

}  // namespace tov::test
