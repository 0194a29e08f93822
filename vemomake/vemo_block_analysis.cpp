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

// Byte values in ascending order (counting sort).
void sort_bytes(const uint8_t *in, size_t n, uint8_t *out) {
  uint16_t counts[256] = {};
  for (size_t i = 0; i < n; ++i) ++counts[in[i]];
  size_t k = 0;
  for (unsigned v = 0; v < 256; ++v) {
    for (unsigned c = counts[v]; c > 0; --c) out[k++] = static_cast<uint8_t>(v);
  }
}

uint32_t fill_sad(const uint8_t *block, size_t n, int v) {
  uint32_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += static_cast<uint32_t>(std::abs(block[i] - v));
  return sum;
}

// The scaled fill SAD equals the plain one over the 256 source samples.
uint32_t scaled_fill_sad(const uint8_t T[256], int v) { return fill_sad(T, 256, v); }

bool ac_zero(const VemoCoefficients &c) {
  for (size_t k = 1; k < 64; ++k) {
    if (c[k] != 0) return false;
  }
  return true;
}

// The two colours that split the sorted values s with the least error; false when all
// values are equal.
bool two_colours(const uint8_t s[64], int &lo_out, int &hi_out) {
  size_t i = 1;
  while (i < 64 && s[i] == s[0]) ++i;
  if (i == 64) return false;
  uint32_t best = UINT32_MAX;
  int previous_lo = -1, previous_hi = -1;
  while (i < 64) {
    const size_t m = i + (63 - i) / 2;
    const bool odd = (i & 1) != 0;
    const int lo = odd ? (s[i / 2] + s[i / 2 + 1]) >> 1 : s[i / 2];
    const int hi = odd ? s[m] : (s[m] + s[m + 1]) >> 1;
    if (lo != previous_lo || hi != previous_hi) {
      previous_lo = lo;
      previous_hi = hi;
      uint32_t e = 0;
      for (size_t j = 0; j < 64; ++j) e += static_cast<uint32_t>(std::abs((j < i ? lo : hi) - s[j]));
      if (e < best) {
        best = e;
        lo_out = lo;
        hi_out = hi;
        if (e == 0) break;
      }
    }
    const uint8_t value = s[i];
    while (i < 64 && s[i] == value) ++i;
  }
  return true;
}

template <class Error>
void pattern_candidate(CandidateList &list, const uint8_t block[64], const Prices &prices, Error &&error) {
  uint8_t sorted[64];
  sort_bytes(block, 64, sorted);
  int lo = 0, hi = 0;
  if (!two_colours(sorted, lo, hi)) return;
  uint8_t pattern[64];
  for (size_t k = 0; k < 64; ++k) {
    const int x = block[k];
    pattern[k] = static_cast<uint8_t>(std::abs(lo - x) < std::abs(hi - x) ? lo : hi);
  }
  list.add(prices.pattern + 2 * prices.colour, error(pattern), lo + 256 * hi, kVemoTwoColour);
}

// The run scan along which the block's values change least.
unsigned choose_scan(const uint8_t block[64]) {
  unsigned best_scan = 0;
  uint32_t best = UINT32_MAX;
  const auto cost = vemo_pricing_kernels().scan_cost;
  for (unsigned scan = 0; scan < 16; ++scan) {
    const uint32_t t = cost(block, kVemoRunScans[scan].data());
    if (t < best) {
      best = t;
      best_scan = scan;
    }
  }
  return best_scan;
}

template <class Error>
void run_candidates(CandidateList &list, const uint8_t block[64], const Prices &prices, Error &&error) {
  const unsigned scan = choose_scan(block);
  const std::array<uint8_t, 64> &order = kVemoRunScans[scan];
  uint8_t u[64], filled[64], raster[64];
  for (size_t i = 0; i < 64; ++i) u[i] = block[order[i]];
  VemoCandidate runs[257];
  CandidateList run_list{runs};
  unsigned threshold = 0;
  for (;;) {
    const unsigned next = VemoRunFill(u, threshold, filled);
    for (size_t i = 0; i < 64; ++i) raster[order[i]] = filled[i];
    runs[run_list.count++] = {VemoRunCost(prices.colour, filled, prices.run) + 1024, error(raster),
                              static_cast<int16_t>(scan * 256 + threshold), kVemoRunFillBlock};
    if (next >= 256) break;
    threshold = next;
  }
  const size_t kept = VemoPrune(runs, run_list.count);
  for (size_t i = 0; i < kept; ++i) list.add(runs[i].cost, runs[i].error, runs[i].parameter, runs[i].type);
}

