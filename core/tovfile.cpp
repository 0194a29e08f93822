// Buffered bit-level file handle over POSIX files: one buffer that serves reading or
// writing, bit access least significant first, 64-bit positions.
#include "tov_file.h"

#include "core/tovfile_descriptor.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "platform/file_calls.h"
#include "tov_memory.h"

namespace pf = tov::platform;

struct TOVFile {
  int handle;              // -1: closed
  uint32_t write_error;    // 1 after any failed write, flush or close
  char *name;              // the full name given at open
  uint8_t *buffer;         // allocated on first use; stays null when the size is 0
  uint32_t buffer_size;
  uint32_t fill;           // reading: valid bytes; writing: capacity
  uint32_t index;          // reading: next byte to hand out; writing: bytes pending
  uint64_t system_offset;  // where the system file pointer stands
  uint64_t cached_size;    // kUnknownSize until first asked
  uint32_t bit_offset;     // bits of the partial byte handed out (reading) or collected (writing)
  uint32_t partial;        // the partial byte
  uint32_t mode;           // kReading or kWriting
  bool unsynced;           // bytes reached the system since the last hard flush
};

namespace tov {
namespace {

// The bit reader loads buffer words with memcpy and takes them as little-endian.
static_assert(std::endian::native == std::endian::little);

constexpr uint64_t kUnknownSize = ~uint64_t{0};
constexpr uint64_t kBadOffset = ~uint64_t{0};
constexpr uint32_t kReading = 0;
constexpr uint32_t kWriting = 1;
constexpr uint32_t kNameCopyLimit = 255;  // callers hand in 256-byte path buffers
// Seconds from 1601-01-01 (the file-time epoch) to 1970-01-01.
constexpr int64_t kEpochDifference = 11644473600;
constexpr int64_t kTicksPerSecond = 10000000;

bool is_open(const TOVFile *file) { return file != nullptr && file->handle >= 0; }

uint32_t low_mask(uint32_t n) { return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1; }

uint64_t logical_position(const TOVFile *f) {
  if (f->mode == kWriting) return f->system_offset + f->index;
  return f->system_offset - f->fill + f->index - (f->bit_offset != 0 ? 1 : 0);
}

bool ensure_buffer(TOVFile *f) {
  if (f->buffer != nullptr) return true;
  if (f->buffer_size == 0) return false;
  f->buffer = static_cast<uint8_t *>(tovmalloc(f->buffer_size));
  if (f->buffer != nullptr) return true;
  // Without memory the handle keeps working, unbuffered.
  f->buffer_size = 0;
  f->fill = 0;
  f->index = 0;
  return false;
}

void system_seek(TOVFile *f, uint64_t target) {
  if (target == f->system_offset && f->system_offset != kBadOffset) return;
  const off_t result = target > static_cast<uint64_t>(INT64_MAX)
                           ? off_t{-1}
                           : pf::file_seek(f->handle, static_cast<off_t>(target), SEEK_SET);
  f->system_offset = result < 0 ? kBadOffset : static_cast<uint64_t>(result);
}

// After a failed seek the system file pointer is not where the record stands: nothing is
// read or written until a seek succeeds, so no bytes come from or go to the old place.
uint32_t system_read(TOVFile *f, uint8_t *destination, uint32_t count) {
  if (f->system_offset == kBadOffset) return 0;
  uint32_t done = 0;
  while (done < count) {
    const ssize_t got = pf::file_read(f->handle, destination + done, count - done);
    if (got <= 0) break;
    done += static_cast<uint32_t>(got);
  }
  f->system_offset += done;
  return done;
}

// Writes to the system; a short write marks the handle. A known size follows the data
// that reached the file, so it never lags behind what was written.
uint32_t system_write(TOVFile *f, const uint8_t *source, uint32_t count) {
  if (f->system_offset == kBadOffset) {
    f->write_error = 1;
    return 0;
  }
  uint32_t done = 0;
  while (done < count) {
    const ssize_t put = pf::file_write(f->handle, source + done, count - done);
    if (put <= 0) break;
    done += static_cast<uint32_t>(put);
  }
  if (done < count) f->write_error = 1;
  if (done == 0) return 0;
  f->unsynced = true;
  f->system_offset += done;
  if (f->cached_size != kUnknownSize && f->system_offset > f->cached_size) f->cached_size = f->system_offset;
  return done;
}

uint64_t query_size(TOVFile *f) {
  if (f->cached_size == kUnknownSize) {
    struct stat status {};
    if (pf::file_stat(f->handle, &status) == 0 && status.st_size >= 0) {
      f->cached_size = static_cast<uint64_t>(status.st_size);
    }
  }
  return f->cached_size;
}

void write_pending(TOVFile *f) {
  if (f->mode != kWriting || f->index == 0 || f->buffer == nullptr) return;
  system_write(f, f->buffer, f->index);
  f->index = 0;
}

uint32_t put_nb(TOVFile *f, const uint8_t *source, uint32_t count);

// Completes a partly written byte with zero bits and hands it to the buffer.
void pad_partial(TOVFile *f) {
  if (f->mode != kWriting || f->bit_offset == 0) return;
  const uint8_t byte = static_cast<uint8_t>(f->partial);
  f->bit_offset = 0;
  f->partial = 0;
  put_nb(f, &byte, 1);
}

// Before a read in write mode: the buffer is written out and reading resumes at the start
// of the byte that held the cursor (a partly written byte is read back padded).
void switch_to_reading(TOVFile *f) {
  if (f->mode == kReading) return;
  const uint64_t position = logical_position(f);
  pad_partial(f);
  write_pending(f);
  f->mode = kReading;
  f->fill = f->buffer_size;
  f->index = f->fill;
  f->bit_offset = 0;
  f->partial = 0;
  system_seek(f, position);
}

// Before a write in read mode: the bits of a partly read byte are dropped and writing
// starts at that byte.
void switch_to_writing(TOVFile *f) {
  if (f->mode == kWriting) return;
  const uint64_t position = logical_position(f);
  f->mode = kWriting;
  f->fill = f->buffer_size;
  f->index = 0;
  f->bit_offset = 0;
  f->partial = 0;
  system_seek(f, position);
}

uint32_t get_nb(TOVFile *f, uint8_t *destination, uint32_t count) {
  if (!is_open(f) || count == 0) return 0;
  switch_to_reading(f);
  ensure_buffer(f);
  uint32_t done = 0;
  for (;;) {
    if (f->index < f->fill) {
      const uint32_t n = std::min(f->fill - f->index, count - done);
      std::memcpy(destination + done, f->buffer + f->index, n);
      f->index += n;
      done += n;
    }
    if (done == count) return done;
    if (count - done >= f->fill) break;
    f->fill = system_read(f, f->buffer, f->buffer_size);
    f->index = 0;
  }
  return done + system_read(f, destination + done, count - done);
}

// Reads count bytes at the bit cursor. When the file ends inside the request and a byte
// was partly read, its remaining bits go to the next output byte and the cursor moves to
// the end, so that the position reaches the size.
uint32_t get_bytes(TOVFile *f, uint8_t *destination, uint32_t count) {
  if (!is_open(f) || count == 0) return 0;
  switch_to_reading(f);
  const uint32_t k = f->bit_offset;
  const uint32_t got = get_nb(f, destination, count);
  if (k == 0) return got;
  uint32_t previous = f->partial;
  for (uint32_t i = 0; i < got; ++i) {
    const uint32_t raw = destination[i];
    destination[i] = static_cast<uint8_t>((previous >> k) | (raw << (8 - k)));
    previous = raw;
  }
  f->partial = previous;
  if (got < count) {
    destination[got] = static_cast<uint8_t>(previous >> k);
    f->bit_offset = 0;
    f->partial = 0;
  }
  return got;
}

uint32_t put_nb(TOVFile *f, const uint8_t *source, uint32_t count) {
  if (!is_open(f) || count == 0) return 0;
  ensure_buffer(f);
  switch_to_writing(f);
  uint32_t done = 0;
  for (;;) {
    const uint32_t remaining = count - done;
    if (f->index < f->fill && (f->index > 0 || f->fill >= remaining)) {
      const uint32_t n = std::min(f->fill - f->index, remaining);
      std::memcpy(f->buffer + f->index, source + done, n);
      f->index += n;
      done += n;
    }
    if (done == count) return done;
    write_pending(f);
    if (count - done >= f->fill) break;
  }
  return done + system_write(f, source + done, count - done);
}

// Writes count bytes at the bit cursor: at a non-zero bit offset each byte is split over
// two file bytes.
uint32_t put_bytes(TOVFile *f, const uint8_t *source, uint32_t count) {
  if (!is_open(f) || count == 0) return 0;
  switch_to_writing(f);
  const uint32_t k = f->bit_offset;
  if (k == 0) return put_nb(f, source, count);
  uint8_t chunk[256];
  uint32_t accepted = 0;
  uint32_t carry = f->partial;
  for (uint32_t start = 0; start < count; start += sizeof chunk) {
    const uint32_t n = std::min<uint32_t>(sizeof chunk, count - start);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t w = carry | (static_cast<uint32_t>(source[start + i]) << k);
      chunk[i] = static_cast<uint8_t>(w);
      carry = w >> 8;
    }
    accepted += put_nb(f, chunk, n);
  }
  f->partial = carry;
  return accepted;
}

uint32_t get_value(TOVFile *f, uint32_t bytes) {
  if (!is_open(f)) return 0;
  if (f->mode == kReading && f->bit_offset == 0 && f->buffer != nullptr && f->fill - f->index >= bytes &&
      f->index <= f->fill) {
    const uint8_t *p = f->buffer + f->index;
    f->index += bytes;
    uint32_t value = 0;
    for (uint32_t i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(p[i]) << (8 * i);
    return value;
  }
  uint8_t raw[4] = {0, 0, 0, 0};
  get_bytes(f, raw, bytes);
  uint32_t value = 0;
  for (uint32_t i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(raw[i]) << (8 * i);
  return value;
}

uint32_t put_value(TOVFile *f, uint32_t value, uint32_t bytes) {
  if (!is_open(f)) return 0;
  switch_to_writing(f);
  uint8_t raw[4];
  for (uint32_t i = 0; i < bytes; ++i) raw[i] = static_cast<uint8_t>(value >> (8 * i));
  if (f->bit_offset == 0 && f->buffer != nullptr && f->index <= f->fill && f->fill - f->index >= bytes) {
    std::memcpy(f->buffer + f->index, raw, bytes);
    f->index += bytes;
    return bytes;
  }
  return put_bytes(f, raw, bytes);
}

// Writes zero bytes at the cursor.
void put_zeros(TOVFile *f, uint64_t count) {
  static constexpr uint8_t kZeros[256] = {};
  while (count > 0) {
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(count, sizeof kZeros));
    if (put_bytes(f, kZeros, n) != n) return;
    count -= n;
  }
}

// A record for the open descriptor fd, named name; fd is closed when no record can be made.
TOVFile *make_record(int32_t buffer_size, const char *name, int fd) {
  const size_t length = std::strlen(name);
  auto *f = length < UINT32_MAX ? static_cast<TOVFile *>(tovmalloc(sizeof(TOVFile))) : nullptr;
  if (f != nullptr) {
    std::memset(f, 0, sizeof *f);
    f->name = static_cast<char *>(tovmalloc(static_cast<uint32_t>(length + 1)));
  }
  if (f == nullptr || f->name == nullptr) {
    tovfree(f);
    pf::file_close(fd);
    return nullptr;
  }
  std::memcpy(f->name, name, length + 1);
  f->handle = fd;
  const uint32_t magnitude =
      buffer_size < 0 ? 0u - static_cast<uint32_t>(buffer_size) : static_cast<uint32_t>(buffer_size);
  f->buffer_size = magnitude;
  f->fill = magnitude;
  f->cached_size = kUnknownSize;
  return f;
}

TOVFile *open_record(int32_t buffer_size, const char *name, int flags) {
  if (name == nullptr) return nullptr;
  const int fd = pf::file_open_regular(name, flags, 0666);
  return fd >= 0 ? make_record(buffer_size, name, fd) : nullptr;
}

// A record of f made for writing (or null).
TOVFile *writing(TOVFile *f) {
  if (f == nullptr) return nullptr;
  f->mode = kWriting;
  f->index = 0;
  return f;
}

TOVFile *create_record(int32_t buffer_size, const char *name) {
  return writing(open_record(buffer_size, name, O_RDWR | O_CREAT | O_TRUNC));
}

void flush(TOVFile *f, int hard) {
  if (!is_open(f)) return;
  if (f->mode == kWriting) {
    pad_partial(f);
    write_pending(f);
    if (hard != 0 && f->unsynced) {
      if (pf::file_sync(f->handle) != 0) f->write_error = 1;
      f->unsynced = false;
    }
  }
  f->bit_offset = 0;
  f->partial = 0;
}

int errno_result() { return errno == ENOENT ? 1 : 2; }

}  // namespace
}  // namespace tov

