// Demo of the status window through libtovutil: counts frames until done or cancelled.
// status_demo [/#owner] [frames]  exits 2 when the user cancelled, else 0.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tov_status.h"

namespace {

std::atomic<bool> g_cancelled{false};

void on_cancel() { g_cancelled = true; }

}  // namespace

int main(int argc, char **argv) {
  uintptr_t owner = 0;
  int frames = 100;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "/#", 2) == 0) {
      owner = std::strtoull(argv[i] + 2, nullptr, 10);
    } else {
      frames = std::atoi(argv[i]);
    }
  }
  StatusInit(0, owner, 0);
  if (StatusOpen("Status demo", "clip.avi", &on_cancel) == 0) return 1;
  char text[64];
  for (int frame = 1; frame <= frames && !g_cancelled; ++frame) {
    std::snprintf(text, sizeof text, "Frame %d of %d", frame, frames);
    StatusSet(text);
    if (StatusCheck() != 0) break;
    usleep(40000);
  }
  if (!g_cancelled) StatusSet("All frames done.");
  StatusClose(1);
  return g_cancelled ? 2 : 0;
}
