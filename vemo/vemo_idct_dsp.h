// The inverse DCT's transform kernel in its portable and SSE2 forms, and the choice
// between them; both give identical results.
#pragma once

#include <array>
#include <cstdint>

#include "vemo/vemo_idct.h"

namespace tov {

// Dequantises and transforms a block; out holds the row-pass results before the final
// rounding shift, as 32-bit values (two's complement in the unsigned words).
using VemoIdctTransform = void (*)(const VemoCoefficients &coefficients,
                                   const std::array<uint32_t, 64> &table_row, uint32_t out[64]);

void vemo_idct_transform_portable(const VemoCoefficients &coefficients,
                                  const std::array<uint32_t, 64> &table_row, uint32_t out[64]);

// Null when the build has no SSE2 form.
extern const VemoIdctTransform kVemoIdctTransformSse2;

// The form in use: SSE2 when the processor has it and TOV_NO_SIMD does not forbid it.
VemoIdctTransform vemo_idct_transform();

}  // namespace tov
