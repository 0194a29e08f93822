// Debug output on standard error.
#include "platform/debug_output.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace tov::platform {

void debug_line(const char *text) {
  std::string line(text != nullptr ? text : "");
  line += '\n';
  const char *data = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t written = write(STDERR_FILENO, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    left -= static_cast<size_t>(written);
  }
}

}  // namespace tov::platform
