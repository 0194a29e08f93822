// Bit readers of Morvel video data: a plain 32-bit one and a wide one with 64-bit loads.
// Both read least significant bit first, stop at the frame's end and give zero bits
// beyond it, so they deliver exactly the same bits.
#pragma once

#include <cstdint>
#include <cstring>

namespace tov {

// 32-bit buffer refilled 16 bits at a time before a symbol, 32 bits during a walk.
class MorvPlainBits {
 public:
  // The most bits ensure() can promise.
  static constexpr uint32_t kMostBuffered = 16;

  MorvPlainBits(const uint8_t *data, const uint8_t *end) : position_(data), end_(end) { reload(); }

  // Makes sure at least need (at most 16) bits are buffered.
  [[gnu::always_inline]] void ensure(uint32_t need) {
    if (count_ >= need) return;
    uint32_t next = 0;
    if (end_ - position_ >= 2) {
      next = uint32_t{position_[0]} | uint32_t{position_[1]} << 8;
      position_ += 2;
    } else if (position_ < end_) {
      next = *position_++;
    }
    buffer_ |= next << count_;
    count_ += 16;
  }
  uint32_t peek() const { return buffer_; }
  void drop(uint32_t count) {
    buffer_ >>= count;
    count_ -= count;
  }
  [[gnu::always_inline]] uint32_t bit() {
    if (count_ == 0) reload();
    const uint32_t value = buffer_ & 1;
    buffer_ >>= 1;
    --count_;
    return value;
  }

 private:
  [[gnu::always_inline]] void reload() {
    buffer_ = 0;
    if (end_ - position_ >= 4) {
      std::memcpy(&buffer_, position_, 4);
      position_ += 4;
    } else {
      for (uint32_t shift = 0; position_ < end_; shift += 8) buffer_ |= uint32_t{*position_++} << shift;
    }
    count_ = 32;
  }

  uint32_t buffer_ = 0;
  uint32_t count_ = 0;
  const uint8_t *position_;
  const uint8_t *end_;
};

// 64-bit buffer topped up with one unaligned 64-bit load whenever it holds fewer bits
// than asked for; a top-up leaves at least 56. The bits above the count are the
// stream's next bytes (or zero past its end), so topping up again ORs the same values in.
class MorvWideBits {
 public:
  static constexpr uint32_t kMostBuffered = 56;

  MorvWideBits(const uint8_t *data, const uint8_t *end) : position_(data), end_(end) { refill(); }

  // Makes sure at least need (at most 56) bits are buffered.
  [[gnu::always_inline]] void ensure(uint32_t need) {
    if (count_ < need) refill();
  }
  uint32_t peek() const { return static_cast<uint32_t>(buffer_); }
  void drop(uint32_t count) {
    buffer_ >>= count;
    count_ -= count;
  }
  [[gnu::always_inline]] uint32_t bit() {
    if (count_ == 0) refill();
    const auto value = static_cast<uint32_t>(buffer_ & 1);
    buffer_ >>= 1;
    --count_;
    return value;
  }

 private:
  [[gnu::always_inline]] void refill() {
    if (end_ - position_ >= 8) {
      uint64_t next = 0;
      std::memcpy(&next, position_, 8);
      buffer_ |= next << count_;
      const uint32_t bytes = (63 - count_) >> 3;
      position_ += bytes;
      count_ += 8 * bytes;
      return;
    }
    while (count_ <= 56) {
      const uint64_t next = position_ < end_ ? *position_++ : 0;
      buffer_ |= next << count_;
      count_ += 8;
    }
  }

  uint64_t buffer_ = 0;
  uint32_t count_ = 0;
  const uint8_t *position_;
  const uint8_t *end_;
};

}  // namespace tov
