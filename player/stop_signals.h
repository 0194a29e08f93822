// SIGINT and SIGTERM in the player. While the play loop listens, a signal asks it to stop:
// it closes its window and puts the display mode back, as for a quit from the window
// system. At any other time (a box waiting for its button among them) nothing would read
// such a request, so the signal ends the program at once, as it does by default.
#pragma once

namespace tov::player {

// Puts in the handlers of both signals (one ignored from the start stays ignored);
// nothing listens yet.
void catch_stop_signals();
// Says whether the play loop listens; returns what was said before. When it stops
// listening with a signal come that it has not taken, the program ends by that signal.
bool listen_for_stop_signals(bool listening);
// True once for each signal that came while the loop listened.
bool take_stop_signal();

}  // namespace tov::player
