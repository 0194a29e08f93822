// File stream of the Vemo reader: positioned reads with a read-ahead ring of whole 16 KB
// blocks, all on the caller's thread.
#pragma once

#include <cstdint>

namespace tov {

inline constexpr uint32_t kVemoStreamBlock = 16384;
// Offset argument of the read operations that means "where the file position is".
inline constexpr uint32_t kVemoStreamHere = 0xFFFFFFFF;

struct VemoStream;

// The stream's operations, in slot order.
using VemoStreamReadAtFn = uint32_t (*)(VemoStream *stream, uint32_t offset, void *destination, uint32_t count);
using VemoStreamReadFrameFn = uint32_t (*)(VemoStream *stream, uint32_t frame, uint32_t offset, void *destination,
                                           uint32_t count);
using VemoStreamBufferSizeFn = uint32_t (*)(VemoStream *stream, uint32_t wanted);
using VemoStreamSetBufferFn = uint32_t (*)(VemoStream *stream, uint8_t *ring, uint32_t size, uint64_t file_size);
using VemoStreamIdleFn = uint32_t (*)(VemoStream *stream);
using VemoStreamCloseFn = uint32_t (*)(VemoStream *stream);

// Every offset is relative to the base offset: the start of the video in the file.
// Invariant while the ring is in use: buffered + free_bytes = ring_size and
// buffered = file_position - logical_position.
struct VemoStream {
  VemoStreamReadAtFn read_at;
  VemoStreamReadFrameFn read_frame;
  VemoStreamBufferSizeFn buffer_size;
  VemoStreamSetBufferFn set_buffer;
  VemoStreamIdleFn idle;
  VemoStreamCloseFn close;
  uint32_t end_of_data;       // set by a short or failed read; further reads deliver nothing
  uint32_t ring_size;         // multiple of 16 KB
  uint32_t target_fill;       // how many bytes the ring should hold
  uint32_t buffered;          // ring bytes that follow the logical position
  int handle;                 // file descriptor
  uint32_t file_position;     // read into the ring or the caller's buffer up to here
  uint32_t logical_position;  // the next byte the reader takes
  uint8_t *read_pointer;
  uint32_t free_bytes;
  uint8_t *ring_start;
  uint8_t *ring_end;
  uint8_t *write_pointer;
  uint32_t keep_handle;  // the descriptor is the caller's and stays open
  int64_t base_offset;   // the descriptor's position at open
  uint64_t file_size;    // from the header
};

// Opens the stream on a file name, or with keep_handle on the descriptor handle, whose
// current position becomes the base offset. Returns 1, or 0 when the file cannot be
// opened or the descriptor cannot seek.
uint32_t VemoStreamOpen(VemoStream *stream, const char *name, int handle, bool keep_handle);

uint32_t VemoStreamReadAt(VemoStream *stream, uint32_t offset, void *destination, uint32_t count);
// The bytes the file holds from the base offset on (0 when that cannot be found out).
uint64_t VemoStreamDataSize(VemoStream *stream);
uint32_t VemoStreamReadFrame(VemoStream *stream, uint32_t frame, uint32_t offset, void *destination,
                             uint32_t count);
// Reads up to count bytes at offset without touching the ring or the positions (the
// reader's look at a frame it has not reached yet). Returns the bytes read.
uint32_t VemoStreamPeek(const VemoStream *stream, uint64_t offset, void *destination, uint32_t count);
uint32_t VemoStreamBufferSize(VemoStream *stream, uint32_t wanted);
uint32_t VemoStreamSetBuffer(VemoStream *stream, uint8_t *ring, uint32_t size, uint64_t file_size);
uint32_t VemoStreamIdle(VemoStream *stream);
uint32_t VemoStreamClose(VemoStream *stream);

}  // namespace tov
