// Integer inverse DCT: dequantisation, a column pass and a row pass in 32-bit arithmetic
// that wraps on overflow, then a rounding shift whose low eight bits are stored.
#include "vemo/vemo_idct.h"

#include <cstring>

#include "platform/cpu_features.h"
#include "vemo/vemo_idct_dsp.h"

namespace tov {
namespace {

// All sums and products wrap modulo 2^32, as 32-bit arithmetic does; the shifts are
// arithmetic (division rounding down). Unsigned arithmetic keeps overflow defined.
inline uint32_t mul_shift11(uint32_t x, int32_t k) {
  return static_cast<uint32_t>(static_cast<int32_t>(x * static_cast<uint32_t>(k)) >> 11);
}

// One 1-D transform of eight values taken with the given stride, written back in place.
inline void idct_1d(uint32_t *v, size_t stride) {
  const uint32_t x0 = v[0], x1 = v[stride], x2 = v[2 * stride], x3 = v[3 * stride];
  const uint32_t x4 = v[4 * stride], x5 = v[5 * stride], x6 = v[6 * stride], x7 = v[7 * stride];
  const uint32_t a0 = x0 + x4, a1 = x0 - x4, a2 = x2 + x6;
  const uint32_t a3 = mul_shift11(x2 - x6, 2896) - a2;
  const uint32_t a4 = x5 + x3, a5 = x5 - x3, a6 = x1 + x7, a7 = x1 - x7;
  const uint32_t b0 = a4 + a6;
  const uint32_t b1 = mul_shift11(a5 + a7, 3784);
  const uint32_t b2 = mul_shift11(a5, -5352) - b0 + b1;
  const uint32_t b3 = mul_shift11(a6 - a4, 2896) - b2;
  const uint32_t b4 = mul_shift11(a7, 2217) + b3 - b1;
  v[0] = a0 + a2 + b0;
  v[stride] = a1 + a3 + b2;
  v[2 * stride] = a1 - a3 + b3;
  v[3 * stride] = a0 - a2 - b4;
  v[4 * stride] = a0 - a2 + b4;
  v[5 * stride] = a1 - a3 - b3;
  v[6 * stride] = a1 + a3 - b2;
  v[7 * stride] = a0 + a2 - b0;
}

// Transforms a block and rounds it to 64 samples in row order.
void samples(const VemoCoefficients &coefficients, const std::array<uint32_t, 64> &table_row, uint8_t out[64]) {
  const VemoIdctKernels &kernels = vemo_idct_kernels();
  uint32_t result[64];
  kernels.transform(coefficients, table_row, result);
  kernels.round(result, out);
}

// Adds eight bytes to eight bytes, each modulo 256, inside one 64-bit word.
inline uint64_t add_bytes(uint64_t a, uint64_t b) {
  constexpr uint64_t kHigh = 0x8080808080808080u;
  return ((a & ~kHigh) + (b & ~kHigh)) ^ ((a ^ b) & kHigh);
}

}  // namespace

void vemo_idct_transform_portable(const VemoCoefficients &coefficients,
                                  const std::array<uint32_t, 64> &table_row, uint32_t out[64]) {
  for (size_t k = 0; k < 64; ++k) {
    const uint32_t product =
        static_cast<uint32_t>(static_cast<int32_t>(coefficients[k])) * table_row[k];
    out[k] = static_cast<uint32_t>(static_cast<int32_t>(product) >> 11);
  }
  for (size_t column = 0; column < 8; ++column) {
    uint32_t *v = out + column;
    // A column with only its row-0 value transforms to eight copies of it.
    if ((v[8] | v[16] | v[24] | v[32] | v[40] | v[48] | v[56]) == 0) {
      for (size_t row = 1; row < 8; ++row) v[row * 8] = v[0];
      continue;
    }
    idct_1d(v, 8);
  }
  for (size_t row = 0; row < 8; ++row) idct_1d(out + row * 8, 1);
}

void vemo_idct_round_portable(const uint32_t in[64], uint8_t out[64]) {
  for (size_t i = 0; i < 64; ++i) out[i] = static_cast<uint8_t>(static_cast<int32_t>(in[i] + 127) >> 8);
}

const VemoIdctKernels &vemo_idct_kernels() {
  // Chosen once per process; constant afterwards, so threads may share it.
  static const VemoIdctKernels chosen = []() -> VemoIdctKernels {
    if (kVemoIdctTransformAvx2 != nullptr && platform::cpu_has_avx2()) {
      return {kVemoIdctTransformAvx2, kVemoIdctRoundAvx2};
    }
    if (kVemoIdctTransformSse2 != nullptr && platform::cpu_has_sse2()) {
      return {kVemoIdctTransformSse2, kVemoIdctRoundSse2};
    }
    return {vemo_idct_transform_portable, vemo_idct_round_portable};
  }();
  return chosen;
}

void vemo_add_samples(uint8_t *dst, ptrdiff_t pitch, const uint8_t samples[64], const uint8_t *pred,
                      ptrdiff_t pred_pitch) {
  for (size_t row = 0; row < 8; ++row) {
    uint64_t source, values;
    std::memcpy(&source, pred + static_cast<ptrdiff_t>(row) * pred_pitch, 8);
    std::memcpy(&values, samples + 8 * row, 8);
    const uint64_t sum = add_bytes(source, values);
    std::memcpy(dst + static_cast<ptrdiff_t>(row) * pitch, &sum, 8);
  }
}

void VemoIdctPut(uint8_t *dst, ptrdiff_t pitch, const VemoCoefficients &coefficients,
                 const std::array<uint32_t, 64> &table_row) {
  uint8_t block[64];
  samples(coefficients, table_row, block);
  for (size_t row = 0; row < 8; ++row) std::memcpy(dst + static_cast<ptrdiff_t>(row) * pitch, block + 8 * row, 8);
}

void VemoIdctPutScaled(uint8_t *dst, ptrdiff_t pitch, const VemoCoefficients &coefficients,
                       const std::array<uint32_t, 64> &table_row) {
  uint8_t block[64];
  samples(coefficients, table_row, block);
  for (size_t row = 0; row < 8; ++row) {
    uint8_t *line0 = dst + static_cast<ptrdiff_t>(2 * row) * pitch;
    for (size_t j = 0; j < 8; ++j) line0[2 * j] = line0[2 * j + 1] = block[row * 8 + j];
    std::memcpy(line0 + pitch, line0, 16);
  }
}

void VemoIdctAdd(uint8_t *dst, ptrdiff_t pitch, const VemoCoefficients &coefficients,
                 const std::array<uint32_t, 64> &table_row, const uint8_t *pred,
                 ptrdiff_t pred_pitch) {
  uint8_t block[64];
  samples(coefficients, table_row, block);
  vemo_add_samples(dst, pitch, block, pred, pred_pitch);
}

}  // namespace tov
