// Thin layer over the POSIX file calls used by the file layer, with a call counter.
#include "platform/file_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace tov::platform {

namespace {

// Wraps POSIX calls on file descriptors, repeating open, read, write and sync when a signal
// interrupts them (EINTR). The shared counter counts attempts, so a read interrupted once adds
// two.
std::atomic<uint64_t> g_calls{0};

void count_call() { g_calls.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

int file_open(const char *name, int flags, mode_t mode) {
  int fd;
  do {
    count_call();
    fd = ::open(name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t file_read(int fd, void *destination, size_t count) {
  ssize_t result;
  do {
    count_call();
    result = ::read(fd, destination, count);
  } while (result < 0 && errno == EINTR);
  return result;
}

ssize_t file_read_at(int fd, void *destination, size_t count, off_t offset) {
  ssize_t result;
  do {
    count_call();
    result = ::pread(fd, destination, count, offset);
  } while (result < 0 && errno == EINTR);
  return result;
}

ssize_t file_write(int fd, const void *source, size_t count) {
  ssize_t result;
  do {
    count_call();
    result = ::write(fd, source, count);
  } while (result < 0 && errno == EINTR);
  return result;
}

// Carries on after short writes: if 4 of 10 bytes go out, the next call sends 6 from offset 4. On
// false, part of the data may already be written.
bool file_write_all(int fd, const void *source, size_t count) {
  const auto *bytes = static_cast<const unsigned char *>(source);
  while (count > 0) {
    const ssize_t written = file_write(fd, bytes, count);
    // A zero result also ends the loop, which would otherwise spin without progress.
    if (written <= 0) return false;
    bytes += written;
    count -= static_cast<size_t>(written);
  }
  return true;
}

off_t file_seek(int fd, off_t offset, int whence) {
  count_call();
  return ::lseek(fd, offset, whence);
}

int file_open_regular(const char *name, int flags, mode_t mode) {
  // Without O_NONBLOCK, opening a FIFO for reading could hang here until a writer came, before its
  // type is checked.
  const int fd = file_open(name, flags | O_CLOEXEC | O_NONBLOCK, mode);
  if (fd < 0) return -1;
  struct stat status {};
  // Checks the open descriptor, not the name, which could meanwhile point to another file.
  if (file_stat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    file_close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int file_stat(int fd, struct stat *status) {
  count_call();
  return ::fstat(fd, status);
}

int file_sync(int fd) {
  int result;
  do {
    count_call();
    result = ::fsync(fd);
  } while (result < 0 && errno == EINTR);
  return result;
}

int file_set_times(int fd, const struct timespec &time) {
  count_call();
  const struct timespec times[2] = {time, time};
  return ::futimens(fd, times);
}

// Not repeated on EINTR: Linux has already freed the descriptor, and its number may by then belong
// to another thread's file.
int file_close(int fd) {
  count_call();
  return ::close(fd);
}

uint64_t file_call_count() { return g_calls.load(std::memory_order_relaxed); }

}  // namespace tov::platform
