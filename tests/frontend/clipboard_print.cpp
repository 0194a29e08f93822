// Prints the clipboard's text on standard output (for the window test under a virtual
// display); exits 1 when nothing arrives within two seconds.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include <cstdio>

namespace {

bool done = false;

class Receiver : public Fl_Window {
 public:
  Receiver() : Fl_Window(1, 1) {}
  int handle(int event) override {
    if (event != FL_PASTE) return Fl_Window::handle(event);
    std::fwrite(Fl::event_text(), 1, static_cast<size_t>(Fl::event_length()), stdout);
    done = true;
    return 1;
  }
};

}  // namespace

int main() {
  Receiver window;
  window.show();
  Fl::paste(window, 1);
  for (int i = 0; i < 200 && !done; ++i) Fl::wait(0.01);
  return done ? 0 : 1;
}
