// Bit reader of the plane bitstream: 32-bit little-endian words, least significant bit
// first; reads past the end of its data deliver zero bits.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace tov {

class VemoBitReader {
 public:
  VemoBitReader() = default;
  explicit VemoBitReader(std::span<const uint8_t> data) : data_(data.data()), size_(data.size()) {}

  // The next n bits (0 to 32) as a number, the first bit read in bit 0.
  uint32_t bits(unsigned n) {
    if (n == 0) return 0;
    if (avail_ < n) refill();
    const uint32_t value = static_cast<uint32_t>(buffer_ & ((uint64_t{1} << n) - 1));
    buffer_ >>= n;
    avail_ -= n;
    return value;
  }

  uint32_t bit() {
    if (avail_ == 0) refill();
    const uint32_t value = static_cast<uint32_t>(buffer_) & 1;
    buffer_ >>= 1;
    --avail_;
    return value;
  }

  // The next n bits (at most 32) without consuming them. A peek may load the following
  // word; that does not count as consuming it.
  uint32_t peek(unsigned n) {
    if (avail_ < n) refill();
    return static_cast<uint32_t>(buffer_ & ((uint64_t{1} << n) - 1));
  }

  // Makes at least n bits (at most 32) available, so that the following reads of n bits
  // in all may use lookahead() and skip().
  void fill(unsigned n) {
    if (avail_ < n) refill();
  }

  // The available bits, as many as fill or peek made available, the next bit in bit 0.
  uint32_t lookahead() const { return static_cast<uint32_t>(buffer_); }

  // Consumes n bits that a peek of at least n bits has made available.
  void skip(unsigned n) {
    buffer_ >>= n;
    avail_ -= n;
  }

  // Bits consumed since the start of the data.
  uint64_t consumed_bits() const { return pos_ * 8 - avail_; }

  // Byte offset of the word after the last word from which a bit was consumed: where the
  // next plane starts. May lie past the end of the data when the stream ran out.
  uint64_t end_offset() const { return (consumed_bits() + 31) / 32 * 4; }

 private:
  // Appends whole bytes until at least 56 bits are held; called only while fewer than 32
  // are. The words are little-endian and read from bit 0 up, so the bitstream is its
  // bytes in order, each from bit 0 up: eight bytes are appended with one load, of which
  // the bytes that do not fit are appended again by the next refill.
  void refill() {
    if (size_ - std::min<uint64_t>(pos_, size_) >= 8) {
      uint64_t word;
      std::memcpy(&word, data_ + pos_, 8);
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
      buffer_ |= word << avail_;
      pos_ += (63 - avail_) >> 3;
      avail_ |= 56;
      return;
    }
    for (; avail_ <= 56; avail_ += 8, ++pos_) {
      const uint64_t byte = pos_ < size_ ? data_[pos_] : 0;
      buffer_ |= byte << avail_;
    }
  }

  const uint8_t *data_ = nullptr;
  uint64_t size_ = 0;
  uint64_t pos_ = 0;     // bytes appended to the buffer so far
  uint64_t buffer_ = 0;  // the next avail_ bits, the next bit in bit 0
  unsigned avail_ = 0;
};

}  // namespace tov
