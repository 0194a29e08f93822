// Run filling of a scanned block, one threshold at a time or at rising thresholds, and the
// cost of coding the result; the portable kernels and the choice of the kernel form.
#include "vemomake/vemo_run_fill.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "platform/cpu_features.h"

namespace tov::vemomake {
namespace {

// The median of n (1 to 16) values: the middle one, or the mean of the two middle ones
// rounded down.
uint8_t median(const uint8_t *v, size_t n) {
  uint8_t sorted[16];
  for (size_t k = 0; k < n; ++k) {
    const uint8_t x = v[k];
    size_t j = k;
    for (; j > 0 && sorted[j - 1] > x; --j) sorted[j] = sorted[j - 1];
    sorted[j] = x;
  }
  return n % 2 != 0 ? sorted[n / 2] : static_cast<uint8_t>((sorted[n / 2 - 1] + sorted[n / 2]) >> 1);
}

// The run from position p: up to 16 values whose spread stays within threshold. Returns
// its length and sets ended_by to the spread that ended it, or 256 when its length or the
// block's end did.
size_t cut_run(const uint8_t *u, size_t p, unsigned threshold, uint16_t &ended_by) {
  uint8_t lo = u[p], hi = u[p];
  const size_t end = std::min<size_t>(p + 16, 64);
  size_t q = p + 1;
  for (; q < end; ++q) {
    const uint8_t next_lo = std::min(lo, u[q]), next_hi = std::max(hi, u[q]);
    const unsigned spread = static_cast<unsigned>(next_hi - next_lo);
    if (spread > threshold) {
      ended_by = static_cast<uint16_t>(spread);
      return q - p;
    }
    lo = next_lo;
    hi = next_hi;
  }
  ended_by = 256;
  return q - p;
}

size_t fill_run_portable(const uint8_t *u, size_t p, unsigned threshold, uint8_t *filled, uint16_t &ended_by) {
  const size_t length = cut_run(u, p, threshold, ended_by);
  std::memset(filled + p, median(u + p, length), length);
  return length;
}

void recut_portable(const uint8_t *u, VemoRunCut &cut, size_t first, unsigned threshold, uint8_t *filled) {
  vemo_run_recut(cut, first, threshold,
                 [&](size_t p, uint16_t &ended_by) { return fill_run_portable(u, p, threshold, filled, ended_by); });
}

uint64_t equal_next_portable(const uint8_t *values) {
  uint64_t equal = 0;
  for (size_t i = 0; i < 63; ++i) equal |= static_cast<uint64_t>(values[i] == values[i + 1]) << i;
  return equal;
}

// The walk step from position i (below 63) as vemo_run_step takes it, from the bits of
// equal neighbours (bit 63 clear).
inline size_t walk_step(uint64_t equal, size_t i, bool &run) {
  run = (equal >> i & 1) != 0;
  if (run) return std::min<size_t>(16, 1 + static_cast<size_t>(std::countr_one(equal >> i)));
  // A stretch ends before the next value equal to its successor, at 16 values, or takes
  // position 63 when it reaches it, whichever comes first.
  const uint64_t above = equal >> i >> 1;
  const size_t to_equal = above == 0 ? 64 : 1 + static_cast<size_t>(std::countr_zero(above));
  const size_t to_last = 63 - i;
  if (16 <= to_last && 16 <= to_equal) return 16;
  return to_last <= to_equal ? to_last + 1 : to_equal;
}

}  // namespace

const VemoRunFillKernels kVemoRunFillPortable = {fill_run_portable, recut_portable, equal_next_portable};

const VemoRunFillKernels &vemo_run_fill_kernels() {
  // Chosen once per process; constant afterwards, so threads may share it.
  static const VemoRunFillKernels &chosen =
      kVemoRunFillAvx2.fill_run != nullptr && platform::cpu_has_avx2()   ? kVemoRunFillAvx2
      : kVemoRunFillSse2.fill_run != nullptr && platform::cpu_has_sse2() ? kVemoRunFillSse2
                                                                         : kVemoRunFillPortable;
  return chosen;
}

unsigned VemoRunFill(const uint8_t u[64], unsigned threshold, uint8_t filled[64]) {
  const VemoRunFillKernels &kernels = vemo_run_fill_kernels();
  uint8_t values[kVemoRunFillPadded] = {}, out[kVemoRunFillPadded];
  std::memcpy(values, u, 64);
  unsigned smallest_break = 256;
  for (size_t p = 0; p < 64;) {
    uint16_t ended_by;
    p += kernels.fill_run(values, p, threshold, out, ended_by);
    smallest_break = std::min<unsigned>(smallest_break, ended_by);
  }
  std::memcpy(filled, out, 64);
  return smallest_break;
}

VemoRunFillSteps::VemoRunFillSteps(const uint8_t u[64], int32_t c, int32_t r, const VemoRunFillKernels &kernels)
    : kernels_(kernels), c_(c), r_(r) {
  std::memcpy(u_, u, 64);
  std::memset(u_ + 64, 0, kVemoRunFillPadded - 64);
  std::memcpy(filled_, u_, kVemoRunFillPadded);
  // At threshold 0 the runs are the stretches of equal values (at most 16), each its own
  // median, ended by the step to the next value.
  const uint64_t equal = kernels.equal_next(u_);
  size_t &runs = cut_.runs;
  for (size_t p = 0; p < 64; ++runs) {
    const size_t length = std::min<size_t>(16, 1 + static_cast<size_t>(std::countr_one(equal >> p)));
    const size_t q = p + length;
    cut_.start[runs] = static_cast<uint8_t>(p);
    cut_.ended_by[runs] = length == 16 || q == 64 ? 256 : static_cast<uint16_t>(std::abs(u_[q] - u_[q - 1]));
    p = q;
  }
  cut_.start[runs] = 64;
  price_from(0);
}

bool VemoRunFillSteps::next() {
  size_t first = 0;
  for (size_t k = 1; k < cut_.runs; ++k) {
    if (cut_.ended_by[k] < cut_.ended_by[first]) first = k;
  }
  const unsigned threshold = cut_.ended_by[first];
  if (threshold >= 256) return false;
  threshold_ = threshold;
  const size_t from = cut_.start[first];
  kernels_.recut(u_, cut_, first, threshold, filled_);
  price_from(from);
  return true;
}

void VemoRunFillSteps::price_from(size_t position) {
  // A step reads up to two positions past its end: keep the steps that end before that.
  size_t k = 0;
  while (k < steps_ && step_start_[k + 1] + 1u < position) ++k;
  size_t i = k == 0 ? 0 : step_start_[k];
  int32_t cost = k == 0 ? 0 : cost_before_[k];
  const uint64_t equal = kernels_.equal_next(filled_);
  while (i < 63) {
    step_start_[k] = static_cast<uint8_t>(i);
    cost_before_[k] = cost;
    bool run;
    const size_t length = walk_step(equal, i, run);
    cost += (run ? c_ : c_ * static_cast<int32_t>(length)) + r_ + 256;
    i += length;
    ++k;
  }
  steps_ = k;
  step_start_[k] = static_cast<uint8_t>(i);
  cost_ = i == 63 ? cost + c_ : cost;
}

}  // namespace tov::vemomake
