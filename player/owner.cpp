// The owner switch and the report that the player sends its owner when it ends.
#include "player/owner.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/text.h"
#include "platform/owner_report.h"
#include "player/switches.h"
#include "tov_text.h"

namespace tov::player {

uint64_t g_owner_window = 0;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

uint64_t take_owner_switch(char *line) {
  uint64_t owner = 0;
  for (char *s = next_unquoted_slash(line); s != nullptr; s = next_unquoted_slash(s + 1)) {
    if (s[1] != '#') continue;
    const char *value = s + 2;
    if (!is_digit(value[0]) && !(value[0] == '-' && is_digit(value[1]))) continue;
    char *end = nullptr;
    errno = 0;
    const long long number = std::strtoll(value, &end, 10);
    // Handle numbers are positive; a negative one, or one out of range, names no owner.
    if (number > 0 && errno == 0) owner = static_cast<uint64_t>(number);
    std::memmove(s, end, std::strlen(end) + 1);
    break;
  }
  GetSwitch(line, '#');
  return owner;
}

void send_player_report(uint64_t owner) {
  static std::atomic<bool> sent{false};
  if (owner != 0 && !sent.exchange(true)) platform::send_owner_report(owner, 0, kPlayerBanner);
}

}  // namespace tov::player