using namespace tov;

TOVFile *TOVFileOpen(int32_t buffer_size, const char *name, int32_t mode) {
  if (mode != TOVFILE_READ && mode != TOVFILE_READ_WRITE) return nullptr;
  TOVFile *f = open_record(buffer_size, name, mode == TOVFILE_READ ? O_RDONLY : O_RDWR);
  if (f == nullptr) return nullptr;
  f->mode = kReading;
  f->index = f->fill;
  posix_fadvise(f->handle, 0, 0, POSIX_FADV_SEQUENTIAL);
  return f;
}

TOVFile *TOVFileCreate(int32_t buffer_size, const char *name) { return create_record(buffer_size, name); }

TOVFile *tov::file_writing_to(int32_t buffer_size, int fd, const char *name) {
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  return copy >= 0 ? writing(make_record(buffer_size, name, copy)) : nullptr;
}

TOVFile *TOVFileCreateWithRead(int32_t buffer_size, const char *name) {
  return create_record(buffer_size, name);
}

int TOVFileClose(TOVFile *file) {
  if (file == nullptr) return 0;
  if (is_open(file)) {
    if (file->mode == kWriting) {
      pad_partial(file);
      write_pending(file);
    }
    if (pf::file_close(file->handle) != 0) file->write_error = 1;
    file->handle = -1;
  }
  const int result = file->write_error != 0 ? 1 : 0;
  tovfree(file->buffer);
  tovfree(file->name);
  tovfree(file);
  return result;
}

