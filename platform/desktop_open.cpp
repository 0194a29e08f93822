// The desktop's opener, started with an argument vector and reaped in the background.
#include "platform/desktop_open.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char **environ;

namespace tov::platform {

bool desktop_open(const std::string &target) {
  char opener[] = "xdg-open";
  std::string argument = target;
  char *argv[] = {opener, argument.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) != 0) return false;
  // The caller goes on at once; the opener may run for long (a browser it starts can keep
  // it alive), so a detached thread waits for it and no zombie is left behind.
  try {
    std::thread([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error &) {
    // No thread to spare: the opener still runs, and is reaped when this process ends.
  }
  return true;
}

}  // namespace tov::platform
