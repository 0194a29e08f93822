// Bit reader of the plane bitstream: 32-bit little-endian words, least significant bit
// first; reads past the end of its data deliver zero bits.
#pragma once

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
    if (avail_ < n) load_word();
    const uint32_t value = static_cast<uint32_t>(buffer_ & ((uint64_t{1} << n) - 1));
    buffer_ >>= n;
    avail_ -= n;
    return value;
  }

  uint32_t bit() {
    if (avail_ == 0) load_word();
    const uint32_t value = static_cast<uint32_t>(buffer_) & 1;
    buffer_ >>= 1;
    --avail_;
    return value;
  }

  // The next n bits (at most 32) without consuming them. A peek may load the following
  // word; that does not count as consuming it.
  uint32_t peek(unsigned n) {
    if (avail_ < n) load_word();
    return static_cast<uint32_t>(buffer_ & ((uint64_t{1} << n) - 1));
  }

  // Makes at least n bits (at most 32) available, so that the following reads of n bits
  // in all may use lookahead() and skip().
  void fill(unsigned n) {
    if (avail_ < n) load_word();
  }

  // The available bits, as many as fill or peek made available, the next bit in bit 0.
  uint32_t lookahead() const { return static_cast<uint32_t>(buffer_); }

  // Consumes n bits that a peek of at least n bits has made available.
  void skip(unsigned n) {
    buffer_ >>= n;
    avail_ -= n;
  }

  // Bits consumed since the start of the data.
  uint64_t consumed_bits() const { return uint64_t{next_word_} * 32 - avail_; }

  // Byte offset of the word after the last word from which a bit was consumed: where the
  // next plane starts. May lie past the end of the data when the stream ran out.
  uint64_t end_offset() const { return (consumed_bits() + 31) / 32 * 4; }

 private:
  // Appends the next word to the buffer; called only while fewer than 32 bits are held.
  void load_word() {
    const uint64_t offset = uint64_t{next_word_} * 4;
    uint32_t word = 0;
    if (offset + 4 <= size_) {
      uint8_t b[4];
      std::memcpy(b, data_ + offset, 4);
      word = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    } else if (offset < size_) {
      for (uint64_t i = offset; i < size_; ++i) word |= uint32_t{data_[i]} << (8 * (i - offset));
    }
    buffer_ |= uint64_t{word} << avail_;
    avail_ += 32;
    ++next_word_;
  }

  const uint8_t *data_ = nullptr;
  size_t size_ = 0;
  uint64_t next_word_ = 0;
  uint64_t buffer_ = 0;
  unsigned avail_ = 0;
};

}  // namespace tov
