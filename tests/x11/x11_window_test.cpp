// Requests that may name a window gone meanwhile, on a real (virtual) display: their
// errors never reach the program's own X error handler, neither while they run nor later,
// while an error of any other request does.
// GoogleTest comes before the X headers, whose macros (None) clash with its names.
#include <gtest/gtest.h>

#include "platform/x11/x11_window.h"

namespace tov::platform {
namespace {

int g_errors = 0;
int count_error(Display *, XErrorEvent *) {
  ++g_errors;
  return 0;
}

::Window make_window(Display *display) {
  const ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 16, 16, 0, 0, 0);
  XMapWindow(display, window);
  XSync(display, False);
  return window;
}

TEST(X11Window, ErrorsOfRequestsAboutAGoneWindowNeverReachTheProgramsHandler) {
  Display *display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr) << "the test runs on a display";
  XSetErrorHandler(&count_error);
  struct Case {
    const char *name;
    void (*requests)(Display *);
    int errors;  // that reach the program's handler once the server has answered
  };
  const Case cases[] = {
      // The focus goes back from the second window to the first, which another request
      // destroyed meanwhile.
      {"focus back to a destroyed window",
       [](Display *d) {
         const ::Window first = make_window(d);
         const ::Window second = make_window(d);
         X11FocusHold hold;
         XSetInputFocus(d, first, RevertToPointerRoot, CurrentTime);
         x11_note_focus(d, hold);
         x11_take_focus(d, second);
         XDestroyWindow(d, first);
         x11_give_focus_back(d, second, hold);
         XDestroyWindow(d, second);
       },
       0},
      {"a request ignored by name", [](Display *d) { x11_with_errors_ignored(d, [d] { XMapWindow(d, 1); }); }, 0},
      // An error of a request made before is the program's, not the ignored ones'.
      {"a request before the ignored ones",
       [](Display *d) {
         XMapWindow(d, 1);
         x11_with_errors_ignored(d, [] {});
       },
       1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    g_errors = 0;
    c.requests(display);
    XSync(display, False);
    EXPECT_EQ(g_errors, c.errors);
  }
  XCloseDisplay(display);
}

}  // namespace
}  // namespace tov::platform