int TOVFileWriteError(const TOVFile *file) { return file != nullptr && file->write_error != 0 ? 1 : 0; }

uint32_t TOVFileGetNB(TOVFile *file, void *destination, uint32_t count) {
  if (destination == nullptr) return 0;
  return get_nb(file, static_cast<uint8_t *>(destination), count);
}

uint32_t TOVFileGet(TOVFile *file, void *destination, uint32_t count) {
  if (destination == nullptr) return 0;
  return get_bytes(file, static_cast<uint8_t *>(destination), count);
}

uint32_t TOVFileGet8(TOVFile *file) {
  // The common case first: a byte straight from the read buffer.
  if (file != nullptr && file->mode == kReading && file->bit_offset == 0 && file->index < file->fill &&
      file->buffer != nullptr) {
    return file->buffer[file->index++];
  }
  return get_value(file, 1);
}
uint32_t TOVFileGet16(TOVFile *file) { return get_value(file, 2); }
uint32_t TOVFileGet32(TOVFile *file) { return get_value(file, 4); }

namespace tov {
namespace {

// Bit reads that the buffer cannot serve directly: mode switches, a nearly empty buffer,
// unbuffered handles and the end of the file. n is 1 to 32.
[[gnu::noinline]] uint32_t get_bits_slow(TOVFile *f, uint32_t n) {
  if (n == 32) return get_value(f, 4);
  switch_to_reading(f);
  const uint32_t whole = n / 8;
  uint32_t value = 0;
  if (whole > 0) {
    uint8_t raw[4] = {0, 0, 0, 0};
    get_bytes(f, raw, whole);
    for (uint32_t i = 0; i < whole; ++i) value |= static_cast<uint32_t>(raw[i]) << (8 * i);
  }
  const uint32_t r = n - 8 * whole;
  if (r == 0) return value;
  const uint32_t k = f->bit_offset;
  const uint32_t available = k != 0 ? 8 - k : 0;
  const uint32_t held = k != 0 ? f->partial >> k : 0;
  uint32_t bits;
  if (available < r) {
    uint8_t b = 0;
    if (get_nb(f, &b, 1) == 1) {
      bits = (held | static_cast<uint32_t>(b) << available) & low_mask(r);
      f->partial = b;
      f->bit_offset = (k + r) & 7;
    } else {
      // The file ended: the cursor stays at the end instead of stepping back into it.
      bits = held & low_mask(r);
      f->partial = 0;
      f->bit_offset = 0;
    }
  } else {
    bits = held & low_mask(r);
    f->bit_offset = k + r == 8 ? 0 : k + r;
  }
  return value | bits << (8 * whole);
}

}  // namespace
}  // namespace tov

