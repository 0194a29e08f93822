// Bounds-checked reading of the self-play command area of an ELF player file.
#include "core/self_play.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/file_calls.h"
#include "platform/file_names.h"

namespace tov {
namespace {

constexpr uint32_t kElfHeaderSize = 64;
constexpr uint32_t kSectionHeaderSize = 64;
constexpr uint32_t kSectionNoBits = 8;

// Builds the value from the last byte down, so the result does not depend on the host's byte order
// or on p being aligned; bytes may be at most 8. The two bytes 40 00 (hex) give 0x0040, which is
// 64.
uint64_t little(const uint8_t *p, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

// Reads exactly count bytes at offset; false on a short read.
bool read_at(int fd, uint64_t offset, void *destination, size_t count) {
  auto *out = static_cast<uint8_t *>(destination);
  // pread may deliver less than was asked for, so the loop continues behind what has arrived. A
  // result of 0 is the end of the file and counts as failure, like an error.
  while (count > 0) {
    const ssize_t got = pread(fd, out, count, static_cast<off_t>(offset));
    if (got <= 0) return false;
    out += got;
    offset += static_cast<uint64_t>(got);
    count -= static_cast<size_t>(got);
  }
  return true;
}

// True when [offset, offset + size) lies inside a file of file_size bytes.
bool inside(uint64_t offset, uint64_t size, uint64_t file_size) {
  // Written as a subtraction because offset + size could wrap for values taken from a damaged
  // header. With a file of 100 bytes, offset 90 passes with size 10 and fails with 11; offset 101
  // fails before the subtraction can underflow.
  return offset <= file_size && size <= file_size - offset;
}

struct Section {
  uint32_t name;
  uint32_t type;
  uint64_t offset;
  uint64_t size;
};

// The header must point at a whole 64-byte entry. The name field is an offset into the section
// name table, not text.
Section section_at(const uint8_t *header) {
  return Section{static_cast<uint32_t>(little(header, 4)), static_cast<uint32_t>(little(header + 4, 4)),
                 little(header + 24, 8), little(header + 32, 8)};
}

}  // namespace

SelfPlayStatus find_self_play_area(int fd, SelfPlayArea &area) {
  struct stat status {};
  if (platform::file_stat(fd, &status) != 0 || status.st_size < 0) return SelfPlayStatus::kUnreadable;
  const auto file_size = static_cast<uint64_t>(status.st_size);
  uint8_t header[kElfHeaderSize];
  // Four bytes are read first so that a short file of another kind is kNotSelfPlay; only a file
  // that starts as ELF but ends inside its header is kMalformed.
  if (file_size < 4 || !read_at(fd, 0, header, 4) || std::memcmp(header, "\x7f" "ELF", 4) != 0) {
    return SelfPlayStatus::kNotSelfPlay;
  }
  if (file_size < kElfHeaderSize || !read_at(fd, 0, header, kElfHeaderSize)) return SelfPlayStatus::kMalformed;
  if (header[4] != 2 || header[5] != 1) return SelfPlayStatus::kNotSelfPlay;  // 64-bit, little-endian only
  const uint64_t table = little(header + 40, 8);
  const auto entry_size = static_cast<uint32_t>(little(header + 58, 2));
  const auto count = static_cast<uint32_t>(little(header + 60, 2));
  const auto names_index = static_cast<uint32_t>(little(header + 62, 2));
  // Must come before the next test, where names_index >= count would turn a file without a section
  // table into a malformed one.
  if (count == 0) return SelfPlayStatus::kNotSelfPlay;
  // The count comes from 16 bits, so the table is at most 65535 * 64 = 4194240 bytes, and it is
  // known to lie in the file before memory is taken for it.
  if (entry_size != kSectionHeaderSize || names_index >= count ||
      !inside(table, uint64_t{count} * kSectionHeaderSize, file_size)) {
    return SelfPlayStatus::kMalformed;
  }
  std::vector<uint8_t> headers(size_t{count} * kSectionHeaderSize);
  if (!read_at(fd, table, headers.data(), headers.size())) return SelfPlayStatus::kMalformed;
  const Section names = section_at(&headers[size_t{names_index} * kSectionHeaderSize]);
  if (names.type == kSectionNoBits || !inside(names.offset, names.size, file_size)) {
    return SelfPlayStatus::kMalformed;
  }
  constexpr size_t kNameLength = sizeof(kSelfPlaySection);  // with its NUL
  for (uint32_t i = 0; i < count; ++i) {
    const Section section = section_at(&headers[size_t{i} * kSectionHeaderSize]);
    // A name that starts too close to the end of the table to hold the wanted text and its NUL
    // cannot match, so the section is passed over, not reported. The first test keeps the
    // subtraction from wrapping.
    if (section.name >= names.size || names.size - section.name < kNameLength) continue;
    char name[kNameLength];
    if (!read_at(fd, names.offset + section.name, name, kNameLength)) return SelfPlayStatus::kMalformed;
    if (std::memcmp(name, kSelfPlaySection, kNameLength) != 0) continue;
    // The first section with the right name decides: if it is unusable, the search does not go on
    // to a later one.
    if (section.type == kSectionNoBits || section.size < kSelfPlaySectionSize ||
        !inside(section.offset, section.size, file_size)) {
      return SelfPlayStatus::kMalformed;
    }
    char marker[sizeof(kSelfPlayMarker)];
    if (!read_at(fd, section.offset, marker, sizeof(marker))) return SelfPlayStatus::kMalformed;
    if (std::memcmp(marker, kSelfPlayMarker, sizeof(marker)) != 0) return SelfPlayStatus::kMalformed;
    // The text starts 8 + 208 = 216 bytes into the section. The size test above demands 728 bytes,
    // so all 512 bytes of text lie inside the file.
    area.command_offset = section.offset + kSelfPlayCommandOffset;
    area.file_size = file_size;
    return SelfPlayStatus::kOk;
  }
  return SelfPlayStatus::kNotSelfPlay;
}

SelfPlayStatus read_self_play_command(const char *path, std::string &command) {
  command.clear();
  const int fd = platform::file_open_regular(path, O_RDONLY, 0);
  if (fd < 0) return SelfPlayStatus::kUnreadable;
  SelfPlayArea area;
  SelfPlayStatus result = find_self_play_area(fd, area);
  char text[kSelfPlayCommandSize];
  if (result == SelfPlayStatus::kOk) {
    if (read_at(fd, area.command_offset, text, sizeof(text) - 1)) {
      size_t length = 0;
      while (length < sizeof(text) - 1 && text[length] != '~' && text[length] != 0) ++length;
      command.assign(text, length);
    } else {
      result = SelfPlayStatus::kMalformed;
    }
  }
  platform::file_close(fd);
  return result;
}

std::optional<uint64_t> self_play_offset(std::string_view command) {
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  // Writing i + 1 < size also keeps an empty text from underflowing. In "a::12 x" the first colon
  // is skipped because no digit follows it, and the second yields 12.
  for (size_t i = 0; i + 1 < command.size(); ++i) {
    if (command[i] != ':' || !is_digit(command[i + 1])) continue;
    uint64_t offset = 0;
    for (size_t j = i + 1; j < command.size() && is_digit(command[j]); ++j) {
      const auto digit = static_cast<uint64_t>(command[j] - '0');
      // Tests before multiplying, so offset never wraps. With 1844674407370955161 gathered so far,
      // a further 5 just reaches UINT64_MAX and is accepted, while a 6 gives nothing.
      if (offset > (UINT64_MAX - digit) / 10) return std::nullopt;
      offset = offset * 10 + digit;
    }
    return offset;
  }
  return std::nullopt;
}

std::optional<uint64_t> read_self_play_offset(const char *path) {
  std::string command;
  if (read_self_play_command(path, command) != SelfPlayStatus::kOk) return std::nullopt;
  return self_play_offset(command);
}

bool has_self_play_name(const char *name) {
  // The name must not be null. The length test keeps the pointer below from landing in front of
  // the string; ".exe" alone is accepted.
  const size_t length = std::strlen(name);
  return length >= 4 && platform::equal_no_case(name + length - 4, ".exe");
}

}  // namespace tov
