// Debug output: one trace line to standard error.
#pragma once

namespace tov::platform {

// Writes text (its line ends as "\n") and a line feed to standard error in one write, so
// lines from several threads do not interleave.
void debug_line(const char *text);

}  // namespace tov::platform
