// Fixed tables of the plane bitstream: the sixteen prefix codes, the scans and the
// dequantisation tables shared by the plane decoder and the compressor.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tov {

// One of the sixteen fixed prefix codes: code length and code value of each position. A
// code value holds the bits in reading order (first bit read = bit 0).
struct VemoCode {
  std::array<uint8_t, 16> lengths;
  std::array<uint8_t, 16> values;
  uint8_t max_length;
};

inline constexpr std::array<VemoCode, 16> kVemoCodes = {{
    {{4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
     {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}, 4},
    {{1, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},
     {0x00, 0x01, 0x03, 0x05, 0x07, 0x09, 0x0B, 0x0D, 0x0F, 0x13, 0x15, 0x17, 0x19, 0x1B, 0x1D, 0x1F}, 5},
    {{2, 2, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},
     {0x00, 0x02, 0x01, 0x09, 0x05, 0x15, 0x0D, 0x1D, 0x03, 0x13, 0x0B, 0x1B, 0x07, 0x17, 0x0F, 0x1F}, 5},
    {{2, 3, 3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},
     {0x00, 0x02, 0x06, 0x01, 0x09, 0x05, 0x0D, 0x1D, 0x03, 0x13, 0x0B, 0x1B, 0x07, 0x17, 0x0F, 0x1F}, 5},
    {{3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5},
     {0x00, 0x04, 0x02, 0x06, 0x01, 0x09, 0x05, 0x0D, 0x03, 0x13, 0x0B, 0x1B, 0x07, 0x17, 0x0F, 0x1F}, 5},
    {{3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5},
     {0x00, 0x04, 0x02, 0x0A, 0x06, 0x0E, 0x01, 0x09, 0x05, 0x0D, 0x03, 0x0B, 0x07, 0x17, 0x0F, 0x1F}, 5},
    {{2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5},
     {0x00, 0x02, 0x0A, 0x06, 0x0E, 0x01, 0x09, 0x05, 0x0D, 0x03, 0x0B, 0x1B, 0x07, 0x17, 0x0F, 0x1F}, 5},
    {{1, 3, 3, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6},
     {0x00, 0x01, 0x05, 0x03, 0x13, 0x0B, 0x1B, 0x3B, 0x07, 0x27, 0x17, 0x37, 0x0F, 0x2F, 0x1F, 0x3F}, 6},
    {{1, 2, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6},
     {0x00, 0x01, 0x03, 0x13, 0x0B, 0x2B, 0x1B, 0x3B, 0x07, 0x27, 0x17, 0x37, 0x0F, 0x2F, 0x1F, 0x3F}, 6},
    {{1, 3, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6},
     {0x00, 0x01, 0x05, 0x0D, 0x03, 0x13, 0x0B, 0x1B, 0x07, 0x27, 0x17, 0x37, 0x0F, 0x2F, 0x1F, 0x3F}, 6},
    {{2, 2, 3, 4, 4, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6},
     {0x00, 0x02, 0x01, 0x05, 0x0D, 0x03, 0x13, 0x0B, 0x1B, 0x07, 0x17, 0x37, 0x0F, 0x2F, 0x1F, 0x3F}, 6},
    {{1, 4, 4, 4, 4, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6},
     {0x00, 0x01, 0x09, 0x05, 0x0D, 0x03, 0x13, 0x0B, 0x1B, 0x07, 0x17, 0x37, 0x0F, 0x2F, 0x1F, 0x3F}, 6},
    {{2, 2, 2, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6},
     {0x00, 0x02, 0x01, 0x03, 0x13, 0x0B, 0x1B, 0x3B, 0x07, 0x27, 0x17, 0x37, 0x0F, 0x2F, 0x1F, 0x3F}, 6},
    {{1, 3, 3, 3, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7},
     {0x00, 0x01, 0x05, 0x03, 0x07, 0x27, 0x17, 0x37, 0x0F, 0x4F, 0x2F, 0x6F, 0x1F, 0x5F, 0x3F, 0x7F}, 7},
    {{1, 3, 3, 3, 5, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7},
     {0x00, 0x01, 0x05, 0x03, 0x07, 0x17, 0x37, 0x77, 0x0F, 0x4F, 0x2F, 0x6F, 0x1F, 0x5F, 0x3F, 0x7F}, 7},
    {{2, 2, 3, 3, 3, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7},
     {0x00, 0x02, 0x01, 0x05, 0x03, 0x07, 0x27, 0x17, 0x37, 0x0F, 0x2F, 0x6F, 0x1F, 0x5F, 0x3F, 0x7F}, 7},
}};

// Decoding table of each code: indexed by the next max_length bits (first bit read in
// bit 0), an entry holds the matching position in bits 0-3 and its length in bits 4-7.
// Entries beyond 2^max_length are unused.
using VemoCodeLookup = std::array<std::array<uint8_t, 128>, 16>;

constexpr VemoCodeLookup make_vemo_code_lookup() {
  VemoCodeLookup lookup{};
  for (size_t c = 0; c < 16; ++c) {
    const VemoCode &code = kVemoCodes[c];
    for (unsigned index = 0; index < (1u << code.max_length); ++index) {
      for (unsigned p = 0; p < 16; ++p) {
        const unsigned mask = (1u << code.lengths[p]) - 1;
        if ((index & mask) == code.values[p]) {
          lookup[c][index] = static_cast<uint8_t>(p | (code.lengths[p] << 4));
          break;
        }
      }
    }
  }
  return lookup;
}

inline constexpr VemoCodeLookup kVemoCodeLookup = make_vemo_code_lookup();

// The sixteen scans of the run-fill block; a position is row * 8 + column.
extern const std::array<std::array<uint8_t, 64>, 16> kVemoRunScans;

// Scan of the coefficient and residue readers: scan index i belongs to natural position
// kVemoScan[i].
inline constexpr std::array<uint8_t, 64> kVemoScan = {
    0,  1,  8,  9,  2,  3,  10, 11, 4,  5,  12, 13, 6,  7,  14, 15, 20, 21, 28, 29, 22, 23,
    30, 31, 16, 17, 24, 25, 32, 33, 40, 41, 34, 35, 42, 43, 48, 49, 56, 57, 50, 51, 58, 59,
    18, 19, 26, 27, 36, 37, 44, 45, 38, 39, 46, 47, 52, 53, 60, 61, 54, 55, 62, 63};

// Dequantisation tables: row q (the block's 4-bit quantiser) holds one entry per natural
// position, 65536 * s[q] * m[k] / 16 * A(row) * A(column) rounded to the nearest integer.
using VemoDequantTable = std::array<std::array<uint32_t, 64>, 16>;

namespace vemo_detail {

inline constexpr std::array<double, 16> kQuantScale = {
    1.0, 4.0 / 3.0, 5.0 / 3.0, 2.0, 8.0 / 3.0, 7.0 / 2.0, 4.0, 5.0,
    6.0, 8.0, 12.0, 17.0, 22.0, 28.0, 34.0, 44.0};

// sqrt(2) * cos(j * pi / 16), with A(0) = 1 (the DCT's scale factors, left in the tables).
inline constexpr std::array<double, 8> kDctScale = {
    1.0, 1.3870398453221475, 1.3065629648763766, 1.1758756024193588,
    1.0, 0.7856949583871023, 0.5411961001461971, 0.2758993792829431};

inline constexpr std::array<uint8_t, 64> kIntraMatrix = {
    16, 16, 16, 19, 16, 19, 22, 22, 22, 22, 26, 24, 26, 22, 22, 27,
    27, 27, 26, 26, 26, 29, 29, 29, 27, 27, 27, 26, 34, 34, 34, 29,
    29, 29, 27, 27, 37, 34, 34, 32, 32, 29, 29, 38, 37, 35, 35, 34,
    35, 40, 40, 40, 38, 38, 48, 48, 46, 46, 58, 56, 56, 69, 69, 83};

inline constexpr std::array<uint8_t, 64> kInterMatrix = {
    16, 17, 17, 18, 18, 18, 19, 19, 19, 19, 20, 20, 20, 20, 20, 21,
    21, 21, 21, 21, 21, 22, 22, 22, 22, 22, 22, 22, 23, 23, 23, 23,
    23, 23, 23, 23, 24, 24, 24, 25, 24, 24, 24, 25, 26, 26, 26, 26,
    25, 27, 27, 27, 27, 27, 28, 28, 28, 28, 30, 30, 30, 31, 31, 33};

constexpr VemoDequantTable make_dequant_table(const std::array<uint8_t, 64> &matrix) {
  VemoDequantTable table{};
  for (size_t q = 0; q < 16; ++q) {
    for (size_t k = 0; k < 64; ++k) {
      const double value = 65536.0 * kQuantScale[q] * matrix[k] / 16.0 * kDctScale[k / 8] *
                           kDctScale[k % 8];
      table[q][k] = static_cast<uint32_t>(value + 0.5);
    }
  }
  return table;
}

}  // namespace vemo_detail

inline constexpr VemoDequantTable kVemoIntraDequant =
    vemo_detail::make_dequant_table(vemo_detail::kIntraMatrix);
inline constexpr VemoDequantTable kVemoInterDequant =
    vemo_detail::make_dequant_table(vemo_detail::kInterMatrix);

}  // namespace tov
