// The Morvel decoder's trace lines, switched on by the profile.
#include "morvel/morvel_trace.h"

#include <cstdio>
#include <string>

#include "platform/debug_output.h"
#include "platform/profile.h"

namespace tov {

bool morv_trace_enabled() {
  static const bool enabled = platform::profile_get_int("Morvel", "Debug", 0) == 1;
  return enabled;
}

void morv_trace(const char *text) {
  if (morv_trace_enabled()) platform::debug_line(text);
}

void morv_trace_number(const char *prefix, long long number) {
  if (!morv_trace_enabled()) return;
  // snprintf rather than std::to_string: the latter's digit table would become an
  // exported symbol of the shared library.
  char digits[32];
  std::snprintf(digits, sizeof digits, "%lld", number);
  const std::string line = std::string(prefix) + digits;
  platform::debug_line(line.c_str());
}

}  // namespace tov
