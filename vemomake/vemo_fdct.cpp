// Forward DCT (rows, then columns; products in 64 bits so that no block overflows), the two
// quantisers (their kernel lives with the pricing kernels) and the inverse transform of the
// candidates.
#include "vemomake/vemo_fdct.h"

#include <algorithm>

#include "platform/cpu_features.h"
#include "vemo/vemo_idct_dsp.h"
#include "vemomake/vemo_pricing.h"

namespace tov::vemomake {
namespace {

// (x * k) >> 11 with the product in 64 bits and an arithmetic shift.
inline int32_t mul_shift11(int32_t x, int32_t k) {
  return static_cast<int32_t>((int64_t{x} * k) >> 11);
}

// One 1-D pass over eight values taken with the given stride, written back in place.
inline void fdct_1d(int32_t *v, size_t stride) {
  const int32_t d0 = v[0], d1 = v[stride], d2 = v[2 * stride], d3 = v[3 * stride];
  const int32_t d4 = v[4 * stride], d5 = v[5 * stride], d6 = v[6 * stride], d7 = v[7 * stride];
  const int32_t t0 = d0 + d7, t7 = d0 - d7, t1 = d1 + d6, t6 = d1 - d6;
  const int32_t t2 = d2 + d5, t5 = d2 - d5, t3 = d3 + d4, t4 = d3 - d4;
  const int32_t z1 = mul_shift11(t0 - t3 + t1 - t2, 1448);
  v[0] = t0 + t1 + t2 + t3;
  v[4 * stride] = (t0 + t3) - (t1 + t2);
  v[2 * stride] = (t0 - t3) + z1;
  v[6 * stride] = (t0 - t3) - z1;
  const int32_t u = t4 + t5;
  const int32_t z3 = mul_shift11(t5 + t6, 1448);
  const int32_t z5 = mul_shift11(u - t6 - t7, 784);
  const int32_t z2 = z5 + mul_shift11(u, 1108);
  const int32_t z4 = z5 + mul_shift11(t6 + t7, 2676);
  v[5 * stride] = t7 - z3 + z2;
  v[3 * stride] = t7 - z3 - z2;
  v[stride] = t7 + z3 + z4;
  v[7 * stride] = t7 + z3 - z4;
}

}  // namespace

void vemo_fdct_portable(const int32_t in[64], VemoTransformBlock &out) {
  for (size_t k = 0; k < 64; ++k) out[k] = in[k] * 256;
  for (size_t row = 0; row < 8; ++row) fdct_1d(out.data() + row * 8, 1);
  for (size_t column = 0; column < 8; ++column) fdct_1d(out.data() + column, 8);
}

VemoFdctKernel vemo_fdct_kernel() {
  // Chosen once per process; constant afterwards, so threads may share it.
  static const VemoFdctKernel chosen = kVemoFdctAvx2 != nullptr && platform::cpu_has_avx2()   ? kVemoFdctAvx2
                                       : kVemoFdctSse2 != nullptr && platform::cpu_has_sse2() ? kVemoFdctSse2
                                                                                              : vemo_fdct_portable;
  return chosen;
}

void VemoFdct(const uint8_t samples[64], VemoTransformBlock &out) {
  int32_t in[64];
  for (size_t k = 0; k < 64; ++k) in[k] = samples[k];
  vemo_fdct_kernel()(in, out);
}

void VemoFdctSigned(const int8_t residual[64], VemoTransformBlock &out) {
  int32_t in[64];
  for (size_t k = 0; k < 64; ++k) in[k] = residual[k];
  vemo_fdct_kernel()(in, out);
}

void VemoQuantiseIntra(unsigned q, const VemoTransformBlock &in, VemoCoefficients &out) {
  vemo_pricing_kernels().quantise(kVemoIntraReciprocal[q & 15].data(), in.data(), out.data());
}

void VemoQuantiseInter(unsigned q, const VemoTransformBlock &in, VemoCoefficients &out) {
  vemo_pricing_kernels().quantise(kVemoInterReciprocal[q & 15].data(), in.data(), out.data());
  // The inter DC travels as 10 bits of magnitude and a sign. Only a residual of -128
  // throughout reaches -1024 (at quantiser 0); the clamp is applied at every quantiser,
  // where it changes nothing else.
  out[0] = std::clamp<int16_t>(out[0], -1023, 1023);
}

void VemoIdctSamples(const VemoCoefficients &coefficients, const std::array<uint32_t, 64> &table_row,
                     uint8_t samples[64]) {
  const VemoIdctKernels &kernels = vemo_idct_kernels();
  uint32_t result[64];
  kernels.transform(coefficients, table_row, result);
  kernels.round(result, samples);
}

// The dequantised DC, in 32-bit arithmetic that wraps, passes both 1-D transforms
// unchanged when every other value is 0; then the rounding shift.
uint8_t VemoIdctDcSample(int16_t dc, const std::array<uint32_t, 64> &table_row) {
  const uint32_t product = static_cast<uint32_t>(static_cast<int32_t>(dc)) * table_row[0];
  const uint32_t value = static_cast<uint32_t>(static_cast<int32_t>(product) >> 11);
  return static_cast<uint8_t>(static_cast<int32_t>(value + 127) >> 8);
}

}  // namespace tov::vemomake
