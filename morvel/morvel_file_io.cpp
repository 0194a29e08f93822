// POSIX file access for the Morvel reader.
#include "morvel/morvel_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_calls.h"

namespace tov {

int morv_file_open(const char *name) {
  // Only regular files are read; a FIFO in the file's place cannot hang the open.
  const int fd = platform::file_open_regular(name, O_RDONLY, 0);
  // Length 0 extends the hint to the end of the file; its result is ignored because reading works
  // without it.
  if (fd >= 0) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

size_t morv_file_read(int fd, void *destination, size_t count) {
  auto *bytes = static_cast<unsigned char *>(destination);
  size_t done = 0;
  while (done < count) {
    const ssize_t got = ::read(fd, bytes + done, count - done);
    if (got < 0 && errno == EINTR) continue;
    // Zero means end of file. An error also stops here, so the caller sees only a short count and
    // keeps the bytes already read.
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

bool morv_file_seek(int fd, uint64_t position) {
  // A larger value would turn negative in the signed off_t.
  if (position > static_cast<uint64_t>(INT64_MAX)) return false;
  return ::lseek(fd, static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(position);
}

int64_t morv_file_tell(int fd) { return ::lseek(fd, 0, SEEK_CUR); }

int64_t morv_file_size(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return -1;
  if (S_ISREG(info.st_mode)) return info.st_size;
  // Other descriptors, such as block devices, may report no useful st_size, so the end is found by
  // seeking; a pipe fails here.
  const off_t here = ::lseek(fd, 0, SEEK_CUR);
  if (here < 0) return -1;
  const off_t end = ::lseek(fd, 0, SEEK_END);
  ::lseek(fd, here, SEEK_SET);
  return end;
}

void morv_file_close(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace tov
