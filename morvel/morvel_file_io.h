// Plain POSIX file access for the Morvel reader: reads that retry interruptions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tov {

// Opens a regular file for reading (hinting sequential access); -1 on failure or
// for anything else (folders, FIFOs, devices).
int morv_file_open(const char *name);

// Reads up to count bytes, retrying interrupted and partial reads until count bytes
// came or the file ended. Returns the bytes read (an error counts as the end).
size_t morv_file_read(int fd, void *destination, size_t count);

// Moves to an absolute position; false on failure.
bool morv_file_seek(int fd, uint64_t position);

// The current position, or -1 when the descriptor cannot seek.
int64_t morv_file_tell(int fd);

// The file's size in bytes, or -1 when it cannot be told (the position is kept).
int64_t morv_file_size(int fd);

// Closes a descriptor we opened.
void morv_file_close(int fd);

}  // namespace tov
