// Transforms and quantisers of the compressor: the integer fast DCT whose scale factors live
// in the reciprocal tables, quantisation to the decoder's coefficients, and the decoder's
// inverse transform as the candidates measure it.
#pragma once

#include <array>
#include <cstdint>

#include "vemo/vemo_idct.h"
#include "vemo/vemo_tables.h"

namespace tov::vemomake {

// Transform block: 64 values in natural order (row * 8 + column).
using VemoTransformBlock = std::array<int32_t, 64>;

// Reciprocal tables: row q holds, per natural position, 2^23 / (s[q] m[k] A(row) A(column))
// rounded, the inverse of the decoder's dequantisation entry scaled by 2^35.
using VemoReciprocalTable = std::array<std::array<uint32_t, 64>, 16>;

namespace detail {

constexpr VemoReciprocalTable make_reciprocal_table(const std::array<uint8_t, 64> &matrix) {
  VemoReciprocalTable table{};
  for (size_t q = 0; q < 16; ++q) {
    for (size_t k = 0; k < 64; ++k) {
      const double step = vemo_detail::kQuantScale[q] * matrix[k] * vemo_detail::kDctScale[k / 8] *
                          vemo_detail::kDctScale[k % 8];
      table[q][k] = static_cast<uint32_t>(8388608.0 / step + 0.5);
    }
  }
  return table;
}

}  // namespace detail

inline constexpr VemoReciprocalTable kVemoIntraReciprocal =
    detail::make_reciprocal_table(vemo_detail::kIntraMatrix);
inline constexpr VemoReciprocalTable kVemoInterReciprocal =
    detail::make_reciprocal_table(vemo_detail::kInterMatrix);

// The transform kernel: 64 inputs in raster order (unsigned samples, or signed values
// already widened) to the transform block.
using VemoFdctKernel = void (*)(const int32_t in[64], VemoTransformBlock &out);

void vemo_fdct_portable(const int32_t in[64], VemoTransformBlock &out);

// Null when the build has no SSE2 form.
extern const VemoFdctKernel kVemoFdctSse2;

// Null when the build has no AVX2 form; run it only when platform::cpu_has_avx2().
extern const VemoFdctKernel kVemoFdctAvx2;

// The form in use: AVX2, else SSE2, when the processor has it and TOV_NO_SIMD does not
// forbid it.
VemoFdctKernel vemo_fdct_kernel();

// Forward transform of an 8x8 block of unsigned samples (raster order). A flat block of
// value v gives 16384 v at position 0 and 0 elsewhere.
void VemoFdct(const uint8_t samples[64], VemoTransformBlock &out);

// The same for a residual block of signed 8-bit values (raster order).
void VemoFdctSigned(const int8_t residual[64], VemoTransformBlock &out);

// Quantise all 64 values with row q (0 to 15) of the intra reciprocal table.
void VemoQuantiseIntra(unsigned q, const VemoTransformBlock &in, VemoCoefficients &out);

// The same with the inter table. The DC is kept within -1023..1023, the range that the
// first value of an inter DC chunk can carry.
void VemoQuantiseInter(unsigned q, const VemoTransformBlock &in, VemoCoefficients &out);

// The decoder's inverse transform of a block with a row of its dequantisation table: the
// samples VemoIdctPut writes at pitch 8, without its copy.
void VemoIdctSamples(const VemoCoefficients &coefficients, const std::array<uint32_t, 64> &table_row,
                     uint8_t samples[64]);

// The one value of all 64 samples that VemoIdctSamples gives for a block whose AC
// coefficients are all 0.
uint8_t VemoIdctDcSample(int16_t dc, const std::array<uint32_t, 64> &table_row);

}  // namespace tov::vemomake
