// The encoder's decisions against small independent models written from the rules they
// follow: the Pareto chain and the lower hull of a candidate list with their tie rules,
// the allocation's upgrade order on equal slopes, and the motion search's visiting order
// when several offsets share the smallest difference.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "vemomake/vemo_allocation.h"
#include "vemomake/vemo_block_analysis.h"

namespace tov::vemomake {
namespace {

// ---- Models -----------------------------------------------------------------------

struct Point {
  uint32_t cost, error;
  int16_t parameter;
};

// Which of two points with equal cost and error a chain keeps past its first point is
// left to the scan order; lists compare by cost and error.
bool operator==(const Point &a, const Point &b) { return a.cost == b.cost && a.error == b.error; }
void PrintTo(const Point &p, std::ostream *os) { *os << "(" << p.cost << ", " << p.error << ", #" << p.parameter << ")"; }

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

// ---- Bridges to the code under test ---------------------------------------------------

std::vector<VemoCandidate> candidates_of(const std::vector<Point> &points) {
  std::vector<VemoCandidate> list;
  for (const Point &p : points) list.push_back({static_cast<int32_t>(p.cost), p.error, p.parameter, 3});
  return list;
}

std::vector<Point> points_of(const std::vector<VemoCandidate> &list, size_t count) {
  std::vector<Point> points;
  for (size_t i = 0; i < count; ++i) points.push_back({static_cast<uint32_t>(list[i].cost), list[i].error, list[i].parameter});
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
        ASSERT_EQ(static_cast<size_t>(records[b].chosen_index), expected[b]) << n << " share " << share << " block " << b;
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
      for (const auto &b : blocks) {
        int8_t x = 0, y = 0;
        VemoMotionSearch(source.data(), reference.data(), w, h, static_cast<uint32_t>(b.bx),
                         static_cast<uint32_t>(b.by), 15, x, y);
        EXPECT_EQ(std::make_pair(int{x}, int{y}), model_motion(source, reference, w, h, b.bx, b.by))
            << "period " << period << (disturbed ? " disturbed" : "") << " block " << b.bx << "," << b.by;
      }
    }
  }
}

}  // namespace
}  // namespace tov::vemomake
