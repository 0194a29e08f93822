// Bounded reader over a byte range: every read checks the end, and a read past it sets a
// sticky failure and returns zeros, so a parser can check once after a group of reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tov {

class ByteCursor {
 public:
  explicit ByteCursor(std::span<const uint8_t> bytes, size_t position = 0) : bytes_(bytes), pos_(position) {
    if (pos_ > bytes_.size()) fail();
  }

  bool ok() const { return ok_; }
  size_t position() const { return pos_; }
  size_t remaining() const { return bytes_.size() - pos_; }
  bool at_end() const { return pos_ >= bytes_.size(); }

  bool seek(size_t position) {
    if (position > bytes_.size()) return fail();
    pos_ = position;
    return true;
  }
  bool skip(size_t count) {
    if (count > remaining()) return fail();
    pos_ += count;
    return true;
  }
  // The next count bytes, or an empty span (and failure) when fewer remain.
  std::span<const uint8_t> take(size_t count) {
    if (count > remaining()) {
      fail();
      return {};
    }
    const auto piece = bytes_.subspan(pos_, count);
    pos_ += count;
    return piece;
  }
  uint8_t u8() {
    if (pos_ >= bytes_.size()) {
      fail();
      return 0;
    }
    return bytes_[pos_++];
  }
  uint16_t u16le() { return static_cast<uint16_t>(read_le(2)); }
  uint32_t u32le() { return read_le(4); }
  uint16_t u16be() { return static_cast<uint16_t>(read_be(2)); }
  uint32_t u32be() { return read_be(4); }

 private:
  bool fail() {
    ok_ = false;
    pos_ = bytes_.size();
    return false;
  }
  uint32_t read_le(int count) {
    if (static_cast<size_t>(count) > remaining()) return fail(), 0;
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value |= static_cast<uint32_t>(bytes_[pos_ + i]) << (8 * i);
    pos_ += count;
    return value;
  }
  uint32_t read_be(int count) {
    if (static_cast<size_t>(count) > remaining()) return fail(), 0;
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes_[pos_ + i];
    pos_ += count;
    return value;
  }

  std::span<const uint8_t> bytes_;
  size_t pos_;
  bool ok_ = true;
};

}  // namespace tov
