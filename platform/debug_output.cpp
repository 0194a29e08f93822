// Debug output on standard error.
#include "platform/debug_output.h"

#include <unistd.h>

#include <string>

#include "platform/file_calls.h"
#include "platform/ui.h"

namespace tov::platform {

// Null text counts as empty, and the line feed is joined on first so that one call carries both.
void debug_line(const char *text) {
  std::string line = ui_plain_text(text != nullptr ? text : "");
  line += '\n';
  file_write_all(STDERR_FILENO, line.data(), line.size());
}

}  // namespace tov::platform
