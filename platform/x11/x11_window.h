// X11 work beside the windows that SDL and FLTK make: the keyboard focus a window takes
// and hands back, requests that may name a window gone meanwhile, a window destroyed by
// another client, and the process's handlers of X errors and of a lost connection.
#pragma once

#include <X11/Xlib.h>

#include <functional>

namespace tov::platform {

// Where the keyboard focus was before a window took it.
struct X11FocusHold {
  ::Window before = None;
  bool noted = false;
};

// Makes requests that may name a window gone meanwhile: their errors are ignored, and the
// program's own handler is back once the server has answered them all.
void x11_with_errors_ignored(Display *display, const std::function<void()> &requests);

// Notes the keyboard focus (once per hold) before window takes it.
void x11_note_focus(Display *display, X11FocusHold &hold);
// Gives window the keyboard focus; should the window go without handing it on, the focus
// then goes to the pointer's window, not nowhere.
void x11_take_focus(Display *display, ::Window window);
// Hands the keyboard focus, when window has it, back to the window noted in hold where
// that is still shown, else to the pointer's window; the hold is empty afterwards.
void x11_give_focus_back(Display *display, ::Window window, X11FocusHold &hold);

// True for the news that another client destroyed window.
bool x11_destroyed(const XEvent &event, ::Window window);

// Puts in the process's X handlers, before anything of the program talks to X: an X error
// is reported on standard error and the program goes on; a lost connection to the server
// ends the program at once with a message and status 1, running no exit handlers or
// static destructors (which would pull the ground from under threads still running, the
// sound's mixer among them). A library that keeps the handler it finds and puts it back
// when it is done (SDL's video does) then puts back these, not Xlib's defaults, which end
// the program on any X error and, on a lost connection, through exit().
void x11_use_own_handlers();

}  // namespace tov::platform
