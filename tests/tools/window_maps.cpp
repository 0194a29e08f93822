// Prints a line "map <window>" for each window shown on the display's root, as the server
// shows it, until it is stopped: a window test's witness of windows that flash up and go.
#include <X11/Xlib.h>

#include <cstdio>

int main() {
  Display *display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "window_maps: no display\n");
    return 1;
  }
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  std::printf("watching\n");
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != MapNotify) continue;
    std::printf("map 0x%lx\n", event.xmap.window);
    std::fflush(stdout);
  }
}
