// Kernels of candidate pricing: the quantiser, the run-scan cost, the scan-order levels
// that the coefficient writer starts from and the writer's bit count. Portable, SSE2 and
// AVX2 forms give identical results; one table picks the form in use.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

namespace tov::vemomake {

// Bit length of a magnitude, at most 15: the level at which the coefficient and residue
// writers first mark it.
constexpr uint8_t vemo_level(unsigned magnitude) {
  return static_cast<uint8_t>(std::min(static_cast<unsigned>(std::bit_width(magnitude)), 15u));
}

// out[k] = low 16 bits of (in[k] * reciprocal[k] + 2^29 - 1) >> 30 (product in 64 bits,
// arithmetic shift, so exact halves round down), for all 64 values.
using VemoQuantiseKernel = void (*)(const uint32_t reciprocal[64], const int32_t in[64], int16_t out[64]);

struct VemoPricingKernels {
  VemoQuantiseKernel quantise;
  // Cost of each of the sixteen run scans of the block: 1 plus, over each step between
  // neighbours along the scan, the size of the step and 1 when it is not 0.
  void (*scan_costs)(const uint8_t block[64], uint32_t costs[16]);
  // Magnitudes and levels (bit lengths, at most 15) of the coefficients (natural order) in
  // the coefficient scan order, position 0 set to 0; returns the largest level.
  uint8_t (*scan_levels)(const int16_t coefficients[64], uint16_t magnitudes[64], uint8_t levels[64]);
  // Bits that the coefficient writer writes for the block (natural order), its 4-bit count
  // included; the DC is not priced.
  uint32_t (*coefficient_bits)(const int16_t coefficients[64]);
};

extern const VemoPricingKernels kVemoPricingPortable;
// Null members when the build has no SSE2 form.
extern const VemoPricingKernels kVemoPricingSse2;

// The quantiser eight values at a time, the run-scan costs with the scans gathered by
// byte shuffles, and the coefficient bit count; null when the build has no AVX2 form.
extern const VemoQuantiseKernel kVemoQuantiseAvx2;
extern void (*const kVemoScanCostsAvx2)(const uint8_t block[64], uint32_t costs[16]);
extern uint32_t (*const kVemoCoefficientBitsAvx2)(const int16_t coefficients[64]);

// The forms in use: SSE2 when the processor has it and TOV_NO_SIMD does not forbid it,
// and the AVX2 quantiser, scan costs and bit count where the probe allows AVX2.
const VemoPricingKernels &vemo_pricing_kernels();

}  // namespace tov::vemomake
