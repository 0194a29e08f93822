// Prints a line "map <window>" for each window shown on the display's root, as the server
// shows it, until it is stopped: a window test's witness of windows that flash up and go.
// Each line read from standard input is printed back once every window shown before it
// came has been printed, so that a script can tell which of its runs showed what.
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

void print_maps(Display *display) {
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify) std::printf("map 0x%lx\n", event.xmap.window);
  }
  std::fflush(stdout);
}

}  // namespace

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
  pollfd watched[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  std::string line;
  for (;;) {
    print_maps(display);
    // Input that has ended (or none given) is no longer watched: poll passes over a
    // negative descriptor.
    if (poll(watched, 2, -1) <= 0 || watched[1].revents == 0) continue;
    char c = 0;
    if (read(STDIN_FILENO, &c, 1) != 1) {
      watched[1].fd = -1;
      continue;
    }
    if (c != '\n') {
      line += c;
      continue;
    }
    // The round trip brings every event the server made before it.
    XSync(display, False);
    print_maps(display);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    line.clear();
  }
}
