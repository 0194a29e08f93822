// SIGINT, SIGTERM and SIGHUP (a closed terminal) in the player. Whenever one comes, the
// player closes what it has open (its window, a display mode), sends its owner the report
// and ends by the signal, so that a caller can tell a stopped run from a finished one.
// While the play loop listens it ends its play first; start-up looks between its steps;
// a box waiting for its button is woken by the signal.
#pragma once

namespace tov::platform {
class UiForm;
}

namespace tov::player {

// Puts in the handlers of the signals (one ignored from the start stays ignored);
// nothing listens yet.
void catch_stop_signals();
// Says whether the play loop listens; returns what was said before. When it starts or
// stops listening with a signal come, the program ends by it (end_if_stopped).
bool listen_for_stop_signals(bool listening);
// True once a signal has come.
bool stop_signal_came();
// The form whose box waits while the loop does not listen, or null for none: a signal
// then ends the program on the form's thread, from within the box's wait.
void wake_on_stop_signal(platform::UiForm *form);
// With a signal come: closes the player window, puts the display mode back, sends the
// owner report (where it has not gone yet) and ends the program by the signal. Returns
// when no signal came.
void end_if_stopped();
// The run is over and nothing is left to close: from here on a stop signal ends the
// program by the system's default action (also while it exits), and one that came
// before ends it now.
void end_by_stop_signals_from_now();

}  // namespace tov::player
