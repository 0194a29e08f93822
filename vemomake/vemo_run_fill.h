// Run-fill blocks: cutting a block's scan into runs of near-equal values, and the walk
// that codes the filled values as runs and literal stretches.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tov::vemomake {

// Cuts u (64 values in scan order) greedily from the left into runs of at most 16
// values whose largest minus smallest value stays within threshold, and writes each run's
// values replaced by their median (even length: the mean of the two middle values,
// rounded down) to filled. Returns the smallest spread that ended a run when its next
// value was taken in, or 256 when no run ended that way.
unsigned VemoRunFill(const uint8_t u[64], unsigned threshold, uint8_t filled[64]);

// One step of the walk that codes u as a run-fill block, from position i (below 63): a run
// of equal values (2 to 16) or a literal stretch (1 to 16 values; one that reaches position
// 63 takes it too when it may). Returns its length and sets run. The step reads u only
// from i to its end plus two positions.
inline size_t vemo_run_step(const uint8_t u[64], size_t i, bool &run) {
  run = u[i] == u[i + 1];
  size_t length = 2;
  if (run) {
    while (length < 16 && i + length < 64 && u[i + length] == u[i]) ++length;
    return length;
  }
  for (length = 1;; ++length) {
    const size_t j = i + length;
    if (length == 16) return length;
    if (j == 63) return length + 1;
    if (u[j] == u[j + 1]) return length;
  }
}

// Walks u the way the run-fill block is coded, calling visit(start, length, is_run) for
// each step, and returns true when the walk ended exactly at position 63, which then takes
// one more colour of its own.
template <class Visit>
bool vemo_run_walk(const uint8_t u[64], Visit &&visit) {
  size_t i = 0;
  while (i < 63) {
    bool run;
    const size_t length = vemo_run_step(u, i, run);
    visit(i, length, run);
    i += length;
  }
  return i == 63;
}

// The runs of one cut: start positions (runs + 1 entries, the last 64) and the spread that
// ended each (256 when its length or the block's end did).
struct VemoRunCut {
  size_t runs = 0;
  uint8_t start[65];
  uint16_t ended_by[64];
};

// Cuts again, at a higher threshold whose spread ended run first, from that run on; each new
// run through fill_run(p, ended_by), which returns its length. Runs that the new threshold
// does not reach stay as they are where the new cut meets their start. The new cut is never
// behind the old one (its k-th run ends no earlier than the old k-th run), so the runs are
// rewritten in place: new run n is written only once old runs up to n have been read.
template <class FillRun>
[[gnu::always_inline]] inline void vemo_run_recut(VemoRunCut &cut, size_t first, unsigned threshold,
                                                  FillRun &&fill_run) {
  size_t n = first, old = first;
  for (size_t p = cut.start[first]; p < 64; ++n) {
    while (cut.start[old] < p) ++old;
    if (cut.start[old] == p && cut.ended_by[old] != threshold) {
      cut.ended_by[n] = cut.ended_by[old];
      cut.start[n] = static_cast<uint8_t>(p);
      p = cut.start[old + 1];
      continue;
    }
    cut.start[n] = static_cast<uint8_t>(p);
    p += fill_run(p, cut.ended_by[n]);
  }
  cut.runs = n;
  cut.start[n] = 64;
}

// Kernels of run filling. Portable, SSE2 and AVX2 forms give identical results; one table
// picks the form in use. The SIMD forms read and write in 16-byte pieces from any position:
// u and filled hold 64 values and must stay readable (filled also writable) for
// kVemoRunFillPadded bytes.
constexpr size_t kVemoRunFillPadded = 80;

struct VemoRunFillKernels {
  // Cuts the run at position p of u (below 64) as VemoRunFill does at threshold, writes its
  // median to filled over the run's positions only, and returns its length; ended_by as
  // VemoRunFill's spread that ended it, or 256.
  size_t (*fill_run)(const uint8_t *u, size_t p, unsigned threshold, uint8_t *filled, uint16_t &ended_by);
  // vemo_run_recut of u at threshold, each new run through fill_run.
  void (*recut)(const uint8_t *u, VemoRunCut &cut, size_t first, unsigned threshold, uint8_t *filled);
  // Bit i set for each i below 63 where values[i] equals values[i + 1].
  uint64_t (*equal_next)(const uint8_t *values);
};

extern const VemoRunFillKernels kVemoRunFillPortable;
// Null members when the build has no SSE2 form.
extern const VemoRunFillKernels kVemoRunFillSse2;
// Null members when the build has no AVX2 form.
extern const VemoRunFillKernels kVemoRunFillAvx2;

// The form in use: AVX2 or else SSE2 where the probe allows it (TOV_NO_SIMD forbids both).
const VemoRunFillKernels &vemo_run_fill_kernels();

// The run fills of one scanned block at rising thresholds, as the run-fill candidates take
// them: threshold 0 first, then each time the smallest spread that ended a run. A higher
// threshold changes only the runs that its spread ended, so each step cuts again from the
// first of them and takes the runs after it unchanged where the new cut meets them, and it
// prices the walk again from the first walk step that can see a changed value.
class VemoRunFillSteps {
 public:
  // u: 64 values in scan order; c the cost of a colour and r that of a run or stretch (in
  // 1/256 bit).
  VemoRunFillSteps(const uint8_t u[64], int32_t c, int32_t r,
                   const VemoRunFillKernels &kernels = vemo_run_fill_kernels());

  unsigned threshold() const { return threshold_; }
  const uint8_t *filled() const { return filled_; }
  // The run cost of the filled values: per walk step r + 256 (its kind bit) and c per
  // colour it writes (one for a run, one per value of a stretch), and c once more when
  // the walk ends exactly at position 63.
  int32_t cost() const { return cost_; }

  // Moves to the next threshold; false when no run was ended by its spread.
  bool next();

 private:
  void price_from(size_t position);

  const VemoRunFillKernels &kernels_;
  int32_t c_, r_;
  unsigned threshold_ = 0;
  int32_t cost_ = 0;
  uint8_t u_[kVemoRunFillPadded];
  uint8_t filled_[kVemoRunFillPadded];
  VemoRunCut cut_;
  // Walk steps: start positions (steps_ + 1 entries, the last where the walk ended) and
  // the cost of the steps before each.
  size_t steps_ = 0;
  uint8_t step_start_[65];
  int32_t cost_before_[65];
};

}  // namespace tov::vemomake
