// The encoder's decisions against small independent models written from the rules they
// follow: the Pareto chain and the lower hull of a candidate list with their tie rules,
// the allocation's upgrade order on equal slopes, the 16x16 merge, the motion search's
// visiting order when several offsets share the smallest difference, the candidate lists
// of 8x8 and 16x16 blocks priced and measured candidate by candidate (and the 16x16 lists
// as the frame's analysis stores them), and the choice of a bundle's prefix code with the
// bits that describe it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "vemo/vemo_idct.h"
#include "vemo/vemo_tables.h"
#include "vemomake/vemo_allocation.h"
#include "vemomake/vemo_block_analysis.h"
#include "vemomake/vemo_code_choice.h"
#include "vemomake/vemo_coefficient_writer.h"
#include "vemomake/vemo_fdct.h"
#include "vemomake/vemo_sad.h"
#include "vemomake/vemo_worker_pool.h"

namespace tov::vemomake {
namespace {

// ---- Models -----------------------------------------------------------------------

struct Point {
  uint32_t cost, error;
  int16_t parameter;
  uint8_t type = 3;
};

// Which of two points with equal cost and error a chain keeps past its first point is
// left to the scan order; lists compare by cost and error.
bool operator==(const Point &a, const Point &b) { return a.cost == b.cost && a.error == b.error; }
void PrintTo(const Point &p, std::ostream *os) {
  *os << "(" << p.cost << ", " << p.error << ", #" << p.parameter << " type " << int{p.type} << ")";
}

// The first point with the smallest cost, ties to the smaller error.
size_t model_cheapest(const std::vector<Point> &points) {
  size_t best = 0;
  for (size_t i = 1; i < points.size(); ++i) {
    const Point &p = points[i], &b = points[best];
    if (p.cost < b.cost || (p.cost == b.cost && p.error < b.error)) best = i;
  }
  return best;
}

// Pareto chain: from each kept point, the cheapest point that costs more and errs less
// (ties to the smaller error); ends at error 0 or when nothing qualifies.
std::vector<Point> model_prune(const std::vector<Point> &points) {
  std::vector<Point> kept{points[model_cheapest(points)]};
  while (kept.back().error != 0) {
    const Point last = kept.back();
    const Point *next = nullptr;
    for (const Point &p : points) {
      if (p.cost <= last.cost || p.error >= last.error) continue;
      if (next == nullptr || p.cost < next->cost || (p.cost == next->cost && p.error < next->error)) next = &p;
    }
    if (next == nullptr) break;
    kept.push_back(*next);
  }
  return kept;
}

// Lower hull: from each hull point, the point of greatest error saved per cost added
// among those that cost more and err less; equal slopes to the smaller cost added.
std::vector<Point> model_hull(const std::vector<Point> &points) {
  uint32_t least_error = points[0].error;
  for (const Point &p : points) least_error = std::min(least_error, p.error);
  std::vector<Point> hull{points[model_cheapest(points)]};
  while (hull.back().error > least_error) {
    const Point last = hull.back();
    const Point *next = nullptr;
    double best_slope = 0;
    for (const Point &p : points) {
      if (p.cost <= last.cost || p.error >= last.error) continue;
      const double slope = static_cast<double>(last.error - p.error) / static_cast<double>(p.cost - last.cost);
      if (next == nullptr || slope > best_slope || (slope == best_slope && p.cost < next->cost)) {
        next = &p;
        best_slope = slope;
      }
    }
    hull.push_back(*next);
  }
  return hull;
}

// Allocation: every block starts at its first point; the budget (share x 2048 less those
// costs) buys upgrades by greatest slope, among equal slopes the one offered last.
std::vector<size_t> model_allocate(uint32_t share, const std::vector<std::vector<Point>> &lists) {
  int64_t budget = std::min<int64_t>(int64_t{share} * 2048, 0x7FFFFFFF);
  std::vector<size_t> chosen(lists.size(), 0);
  struct Offer {
    double slope;
    uint64_t order;
    size_t block;
  };
  std::vector<Offer> offers;
  uint64_t order = 0;
  const auto offer = [&](size_t b) {
    const std::vector<Point> &l = lists[b];
    const size_t c = chosen[b];
    if (c + 1 >= l.size()) return;
    offers.push_back({static_cast<double>(int64_t{l[c].error} - l[c + 1].error) / (int64_t{l[c + 1].cost} - l[c].cost),
                      order++, b});
  };
  for (size_t b = 0; b < lists.size(); ++b) {
    budget -= lists[b][0].cost;
    offer(b);
  }
  while (budget > 0 && !offers.empty()) {
    size_t best = 0;
    for (size_t i = 1; i < offers.size(); ++i) {
      if (offers[i].slope > offers[best].slope ||
          (offers[i].slope == offers[best].slope && offers[i].order > offers[best].order))
        best = i;
    }
    const size_t b = offers[best].block;
    offers.erase(offers.begin() + static_cast<ptrdiff_t>(best));
    budget -= lists[b][chosen[b] + 1].cost - lists[b][chosen[b]].cost;
    ++chosen[b];
    offer(b);
  }
  return chosen;
}

// An 8x8 block's decision.
struct Decision {
  int32_t type, parameter, cost, error;
  bool operator==(const Decision &) const = default;
};
void PrintTo(const Decision &d, std::ostream *os) {
  *os << "(type " << d.type << ", #" << d.parameter << ", " << d.cost << ", " << d.error << ")";
}

// A coded plane's 8x8 decisions (rows of w8) and the lists of its 16x16 blocks (rows of
// w8 / 2).
struct ModelPlane {
  uint32_t w8, h8;
  std::vector<Decision> blocks8;
  std::vector<std::vector<Point>> lists16;
};

// The 16x16 merge: each 16x16 list joined with keeping its four 8x8 blocks (type 15, their
// summed costs and errors) and reduced to its lower hull; the share less the 8x8 blocks in
// no 16x16 block (in 1/256 bit, >> 11) spent over the hulls of all planes; a 16x16 block
// that takes neither type 15 nor a skip becomes a scaled area: type 1 with its parameter,
// cost and error at the top left, its type at the top right, type 1 below (at cost 0 on
// the left).
void model_merge(std::vector<ModelPlane> &planes, uint32_t share) {
  std::vector<std::vector<Point>> hulls;
  int64_t edge = 0;
  for (const ModelPlane &p : planes) {
    const uint32_t w16 = p.w8 / 2, h16 = p.h8 / 2;
    for (uint32_t r = 0; r < p.h8; ++r)
      for (uint32_t c = 0; c < p.w8; ++c)
        if (c >= 2 * w16 || r >= 2 * h16) edge += p.blocks8[r * p.w8 + c].cost;
    for (uint32_t a = 0; a < w16 * h16; ++a) {
      const Decision *top = &p.blocks8[a / w16 * 2 * p.w8 + a % w16 * 2];
      Point keep{0, 0, 0, 15};
      for (const Decision *d : {top, top + 1, top + p.w8, top + p.w8 + 1}) {
        keep.cost += static_cast<uint32_t>(d->cost);
        keep.error += static_cast<uint32_t>(d->error);
      }
      std::vector<Point> list = p.lists16[a];
      list.push_back(keep);
      hulls.push_back(model_hull(list));
    }
  }
  const std::vector<size_t> chosen =
      model_allocate(static_cast<uint32_t>(std::max<int64_t>(0, int64_t{share} - (edge >> 11))), hulls);
  size_t n = 0;
  for (ModelPlane &p : planes) {
    const uint32_t w16 = p.w8 / 2, h16 = p.h8 / 2;
    for (uint32_t a = 0; a < w16 * h16; ++a, ++n) {
      const Point &c = hulls[n][chosen[n]];
      if (c.type == 15 || c.type == 0) continue;
      Decision *top = &p.blocks8[a / w16 * 2 * p.w8 + a % w16 * 2];
      top[0] = {1, static_cast<uint16_t>(c.parameter), static_cast<int32_t>(c.cost), static_cast<int32_t>(c.error)};
      top[1].type = c.type;
      top[p.w8].type = 1;
      top[p.w8].cost = 0;
      top[p.w8 + 1].type = 1;
    }
  }
}

// Motion search: offsets keeping the block inside the plane, rows 0 upward then the
// lowest up to -1, columns likewise within each row; the first smallest SAD wins.
std::pair<int, int> model_motion(const std::vector<uint8_t> &source, const std::vector<uint8_t> &reference, int w,
                                 int h, int bx, int by) {
  const auto order = [](int lowest, int highest) {
    std::vector<int> o;
    for (int v = 0; v <= highest; ++v) o.push_back(v);
    for (int v = lowest; v < 0; ++v) o.push_back(v);
    return o;
  };
  uint32_t best = 134217727;
  std::pair<int, int> found{0, 0};
  for (const int y : order(std::max(-15, -by), std::min(15, h - by - 8))) {
    for (const int x : order(std::max(-15, -bx), std::min(15, w - bx - 8))) {
      uint32_t sad = 0;
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
          sad += static_cast<uint32_t>(
              std::abs(source[(by + r) * w + bx + c] - reference[(by + y + r) * w + bx + x + c]));
      if (sad < best) {
        best = sad;
        found = {x, y};
      }
    }
  }
  return found;
}


// Candidates of a key-frame block. A block is 64 values in raster order; measure(block)
// gives the error of a decoded 8x8 block (against the 8x8 source, or drawn doubled
// against the 16x16 source).
using Block = std::array<uint8_t, 64>;
using Area = std::array<uint8_t, 256>;  // a 16x16 area, rows of 16

struct ModelPrices {
  int32_t colour, pattern, intra_dc, run, motion, inter_dc;
};

uint32_t sad64(const Block &a, const Block &b) {
  uint32_t sum = 0;
  for (size_t k = 0; k < 64; ++k) sum += static_cast<uint32_t>(std::abs(a[k] - b[k]));
  return sum;
}

// What the run-fill writer emits for values u along a scan, in 1/256 bit.
int32_t model_run_cost(int32_t c, const Block &u, int32_t r) {
  int32_t cost = 0;
  size_t i = 0;
  while (i < 63) {
    size_t length = 1;
    if (u[i] == u[i + 1]) {
      while (length < 16 && i + length <= 63 && u[i + length] == u[i]) ++length;
      cost += c;
    } else {
      // Positions i to end - 1; a stretch that reaches 63 within 16 values takes it.
      size_t end = i + 1;
      while (end - i < 16 && end < 63 && u[end] != u[end + 1]) ++end;
      if (end == 63 && end - i < 16) ++end;
      length = end - i;
      cost += c * static_cast<int32_t>(length);
    }
    cost += r + 256;
    i += length;
  }
  if (i == 63) cost += c;
  return cost;
}

template <class Measure>
void model_two_colour(std::vector<Point> &points, const Block &block, const ModelPrices &prices, Measure &&measure) {
  Block s = block;
  std::sort(s.begin(), s.end());
  if (s[0] == s[63]) return;
  int best_lo = -1, best_hi = -1, last_lo = -1, last_hi = -1;
  uint32_t best_e = UINT32_MAX;
  size_t i = 1;
  while (s[i] == s[i - 1]) ++i;
  while (i < 64) {
    const int lo = i % 2 == 0 ? s[i / 2] : (s[i / 2] + s[i / 2 + 1]) >> 1;
    const size_t m = i + (63 - i) / 2;
    const int hi = i % 2 == 1 ? s[m] : (s[m] + s[m + 1]) >> 1;
    if (lo != last_lo || hi != last_hi) {
      uint32_t e = 0;
      for (size_t j = 0; j < 64; ++j) e += static_cast<uint32_t>(std::abs((j < i ? lo : hi) - s[j]));
      if (e < best_e) {
        best_e = e;
        best_lo = lo;
        best_hi = hi;
      }
      if (e == 0) break;
    }
    last_lo = lo;
    last_hi = hi;
    const uint8_t here = s[i];
    while (i < 64 && s[i] == here) ++i;
  }
  Block pattern;
  for (size_t k = 0; k < 64; ++k)
    pattern[k] = static_cast<uint8_t>(std::abs(best_lo - block[k]) < std::abs(best_hi - block[k]) ? best_lo : best_hi);
  points.push_back({static_cast<uint32_t>(prices.pattern + 2 * prices.colour), measure(pattern),
                    static_cast<int16_t>(best_lo + 256 * best_hi), 8});
}

// Appends the run-fill candidates that survive their own prune to points, and all of them
// to offered.
template <class Measure>
void model_runs(std::vector<Point> &points, std::vector<Point> &offered, const Block &block, const ModelPrices &prices,
                Measure &&measure) {
  unsigned scan = 0;
  uint32_t best_t = UINT32_MAX;
  for (unsigned n = 0; n < 16; ++n) {
    uint32_t t = 1;
    for (size_t p = 1; p < 64; ++p) {
      const int step = block[kVemoRunScans[n][p]] - block[kVemoRunScans[n][p - 1]];
      t += static_cast<uint32_t>(std::abs(step)) + (step != 0);
    }
    if (t < best_t) {
      best_t = t;
      scan = n;
    }
  }
  Block u;
  for (size_t p = 0; p < 64; ++p) u[p] = block[kVemoRunScans[scan][p]];
  std::vector<Point> runs;
  for (int threshold = 0;;) {
    Block filled = u;
    int least_break = 256;
    for (size_t start = 0; start < 64;) {
      size_t end = start + 1;
      int lo = u[start], hi = u[start];
      while (end < 64 && end - start < 16) {
        const int next_lo = std::min<int>(lo, u[end]), next_hi = std::max<int>(hi, u[end]);
        if (next_hi - next_lo > threshold) {
          least_break = std::min(least_break, next_hi - next_lo);
          break;
        }
        lo = next_lo;
        hi = next_hi;
        ++end;
      }
      std::vector<uint8_t> values(u.begin() + static_cast<ptrdiff_t>(start), u.begin() + static_cast<ptrdiff_t>(end));
      std::sort(values.begin(), values.end());
      const size_t count = values.size();
      const int median = count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) >> 1;
      for (size_t k = start; k < end; ++k) filled[k] = static_cast<uint8_t>(median);
      start = end;
    }
    Block raster;
    for (size_t p = 0; p < 64; ++p) raster[kVemoRunScans[scan][p]] = filled[p];
    runs.push_back({static_cast<uint32_t>(model_run_cost(prices.colour, filled, prices.run) + 1024), measure(raster),
                    static_cast<int16_t>(scan * 256 + static_cast<unsigned>(threshold)), 3});
    if (least_break >= 256) break;
    threshold = least_break;
  }
  for (const Point &p : model_prune(runs)) points.push_back(p);
  offered.insert(offered.end(), runs.begin(), runs.end());
}

template <class Measure>
void model_intra(std::vector<Point> &points, const Block &block, const ModelPrices &prices, Measure &&measure) {
  VemoTransformBlock transform;
  VemoFdct(block.data(), transform);
  for (unsigned q = 0; q < 16; ++q) {
    VemoCoefficients coefficients;
    VemoQuantiseIntra(q, transform, coefficients);
    if (std::all_of(coefficients.begin() + 1, coefficients.end(), [](int16_t v) { return v == 0; })) break;
    Block decoded;
    VemoIdctPut(decoded.data(), 8, coefficients, kVemoIntraDequant[q]);
    points.push_back({(VemoCoefficientBits(coefficients) + 4) * 256 + static_cast<uint32_t>(prices.intra_dc),
                      measure(decoded), static_cast<int16_t>(q), 5});
  }
}

// A model's list before and after its reduction.
struct ModelList {
  std::vector<Point> all, reduced;
};

// A key-frame 8x8 block: fill, two colours, run fills, intra DCT, raw; the lower hull.
ModelList model_key8(const Block &S, const ModelPrices &prices) {
  const auto measure = [&](const Block &decoded) { return sad64(decoded, S); };
  Block sorted = S;
  std::sort(sorted.begin(), sorted.end());
  const int v = (sorted[31] + sorted[32]) >> 1;
  Block fill;
  fill.fill(static_cast<uint8_t>(v));
  std::vector<Point> points{{static_cast<uint32_t>(prices.colour), measure(fill), static_cast<int16_t>(v), 6}};
  if (points[0].error == 0) return {points, points};
  std::vector<Point> runs;
  model_two_colour(points, S, prices, measure);
  model_runs(points, runs, S, prices, measure);
  model_intra(points, S, prices, measure);
  points.push_back({static_cast<uint32_t>(64 * prices.colour), 0, 0, 9});
  ModelList list{points, model_hull(points)};
  list.all.insert(list.all.end(), runs.begin(), runs.end());
  return list;
}

// A key-frame 16x16 area T with its shrunk form D: fill on T, then the 8x8 families on D
// measured doubled against T, raw D; the Pareto chain.
ModelList model_key16(const Area &T, const Block &D, const ModelPrices &prices) {
  const auto measure = [&](const Block &decoded) {
    uint32_t sum = 0;
    for (size_t y = 0; y < 16; ++y)
      for (size_t x = 0; x < 16; ++x)
        sum += static_cast<uint32_t>(std::abs(decoded[y / 2 * 8 + x / 2] - T[y * 16 + x]));
    return sum;
  };
  std::array<uint8_t, 256> sorted = T;
  std::sort(sorted.begin(), sorted.end());
  const int v = (sorted[127] + sorted[128]) >> 1;
  uint32_t fill_error = 0;
  for (const uint8_t t : T) fill_error += static_cast<uint32_t>(std::abs(t - v));
  std::vector<Point> points{{static_cast<uint32_t>(prices.colour), fill_error, static_cast<int16_t>(v), 6}};
  if (fill_error == 0) return {points, points};
  std::vector<Point> runs;
  model_two_colour(points, D, prices, measure);
  model_runs(points, runs, D, prices, measure);
  model_intra(points, D, prices, measure);
  points.push_back({static_cast<uint32_t>(64 * prices.colour), measure(D), 0, 9});
  ModelList list{points, model_prune(points)};
  list.all.insert(list.all.end(), runs.begin(), runs.end());
  return list;
}

// The shrunk form of a 16x16 area: each 2x2 group gives the mean of its two middle values.
Block model_shrink(const Area &T) {
  Block D;
  for (size_t y = 0; y < 8; ++y)
    for (size_t x = 0; x < 8; ++x) {
      std::array<uint8_t, 4> g = {T[2 * y * 16 + 2 * x], T[2 * y * 16 + 2 * x + 1], T[(2 * y + 1) * 16 + 2 * x],
                                  T[(2 * y + 1) * 16 + 2 * x + 1]};
      std::sort(g.begin(), g.end());
      D[y * 8 + x] = static_cast<uint8_t>((g[1] + g[2]) >> 1);
    }
  return D;
}

// A 16x16 area as the frame's analysis stores it: shrunk here; on a later frame (U the
// co-located previous area) no candidates when the shrunk form drawn doubled is U, else
// the key-frame families; the chain cut to 31 entries spread evenly (the first and the
// last among them), each cost raised by the two block types and the sub-block type of a
// scaled area. chain receives the length of the chain before the cut.
ModelList model_stored16(const Area &T, const Area *U, const ModelPrices &prices, uint32_t area_types,
                         size_t &chain) {
  const Block D = model_shrink(T);
  chain = 0;
  if (U != nullptr) {
    uint32_t scaled = 0;
    for (size_t k = 0; k < 256; ++k) scaled += static_cast<uint32_t>(std::abs(D[k / 32 * 8 + k % 16 / 2] - (*U)[k]));
    if (scaled == 0) return {};
  }
  ModelList list = model_key16(T, D, prices);
  const size_t count = chain = list.reduced.size();
  if (count > 31) {
    std::vector<Point> cut{list.reduced[0]};
    for (size_t k = 1; k < 31; ++k) cut.push_back(list.reduced[k * (count - 1) / 30]);
    list.reduced = cut;
  }
  for (std::vector<Point> *points : {&list.all, &list.reduced})
    for (Point &p : *points) p.cost += area_types;
  return list;
}

// The motion families of a block that is not on a key frame, against the prediction P:
// residue cuts as the residue writer reports the reader's updates, inter DCT quantisers,
// motion copy.
void model_motion_families(std::vector<Point> &points, const Block &S, const Block &P, const ModelPrices &prices) {
  const auto shown_error = [&](const Block &residual) {
    uint32_t sum = 0;
    for (size_t k = 0; k < 64; ++k)
      sum += static_cast<uint32_t>(std::abs(static_cast<uint8_t>(P[k] + residual[k]) - S[k]));
    return sum;
  };
  int8_t R[64];
  for (size_t k = 0; k < 64; ++k) R[k] = static_cast<int8_t>(static_cast<uint8_t>(S[k] - P[k]));
  struct Cuts {
    std::vector<Point> residue;
    Block residual{};  // what the reader holds so far, raster order
    uint64_t bits = 0;
    std::vector<std::pair<uint64_t, Block>> steps;
  } cuts;
  VemoResidueUpdate updates[128];
  const size_t count = VemoResidueUpdates(R, updates, 128);
  for (size_t k = 0; k < count; ++k) {
    cuts.residual[kVemoScan[updates[k].index]] = updates[k].value;
    cuts.steps.emplace_back(updates[k].bits, cuts.residual);
  }
  for (size_t k = 0; k < cuts.steps.size() && k < 128; ++k) {
    const uint32_t error = shown_error(cuts.steps[k].second);
    points.push_back({static_cast<uint32_t>(cuts.steps[k].first * 256 + 1792 + static_cast<uint32_t>(prices.motion)),
                      error, static_cast<int16_t>(k), 4});
    if (error == 0) break;
  }
  VemoTransformBlock transform;
  VemoFdctSigned(R, transform);
  for (unsigned q = 0; q < 16; ++q) {
    VemoCoefficients coefficients;
    VemoQuantiseInter(q, transform, coefficients);
    Block shown;
    VemoIdctAdd(shown.data(), 8, coefficients, kVemoInterDequant[q], P.data(), 8);
    const uint32_t cost =
        (VemoCoefficientBits(coefficients) + 4) * 256 + static_cast<uint32_t>(prices.inter_dc + prices.motion);
    points.push_back({cost, sad64(shown, S), static_cast<int16_t>(q), 7});
    if (std::all_of(coefficients.begin() + 1, coefficients.end(), [](int16_t v) { return v == 0; })) break;
  }
  points.push_back({static_cast<uint32_t>(prices.motion), sad64(P, S), 0, 2});
}

// An 8x8 block of a frame that is not a key frame, with prediction P and co-located
// previous block K: skip first, then as on a key frame with the motion families before
// raw; the lower hull.
ModelList model_inter8(const Block &S, const Block &P, const Block &K, const ModelPrices &prices) {
  std::vector<Point> points{{0, sad64(K, S), 0, 0}};
  if (points[0].error == 0) return {points, points};
  Block sorted = S;
  std::sort(sorted.begin(), sorted.end());
  const int v = (sorted[31] + sorted[32]) >> 1;
  Block fill;
  fill.fill(static_cast<uint8_t>(v));
  points.push_back({static_cast<uint32_t>(prices.colour), sad64(fill, S), static_cast<int16_t>(v), 6});
  if (points[1].error == 0) return {points, model_hull(points)};
  const auto measure = [&](const Block &decoded) { return sad64(decoded, S); };
  std::vector<Point> runs;
  model_two_colour(points, S, prices, measure);
  model_runs(points, runs, S, prices, measure);
  model_intra(points, S, prices, measure);
  model_motion_families(points, S, P, prices);
  points.push_back({static_cast<uint32_t>(64 * prices.colour), 0, 0, 9});
  ModelList list{points, model_hull(points)};
  list.all.insert(list.all.end(), runs.begin(), runs.end());
  return list;
}

// Code choice for a bundle: the fixed code, its symbol order and the bits that describe
// it, from the symbol counts.
struct ModelCode {
  std::array<uint8_t, 16> order;  // symbol at each position of the code
  unsigned code = 0;
  std::vector<int> bits;  // the selection as written, first bit first
};

void put_bits(std::vector<int> &bits, unsigned value, unsigned n) {
  for (unsigned i = 0; i < n; ++i) bits.push_back(static_cast<int>((value >> i) & 1));
}

ModelCode model_choose_code(const uint32_t counts[16]) {
  std::array<uint8_t, 16> ranked, identity;
  for (uint8_t i = 0; i < 16; ++i) ranked[i] = identity[i] = i;
  std::stable_sort(ranked.begin(), ranked.end(), [&](uint8_t a, uint8_t b) { return counts[a] > counts[b]; });
  const auto cost_of = [&](unsigned t, const std::array<uint8_t, 16> &order) {
    uint64_t sum = 0;
    for (size_t k = 0; k < 16; ++k) sum += uint64_t{counts[order[k]]} * kVemoCodes[t].lengths[k];
    return sum;
  };
  ModelCode best{identity, 0, {}};
  put_bits(best.bits, 0, 4);
  uint64_t best_cost = cost_of(0, identity);
  for (unsigned t = 1; t < 16; ++t) {
    // Code t in the given order, with its selection bits as (value, bit count) fields.
    const auto described = [t](const std::array<uint8_t, 16> &order,
                               const std::vector<std::pair<unsigned, unsigned>> &fields) {
      ModelCode m{order, t, {}};
      for (const auto &[value, n] : fields) put_bits(m.bits, value, n);
      return m;
    };
    std::array<uint8_t, 16> wanted{};  // each symbol's length at its rank
    for (size_t k = 0; k < 16; ++k) wanted[ranked[k]] = kVemoCodes[t].lengths[k];
    // Merge descriptions: passes of runs 1, 2, 4, 8 sorting by the wanted lengths.
    uint64_t merge_cost = UINT64_MAX;
    ModelCode merge{};
    std::array<uint8_t, 16> order = identity;
    std::vector<int> merge_bits;
    for (unsigned d = 0; d < 4; ++d) {
      const size_t run = size_t{1} << d;
      std::array<uint8_t, 16> next{};
      for (size_t start = 0; start < 16; start += 2 * run) {
        size_t a = start, b = start + run, out = start;
        while (a < start + run && b < start + 2 * run) {
          const bool second = wanted[order[b]] < wanted[order[a]];
          merge_bits.push_back(second);
          next[out++] = second ? order[b++] : order[a++];
        }
        while (a < start + run) next[out++] = order[a++];
        while (b < start + 2 * run) next[out++] = order[b++];
      }
      order = next;
      const uint64_t cost = 2 + merge_bits.size() + cost_of(t, order);
      if (cost < merge_cost) {
        merge_cost = cost;
        std::vector<std::pair<unsigned, unsigned>> fields = {{t, 4}, {0, 1}, {d, 2}};
        for (const int bit : merge_bits) fields.emplace_back(bit, 1);
        merge = described(order, fields);
      }
    }
    // List descriptions: the n + 1 best-ranked symbols, then the rest in increasing order.
    uint64_t list_cost = UINT64_MAX;
    ModelCode list{};
    for (unsigned n = 0; n < 8; ++n) {
      std::array<uint8_t, 16> listed{};
      std::copy(ranked.begin(), ranked.begin() + n + 1, listed.begin());
      size_t at = n + 1;
      for (uint8_t symbol = 0; symbol < 16; ++symbol)
        if (std::find(ranked.begin(), ranked.begin() + n + 1, symbol) == ranked.begin() + n + 1) listed[at++] = symbol;
      const uint64_t cost = 7 + 4 * n + cost_of(t, listed);
      if (cost < list_cost) {
        list_cost = cost;
        std::vector<std::pair<unsigned, unsigned>> fields = {{t, 4}, {1, 1}, {n, 3}};
        for (unsigned k = 0; k <= n; ++k) fields.emplace_back(listed[k], 4);
        list = described(listed, fields);
      }
    }
    const uint64_t cost = std::min(list_cost, merge_cost);
    if (cost < best_cost) {
      best_cost = cost;
      best = list_cost < merge_cost ? list : merge;
    }
  }
  return best;
}

// ---- Bridges to the code under test ---------------------------------------------------

std::vector<VemoCandidate> candidates_of(const std::vector<Point> &points) {
  std::vector<VemoCandidate> list;
  for (const Point &p : points) list.push_back({static_cast<int32_t>(p.cost), p.error, p.parameter, 3});
  return list;
}

std::vector<Point> points_of(const std::vector<VemoCandidate> &list, size_t count) {
  std::vector<Point> points;
  for (size_t i = 0; i < count; ++i)
    points.push_back({static_cast<uint32_t>(list[i].cost), list[i].error, list[i].parameter, list[i].type});
  return points;
}

// A list whose parameters number its points, so that the test sees which of two equal
// points was kept.
std::vector<Point> numbered(std::initializer_list<std::pair<uint32_t, uint32_t>> pairs) {
  std::vector<Point> points;
  for (const auto &[cost, error] : pairs) points.push_back({cost, error, static_cast<int16_t>(points.size())});
  return points;
}

std::vector<Point> random_list(std::mt19937 &random, uint32_t range) {
  std::vector<Point> points(1 + random() % 40);
  for (size_t i = 0; i < points.size(); ++i)
    points[i] = {static_cast<uint32_t>(random() % range), static_cast<uint32_t>(random() % range),
                 static_cast<int16_t>(i)};
  return points;
}

// ---- Tests --------------------------------------------------------------------------

TEST(VemoDecisionModel, PruneAndHullTieRules) {
  const struct {
    const char *what;
    std::vector<Point> points;
  } cases[] = {
      {"equal costs: the smaller error leads", numbered({{10, 50}, {10, 40}, {20, 10}})},
      {"equal cheapest points: the first leads", numbered({{10, 40}, {10, 40}, {20, 10}})},
      {"equal errors: the cheaper stays", numbered({{10, 50}, {30, 20}, {20, 20}, {40, 0}})},
      {"equal slopes: the smaller step", numbered({{0, 60}, {20, 40}, {10, 50}, {30, 30}})},
      {"collinear ends at the nearer point first", numbered({{0, 90}, {30, 0}, {10, 60}, {20, 30}})},
      {"a point at error 0 ends the chain", numbered({{5, 9}, {7, 0}, {9, 0}, {8, 1}})},
      {"one point", numbered({{3, 3}})},
      {"all equal", numbered({{4, 4}, {4, 4}, {4, 4}})},
      {"falling costs: equal cheapest points, the first leads", numbered({{20, 10}, {10, 40}, {10, 40}})},
      {"falling costs: the smaller error of equal costs", numbered({{30, 0}, {20, 30}, {20, 10}, {20, 20}, {5, 50}})},
      {"falling costs: a point no cheaper than its error's", numbered({{30, 5}, {25, 20}, {20, 20}, {10, 40}})},
      {"falling costs: exact ties past the first point", numbered({{30, 0}, {20, 10}, {20, 10}, {10, 40}})},
  };
  for (const auto &c : cases) {
    const int16_t first = c.points[model_cheapest(c.points)].parameter;
    std::vector<VemoCandidate> list = candidates_of(c.points);
    EXPECT_EQ(points_of(list, VemoPrune(list.data(), list.size())), model_prune(c.points)) << c.what;
    EXPECT_EQ(list[0].parameter, first) << c.what;
    list = candidates_of(c.points);
    EXPECT_EQ(points_of(list, VemoLowerHull(list.data(), list.size())), model_hull(c.points)) << c.what;
    EXPECT_EQ(list[0].parameter, first) << c.what;
  }
  // Random lists, small ranges for many ties and wide ones for general positions.
  std::mt19937 random(5);
  for (int n = 0; n < 2000; ++n) {
    const std::vector<Point> points = random_list(random, n % 2 ? 12 : 100000);
    std::vector<VemoCandidate> list = candidates_of(points);
    ASSERT_EQ(points_of(list, VemoPrune(list.data(), list.size())), model_prune(points)) << n;
    list = candidates_of(points);
    ASSERT_EQ(points_of(list, VemoLowerHull(list.data(), list.size())), model_hull(points)) << n;
  }
}

// Slopes compare exactly while costs and errors stay below 2^24 and as doubles beyond;
// both must decide as the model's double compare.
TEST(VemoDecisionModel, HullSlopesAtThePrecisionLimits) {
  const struct {
    const char *what;
    std::vector<Point> points;
  } cases[] = {
      // 5702887/9227465 and 9227465/14930352 differ by 1/(9227465 x 14930352).
      {"neighbouring fractions below 2^24",
       numbered({{0, 16000000}, {9227465, 16000000 - 5702887}, {14930352, 16000000 - 9227465}, {16000000, 0}})},
      {"collinear points at the top of the exact range",
       numbered({{0, 16777215}, {11184810, 5592405}, {5592405, 11184810}, {16777215, 0}})},
      {"the last value of the exact range and the first beyond it",
       numbered({{0, 16777215}, {16777215, 1}, {8388608, 8388608}, {16777216, 0}})},
      // 1508155747/2185804062 is below 1868214482/2707645289, by 1/(2185804062 x
      // 2707645289): the same double, so the cheaper point is taken first.
      {"distinct slopes with one double",
       numbered({{0, 4294967295u},
                 {2707645289u, 4294967295u - 1868214482u},
                 {2185804062u, 4294967295u - 1508155747u},
                 {4294967295u, 1717986918u}})},
  };
  for (const auto &c : cases) {
    std::vector<VemoCandidate> list = candidates_of(c.points);
    EXPECT_EQ(points_of(list, VemoLowerHull(list.data(), list.size())), model_hull(c.points)) << c.what;
  }
  // Random lists around 2^24, on both sides of it and straddling it.
  std::mt19937 random(13);
  for (int n = 0; n < 2000; ++n) {
    std::vector<Point> points = random_list(random, 64);
    const uint32_t base = (1u << 24) - (n % 3 == 0 ? 64 : n % 3 == 1 ? 128 : 32);
    for (Point &p : points) p = {base + p.cost, base - 64 * p.error, p.parameter};
    std::vector<VemoCandidate> list = candidates_of(points);
    ASSERT_EQ(points_of(list, VemoLowerHull(list.data(), list.size())), model_hull(points)) << n;
  }
  // Exactly tied points: a last point beyond 2^24 that errs more than all is dropped
  // before the first step and leaves the order alone, but sends the list to the double
  // compare, which must take the same candidates.
  for (int n = 0; n < 2000; ++n) {
    const std::vector<Point> points = random_list(random, 8);
    std::vector<VemoCandidate> exact = candidates_of(points);
    const size_t kept = VemoLowerHull(exact.data(), exact.size());
    std::vector<VemoCandidate> wide = candidates_of(points);
    wide.push_back({1 << 24, 8, -1, 3});
    ASSERT_EQ(VemoLowerHull(wide.data(), wide.size()), kept) << n;
    for (size_t k = 0; k < kept; ++k) ASSERT_EQ(int{exact[k].parameter}, int{wide[k].parameter}) << n << " at " << k;
  }
}

// Lists whose costs never rise are pruned in one walk, which must take the same one of
// exactly tied points as the general chain. A last point dearer than all and worse than
// all is dropped before the chain's first step, so the general chain of the longer list
// is that of the list, and the two results must match candidate for candidate.
TEST(VemoDecisionModel, PruneOfFallingCostsKeepsTheTieOrder) {
  std::mt19937 random(11);
  for (int n = 0; n < 3000; ++n) {
    const uint32_t range = n % 3 == 0 ? 4 : n % 3 == 1 ? 12 : 1000;
    std::vector<Point> points = random_list(random, range);
    std::stable_sort(points.begin(), points.end(), [](const Point &a, const Point &b) { return a.cost > b.cost; });
    std::vector<VemoCandidate> falling = candidates_of(points);
    const size_t kept = VemoPrune(falling.data(), falling.size());
    ASSERT_EQ(points_of(falling, kept), model_prune(points)) << n;
    std::vector<VemoCandidate> general = candidates_of(points);
    general.push_back({static_cast<int32_t>(range), range, -1, 3});
    ASSERT_EQ(VemoPrune(general.data(), general.size()), kept) << n;
    for (size_t k = 0; k < kept; ++k) ASSERT_EQ(int{falling[k].parameter}, int{general[k].parameter}) << n << " at " << k;
  }
}

TEST(VemoDecisionModel, AllocationUpgradeOrder) {
  std::mt19937 random(9);
  for (int n = 0; n < 200; ++n) {
    // Hulls of small lists on a coarse grid: many blocks offer the same slope.
    std::vector<std::vector<Point>> lists(1 + random() % 24);
    std::vector<VemoBlockRecord> records(lists.size());
    for (size_t b = 0; b < lists.size(); ++b) {
      std::vector<Point> points = random_list(random, 8);
      for (Point &p : points) p = {p.cost * 512, p.error * 16, p.parameter};
      lists[b] = model_hull(points);
      VemoBlockRecord &r = records[b];
      r = {};
      for (const Point &p : lists[b]) {
        r.costs[r.candidate_count] = static_cast<int32_t>(p.cost);
        r.errors[r.candidate_count] = static_cast<int32_t>(p.error);
        r.parameters[r.candidate_count] = p.parameter;
        r.types[r.candidate_count] = 6;
        ++r.candidate_count;
      }
    }
    const VemoRecordRange range{records.data(), records.size()};
    for (const uint32_t share : {0u, 1u, 2u, 5u, 20u}) {
      ASSERT_TRUE(VemoAllocate(share, std::span(&range, 1)));
      const std::vector<size_t> expected = model_allocate(share, lists);
      for (size_t b = 0; b < lists.size(); ++b)
        ASSERT_EQ(static_cast<size_t>(records[b].chosen_index), expected[b])
            << n << " share " << share << " block " << b;
    }
  }
}

// Planes with 8x8 blocks in no 16x16 block (an odd number of block columns or rows) and
// without; 16x16 lists that are chains (rising costs, falling errors), some holding a
// skip, odd costs against the even 8x8 costs so that no candidate ties with keeping the
// four; shares from nothing to everything.
TEST(VemoDecisionModel, Merge16) {
  const struct {
    uint32_t width, height;
    bool chroma, alpha;
  } sizes[] = {{24, 24, false, false}, {40, 24, true, true}, {32, 32, true, false}, {48, 40, false, true}};
  const uint32_t shares[] = {0, 20, 60, 150, 400, 100000};
  std::mt19937 random(23);
  const auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  VemoCrew crew;
  for (const auto &size : sizes) {
    const VemoFrameGeometry g = VemoMakeGeometry(size.width, size.height, size.chroma, size.alpha);
    for (int trial = 0; trial < 60; ++trial) {
      std::vector<VemoBlockRecord> blocks8[4], blocks16[4];
      VemoPlaneRecords records{};
      std::vector<ModelPlane> model;
      for (unsigned p = 0; p < 4; ++p) {
        if (!g.coded(p)) continue;
        ModelPlane plane{g.plane_width(p) / 8, g.plane_height(p) / 8, {}, {}};
        for (uint32_t b = 0; b < plane.w8 * plane.h8; ++b) {
          const Decision d{static_cast<int32_t>(2 + pick(8)), static_cast<int32_t>(pick(256)),
                           static_cast<int32_t>(2 * (100 + pick(4000))), static_cast<int32_t>(pick(3000))};
          VemoBlockRecord r{};
          r.chosen_type = d.type;
          r.chosen_parameter = d.parameter;
          r.chosen_cost = d.cost;
          r.chosen_error = d.error;
          blocks8[p].push_back(r);
          plane.blocks8.push_back(d);
        }
        for (uint32_t a = 0; a < (plane.w8 / 2) * (plane.h8 / 2); ++a) {
          static constexpr uint8_t kTypes[6] = {0, 3, 5, 6, 8, 9};
          std::vector<Point> chain;
          uint32_t cost = 1 + 2 * pick(6000), error = 6000 + pick(9000);
          for (uint32_t k = 0, n = 1 + pick(6); k < n && error > 0; ++k) {
            chain.push_back({cost, error, static_cast<int16_t>(random()), kTypes[pick(6)]});
            cost += 2 + 2 * pick(5000);
            error -= std::min(error, 1 + pick(5000));
          }
          VemoBlockRecord r{};
          for (const Point &q : chain) {
            r.types[r.candidate_count] = q.type;
            r.parameters[r.candidate_count] = q.parameter;
            r.costs[r.candidate_count] = static_cast<int32_t>(q.cost);
            r.errors[r.candidate_count] = static_cast<int32_t>(q.error);
            ++r.candidate_count;
          }
          blocks16[p].push_back(r);
          plane.lists16.push_back(chain);
        }
        records.blocks8[p] = blocks8[p].data();
        records.blocks16[p] = blocks16[p].data();
        model.push_back(plane);
      }
      const uint32_t share = shares[trial % 6];
      ASSERT_TRUE(VemoMerge16(records, g, share, trial % 2 != 0 ? &crew : nullptr));
      model_merge(model, share);
      for (unsigned p = 0, m = 0; p < 4; ++p) {
        if (!g.coded(p)) continue;
        const ModelPlane &expected = model[m++];
        for (size_t b = 0; b < expected.blocks8.size(); ++b) {
          const VemoBlockRecord &r = blocks8[p][b];
          ASSERT_EQ((Decision{r.chosen_type, r.chosen_parameter, r.chosen_cost, r.chosen_error}), expected.blocks8[b])
              << size.width << "x" << size.height << " trial " << trial << " plane " << p << " block " << b;
        }
      }
    }
  }
}

TEST(VemoDecisionModel, MotionSearchTakesTheFirstOfEqualOffsets) {
  constexpr int w = 64, h = 48;
  std::mt19937 random(3);
  // A reference that repeats every 4 (or 3) pixels across and down: every offset that
  // differs by whole periods gives the same difference.
  for (const int period : {4, 3}) {
    std::vector<uint8_t> tile(period * period);
    for (uint8_t &v : tile) v = static_cast<uint8_t>(random());
    std::vector<uint8_t> reference(w * h), source(w * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) reference[y * w + x] = tile[(y % period) * period + x % period];
    // The source: the reference moved by (1, 2), with or without a fixed disturbance that
    // keeps every best difference above 0.
    for (const bool disturbed : {false, true}) {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          source[y * w + x] = static_cast<uint8_t>(tile[((y + 2) % period) * period + (x + 1) % period] +
                                                   (disturbed && (x + y) % 5 == 0 ? 7 : 0));
      const struct {
        int bx, by;
      } blocks[] = {{24, 16}, {0, 0}, {56, 40}, {56, 0}, {0, 40}, {8, 32}};
      // The reference's 8x8 box sums, as the frame driver keeps them for the search.
      std::vector<uint16_t> sums(reference.size());
      VemoBoxSums(reference.data(), w, 0, h - 7, sums.data());
      for (const auto &b : blocks) {
        int8_t x = 0, y = 0;
        VemoMotionSearch(source.data(), reference.data(), sums.data(), w, h, static_cast<uint32_t>(b.bx),
                         static_cast<uint32_t>(b.by), 15, x, y);
        EXPECT_EQ(std::make_pair(int{x}, int{y}), model_motion(source, reference, w, h, b.bx, b.by))
            << "period " << period << (disturbed ? " disturbed" : "") << " block " << b.bx << "," << b.by;
      }
    }
  }
}


// The same candidates in the same order, with the model's types and parameters; where
// the model offers several candidates of equal cost and error, any one of them.
void expect_same_candidates(const std::vector<Point> &got, const ModelList &expected, const std::string &what) {
  ASSERT_EQ(got.size(), expected.reduced.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    const bool offered = std::any_of(expected.all.begin(), expected.all.end(), [&](const Point &p) {
      return p == got[i] && p.type == got[i].type && p.parameter == got[i].parameter;
    });
    EXPECT_TRUE(got[i] == expected.reduced[i] && offered)
        << what << " candidate " << i << ": got " << testing::PrintToString(got[i]) << ", expected "
        << testing::PrintToString(expected.reduced[i]);
  }
}

VemoPlaneController controller_with(const ModelPrices &p) {
  VemoPlaneController c{};
  c.estimates[kVemoEstimateColour] = static_cast<uint32_t>(p.colour);
  c.estimates[kVemoEstimatePattern] = static_cast<uint32_t>(p.pattern);
  c.estimates[kVemoEstimateIntraDc] = static_cast<uint32_t>(p.intra_dc);
  c.estimates[kVemoEstimateRun] = static_cast<uint32_t>(p.run);
  c.estimates[kVemoEstimateMotion] = static_cast<uint32_t>(p.motion);
  c.estimates[kVemoEstimateInterDc] = static_cast<uint32_t>(p.inter_dc);
  return c;
}

// Blocks of the kinds a picture holds: flat, two values, a few levels in bands, gradients,
// an edge, noise, and noise on a gradient.
Block block_of(unsigned kind, std::mt19937 &random) {
  Block b;
  const uint8_t base = static_cast<uint8_t>(random()), other = static_cast<uint8_t>(random());
  for (size_t k = 0; k < 64; ++k) {
    const size_t x = k % 8, y = k / 8;
    switch (kind % 8) {
      case 0: b[k] = base; break;
      case 1: b[k] = random() % 2 ? base : other; break;
      case 2: b[k] = static_cast<uint8_t>(base + (x / 3) * 20 + (y / 4) * 7); break;
      case 3: b[k] = static_cast<uint8_t>(x * 9 + y * 4 + base % 40); break;
      case 4: b[k] = x + y < 8 ? base : other; break;
      case 5: b[k] = static_cast<uint8_t>(random()); break;
      case 6: b[k] = static_cast<uint8_t>(60 + x * 6 + y * 5 + random() % 9); break;
      default: b[k] = static_cast<uint8_t>(base % 64 + (random() % 4) * 3); break;
    }
  }
  return b;
}

const ModelPrices kPriceSets[] = {
    {1024, 2048, 1800, 600, 900, 1700}, {1500, 900, 3000, 256, 2500, 1200}, {700, 5000, 1200, 1400, 300, 2600}};

TEST(VemoDecisionModel, KeyFrameCandidateLists) {
  std::mt19937 random(12);
  std::vector<VemoCandidate> list(kVemoCandidateCapacity);
  const int8_t R[64] = {};
  const uint8_t none[256] = {};
  for (unsigned n = 0; n < 2000; ++n) {
    const ModelPrices &prices = kPriceSets[n % 3];
    const VemoPlaneController controller = controller_with(prices);
    const Block S = block_of(n / 3, random);
    const size_t count = VemoAnalyse8(list.data(), S.data(), R, none, none, true, controller);
    expect_same_candidates(points_of(list, count), model_key8(S, prices), "8x8 block " + std::to_string(n));
    if (HasFailure()) return;
    // A 16x16 area of four such blocks side by side, its shrunk form made here too.
    Area T;
    const Block quarters[4] = {S, block_of(n / 3 + 1, random), block_of(n / 3, random), block_of(n / 3 + 2, random)};
    for (size_t y = 0; y < 16; ++y)
      for (size_t x = 0; x < 16; ++x) T[y * 16 + x] = quarters[(y / 8) * 2 + x / 8][(y % 8) * 8 + x % 8];
    const Block D = model_shrink(T);
    const size_t count16 = VemoAnalyse16(true, list.data(), T.data(), D.data(), none, controller);
    expect_same_candidates(points_of(list, count16), model_key16(T, D, prices), "16x16 area " + std::to_string(n));
    if (HasFailure()) return;
  }
}

// The lists the frame's analysis stores for the 16x16 blocks of a plane, on a key frame and
// on a later one against a previous plane whose areas are unchanged at the shrunk scale, a
// few samples off, or other pictures.
TEST(VemoDecisionModel, StoredLists16) {
  constexpr uint32_t w = 48, h = 32;
  std::mt19937 random(27);
  bool saw_unchanged = false, saw_cut = false;
  for (unsigned n = 0; n < 100; ++n) {
    const ModelPrices &prices = kPriceSets[n % 3];
    VemoPlaneController controller = controller_with(prices);
    controller.estimates[kVemoEstimateBlockType] = 102 + n * 37 % 900;
    controller.estimates[kVemoEstimateSubBlockType] = 76 + n * 53 % 900;
    const uint32_t area_types =
        2 * controller.estimates[kVemoEstimateBlockType] + controller.estimates[kVemoEstimateSubBlockType];
    std::vector<uint8_t> source(w * h), previous(w * h);
    for (uint32_t by = 0; by < h; by += 8)
      for (uint32_t bx = 0; bx < w; bx += 8) {
        const Block b = block_of(n + bx / 8 + by / 8, random);
        for (size_t k = 0; k < 64; ++k) source[(by + k / 8) * w + bx + k % 8] = b[k];
      }
    const auto area_at = [&](const std::vector<uint8_t> &plane, uint32_t x, uint32_t y) {
      Area a;
      for (size_t k = 0; k < 256; ++k) a[k] = plane[(y + k / 16) * w + x + k % 16];
      return a;
    };
    for (uint32_t y = 0; y < h; y += 16)
      for (uint32_t x = 0; x < w; x += 16) {
        const Block D = model_shrink(area_at(source, x, y));
        const unsigned kind = static_cast<unsigned>(random() % 3);
        for (size_t k = 0; k < 256; ++k) {
          const size_t at = (y + k / 16) * w + x + k % 16;
          previous[at] = kind == 0   ? D[k / 32 * 8 + k % 16 / 2]
                         : kind == 1 ? static_cast<uint8_t>(source[at] + (random() % 29 == 0))
                                     : static_cast<uint8_t>(random());
        }
      }
    for (const bool key : {true, false}) {
      for (uint32_t y = 0; y < h; y += 16)
        for (uint32_t x = 0; x < w; x += 16) {
          VemoBlockRecord record{};
          VemoAnalyseArea16(source.data(), key ? nullptr : previous.data(), w, x, y, controller, record);
          const Area U = area_at(previous, x, y);
          size_t chain;
          const ModelList expected =
              model_stored16(area_at(source, x, y), key ? nullptr : &U, prices, area_types, chain);
          std::vector<Point> got;
          for (size_t i = 0; i < record.candidate_count; ++i)
            got.push_back({static_cast<uint32_t>(record.costs[i]), static_cast<uint32_t>(record.errors[i]),
                           record.parameters[i], record.types[i]});
          expect_same_candidates(got, expected,
                                 "plane " + std::to_string(n) + (key ? " key" : " later") + " area " +
                                     std::to_string(x) + "," + std::to_string(y));
          if (HasFailure()) return;
          saw_unchanged |= !key && chain == 0;
          saw_cut |= chain > 31;
        }
    }
  }
  EXPECT_TRUE(saw_unchanged);
  EXPECT_TRUE(saw_cut);
}

// Predictions of the kinds the motion search finds: a few samples off, a residual of -128
// throughout, a constant offset, a rough match, an unrelated block.
Block prediction_of(unsigned kind, const Block &S, std::mt19937 &random) {
  Block P = S;
  switch (kind % 5) {
    case 0:
      for (unsigned i = 0, n = 1 + random() % 4; i < n; ++i) P[random() % 64] += static_cast<uint8_t>(random() % 9 + 1);
      break;
    case 1:
      for (uint8_t &v : P) v = static_cast<uint8_t>(v + 128);
      break;
    case 2:
      for (uint8_t &v : P) v = static_cast<uint8_t>(v + 5);
      break;
    case 3:
      for (uint8_t &v : P) v = static_cast<uint8_t>(v + random() % 7 - 3);
      break;
    default:
      for (uint8_t &v : P) v = static_cast<uint8_t>(random());
      break;
  }
  return P;
}

TEST(VemoDecisionModel, InterFrameCandidateLists) {
  std::mt19937 random(21);
  std::vector<VemoCandidate> list(kVemoCandidateCapacity);
  for (unsigned n = 0; n < 1500; ++n) {
    const ModelPrices &prices = kPriceSets[n % 3];
    const Block S = block_of(n / 3, random);
    const Block P = prediction_of(n / 24, S, random);
    // The co-located block: unchanged, the prediction itself, or another near match.
    const Block K = n % 7 == 0 ? S : n % 7 == 1 ? P : prediction_of(n / 24 + 3, S, random);
    int8_t R[64];
    for (size_t k = 0; k < 64; ++k) R[k] = static_cast<int8_t>(static_cast<uint8_t>(S[k] - P[k]));
    const size_t count = VemoAnalyse8(list.data(), S.data(), R, P.data(), K.data(), false, controller_with(prices));
    expect_same_candidates(points_of(list, count), model_inter8(S, P, K, prices), "block " + std::to_string(n));
    if (HasFailure()) return;
  }
}

TEST(VemoDecisionModel, CodeChoice) {
  const std::vector<std::array<uint32_t, 16>> tables = {
      {},                                                                     // nothing counted
      {0, 0, 0, 0, 0, 0, 0, 9},                                               // one symbol
      {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},                       // flat: code 0
      {100, 100, 3, 3, 1},                                                    // equal counts rank by symbol
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 40},                     // the best at the end
      {512, 256, 128, 64, 32, 16, 8, 4, 2, 1},                                // geometric
      {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384}, // reversed
      {3000000000u, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7},             // huge counts
  };
  std::vector<std::array<uint32_t, 16>> all = tables;
  std::mt19937 random(17);
  for (int n = 0; n < 2000; ++n) {
    std::array<uint32_t, 16> counts{};
    const unsigned used = 1 + random() % 16, scale = 1u << (random() % 12);
    for (unsigned i = 0; i < used; ++i)
      counts[random() % 16] += static_cast<uint32_t>(random() % scale) + (random() % 3 == 0 ? scale : 0);
    all.push_back(counts);
  }
  for (size_t n = 0; n < all.size(); ++n) {
    const ModelCode expected = model_choose_code(all[n].data());
    std::vector<uint8_t> memory(64);
    VemoBitWriter writer(memory);
    const VemoSymbolCodes codes = VemoChooseCode(all[n].data(), writer);
    for (size_t k = 0; k < 16; ++k) {
      const uint8_t symbol = expected.order[k];
      const VemoCode &code = kVemoCodes[expected.code];
      ASSERT_EQ(codes.lengths[symbol], code.lengths[k]) << "case " << n << " symbol " << int{symbol};
      ASSERT_EQ(codes.values[symbol], code.values[k]) << "case " << n << " symbol " << int{symbol};
    }
    ASSERT_EQ(writer.bit_count(), expected.bits.size()) << "case " << n;
    writer.finish();
    for (size_t i = 0; i < expected.bits.size(); ++i)
      ASSERT_EQ((memory[i / 8] >> (i % 8)) & 1, expected.bits[i]) << "case " << n << " bit " << i;
  }
}

}  // namespace
}  // namespace tov::vemomake
