// X11 work beside the windows of SDL and FLTK: focus hand-back, ignored errors, destroyed
// windows and the process's X handlers.
#include "platform/x11/x11_window.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tov::platform {
namespace {

int ignore_x_error(Display *, XErrorEvent *) { return 0; }

// X errors are reported and the program goes on: a request about a window that has just
// gone is no reason to end it.
int report_x_error(Display *display, XErrorEvent *error) {
  char text[128];
  XGetErrorText(display, error->error_code, text, sizeof text);
  std::fprintf(stderr, "X error on request %d: %s\n", error->request_code, text);
  return 0;
}

// The server is gone: nothing more can be shown. Ends at once, from whatever the program
// was doing; only calls that are safe anywhere.
int end_on_lost_connection(Display *) {
  const char *program = program_invocation_short_name;
  static constexpr char kText[] = ": the connection to the X display was lost\n";
  if (write(STDERR_FILENO, program, std::strlen(program)) >= 0) {
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kText, sizeof kText - 1);
  }
  _exit(1);
}

}  // namespace

void x11_with_errors_ignored(Display *display, const std::function<void()> &requests) {
  XSync(display, False);
  const XErrorHandler handler = XSetErrorHandler(&ignore_x_error);
  requests();
  XSync(display, False);
  XSetErrorHandler(handler);
}

void x11_note_focus(Display *display, X11FocusHold &hold) {
  int revert = 0;
  if (hold.noted) return;
  XGetInputFocus(display, &hold.before, &revert);
  hold.noted = true;
}

void x11_take_focus(Display *display, ::Window window) {
  x11_with_errors_ignored(display, [&] { XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime); });
}

void x11_give_focus_back(Display *display, ::Window window, X11FocusHold &hold) {
  if (!hold.noted) return;
  hold.noted = false;
  ::Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  if (focus != window) return;
  const ::Window before = hold.before;
  x11_with_errors_ignored(display, [&] {
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    if (before != None && before != PointerRoot) XSetInputFocus(display, before, RevertToPointerRoot, CurrentTime);
  });
}

bool x11_destroyed(const XEvent &event, ::Window window) {
  return event.type == DestroyNotify && event.xdestroywindow.window == window;
}

void x11_use_own_handlers() {
  XSetErrorHandler(&report_x_error);
  XSetIOErrorHandler(&end_on_lost_connection);
}

}  // namespace tov::platform