uint32_t TOVFileGetBits(TOVFile *file, uint32_t n) {
  if (n == 0 || !is_open(file)) return 0;
  n = ((n - 1) & 31) + 1;
  TOVFile *f = file;
  // Fast path: reading, and the buffer holds every byte the value can touch.
  if (f->mode != kReading || f->buffer == nullptr || f->index + 4 > f->fill) return get_bits_slow(f, n);
  const uint32_t k = f->bit_offset;
  const uint32_t available = k != 0 ? 8 - k : 0;
  const uint32_t held = k != 0 ? f->partial >> k : 0;
  if (n <= available) {
    f->bit_offset = k + n == 8 ? 0 : k + n;
    return held & low_mask(n);
  }
  const uint8_t *p = f->buffer + f->index;
  uint32_t word;
  std::memcpy(&word, p, sizeof word);  // little-endian host
  const uint64_t bits = held | static_cast<uint64_t>(word) << available;
  const uint32_t needed = n - available;
  const uint32_t bytes = (needed + 7) / 8;
  f->index += bytes;
  f->bit_offset = needed & 7;
  f->partial = p[bytes - 1];
  return static_cast<uint32_t>(bits) & low_mask(n);
}

char *TOVFileGetLine(TOVFile *file, char *destination, uint32_t size) {
  if (destination == nullptr) return nullptr;
  if (size < 2 || !is_open(file)) {
    if (size >= 1) destination[0] = '\0';
    return destination;
  }
  uint32_t stored = 0;
  while (stored < size - 1) {
    if (logical_position(file) >= query_size(file)) break;
    const auto c = static_cast<char>(get_value(file, 1));
    destination[stored++] = c;
    if (c == '\n') break;
  }
  // The text ends at its first NUL byte, so its line end is trimmed there: a CR in front
  // of a NUL would otherwise stay in the text.
  stored = static_cast<uint32_t>(strnlen(destination, stored));
  while (stored > 0 && (destination[stored - 1] == '\n' || destination[stored - 1] == '\r')) --stored;
  destination[stored] = '\0';
  return destination;
}

