// File stream of the Vemo reader: positioned reads through a descriptor and the
// read-ahead ring that the reader tops up one block at a time.
#include "vemo/vemo_stream.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/file_calls.h"

namespace tov {
namespace {

// Reads up to count bytes at the descriptor's position, going on after partial reads;
// stops at the end of the file or an error.
uint32_t read_fully(int handle, uint8_t *destination, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    const ssize_t got = platform::file_read(handle, destination + done, count - done);
    if (got <= 0) break;
    done += static_cast<uint32_t>(got);
  }
  return done;
}

bool seek_to(VemoStream *s, uint32_t offset) {
  return platform::file_seek(s->handle, static_cast<off_t>(s->base_offset + offset), SEEK_SET) >= 0;
}

uint32_t remaining_after(const VemoStream *s, uint32_t position) {
  return position >= s->file_size ? 0 : static_cast<uint32_t>(std::min<uint64_t>(s->file_size - position, UINT32_MAX));
}

// Empties the ring and makes offset both the logical and the file position.
void reset_ring(VemoStream *s, uint32_t offset) {
  s->logical_position = s->file_position = offset;
  s->buffered = 0;
  s->free_bytes = s->ring_size;
  s->read_pointer = s->write_pointer = s->ring_start;
}

}  // namespace

uint32_t VemoStreamOpen(VemoStream *stream, const char *name, int handle, bool keep_handle) {
  *stream = VemoStream{};
  stream->handle = -1;
  if (keep_handle) {
    const off_t base = platform::file_seek(handle, 0, SEEK_CUR);
    if (base < 0) return 0;
    stream->handle = handle;
    stream->keep_handle = 1;
    stream->base_offset = base;
  } else {
    if (name == nullptr) return 0;
    // Only regular files: a FIFO or device in the file's place is refused, not waited on.
    stream->handle = platform::file_open_regular(name, O_RDONLY, 0);
    if (stream->handle < 0) return 0;
  }
  stream->read_at = VemoStreamReadAt;
  stream->read_frame = VemoStreamReadFrame;
  stream->buffer_size = VemoStreamBufferSize;
  stream->set_buffer = VemoStreamSetBuffer;
  stream->idle = VemoStreamIdle;
  stream->close = VemoStreamClose;
  return 1;
}

uint64_t VemoStreamDataSize(VemoStream *s) {
  struct stat status {};
  if (platform::file_stat(s->handle, &status) != 0) return 0;
  uint64_t end = static_cast<uint64_t>(status.st_size);
  if (!S_ISREG(status.st_mode)) {
    // A caller's descriptor of another kind: its end as a seek finds it.
    const off_t here = platform::file_seek(s->handle, 0, SEEK_CUR);
    const off_t last = platform::file_seek(s->handle, 0, SEEK_END);
    if (here < 0 || last < 0 || platform::file_seek(s->handle, here, SEEK_SET) < 0) return 0;
    end = static_cast<uint64_t>(last);
  }
  const auto base = static_cast<uint64_t>(s->base_offset);
  return end > base ? end - base : 0;
}

uint32_t VemoStreamReadAt(VemoStream *s, uint32_t offset, void *destination, uint32_t count) {
  if (offset == kVemoStreamHere) offset = s->file_position;
  if (offset != s->file_position) {
    if (!seek_to(s, offset)) return 0;
    s->file_position = offset;
  }
  const uint32_t got = read_fully(s->handle, static_cast<uint8_t *>(destination), count);
  s->file_position += got;
  s->logical_position = s->file_position;
  s->target_fill = std::min(s->ring_size, remaining_after(s, s->logical_position));
  return got;
}

uint32_t VemoStreamPeek(const VemoStream *s, uint64_t offset, void *destination, uint32_t count) {
  auto *out = static_cast<uint8_t *>(destination);
  uint32_t done = 0;
  while (done < count) {
    const ssize_t got = platform::file_read_at(s->handle, out + done, count - done,
                                               static_cast<off_t>(s->base_offset + offset + done));
    if (got <= 0) break;
    done += static_cast<uint32_t>(got);
  }
  return done;
}

