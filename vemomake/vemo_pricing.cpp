// Portable pricing kernels and the choice of the kernel form.
#include "vemomake/vemo_pricing.h"

#include <algorithm>
#include <cstdlib>

#include "platform/cpu_features.h"
#include "vemo/vemo_tables.h"

namespace tov::vemomake {
namespace {

void quantise_portable(const uint32_t reciprocal[64], const int32_t in[64], int16_t out[64]) {
  for (size_t k = 0; k < 64; ++k) {
    const int64_t product = int64_t{in[k]} * reciprocal[k];
    out[k] = static_cast<int16_t>(static_cast<uint16_t>((product + 536870911) >> 30));
  }
}

void scan_costs_portable(const uint8_t block[64], uint32_t costs[16]) {
  for (size_t scan = 0; scan < 16; ++scan) {
    const uint8_t *order = kVemoRunScans[scan].data();
    uint32_t t = 1;
    for (size_t p = 1; p < 64; ++p) {
      const int step = block[order[p]] - block[order[p - 1]];
      t += static_cast<uint32_t>(std::abs(step)) + (step != 0 ? 1u : 0u);
    }
    costs[scan] = t;
  }
}

uint8_t scan_levels_portable(const int16_t coefficients[64], uint16_t magnitudes[64], uint8_t levels[64]) {
  levels[0] = 0;
  magnitudes[0] = 0;
  uint8_t top = 0;
  for (size_t i = 1; i < 64; ++i) {
    const int value = coefficients[kVemoScan[i]];
    magnitudes[i] = static_cast<uint16_t>(value < 0 ? -value : value);
    levels[i] = vemo_level(magnitudes[i]);
    top = std::max(top, levels[i]);
  }
  return top;
}

// The coefficient writer's bits in closed form, from the levels of the block's sixteen 2x2
// squares (raster order of squares, the largest level in each, the DC left out): the
// coefficient scan takes each square whole as a group of four scan indices. A work-list
// entry first visited in pass V with level l writes V - l bits 0 and, when l > 0, one bit
// 1. A scan index whose group is written in pass G (or, for indices 1 to 3, stands alone
// from the first pass, G = top) then takes G bits in all when it is 0: its group bit and
// the 0 bits of its own entry; a non-zero one takes one bit more, since its level bits
// count its magnitude bits and its sign. A start entry (c, 0) over groups g0..g4 fires at
// A, their largest level, writes g0 in pass A and leaves (c + 4, 1) over g1..g4, which
// fires at their largest level B and leaves one entry per group; the entry of group g
// fires at its level, the pass that writes that group. So the start entry takes
// top - A + [A > 0], its g0 4 A, the entry (c + 4, 1) A - B + [B > 0] and each later group
// B - g + [g > 0] + 4 g when B > 0. Summed up, besides the 4 bits of count, the 3 top of
// indices 1 to 3 and one bit per non-zero coefficient: each start entry adds top,
// 4 A + [A > 0] and 3 B + [B > 0], and each of its g1..g4 adds 3 g + [g > 0].
uint32_t coefficient_bits_portable(const int16_t coefficients[64]) {
  // The squares of the three start entries (4, 0), (24, 0) and (44, 0): g0 is the square
  // next to the DC's, g1..g4 the 2x2 quadrant of squares beyond it.
  static constexpr uint8_t kStartGroups[3][5] = {{1, 2, 3, 6, 7}, {4, 8, 9, 12, 13}, {5, 10, 11, 14, 15}};
  uint32_t nonzero = 0;
  uint8_t squares[16] = {};
  for (size_t k = 1; k < 64; ++k) {
    const int value = coefficients[k];
    uint8_t &square = squares[k / 16 * 4 + k % 8 / 2];
    square = std::max(square, vemo_level(static_cast<unsigned>(value < 0 ? -value : value)));
    nonzero += value != 0 ? 1u : 0u;
  }
  const uint32_t top = *std::max_element(squares, squares + 16);
  if (top == 0) return 4;
  uint32_t bits = 4 + 6 * top + nonzero;
  for (const auto &groups : kStartGroups) {
    uint32_t b = 0;
    for (size_t i = 1; i < 5; ++i) {
      const uint32_t g = squares[groups[i]];
      b = std::max(b, g);
      bits += 3 * g + (g != 0 ? 1u : 0u);
    }
    const uint32_t a = std::max<uint32_t>(squares[groups[0]], b);
    bits += 4 * a + (a != 0 ? 1u : 0u) + 3 * b + (b != 0 ? 1u : 0u);
  }
  return bits;
}

}  // namespace

const VemoPricingKernels kVemoPricingPortable = {quantise_portable, scan_costs_portable, scan_levels_portable,
                                                 coefficient_bits_portable};

const VemoPricingKernels &vemo_pricing_kernels() {
  // Chosen once per process; constant afterwards, so threads may share it.
  static const VemoPricingKernels chosen = [] {
    VemoPricingKernels kernels =
        kVemoPricingSse2.quantise != nullptr && platform::cpu_has_sse2() ? kVemoPricingSse2 : kVemoPricingPortable;
    if (kVemoQuantiseAvx2 != nullptr && platform::cpu_has_avx2()) {
      kernels.quantise = kVemoQuantiseAvx2;
      kernels.scan_costs = kVemoScanCostsAvx2;
      kernels.coefficient_bits = kVemoCoefficientBitsAvx2;
    }
    return kernels;
  }();
  return chosen;
}

}  // namespace tov::vemomake