uint32_t TOVFilePutNB(TOVFile *file, const void *source, uint32_t count) {
  if (source == nullptr) return 0;
  return put_nb(file, static_cast<const uint8_t *>(source), count);
}

uint32_t TOVFilePut(TOVFile *file, const void *source, uint32_t count) {
  if (source == nullptr) return 0;
  return put_bytes(file, static_cast<const uint8_t *>(source), count);
}

uint32_t TOVFilePut8(TOVFile *file, uint32_t value) { return put_value(file, value, 1); }
uint32_t TOVFilePut16(TOVFile *file, uint32_t value) { return put_value(file, value, 2); }
uint32_t TOVFilePut32(TOVFile *file, uint32_t value) { return put_value(file, value, 4); }

void TOVFilePutBits(TOVFile *file, uint32_t value, uint32_t n) {
  if (n == 0 || !is_open(file)) return;
  n = ((n - 1) & 31) + 1;
  TOVFile *f = file;
  switch_to_writing(f);
  const uint32_t k = f->bit_offset;
  const uint64_t bits = (k != 0 ? static_cast<uint64_t>(f->partial) : 0) |
                        static_cast<uint64_t>(value & low_mask(n)) << k;
  const uint32_t total = k + n;
  const uint32_t bytes = total / 8;
  uint8_t raw[5];
  for (uint32_t i = 0; i < bytes; ++i) raw[i] = static_cast<uint8_t>(bits >> (8 * i));
  if (bytes > 0) {
    if (f->buffer != nullptr && f->index <= f->fill && f->fill - f->index >= bytes) {
      std::memcpy(f->buffer + f->index, raw, bytes);
      f->index += bytes;
    } else {
      f->bit_offset = 0;
      put_nb(f, raw, bytes);
    }
  }
  f->bit_offset = total & 7;
  f->partial = static_cast<uint32_t>(bits >> (8 * bytes)) & low_mask(f->bit_offset);
}

