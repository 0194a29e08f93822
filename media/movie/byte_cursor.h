// Bounded reader over a byte range: every read checks the end and a failed read leaves
// the cursor in a sticky failed state, so parsers test once after a group of reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tov::media {

class ByteCursor {
 public:
  ByteCursor() = default;
  explicit ByteCursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool ok() const { return ok_; }
  size_t position() const { return position_; }
  size_t remaining() const { return ok_ ? bytes_.size() - position_ : 0; }
  bool at_end() const { return remaining() == 0; }
  void fail() { ok_ = false; }

  uint8_t u8() { return ok_ && take(1) ? bytes_[position_ - 1] : 0; }
  uint16_t le16() { return static_cast<uint16_t>(read_le(2)); }
  uint32_t le32() { return static_cast<uint32_t>(read_le(4)); }
  uint16_t be16() { return static_cast<uint16_t>(read_be(2)); }
  uint32_t be24() { return static_cast<uint32_t>(read_be(3)); }
  uint32_t be32() { return static_cast<uint32_t>(read_be(4)); }
  uint64_t be64() { return read_be(8); }

  // The next n bytes as a range (empty and failed when fewer remain).
  std::span<const uint8_t> bytes(size_t n) {
    if (!take(n)) return {};
    return bytes_.subspan(position_ - n, n);
  }
  void skip(size_t n) { take(n); }
  void seek(size_t position) {
    if (position > bytes_.size()) ok_ = false;
    else position_ = position;
  }

 private:
  bool take(size_t n) {
    if (!ok_ || n > bytes_.size() - position_) {
      ok_ = false;
      return false;
    }
    position_ += n;
    return true;
  }
  uint64_t read_le(size_t n) {
    if (!take(n)) return 0;
    uint64_t value = 0;
    for (size_t i = n; i-- > 0;) value = (value << 8) | bytes_[position_ - n + i];
    return value;
  }
  uint64_t read_be(size_t n) {
    if (!take(n)) return 0;
    uint64_t value = 0;
    for (size_t i = 0; i < n; ++i) value = (value << 8) | bytes_[position_ - n + i];
    return value;
  }

  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
  bool ok_ = true;
};

// Four-character code as stored in the file, first character in the lowest byte when
// read little-endian (RIFF) and in the highest when read big-endian (QuickTime).
constexpr uint32_t fourcc_le(const char (&code)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) | static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
}
constexpr uint32_t fourcc_be(const char (&code)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}

}  // namespace tov::media
