// Bit writer of the plane bitstream: 32-bit little-endian words filled from the least
// significant bit, into a bounded buffer; a write that does not fit fails the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tov::vemomake {

class VemoBitWriter {
 public:
  VemoBitWriter() = default;
  explicit VemoBitWriter(std::span<uint8_t> out) : data_(out.data()), capacity_(out.size()) {}

  // Appends the low n bits (0 to 32) of value, bit 0 first.
  void put(uint32_t value, unsigned n) {
    if (n == 0) return;
    buffer_ |= uint64_t{value & static_cast<uint32_t>((uint64_t{1} << n) - 1)} << count_;
    count_ += n;
    if (count_ >= 32) flush_word();
  }

  void put_bit(uint32_t bit) { put(bit & 1u, 1); }

  // Bits written so far.
  uint64_t bit_count() const { return words_ * 32 + count_; }

  // True once a word did not fit the buffer; everything after it is dropped.
  bool failed() const { return failed_; }

  // Bytes taken by the whole words written so far.
  size_t full_word_bytes() const { return static_cast<size_t>(words_) * 4; }

  // Lowers (or raises) the buffer's end; words already stored stay.
  void set_capacity(size_t bytes) { capacity_ = bytes; }

  // Pads the last word with zero bits and stores it; returns the size in bytes (whole
  // words), or 0 when the writer failed.
  size_t finish() {
    if (count_ > 0) {
      count_ = 32;
      flush_word();
    }
    return failed_ ? 0 : full_word_bytes();
  }

 private:
  void flush_word() {
    const size_t offset = static_cast<size_t>(words_) * 4;
    if (!failed_ && offset + 4 <= capacity_) {
      const uint32_t word = static_cast<uint32_t>(buffer_);
      data_[offset] = static_cast<uint8_t>(word);
      data_[offset + 1] = static_cast<uint8_t>(word >> 8);
      data_[offset + 2] = static_cast<uint8_t>(word >> 16);
      data_[offset + 3] = static_cast<uint8_t>(word >> 24);
    } else {
      failed_ = true;
    }
    buffer_ >>= 32;
    count_ -= 32;
    ++words_;
  }

  uint8_t *data_ = nullptr;
  size_t capacity_ = 0;
  uint64_t words_ = 0;
  uint64_t buffer_ = 0;
  unsigned count_ = 0;
  bool failed_ = false;
};

}  // namespace tov::vemomake
