// SIGINT, SIGTERM and SIGHUP in the player: the handler only notes the signal and wakes a
// thread that hands it to a waiting box; the program ends by it on its own thread.
#include "player/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <thread>

#include "platform/ui.h"
#include "player/owner.h"
#include "player/player_window.h"

namespace tov::player {
namespace {

// Lock-free atomics, safe in a handler; all orders are sequentially consistent, so a
// signal that comes as a box starts waiting is seen by the handler's side or by the box's.
std::atomic<int> g_signal{0};
std::atomic<bool> g_listening{false};
std::atomic<platform::UiForm *> g_box_form{nullptr};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
// The handler writes a byte into the pipe for each signal; the waker thread reads them.
int g_wake[2] = {-1, -1};
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// The signals whose handler is ours (not ignored from the start).
std::atomic<bool> g_caught[std::size(kStopSignals)];

void set_action(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

void end_unless_listening() {
  if (!g_listening.load()) end_if_stopped();
}

void on_stop_signal(int signal) {
  const int saved = errno;
  int none = 0;
  g_signal.compare_exchange_strong(none, signal);
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(g_wake[1], &byte, 1);
  errno = saved;
}

// Hands each signal to the box that waits, if one does: the call runs on the form's
// thread, the program's main thread.
void wake_boxes() {
  char byte = 0;
  while (read(g_wake[0], &byte, 1) > 0 || errno == EINTR) {
    if (platform::UiForm *form = g_box_form.load()) form->post(&end_unless_listening);
  }
}

}  // namespace

void catch_stop_signals() {
  [[maybe_unused]] static const bool caught = [] {
    if (pipe2(g_wake, O_CLOEXEC) != 0) return false;
    // A full pipe (signals in a flood) never holds the handler up.
    fcntl(g_wake[1], F_SETFL, O_NONBLOCK);
    std::thread(&wake_boxes).detach();
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
      // A signal ignored from the start (SIGINT of a program started in the background by
      // a shell, SIGHUP under nohup) stays ignored.
      struct sigaction before {};
      if (sigaction(kStopSignals[i], nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
      set_action(kStopSignals[i], &on_stop_signal);
      g_caught[i].store(true);
    }
    return true;
  }();
}

bool listen_for_stop_signals(bool listening) {
  const bool before = g_listening.exchange(listening);
  end_if_stopped();
  return before;
}

bool stop_signal_came() { return g_signal.load() != 0; }

void wake_on_stop_signal(platform::UiForm *form) {
  g_box_form.store(form);
  // A signal that came before the form was known was handed to no box.
  if (form != nullptr && stop_signal_came()) form->post(&end_unless_listening);
}

void end_if_stopped() {
  const int signal = g_signal.load();
  if (signal == 0) return;
  close_player_screen();
  send_player_report(g_owner_window);
  set_action(signal, SIG_DFL);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, signal);
  pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
  raise(signal);
  _exit(128 + signal);  // not reached: the signal ends the program
}

void end_by_stop_signals_from_now() {
  // The default action first, then the look: a signal comes either before the look, which
  // sees it, or after, and the system ends the program by it.
  for (size_t i = 0; i < std::size(kStopSignals); ++i) {
    if (g_caught[i].exchange(false)) set_action(kStopSignals[i], SIG_DFL);
  }
  end_if_stopped();
}

}  // namespace tov::player
