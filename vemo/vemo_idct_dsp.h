// The inverse DCT's kernels (transform, and rounding to samples) in their portable, SSE2
// and AVX2 forms, and the one choice between them; all forms give identical results.
#pragma once

#include <array>
#include <cstddef>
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

// Rounds 64 transform results to samples: each the low eight bits of (y + 127) >> 8,
// shifted arithmetically.
using VemoIdctRound = void (*)(const uint32_t in[64], uint8_t out[64]);

void vemo_idct_round_portable(const uint32_t in[64], uint8_t out[64]);

// Null when the build has no such form; the AVX2 one runs only when platform::cpu_has_avx2().
extern const VemoIdctRound kVemoIdctRoundSse2;
extern const VemoIdctRound kVemoIdctRoundAvx2;

struct VemoIdctKernels {
  VemoIdctTransform transform;
  VemoIdctRound round;
};

// The forms in use: AVX2, else SSE2, when the processor has it and TOV_NO_SIMD does not
// forbid it; else the portable ones.
const VemoIdctKernels &vemo_idct_kernels();

// Writes prediction plus samples (each modulo 256) as 8x8 samples at dst; samples are in
// row order. Shared by the residue blocks and the inverse DCT.
void vemo_add_samples(uint8_t *dst, ptrdiff_t pitch, const uint8_t samples[64], const uint8_t *pred,
                      ptrdiff_t pred_pitch);

}  // namespace tov