uint32_t VemoStreamReadFrame(VemoStream *s, uint32_t /*frame*/, uint32_t offset, void *destination,
                             uint32_t count) {
  if (s->end_of_data != 0) return 0;
  if (offset != kVemoStreamHere && offset != s->logical_position) {
    if (offset < s->logical_position || offset > s->file_position) {
      if (!seek_to(s, offset)) {
        s->end_of_data = 1;
        return 0;
      }
      reset_ring(s, offset);
    } else {
      // Skip forward inside the ring.
      const uint32_t skip = offset - s->logical_position;
      s->logical_position = offset;
      s->buffered -= skip;
      s->free_bytes += skip;
      s->read_pointer += skip;
      if (s->read_pointer >= s->ring_end) s->read_pointer -= s->ring_size;
    }
  }
  auto *out = static_cast<uint8_t *>(destination);
  uint32_t delivered = std::min(s->buffered, count);
  if (delivered > 0) {
    const uint32_t first = std::min(delivered, static_cast<uint32_t>(s->ring_end - s->read_pointer));
    std::memcpy(out, s->read_pointer, first);
    std::memcpy(out + first, s->ring_start, delivered - first);
    s->read_pointer += delivered;
    if (s->read_pointer >= s->ring_end) s->read_pointer -= s->ring_size;
    s->logical_position += delivered;
    s->buffered -= delivered;
    s->free_bytes += delivered;
  }
  if (delivered < count) {
    // The rest comes straight from the file; the ring is empty now, so the file position
    // is the logical position.
    const uint32_t want = count - delivered;
    const uint32_t got = read_fully(s->handle, out + delivered, want);
    if (got < want) s->end_of_data = 1;
    s->file_position += got;
    s->logical_position += got;
    delivered += got;
    if (s->ring_size != 0) {
      s->read_pointer = s->write_pointer = s->ring_start;
      s->free_bytes = s->ring_size;
    }
  }
  s->target_fill = std::min(s->ring_size, remaining_after(s, s->logical_position));
  if (uint64_t{s->target_fill} < uint64_t{s->buffered} + kVemoStreamBlock) s->target_fill = s->buffered;
  return delivered;
}

uint32_t VemoStreamBufferSize(VemoStream * /*stream*/, uint32_t wanted) {
  const uint64_t rounded = (uint64_t{wanted} + kVemoStreamBlock - 1) / kVemoStreamBlock * kVemoStreamBlock;
  return static_cast<uint32_t>(std::min<uint64_t>(rounded, UINT32_MAX - (kVemoStreamBlock - 1)));
}

uint32_t VemoStreamSetBuffer(VemoStream *s, uint8_t *ring, uint32_t size, uint64_t file_size) {
  s->ring_size = ring == nullptr ? 0 : size / kVemoStreamBlock * kVemoStreamBlock;
  s->ring_start = ring;
  s->ring_end = ring == nullptr ? nullptr : ring + s->ring_size;
  s->read_pointer = s->write_pointer = ring;
  s->free_bytes = s->ring_size;
  s->buffered = 0;
  s->file_size = file_size;
  s->target_fill = std::min(s->ring_size, remaining_after(s, s->logical_position));
  return 1;
}

uint32_t VemoStreamIdle(VemoStream *s) {
  if (s->end_of_data != 0) return 0;
  if (s->free_bytes < kVemoStreamBlock || remaining_after(s, s->file_position) < kVemoStreamBlock) {
    s->target_fill = s->buffered;
    return 0;
  }
  // The write pointer only ever moves by whole blocks from the ring start (every seek and
  // direct read puts it back there), so a block never crosses the ring end.
  const uint32_t got = read_fully(s->handle, s->write_pointer, kVemoStreamBlock);
  if (got < kVemoStreamBlock) {
    // The file is shorter than its header says. Frames inside what was read still come
    // from the ring; the first read beyond it comes straight from the file, meets the end
    // and sets the end-of-data flag then.
    s->file_size = uint64_t{s->file_position} + got;
  }
  s->file_position += got;
  s->write_pointer += got;
  if (s->write_pointer >= s->ring_end) s->write_pointer = s->ring_start;
  s->free_bytes -= got;
  s->buffered += got;
  return got;
}

uint32_t VemoStreamClose(VemoStream *s) {
  if (s->keep_handle == 0 && s->handle >= 0) platform::file_close(s->handle);
  s->handle = -1;
  return 1;
}

}  // namespace tov
