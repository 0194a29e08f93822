// Candidate generators of the block analysis and the motion search.
#include "vemomake/vemo_block_analysis.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "vemo/vemo_tables.h"
#include "vemomake/vemo_allocation.h"
#include "vemomake/vemo_coefficient_writer.h"
#include "vemomake/vemo_fdct.h"
#include "vemomake/vemo_pricing.h"
#include "vemomake/vemo_run_fill.h"
#include "vemomake/vemo_sad.h"

namespace tov::vemomake {
namespace {

constexpr size_t kMostResidueCuts = 128;

// The controller's estimates a generator prices with.
struct Prices {
  int32_t colour, pattern, motion, intra_dc, inter_dc, run;
  explicit Prices(const VemoPlaneController &c)
      : colour(static_cast<int32_t>(c.estimates[kVemoEstimateColour])),
        pattern(static_cast<int32_t>(c.estimates[kVemoEstimatePattern])),
        motion(static_cast<int32_t>(c.estimates[kVemoEstimateMotion])),
        intra_dc(static_cast<int32_t>(c.estimates[kVemoEstimateIntraDc])),
        inter_dc(static_cast<int32_t>(c.estimates[kVemoEstimateInterDc])),
        run(static_cast<int32_t>(c.estimates[kVemoEstimateRun])) {}
};

// Appends candidates, never beyond the list's capacity.
struct CandidateList {
  VemoCandidate *items;
  size_t count = 0;
  void add(int32_t cost, uint32_t error, int32_t parameter, uint8_t type) {
    if (count < kVemoCandidateCapacity) items[count++] = {cost, error, static_cast<int16_t>(parameter), type};
  }
};

// The middle of 256 samples: the mean of the 128th and 129th smallest, from the counts of
// each value, walked four at a time (their sum in the top lane of one product) up to the
// four that hold the 128th, then one at a time.
int middle_of_256(const uint8_t *samples) {
  uint16_t counts[256] = {};
  for (size_t i = 0; i < 256; ++i) ++counts[samples[i]];
  unsigned below = 0;
  size_t v = 0;
  for (;; v += 4) {
    uint64_t four;
    std::memcpy(&four, counts + v, 8);
    const auto sum = static_cast<unsigned>((four * 0x0001000100010001) >> 48);
    if (below + sum > 127) break;
    below += sum;
  }
  while (below + counts[v] <= 127) below += counts[v++];
  const size_t low = v;
  if (below + counts[v] <= 128) {
    do ++v;
    while (counts[v] == 0);
  }
  return static_cast<int>(low + v) >> 1;
}

// The high bit of each byte of w that is not 0.
constexpr uint64_t nonzero_bytes(uint64_t w) {
  constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7F;
  return (((w & low7) + low7) | w) & ~low7;
}

// A block's 64 values in ascending order, with their running sums, which give the sum of
// the distances from one value to a stretch of them at once, and the places where each
// run of equal values starts.
struct SortedBlock {
  uint8_t s[64 + 8];  // room for the last run's whole 8-byte stores
  int32_t sums[65];   // sums[k] = s[0] + ... + s[k - 1]
  uint8_t starts[65];  // starts[r]: the place of run r's first value; starts[runs] = 64
  size_t runs = 0;

  // A counting sort: the counts of each value, read 8 at a time to pass the values that
  // are not there, each run written in 8-byte stores.
  explicit SortedBlock(const uint8_t block[64]) {
    static_assert(std::endian::native == std::endian::little, "count bytes are read in place order");
    uint8_t counts[256] = {};
    for (size_t i = 0; i < 64; ++i) ++counts[block[i]];
    size_t k = 0;
    sums[0] = 0;
    for (size_t word = 0; word < 32; ++word) {
      uint64_t eight;
      std::memcpy(&eight, counts + 8 * word, 8);
      for (uint64_t present = nonzero_bytes(eight); present != 0; present &= present - 1) {
        const size_t v = word * 8 + static_cast<size_t>(std::countr_zero(present)) / 8;
        const uint64_t pattern = 0x0101010101010101 * v;
        starts[runs++] = static_cast<uint8_t>(k);
        for (size_t j = 0; j < counts[v]; j += 8) std::memcpy(s + k + j, &pattern, 8);
        k += counts[v];
      }
    }
    starts[runs] = 64;
    for (size_t i = 0; i < 64; ++i) sums[i + 1] = sums[i] + s[i];
  }

  // The number of values below v, counted on from a smaller count.
  size_t below(int v, size_t from = 0) const {
    while (from < 64 && s[from] < v) ++from;
    return from;
  }

