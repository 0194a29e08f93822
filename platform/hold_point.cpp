// Test aid: stops the program at the moment TOV_HOLD_AT names.
#include "platform/hold_point.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace tov::platform {

void hold_point(const char *moment) {
  static const char *const wanted = std::getenv("TOV_HOLD_AT");
  static std::atomic<bool> held{false};
  if (wanted == nullptr || std::strcmp(wanted, moment) != 0 || held.exchange(true)) return;
  raise(SIGSTOP);
}

}  // namespace tov::platform