uint64_t TOVFileGetPos(TOVFile *file) { return is_open(file) ? logical_position(file) : 0; }

uint64_t TOVFileSetPos(TOVFile *file, uint64_t position) {
  if (!is_open(file)) return 0;
  TOVFile *f = file;
  const uint64_t current = logical_position(f);
  if (position == current) return current;
  if (f->mode == kWriting) {
    // The known size follows the bytes that reach the file (system_write), not the
    // positions a seek leaves: a seek past the end, or a write that failed, must not make
    // the size claim bytes that are not there.
    pad_partial(f);
    write_pending(f);
  } else {
    if (f->index < f->fill && f->system_offset >= f->fill && position >= f->system_offset - f->fill &&
        position < f->system_offset) {
      f->index = static_cast<uint32_t>(position - (f->system_offset - f->fill));
      f->bit_offset = 0;
      f->partial = 0;
      return current;
    }
    // The buffer is emptied; the next read refills it in full.
    f->fill = f->buffer_size;
    f->index = f->fill;
  }
  system_seek(f, position);
  f->bit_offset = 0;
  f->partial = 0;
  return current;
}

uint32_t TOVFileBitPos(TOVFile *file) { return is_open(file) ? file->bit_offset : 0; }

uint64_t TOVFileSize(TOVFile *file) {
  if (!is_open(file)) return 0;
  const uint64_t size = query_size(file);
  const uint64_t position = logical_position(file);
  return size == kUnknownSize ? position : std::max(size, position);
}

int TOVFileAtEnd(TOVFile *file) {
  if (!is_open(file)) return 1;
  return logical_position(file) >= query_size(file) ? 1 : 0;
}

int TOVFileIsInBuffer(TOVFile *file, uint64_t position) {
  if (!is_open(file) || file->mode == kWriting) return 0;
  return file->index < file->fill && file->system_offset >= file->fill &&
                 position >= file->system_offset - file->fill && position < file->system_offset
             ? 1
             : 0;
}

void TOVFileByteAlign(TOVFile *file) {
  if (!is_open(file)) return;
  if (file->mode == kWriting) {
    pad_partial(file);
  } else {
    file->bit_offset = 0;
    file->partial = 0;
  }
}

