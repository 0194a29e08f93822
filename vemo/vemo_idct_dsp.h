// The inverse DCT's transform kernel in its portable, SSE2 and AVX2 forms, and the choice
// between them; all give identical results.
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

// Null when the build has no AVX2 form; run it only when platform::cpu_has_avx2().
extern const VemoIdctTransform kVemoIdctTransformAvx2;

// The form in use: AVX2, else SSE2, when the processor has it and TOV_NO_SIMD does not
// forbid it; else the portable one.
VemoIdctTransform vemo_idct_transform();

}  // namespace tov
