// Integer inverse DCT of the plane decoder in its three output forms.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tov {

// Coefficient block: 64 signed coefficients in natural order (row * 8 + column).
using VemoCoefficients = std::array<int16_t, 64>;

// Dequantises with one row of a dequantisation table and writes the 8x8 result at dst;
// every sample keeps the low eight bits of its value (no clamping).
void VemoIdctPut(uint8_t *dst, ptrdiff_t pitch, const VemoCoefficients &coefficients,
                 const std::array<uint32_t, 64> &table_row);

// As VemoIdctPut, each result sample written as a 2x2 square (16x16 samples in all).
void VemoIdctPutScaled(uint8_t *dst, ptrdiff_t pitch, const VemoCoefficients &coefficients,
                       const std::array<uint32_t, 64> &table_row);

// As VemoIdctPut, each result added (modulo 256) to the 8x8 prediction at pred.
void VemoIdctAdd(uint8_t *dst, ptrdiff_t pitch, const VemoCoefficients &coefficients,
                 const std::array<uint32_t, 64> &table_row, const uint8_t *pred,
                 ptrdiff_t pred_pitch);

}  // namespace tov
