// Thin layer over the POSIX file calls used by the file layer: retries EINTR and counts
// every call, so tests can tell whether an operation reached the system at all.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "platform/suite_internal.h"

namespace tov::platform {

// open(2) with EINTR retried; returns the descriptor or -1.
int file_open(const char *name, int flags, mode_t mode);
// Opens name (flags as for open(2), O_CLOEXEC added) only when it is a regular file:
// the open does not block, so a FIFO in the file's place cannot hang it, and anything
// but a regular file is closed again. Returns the descriptor (blocking again) or -1.
TOV_SUITE_INTERNAL int file_open_regular(const char *name, int flags, mode_t mode);
// read(2) with EINTR retried; returns the bytes read, 0 at the end, -1 on error.
ssize_t file_read(int fd, void *destination, size_t count);
// pread(2) with EINTR retried: reads at offset without moving the descriptor's position;
// returns the bytes read, 0 at the end, -1 on error.
ssize_t file_read_at(int fd, void *destination, size_t count, off_t offset);
// write(2) with EINTR retried; returns the bytes written or -1.
ssize_t file_write(int fd, const void *source, size_t count);
// Writes all count bytes, going on after short writes; false when a write fails.
TOV_SUITE_INTERNAL bool file_write_all(int fd, const void *source, size_t count);
// lseek(2); returns the new offset or -1.
off_t file_seek(int fd, off_t offset, int whence);
// fstat(2); returns 0 or -1.
int file_stat(int fd, struct stat *status);
// fsync(2) with EINTR retried; returns 0 or -1.
int file_sync(int fd);
// futimens(2) with both times set to the given time; returns 0 or -1.
int file_set_times(int fd, const struct timespec &time);
// close(2); returns 0 or -1 (an interrupted close is not retried: the descriptor is gone).
TOV_SUITE_INTERNAL int file_close(int fd);

// How many of the calls above were made by this process so far.
uint64_t file_call_count();

}  // namespace tov::platform