void TOVFileAlign(TOVFile *file, uint32_t n) {
  if (!is_open(file) || n == 0) return;
  TOVFileByteAlign(file);
  const uint64_t position = logical_position(file);
  const uint64_t remainder = position % n;
  if (remainder == 0) return;
  const uint64_t target = position + n - remainder;
  const uint64_t known = query_size(file);
  const uint64_t size = known == kUnknownSize ? position : std::max(known, position);
  if (target <= size) {
    TOVFileSetPos(file, target);
  } else {
    TOVFileSetPos(file, size);
    put_zeros(file, target - size);
  }
}

void TOVFileFlush(TOVFile *file, int hard) { flush(file, hard); }

const char *TOVFileGetName(TOVFile *file, char *destination) {
  if (!is_open(file)) return nullptr;
  if (destination != nullptr) {
    const size_t n = std::min<size_t>(std::strlen(file->name), kNameCopyLimit);
    std::memcpy(destination, file->name, n);
    destination[n] = '\0';
  }
  return file->name;
}

uint32_t TOVFileGetTime(TOVFile *file) {
  if (!is_open(file)) return 0;
  struct stat status {};
  if (pf::file_stat(file->handle, &status) != 0) return 0;
  // Times before the file-time epoch give 0; times past its 64-bit range (some file
  // systems keep any 64-bit time) give the largest value.
  const auto unix_seconds = static_cast<int64_t>(status.st_mtim.tv_sec);
  if (unix_seconds < -kEpochDifference) return 0;
  const auto epoch = static_cast<uint64_t>(kEpochDifference);
  const auto tick_rate = static_cast<uint64_t>(kTicksPerSecond);
  const uint64_t seconds = unix_seconds >= 0 ? static_cast<uint64_t>(unix_seconds) + epoch
                                             : static_cast<uint64_t>(unix_seconds + kEpochDifference);
  if (seconds >= UINT64_MAX / tick_rate) return 0xFFFFFFFFu;
  const uint64_t ticks = seconds * tick_rate + static_cast<uint64_t>(status.st_mtim.tv_nsec) / 100;
  return static_cast<uint32_t>(ticks >> 32);
}

void TOVFileSetTime(TOVFile *file, uint32_t time_high) {
  if (!is_open(file)) return;
  flush(file, 0);
  const uint64_t ticks = static_cast<uint64_t>(time_high) << 32;
  struct timespec time {};
  time.tv_sec = static_cast<time_t>(static_cast<int64_t>(ticks / kTicksPerSecond) - kEpochDifference);
  time.tv_nsec = static_cast<long>((ticks % kTicksPerSecond) * 100);
  pf::file_set_times(file->handle, time);
}

int TOVFileErase(const char *name) {
  if (name == nullptr) return 2;
  return ::unlink(name) == 0 ? 0 : errno_result();
}

int TOVFileRename(const char *new_name, const char *old_name) {
  if (new_name == nullptr || old_name == nullptr) return 2;
  if (::renameat2(AT_FDCWD, old_name, AT_FDCWD, new_name, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno_result();
  // File systems without the no-replace rename: a hard link refuses an existing target.
  if (::link(old_name, new_name) != 0) return errno_result();
  if (::unlink(old_name) != 0) {
    ::unlink(new_name);
    return 2;
  }
  return 0;
}

void LogString(const char *name, const char *text) {
  // Opens for appending or creates, but never truncates: a log that exists and cannot be
  // opened is left alone.
  TOVFile *f = open_record(1024, name, O_RDWR | O_CREAT);
  if (f == nullptr) return;
  f->mode = kReading;
  f->index = f->fill;
  TOVFileSetPos(f, TOVFileSize(f));
  if (text != nullptr) put_bytes(f, reinterpret_cast<const uint8_t *>(text), static_cast<uint32_t>(std::strlen(text)));
  TOVFileClose(f);
}