  // Sum of |v - s[j]| over j in [x, y), given a split of the values at v: a count m with
  // no value before place m above v and none from it on below v (the number of values
  // below v is one).
  uint32_t distance(int v, size_t x, size_t y, size_t split) const {
    const size_t m = std::clamp(split, x, y);
    const int32_t under = v * static_cast<int32_t>(m - x) - (sums[m] - sums[x]);
    const int32_t over = (sums[y] - sums[m]) - v * static_cast<int32_t>(y - m);
    return static_cast<uint32_t>(under + over);
  }
};

// The two colours lo <= hi of the best split of the sorted values: at each place where
// the values change, lo and hi are near the medians below and above it, and the first
// pair with the smallest error wins. Also gives a split of the values at each colour
// (see SortedBlock::distance). False when all values are equal.
bool two_colours(const SortedBlock &b, int &lo_out, int &hi_out, size_t &split_lo, size_t &split_hi) {
  if (b.runs == 1) return false;
  const uint8_t *s = b.s;
  uint32_t best = UINT32_MAX;
  int previous_lo = -1, previous_hi = -1;
  for (size_t r = 1; r < b.runs; ++r) {
    const size_t i = b.starts[r];
    const size_t m = i + (63 - i) / 2;
    // A median of two middle values lies between them, so the upper one's place splits
    // the values at it; a middle value's own place does too.
    const bool odd = (i & 1) != 0;
    const int lo = odd ? (s[i / 2] + s[i / 2 + 1]) >> 1 : s[i / 2];
    const int hi = odd ? s[m] : (s[m] + s[m + 1]) >> 1;
    if (lo == previous_lo && hi == previous_hi) continue;
    previous_lo = lo;
    previous_hi = hi;
    const size_t at_lo = odd ? i / 2 + 1 : i / 2, at_hi = odd ? m : m + 1;
    const uint32_t e = b.distance(lo, 0, i, at_lo) + b.distance(hi, i, 64, at_hi);
    if (e < best) {
      best = e;
      lo_out = lo;
      hi_out = hi;
      split_lo = at_lo;
      split_hi = at_hi;
      if (e == 0) break;
    }
  }
  return true;
}

// The two-colour candidate of a block: error(lo, hi, split_lo, split_hi) measures it.
template <class Error>
void pattern_candidate(CandidateList &list, const SortedBlock &sorted, const Prices &prices, Error &&error) {
  int lo = 0, hi = 0;
  size_t split_lo = 0, split_hi = 0;
  if (!two_colours(sorted, lo, hi, split_lo, split_hi)) return;
  list.add(prices.pattern + 2 * prices.colour, error(lo, hi, split_lo, split_hi), lo + 256 * hi, kVemoTwoColour);
}

// The run scan along which the block's values change least.
unsigned choose_scan(const uint8_t block[64]) {
  uint32_t costs[16];
  vemo_pricing_kernels().scan_costs(block, costs);
  return static_cast<unsigned>(std::min_element(costs, costs + 16) - costs);
}

// Run-fill candidates of block along its best scan, reduced to their Pareto chain. The
// error takes the filled values in scan order: for an 8x8 block against the block's own
// values along the scan, for a scaled block (area, its 16x16 source, not null) against the
// source area rearranged so that each scan position meets its 2x2 source square.
void run_candidates(CandidateList &list, const uint8_t block[64], const uint8_t *area, const Prices &prices) {
  const unsigned scan = choose_scan(block);
  const std::array<uint8_t, 64> &order = kVemoRunScans[scan];
  uint8_t u[64];
  for (size_t i = 0; i < 64; ++i) u[i] = block[order[i]];
  uint8_t scan_area[256];
  if (area != nullptr) {
    for (size_t i = 0; i < 64; ++i) {
      const uint8_t *from = area + order[i] / 8 * 32 + order[i] % 8 * 2;
      uint8_t *to = scan_area + i / 8 * 32 + i % 8 * 2;
      std::memcpy(to, from, 2);
      std::memcpy(to + 16, from + 16, 2);
    }
  }
  const VemoSadKernels &sad = vemo_sad_kernels();
  VemoCandidate runs[257];
  size_t count = 0;
  VemoRunFillSteps steps(u, prices.colour, prices.run);
  do {
    const uint32_t error = area != nullptr ? sad.scaled(steps.filled(), scan_area) : sad.block(steps.filled(), u);
    runs[count++] = {steps.cost() + 1024, error, static_cast<int16_t>(scan * 256 + steps.threshold()),
                     kVemoRunFillBlock};
  } while (steps.next());
  const size_t kept = VemoPrune(runs, count);
  for (size_t i = 0; i < kept; ++i) list.add(runs[i].cost, runs[i].error, runs[i].parameter, runs[i].type);
}

template <class Error>
void intra_candidates(CandidateList &list, const uint8_t block[64], const Prices &prices, Error &&error) {
  VemoTransformBlock transform;
  VemoFdct(block, transform);
  for (unsigned q = 0; q < 16; ++q) {
    VemoCoefficients coefficients;
    VemoQuantiseIntra(q, transform, coefficients);
    const int32_t bits = static_cast<int32_t>(VemoCoefficientBits(coefficients));
    if (bits == kVemoNoAcBits) break;
    // The decoder reads the DC as 11 unsigned bits.
    coefficients[0] = static_cast<int16_t>(coefficients[0] & 0x7FF);
    uint8_t decoded[64];
    VemoIdctSamples(coefficients, kVemoIntraDequant[q], decoded);
    list.add((bits + 4) * 256 + prices.intra_dc, error(decoded), static_cast<int32_t>(q), kVemoIntraDct);
  }
}

uint32_t sad_with_added(const uint8_t P[64], const uint8_t *added, const uint8_t S[64]) {
  uint8_t out[64];
  for (size_t k = 0; k < 64; ++k) out[k] = static_cast<uint8_t>(P[k] + added[k]);
  return VemoBlockSad(out, S);
}

// One candidate per update of the coded residue, up to the first exact one: the updates
// come as the decoder's reading will make them.
void residue_candidates(CandidateList &list, const uint8_t S[64], const int8_t R[64], const uint8_t P[64],
                        const Prices &prices) {
  uint32_t error = VemoBlockSad(P, S);
  if (error == 0) return;
  VemoResidueUpdate updates[kMostResidueCuts];
  const size_t count = VemoResidueUpdates(R, updates, kMostResidueCuts);
  uint8_t shown[64];  // prediction plus the residue read so far
  std::memcpy(shown, P, 64);
  for (size_t i = 0; i < count && error != 0; ++i) {
    const size_t k = kVemoScan[updates[i].index];
    const uint8_t now = static_cast<uint8_t>(P[k] + updates[i].value);
    error = error - static_cast<uint32_t>(std::abs(shown[k] - S[k])) + static_cast<uint32_t>(std::abs(now - S[k]));
    shown[k] = now;
    list.add(static_cast<int32_t>(updates[i].bits) * 256 + 1792 + prices.motion, error, static_cast<int32_t>(i),
             kVemoMotionResidue);
  }
}

void inter_candidates(CandidateList &list, const uint8_t S[64], const int8_t R[64], const uint8_t P[64],
                      const Prices &prices) {
  VemoTransformBlock transform;
  VemoFdctSigned(R, transform);
  for (unsigned q = 0; q < 16; ++q) {
    VemoCoefficients coefficients;
    VemoQuantiseInter(q, transform, coefficients);
    const int32_t bits = static_cast<int32_t>(VemoCoefficientBits(coefficients));
    const bool dc_only = bits == kVemoNoAcBits;
    uint8_t added[64];
    if (dc_only) {
      std::memset(added, VemoIdctDcSample(coefficients[0], kVemoInterDequant[q]), 64);
    } else {
      VemoIdctSamples(coefficients, kVemoInterDequant[q], added);
    }
    list.add((bits + 4) * 256 + prices.inter_dc + prices.motion, sad_with_added(P, added, S),
             static_cast<int32_t>(q), kVemoMotionInterDct);
    if (dc_only) break;
  }
}

}  // namespace

void VemoMotionSearch(const uint8_t *source, const uint8_t *reference, const uint16_t *reference_sums,
                      uint32_t width, uint32_t height, uint32_t bx, uint32_t by, int range, int8_t &x, int8_t &y) {
  range = std::clamp(range, 0, kVemoMostMotion);
  uint8_t block[64];
  VemoCopyBlockIn(source + size_t{by} * width + bx, width, block);
  uint32_t block_sum = 0;
  for (const uint8_t v : block) block_sum += v;
  const VemoMotionWindow window{block,
                                block_sum,
                                reference,
                                reference_sums,
                                width,
                                bx,
                                by,
                                std::max(-range, -static_cast<int>(bx)),
                                std::min(range, static_cast<int>(width - bx) - 8),
                                std::max(-range, -static_cast<int>(by)),
                                std::min(range, static_cast<int>(height - by) - 8)};
  int best_x = 0, best_y = 0;
  vemo_sad_kernels().motion_search(window, best_x, best_y);
  x = static_cast<int8_t>(best_x);
  y = static_cast<int8_t>(best_y);
}

size_t VemoAnalyse8(VemoCandidate *items, const uint8_t S[64], const int8_t R[64], const uint8_t P[64],
                    const uint8_t K[64], bool key, const VemoPlaneController &controller) {
  const Prices prices(controller);
  CandidateList list{items};
  auto error = [&](const uint8_t decoded[64]) { return VemoBlockSad(decoded, S); };
  if (!key) {
    const uint32_t skip_error = VemoBlockSad(K, S);
    list.add(0, skip_error, 0, kVemoSkip);
    if (skip_error == 0) return list.count;
  }
  const SortedBlock sorted(S);
  // The fill lies between the two middle values, so place 32 splits the values at it.
  const int fill = (sorted.s[31] + sorted.s[32]) >> 1;
  const uint32_t fill_error = sorted.distance(fill, 0, 64, 32);
  list.add(prices.colour, fill_error, fill, kVemoFill);
  if (fill_error != 0) {
    // Each value takes lo when it is nearer to lo than to hi, else hi: those below the
    // midpoint take lo.
    // (When lo equals hi, any count from split_lo gives the same sum.)
    pattern_candidate(list, sorted, prices, [&](int lo, int hi, size_t split_lo, size_t split_hi) {
      const size_t to_lo = sorted.below((lo + hi + 1) >> 1, split_lo);
      return sorted.distance(lo, 0, to_lo, split_lo) + sorted.distance(hi, to_lo, 64, split_hi);
    });
    run_candidates(list, S, nullptr, prices);
    intra_candidates(list, S, prices, error);
    if (!key) {
      residue_candidates(list, S, R, P, prices);
      inter_candidates(list, S, R, P, prices);
      list.add(prices.motion, VemoBlockSad(P, S), 0, kVemoMotionCopy);
    }
    list.add(64 * prices.colour, 0, 0, kVemoRaw);
  }
  return VemoLowerHull(items, list.count);
}

size_t VemoAnalyse16(bool key, VemoCandidate *items, const uint8_t T[256], const uint8_t D[64],
                     const uint8_t U[256], const VemoPlaneController &controller) {
  const VemoSadKernels &sad = vemo_sad_kernels();
  if (!key && sad.scaled(D, U) == 0) return 0;
  const Prices prices(controller);
  CandidateList list{items};
  auto error = [&](const uint8_t decoded[64]) { return sad.scaled(decoded, T); };
  const int fill = middle_of_256(T);
  // The scaled fill SAD equals the plain one over the 256 source samples.
  uint8_t flat[256];
  std::memset(flat, fill, sizeof flat);
  const auto fill_error = static_cast<uint32_t>(sad.span(T, flat, 256));
  list.add(prices.colour, fill_error, fill, kVemoFill);
  if (fill_error == 0) return list.count;
  pattern_candidate(list, SortedBlock(D), prices, [&](int lo, int hi, size_t, size_t) {
    uint8_t pattern[64];
    for (size_t k = 0; k < 64; ++k) {
      const int x = D[k];
      pattern[k] = static_cast<uint8_t>(std::abs(lo - x) < std::abs(hi - x) ? lo : hi);
    }
    return error(pattern);
  });
  run_candidates(list, D, T, prices);
  intra_candidates(list, D, prices, error);
  list.add(64 * prices.colour, error(D), 0, kVemoRaw);
  return VemoPrune(items, list.count);
}

void VemoShrink16(const uint8_t *area, size_t pitch, uint8_t out[64]) {
  for (size_t row = 0; row < 8; ++row) {
    const uint8_t *top = area + 2 * row * pitch;
    const uint8_t *bottom = top + pitch;
    for (size_t j = 0; j < 8; ++j) {
      const int a = top[2 * j], b = top[2 * j + 1], c = bottom[2 * j], d = bottom[2 * j + 1];
      const int low = std::max(std::min(a, d), std::min(b, c));
      const int high = std::min(std::max(a, d), std::max(b, c));
      out[row * 8 + j] = static_cast<uint8_t>((low + high) >> 1);
    }
  }
}

void VemoAnalyseArea16(const uint8_t *source, const uint8_t *previous, uint32_t width, size_t x, size_t y,
                       const VemoPlaneController &controller, VemoBlockRecord &record) {
  const int32_t extra = static_cast<int32_t>(2 * controller.estimates[kVemoEstimateBlockType] +
                                             controller.estimates[kVemoEstimateSubBlockType]);
  uint8_t T[256], D[64], U[256];  // U is left unset on a key frame, where it is not read
  for (size_t row = 0; row < 16; ++row) {
    std::memcpy(T + row * 16, source + (y + row) * width + x, 16);
    if (previous != nullptr) std::memcpy(U + row * 16, previous + (y + row) * width + x, 16);
  }
  VemoShrink16(T, 16, D);
  VemoCandidate list[kVemoCandidateCapacity];
  size_t kept = VemoAnalyse16(previous == nullptr, list, T, D, U, controller);
  kept = VemoSubsample(kept, list, 31);
  VemoStoreList(record, list, kept, extra);
}

}  // namespace tov::vemomake
