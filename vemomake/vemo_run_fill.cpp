// Run filling of a scanned block, one threshold at a time or at rising thresholds, and the
// cost of coding the result.
#include "vemomake/vemo_run_fill.h"

#include <algorithm>
#include <cstring>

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
size_t cut_run(const uint8_t u[64], size_t p, unsigned threshold, uint16_t &ended_by) {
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

// Cuts the run at p and fills it with its median; returns its length.
size_t fill_run(const uint8_t u[64], size_t p, unsigned threshold, uint8_t filled[64], uint16_t &ended_by) {
  const size_t length = cut_run(u, p, threshold, ended_by);
  std::memset(filled + p, median(u + p, length), length);
  return length;
}

}  // namespace

unsigned VemoRunFill(const uint8_t u[64], unsigned threshold, uint8_t filled[64]) {
  unsigned smallest_break = 256;
  for (size_t p = 0; p < 64;) {
    uint16_t ended_by;
    p += fill_run(u, p, threshold, filled, ended_by);
    smallest_break = std::min<unsigned>(smallest_break, ended_by);
  }
  return smallest_break;
}

VemoRunFillSteps::VemoRunFillSteps(const uint8_t u[64], int32_t c, int32_t r) : u_(u), c_(c), r_(r) {
  for (size_t p = 0; p < 64; ++runs_) {
    run_start_[runs_] = static_cast<uint8_t>(p);
    p += fill_run(u, p, 0, filled_, run_break_[runs_]);
  }
  run_start_[runs_] = 64;
  price_from(0);
}

bool VemoRunFillSteps::next() {
  size_t first = 0;
  for (size_t k = 1; k < runs_; ++k) {
    if (run_break_[k] < run_break_[first]) first = k;
  }
  const unsigned threshold = run_break_[first];
  if (threshold >= 256) return false;
  threshold_ = threshold;
  // Runs that the new threshold does not reach stay as they are where the new cut meets
  // their start. The new cut is never behind the old one (its k-th run ends no earlier
  // than the old k-th run), so the runs are rewritten in place: new run n is written only
  // once old runs up to n have been read.
  size_t n = first, old = first;
  for (size_t p = run_start_[first]; p < 64; ++n) {
    while (run_start_[old] < p) ++old;
    if (run_start_[old] == p && run_break_[old] != threshold) {
      run_break_[n] = run_break_[old];
      run_start_[n] = static_cast<uint8_t>(p);
      p = run_start_[old + 1];
      continue;
    }
    run_start_[n] = static_cast<uint8_t>(p);
    p += fill_run(u_, p, threshold, filled_, run_break_[n]);
  }
  runs_ = n;
  run_start_[n] = 64;
  price_from(run_start_[first]);
  return true;
}

void VemoRunFillSteps::price_from(size_t position) {
  // A step reads up to two positions past its end: keep the steps that end before that.
  size_t k = 0;
  while (k < steps_ && step_start_[k + 1] + 1u < position) ++k;
  size_t i = k == 0 ? 0 : step_start_[k];
  int32_t cost = k == 0 ? 0 : cost_before_[k];
  while (i < 63) {
    step_start_[k] = static_cast<uint8_t>(i);
    cost_before_[k] = cost;
    bool run;
    const size_t length = vemo_run_step(filled_, i, run);
    cost += (run ? c_ : c_ * static_cast<int32_t>(length)) + r_ + 256;
    i += length;
    ++k;
  }
  steps_ = k;
  step_start_[k] = static_cast<uint8_t>(i);
  cost_ = i == 63 ? cost + c_ : cost;
}

}  // namespace tov::vemomake