template <class Error>
void intra_candidates(CandidateList &list, const uint8_t block[64], const Prices &prices, Error &&error) {
  VemoTransformBlock transform;
  VemoFdct(block, transform);
  for (unsigned q = 0; q < 16; ++q) {
    VemoCoefficients coefficients;
    VemoQuantiseIntra(q, transform, coefficients);
    if (ac_zero(coefficients)) break;
    const int32_t bits = static_cast<int32_t>(VemoCoefficientBits(coefficients));
    // The decoder reads the DC as 11 unsigned bits.
    coefficients[0] = static_cast<int16_t>(coefficients[0] & 0x7FF);
    uint8_t decoded[64];
    VemoIdctPut(decoded, 8, coefficients, kVemoIntraDequant[q]);
    list.add((bits + 4) * 256 + prices.intra_dc, error(decoded), static_cast<int32_t>(q), kVemoIntraDct);
  }
}

uint32_t sad_with_added(const uint8_t P[64], const uint8_t *added, const uint8_t S[64]) {
  uint8_t out[64];
  for (size_t k = 0; k < 64; ++k) out[k] = static_cast<uint8_t>(P[k] + added[k]);
  return VemoBlockSad(out, S);
}

// One candidate per update of the coded residue, up to the first exact one: the residue
// writer reports each update as the decoder's reading will make it.
void residue_candidates(CandidateList &list, const uint8_t S[64], const int8_t R[64], const uint8_t P[64],
                        const Prices &prices) {
  struct Steps {
    CandidateList &list;
    const uint8_t *S, *P;
    int32_t motion;
    uint8_t shown[64];  // prediction plus the residue read so far
    uint32_t error;
    unsigned count = 0;
  } steps{list, S, P, prices.motion, {}, VemoBlockSad(P, S)};
  std::memcpy(steps.shown, P, 64);
  auto step = [](void *context, uint64_t bits, uint8_t index, uint8_t value) {
    Steps &s = *static_cast<Steps *>(context);
    if (s.count >= kMostResidueCuts || s.error == 0) return;
    const size_t k = kVemoScan[index];
    const uint8_t shown = static_cast<uint8_t>(s.P[k] + value);
    s.error = s.error - static_cast<uint32_t>(std::abs(s.shown[k] - s.S[k])) +
              static_cast<uint32_t>(std::abs(shown - s.S[k]));
    s.shown[k] = shown;
    s.list.add(static_cast<int32_t>(bits) * 256 + 1792 + s.motion, s.error, static_cast<int32_t>(s.count),
               kVemoMotionResidue);
    ++s.count;
  };
  uint8_t memory[1024];
  VemoBitWriter writer(memory);
  VemoWriteResidue(R, writer, step, &steps);
}

void inter_candidates(CandidateList &list, const uint8_t S[64], const int8_t R[64], const uint8_t P[64],
                      const Prices &prices) {
  VemoTransformBlock transform;
  VemoFdctSigned(R, transform);
  for (unsigned q = 0; q < 16; ++q) {
    VemoCoefficients coefficients;
    VemoQuantiseInter(q, transform, coefficients);
    const int32_t bits = static_cast<int32_t>(VemoCoefficientBits(coefficients));
    uint8_t added[64];
    VemoIdctPut(added, 8, coefficients, kVemoInterDequant[q]);
    list.add((bits + 4) * 256 + prices.inter_dc + prices.motion, sad_with_added(P, added, S),
             static_cast<int32_t>(q), kVemoMotionInterDct);
    if (ac_zero(coefficients)) break;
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
  uint8_t sorted[64];
  sort_bytes(S, 64, sorted);
  const int fill = (sorted[31] + sorted[32]) >> 1;
  const uint32_t fill_error = fill_sad(S, 64, fill);
  list.add(prices.colour, fill_error, fill, kVemoFill);
  if (fill_error != 0) {
    pattern_candidate(list, S, prices, error);
    run_candidates(list, S, prices, error);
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
  const uint32_t fill_error = scaled_fill_sad(T, fill);
  list.add(prices.colour, fill_error, fill, kVemoFill);
  if (fill_error == 0) return list.count;
  pattern_candidate(list, D, prices, error);
  run_candidates(list, D, prices, error);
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
