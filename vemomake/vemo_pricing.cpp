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

uint32_t square_levels_portable(const int16_t coefficients[64], uint8_t squares[16]) {
  uint32_t nonzero = 0;
  std::fill(squares, squares + 16, uint8_t{0});
  for (size_t k = 1; k < 64; ++k) {
    const int value = coefficients[k];
    uint8_t &square = squares[k / 16 * 4 + k % 8 / 2];
    square = std::max(square, vemo_level(static_cast<unsigned>(value < 0 ? -value : value)));
    nonzero += value != 0 ? 1u : 0u;
  }
  return nonzero;
}

}  // namespace

const VemoPricingKernels kVemoPricingPortable = {quantise_portable, scan_costs_portable, scan_levels_portable,
                                                 square_levels_portable};

const VemoPricingKernels &vemo_pricing_kernels() {
  // Chosen once per process; constant afterwards, so threads may share it.
  static const VemoPricingKernels chosen = [] {
    VemoPricingKernels kernels =
        kVemoPricingSse2.quantise != nullptr && platform::cpu_has_sse2() ? kVemoPricingSse2 : kVemoPricingPortable;
    if (kVemoQuantiseAvx2 != nullptr && platform::cpu_has_avx2()) {
      kernels.quantise = kVemoQuantiseAvx2;
      kernels.scan_costs = kVemoScanCostsAvx2;
    }
    return kernels;
  }();
  return chosen;
}

}  // namespace tov::vemomake
