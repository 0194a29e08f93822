// SIGINT and SIGTERM in the player: a request to the listening play loop, else the end.
#include "player/stop_signals.h"

#include <atomic>
#include <csignal>

namespace tov::player {
namespace {

// Lock-free atomics, safe in a handler; both orders are sequentially consistent, so a
// signal is either seen by the handler as unheard or found by the loop afterwards.
std::atomic<int> g_signal{0};
std::atomic<bool> g_listening{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// Ends the program by the signal with its default action (called from the handler too:
// the signal is blocked there and ends the program as the handler returns).
void end_by(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

void on_stop_signal(int signal) {
  g_signal.store(signal);
  if (!g_listening.load()) end_by(signal);
}

}  // namespace

void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = &on_stop_signal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM}) {
    // A signal ignored from the start (SIGINT of a program started in the background by
    // a shell) stays ignored.
    struct sigaction before {};
    if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

bool listen_for_stop_signals(bool listening) {
  const bool before = g_listening.exchange(listening);
  const int signal = g_signal.load();
  if (!listening && signal != 0) end_by(signal);
  return before;
}

bool take_stop_signal() { return g_signal.exchange(0) != 0; }

}  // namespace tov::player
