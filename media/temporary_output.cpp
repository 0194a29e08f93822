// Temporary output files beside their final names, with the mode the final file keeps.
#include "media/temporary_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "platform/file_calls.h"

namespace tov::media {

namespace {

constexpr int kMostAttempts = 1000;

// A name beside name that no other writer of this process picks; one left over by an
// earlier process of the same number is passed over by the exclusive create.
std::string candidate_name(const std::string &name) {
  static std::atomic<uint32_t> serial{0};
  return name + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(serial++);
}

}  // namespace

int create_temporary_beside(const std::string &name, std::string &temporary) {
  struct stat old {};
  const bool replaces = ::stat(name.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  for (int attempt = 0; attempt < kMostAttempts; ++attempt) {
    temporary = candidate_name(name);
    const int fd = platform::file_open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0 || !replaces || ::fchmod(fd, old.st_mode & 07777) == 0) return fd;
    const int error = errno;
    platform::file_close(fd);
    ::unlink(temporary.c_str());
    errno = error;
    return -1;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace tov::media
