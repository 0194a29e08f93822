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

constexpr uint32_t kNoBest = 134217727;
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

// Byte values in ascending order: counts, then the values present, lowest first.
void sort_bytes(const uint8_t *in, size_t n, uint8_t *out) {
  uint16_t counts[256] = {};
  uint64_t present[4] = {};
  for (size_t i = 0; i < n; ++i) {
    ++counts[in[i]];
    present[in[i] >> 6] |= uint64_t{1} << (in[i] & 63);
  }
  size_t k = 0;
  for (unsigned word = 0; word < 4; ++word) {
    for (uint64_t bits = present[word]; bits != 0; bits &= bits - 1) {
      const unsigned v = word * 64 + static_cast<unsigned>(std::countr_zero(bits));
      std::memset(out + k, static_cast<int>(v), counts[v]);
      k += counts[v];
    }
  }
}

uint32_t fill_sad(const uint8_t *block, size_t n, int v) {
  uint32_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += static_cast<uint32_t>(std::abs(block[i] - v));
  return sum;
}

// A block's 64 values in ascending order with their running sums, which give the sum of
// the distances from one value to a stretch of them at once.
struct SortedBlock {
  uint8_t s[64];
  int32_t sums[65];  // sums[k] = s[0] + ... + s[k - 1]

  explicit SortedBlock(const uint8_t block[64]) {
    sort_bytes(block, 64, s);
    sums[0] = 0;
    for (size_t k = 0; k < 64; ++k) sums[k + 1] = sums[k] + s[k];
  }

  // The number of values below v, counted on from a smaller count.
  size_t below(int v, size_t from = 0) const {
    while (from < 64 && s[from] < v) ++from;
    return from;
  }

  // Sum of |v - s[j]| over j in [x, y), given the number of values below v.
  uint32_t distance(int v, size_t x, size_t y, size_t below_v) const {
    const size_t m = std::clamp(below_v, x, y);
    const int32_t under = v * static_cast<int32_t>(m - x) - (sums[m] - sums[x]);
    const int32_t over = (sums[y] - sums[m]) - v * static_cast<int32_t>(y - m);
    return static_cast<uint32_t>(under + over);
  }
};

// The two colours lo <= hi of the best split of the sorted values: at each place where
// the values change, lo and hi are near the medians below and above it, and the first
// pair with the smallest error wins. Also gives the number of values below each colour.
// False when all values are equal.
bool two_colours(const SortedBlock &b, int &lo_out, int &hi_out, size_t &below_lo, size_t &below_hi) {
  const uint8_t *s = b.s;
  size_t i = 1;
  while (i < 64 && s[i] == s[0]) ++i;
  if (i == 64) return false;
  uint32_t best = UINT32_MAX;
  int previous_lo = -1, previous_hi = -1;
  // Both colours only rise from split to split, so their counts of values below do too.
  size_t under_lo = 0, under_hi = 0;
  while (i < 64) {
    const size_t m = i + (63 - i) / 2;
    const bool odd = (i & 1) != 0;
    const int lo = odd ? (s[i / 2] + s[i / 2 + 1]) >> 1 : s[i / 2];
    const int hi = odd ? s[m] : (s[m] + s[m + 1]) >> 1;
    if (lo != previous_lo || hi != previous_hi) {
      previous_lo = lo;
      previous_hi = hi;
      under_lo = b.below(lo, under_lo);
      under_hi = b.below(hi, under_hi);
      const uint32_t e = b.distance(lo, 0, i, under_lo) + b.distance(hi, i, 64, under_hi);
      if (e < best) {
        best = e;
        lo_out = lo;
        hi_out = hi;
        below_lo = under_lo;
        below_hi = under_hi;
        if (e == 0) break;
      }
    }
    const uint8_t value = s[i];
    while (i < 64 && s[i] == value) ++i;
  }
  return true;
}

// The two-colour candidate of a block: error(lo, hi, below_lo, below_hi) measures it.
template <class Error>
void pattern_candidate(CandidateList &list, const SortedBlock &sorted, const Prices &prices, Error &&error) {
  int lo = 0, hi = 0;
  size_t below_lo = 0, below_hi = 0;
  if (!two_colours(sorted, lo, hi, below_lo, below_hi)) return;
  list.add(prices.pattern + 2 * prices.colour, error(lo, hi, below_lo, below_hi), lo + 256 * hi, kVemoTwoColour);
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
  const int lo_y = std::max(-range, -static_cast<int>(by));
  const int hi_y = std::min(range, static_cast<int>(height - by) - 8);
  const int lo_x = std::max(-range, -static_cast<int>(bx));
  const int hi_x = std::min(range, static_cast<int>(width - bx) - 8);
  uint8_t block[64];
  VemoCopyBlockIn(source + size_t{by} * width + bx, width, block);
  int block_sum = 0;
  for (const uint8_t v : block) block_sum += v;
  const VemoSadKernels &sad = vemo_sad_kernels();
  uint32_t best = kNoBest;
  int best_x = 0, best_y = 0;
  // Offsets 0, 1, ..., highest, then lowest, ..., -1.
  auto offset = [](int i, int lo, int hi) { return i <= hi ? i : lo + (i - hi - 1); };
  const size_t columns = static_cast<size_t>(hi_x - lo_x + 1);
  // Bits of the row's offsets from lowest on: those from 0 are visited first.
  const uint32_t from_zero = ((1u << columns) - 1) & (~0u << -lo_x);
  for (int i = 0; i <= hi_y - lo_y && best != 0; ++i) {
    const int dy = offset(i, lo_y, hi_y);
    const size_t row_start = static_cast<size_t>(static_cast<int>(by) + dy) * width + bx;
    const uint8_t *row = reference + row_start;
    // The difference of the two box sums never exceeds the SAD; a new best must be
    // strictly smaller than the old one, so an offset whose sums differ by best or more is
    // passed. best only falls along the row, so each offset left is checked again.
    const uint32_t near = sad.near_sums(reference_sums + row_start + lo_x, columns, block_sum, best);
    for (uint32_t bits : {near & from_zero, near & ~from_zero}) {
      for (; bits != 0 && best != 0; bits &= bits - 1) {
        const int dx = lo_x + std::countr_zero(bits);
        if (static_cast<uint32_t>(std::abs(block_sum - reference_sums[row_start + dx])) >= best) continue;
        const uint32_t sum = sad.motion(block, row + dx, width, best);
        if (sum < best) {
          best = sum;
          best_x = dx;
          best_y = dy;
        }
      }
    }
  }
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
  const int fill = (sorted.s[31] + sorted.s[32]) >> 1;
  const uint32_t fill_error = sorted.distance(fill, 0, 64, sorted.below(fill));
  list.add(prices.colour, fill_error, fill, kVemoFill);
  if (fill_error != 0) {
    // Each value takes lo when it is nearer to lo than to hi, else hi: those below the
    // midpoint take lo.
    pattern_candidate(list, sorted, prices, [&](int lo, int hi, size_t below_lo, size_t below_hi) {
      const size_t to_lo = sorted.below((lo + hi + 1) >> 1, below_lo);
      return sorted.distance(lo, 0, to_lo, below_lo) + sorted.distance(hi, to_lo, 64, below_hi);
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
  uint8_t sorted[256];
  sort_bytes(T, 256, sorted);
  const int fill = (sorted[127] + sorted[128]) >> 1;
  // The scaled fill SAD equals the plain one over the 256 source samples.
  const uint32_t fill_error = fill_sad(T, 256, fill);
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

}  // namespace tov::vemomake
