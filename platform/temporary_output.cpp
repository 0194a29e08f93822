// Temporary output files beside the file an output lands in, with the permissions it keeps.
#include "platform/temporary_output.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/file_calls.h"

namespace tov::platform {

namespace {

constexpr int kMostAttempts = 1000;
// As many links as the kernel follows in one name; a longer chain is taken for a loop.
constexpr int kMostLinks = 40;

// A name beside name that no other writer of this process picks; one left over by an
// earlier process of the same number is passed over by the exclusive create.
std::string candidate_name(const std::string &name) {
  static std::atomic<uint32_t> serial{0};
  return name + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(serial++);
}

// Follows name's symbolic links to the file at their end and stores its name in target
// and its status in status (all zero when nothing is there yet). False with errno set
// when a link cannot be read, the chain is too long or the file cannot be looked at.
bool follow_links(const std::string &name, std::string &target, struct stat &status) {
  target = name;
  std::vector<char> leads_to(PATH_MAX);
  for (int link = 0; link <= kMostLinks; ++link) {
    if (::lstat(target.c_str(), &status) != 0) {
      status = {};
      return errno == ENOENT;
    }
    if (!S_ISLNK(status.st_mode)) return true;
    const ssize_t length = ::readlink(target.c_str(), leads_to.data(), leads_to.size());
    if (length < 0) return false;
    if (static_cast<size_t>(length) == leads_to.size()) {
      errno = ENAMETOOLONG;
      return false;
    }
    const std::string next(leads_to.data(), static_cast<size_t>(length));
    const size_t folder_end = target.rfind('/');
    target = next.starts_with('/') || folder_end == std::string::npos ? next : target.substr(0, folder_end + 1) + next;
  }
  errno = ELOOP;
  return false;
}

}  // namespace

int create_temporary_beside(const std::string &name, std::string &target, std::string &temporary) {
  struct stat old {};
  if (!follow_links(name, target, old)) return -1;
  const bool replaces = S_ISREG(old.st_mode);
  for (int attempt = 0; attempt < kMostAttempts; ++attempt) {
    temporary = candidate_name(target);
    const int fd = file_open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0 || !replaces || ::fchmod(fd, old.st_mode & 0777) == 0) return fd;
    const int error = errno;
    file_close(fd);
    ::unlink(temporary.c_str());
    errno = error;
    return -1;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace tov::platform
