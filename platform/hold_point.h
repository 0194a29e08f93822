// Test aid: holds the program at a named moment of its run, so that a test can act on it
// exactly then (send it a signal, take its display away) without guessing at times.
#pragma once

namespace tov::platform {

// When TOV_HOLD_AT names this moment, the program stops itself (SIGSTOP) the first time it
// gets here, and goes on when it is continued (SIGCONT). Otherwise does nothing.
void hold_point(const char *moment);

}  // namespace tov::platform
