// Candidate list reduction and the greedy bandwidth allocation. The allocation takes the
// upgrade of greatest slope first, among equal slopes the one offered last, which takes
// the upgrades in the same order as a search tree that inserts equal keys to the right.
#include "vemomake/vemo_allocation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "tov_memory.h"
#include "vemomake/vemo_worker_pool.h"

namespace tov::vemomake {
namespace {

uint32_t ucost(const VemoCandidate &c) { return static_cast<uint32_t>(c.cost); }

// True when a is cheaper than b, or as cheap with a smaller error.
bool cheaper(const VemoCandidate &a, const VemoCandidate &b) {
  return ucost(a) < ucost(b) || (ucost(a) == ucost(b) && a.error < b.error);
}

struct Upgrade {
  double slope;  // -infinity: the block has no upgrade left
  // The offer number in the high half (among equal slopes the later offer comes first),
  // the block in the low half.
  uint64_t tag;
};

// Without branches: the tree's matches go either way about as often.
bool lower_priority(const Upgrade &a, const Upgrade &b) {
  return (a.slope < b.slope) | ((a.slope == b.slope) & (a.tag < b.tag));
}

// One upgrade of a block: from a candidate to the next one in its list.
struct Step {
  double slope;  // error saved per cost added
  int32_t cost;  // cost added
};

// The tournament tree's leaves: the blocks, rounded up to a power of two.
size_t leaf_count(size_t blocks) {
  size_t leaves = 1;
  while (leaves < blocks) leaves *= 2;
  return leaves;
}

// Per leaf: two tree entries, the block's first upgrade, its chosen candidate and count.
constexpr size_t kBytesPerLeaf = 2 * sizeof(Upgrade) + sizeof(uint32_t) + 2;

// Laid out in the allocation's working memory: every block's upgrades in one compact
// table, which the greedy loop reads in place of the block records, and the blocks' next
// upgrades under a tournament tree whose root is the block with the best upgrade. Slopes
// are never NaN (costs rise strictly along a list) and offer numbers are unique, so the
// best upgrade is unique and comes first whatever the tree's shape.
class UpgradeQueue {
 public:
  explicit UpgradeQueue(VemoAllocationMemory &memory) : leaves_(leaf_count(memory.blocks)) {
    steps_ = static_cast<Step *>(memory.block);
    tree_ = reinterpret_cast<Upgrade *>(steps_ + memory.steps);
    first_ = reinterpret_cast<uint32_t *>(tree_ + 2 * leaves_);
    chosen_ = reinterpret_cast<uint8_t *>(first_ + leaves_);
    counts_ = chosen_ + leaves_;
    for (size_t i = 0; i < leaves_; ++i) {
      tree_[leaves_ + i] = {-HUGE_VAL, i};
      chosen_[i] = counts_[i] = 0;
    }
  }

  // Block n's upgrades, its list's count - 1 of them, from the table's entry first on;
  // offers the first one.
  void add(size_t n, const VemoBlockRecord &record, uint32_t first) {
    first_[n] = first;
    counts_[n] = record.candidate_count;
    for (size_t c = 0; c + 1 < record.candidate_count; ++c) {
      const int32_t cost = record.costs[c + 1] - record.costs[c];
      const double saved = static_cast<double>(int64_t{record.errors[c]} - record.errors[c + 1]);
      steps_[first + c] = {saved / cost, cost};
    }
    offer(n);
  }

  // After the first offers: plays every match.
  void build() {
    for (size_t i = leaves_; i-- > 1;) tree_[i] = match(tree_[2 * i], tree_[2 * i + 1]);
  }
  // The block with the best upgrade, or SIZE_MAX when none is left.
  size_t best() const {
    const Upgrade &top = tree_[1];
    return top.slope == -HUGE_VAL ? SIZE_MAX : static_cast<uint32_t>(top.tag);
  }
  // Takes block n's upgrade and offers its next one; returns the cost added.
  int32_t take(size_t n) {
    const int32_t cost = steps_[first_[n] + chosen_[n]].cost;
    ++chosen_[n];
    if (chosen_[n] + 1 < counts_[n]) {
      offer(n);
    } else {
      tree_[leaves_ + n].slope = -HUGE_VAL;
    }
    replay(n);
    return cost;
  }
  // The candidate block n ended on, and the cost of the upgrade it was offered last.
  uint8_t chosen(size_t n) const { return chosen_[n]; }
  int32_t last_step(size_t n) const {
    return steps_[first_[n] + std::min<uint32_t>(chosen_[n], counts_[n] - 2u)].cost;
  }

 private:
  void offer(size_t n) {
    tree_[leaves_ + n] = {steps_[first_[n] + chosen_[n]].slope, uint64_t{next_order_++} << 32 | n};
  }
  static const Upgrade &match(const Upgrade &a, const Upgrade &b) { return lower_priority(a, b) ? b : a; }
  // After block n's offer changed: plays the matches on its way to the root again. Each
  // match takes the sibling's winner as it stands, so the loads do not wait on each other.
  void replay(size_t n) {
    Upgrade best = tree_[leaves_ + n];
    for (size_t i = leaves_ + n; i > 1; i /= 2) {
      const Upgrade rival = tree_[i ^ 1];
      // As match(left, right): the right one wins when the left one ranks lower.
      const bool right = (i & 1) != 0;
      const bool rival_not_lower = !lower_priority(rival, best);
      const bool best_lower = lower_priority(best, rival);
      const bool take = (right & rival_not_lower) | (!right & best_lower);
      best.slope = take ? rival.slope : best.slope;
      best.tag = take ? rival.tag : best.tag;
      tree_[i / 2] = best;
    }
  }

  size_t leaves_;
  Step *steps_ = nullptr;
  // Leaves at [leaves, 2 leaves): each block's next upgrade; [1, leaves): the winner of
  // each match.
  Upgrade *tree_ = nullptr;
  uint32_t *first_ = nullptr;    // each block's first upgrade in the table
  uint8_t *chosen_ = nullptr;    // each block's chosen candidate
  uint8_t *counts_ = nullptr;    // each block's candidate count
  uint32_t next_order_ = 0;
};

// The record's list as candidates.
size_t load_list(const VemoBlockRecord &record, VemoCandidate *list) {
  for (size_t i = 0; i < record.candidate_count; ++i) {
    list[i] = {record.costs[i], static_cast<uint32_t>(record.errors[i]), record.parameters[i], record.types[i]};
  }
  return record.candidate_count;
}

// Builds a chain from the cheapest candidate: at each step, sort() tells for every
// remaining candidate whether to drop it, keep it aside or consider it against the last
// chain point; pick offers each considered one in list order and keeps the best. The
// chosen one swaps places with the first remaining candidate, which decides between
// candidates that tie exactly. Ends when the last point's error is at most stop_error or
// nothing is left to consider. The costs and errors are worked on apart from the list,
// with each candidate's place in it, and the chain's candidates are put first at the end.
enum class Sorting { kDrop, kAside, kConsider };

template <class Sort, class Pick>
size_t build_chain(VemoCandidate *list, size_t count, uint32_t stop_error, Sort &&sort, Pick &&pick) {
  count = std::min(count, kVemoCandidateCapacity);
  if (count == 0) return 0;
  struct Point {
    uint32_t cost, error, place;
  };
  Point points[kVemoCandidateCapacity];
  size_t first = 0;
  for (size_t i = 0; i < count; ++i) {
    points[i] = {ucost(list[i]), list[i].error, static_cast<uint32_t>(i)};
    if (cheaper(list[i], list[first])) first = i;
  }
  std::swap(points[0], points[first]);
  size_t kept = 1;
  size_t end = count;
  while (kept < end && points[kept - 1].error > stop_error) {
    const uint32_t a = points[kept - 1].cost, b = points[kept - 1].error;
    pick.start(a, b);
    size_t live = kept;
    size_t best = SIZE_MAX;
    for (size_t i = kept; i < end; ++i) {
      const Point p = points[i];
      const Sorting sorting = sort(a, b, p.cost, p.error);
      if (sorting == Sorting::kDrop) continue;
      points[live] = p;
      if (sorting == Sorting::kConsider && pick.offer(p.cost, p.error)) best = live;
      ++live;
    }
    end = live;
    if (best == SIZE_MAX) break;
    std::swap(points[kept], points[best]);
    ++kept;
  }
  // The chain's candidates, in order, to the front of the list.
  VemoCandidate chain[kVemoCandidateCapacity];
  for (size_t k = 0; k < kept; ++k) chain[k] = list[points[k].place];
  std::copy(chain, chain + kept, list);
  return kept;
}

// Picks the cheapest, then the one of smaller error.
struct CheapestPick {
  uint32_t cost = 0, error = 0;
  bool any = false;
  void start(uint32_t, uint32_t) { any = false; }
  bool offer(uint32_t c, uint32_t e) {
    if (any && (c > cost || (c == cost && e >= error))) return false;
    any = true;
    cost = c;
    error = e;
    return true;
  }
};

// Picks the greatest slope from the last point (a, b): error saved per cost added, in
// double precision; equal slopes go to the smaller cost.
struct SteepestPick {
  uint32_t a = 0, b = 0;
  double slope = 0;
  uint32_t cost = 0;
  bool any = false;
  void start(uint32_t last_cost, uint32_t last_error) {
    a = last_cost;
    b = last_error;
    any = false;
  }
  bool offer(uint32_t c, uint32_t e) {
    const double s = static_cast<double>(b - e) / static_cast<double>(c - a);
    if (any && (s < slope || (s == slope && c >= cost))) return false;
    any = true;
    slope = s;
    cost = c;
    return true;
  }
};

// Pareto chain in one walk over the candidates sorted by cost, then error, then place:
// the first key leads (the first of equal cheapest points), and from each point kept
// CheapestPick takes the cheapest dearer point of smaller error, ties to the smaller
// error, which is the next key of smaller error. Lists often come in falling costs: the
// keys take them from the end, to be sorted already. A chain point past the first that
// ties exactly with another candidate makes the result depend on build_chain's tie
// order: returns SIZE_MAX then, and also when a cost or an error does not fit the key.
size_t prune_sorted(VemoCandidate *list, size_t count) {
  static_assert(kVemoCandidateCapacity <= 512, "a place takes 9 bits of the key");
  uint64_t keys[kVemoCandidateCapacity];
  uint32_t bits = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t place = count - 1 - i;
    const uint32_t c = ucost(list[place]), e = list[place].error;
    bits |= c | e;
    keys[i] = uint64_t{c} << 33 | uint64_t{e} << 9 | place;
  }
  if (bits >= 1u << 24) return SIZE_MAX;
  if (!std::is_sorted(keys, keys + count)) std::sort(keys, keys + count);
  VemoCandidate chain[kVemoCandidateCapacity];
  size_t kept = 0;
  uint64_t last = 0;
  uint32_t last_error = UINT32_MAX;
  for (size_t i = 0; i < count; ++i) {
    const uint64_t key = keys[i];
    const uint32_t e = static_cast<uint32_t>(key >> 9) & 0xFFFFFF;
    if (e >= last_error) {
      if (kept > 1 && key >> 9 == last >> 9) return SIZE_MAX;
      continue;
    }
    chain[kept++] = list[key & 511];
    last = key;
    last_error = e;
  }
  std::copy(chain, chain + kept, list);
  return kept;
}

// SteepestPick where every cost and error is below 2^24, with the slopes compared as
// cross products. Slopes there are (b - e) / (c - a) with 0 < b - e, c - a < 2^24. Two
// distinct such rationals p1/q1 < p2/q2 differ by at least 1 / (q1 q2), a relative gap of
// at least 1 / (p2 q1) > 2^-48 of the larger; rounding each to double moves it by at most
// 2^-53 relative, so the doubles keep the order, and equal rationals round to equal
// doubles. The exact compare therefore decides as the double one, ties included.
struct CrossPick {
  uint32_t a = 0, b = 0;
  uint64_t saved = 0, added = 1;
  uint32_t cost = 0;
  void start(uint32_t last_cost, uint32_t last_error) {
    a = last_cost;
    b = last_error;
    saved = 0;
    added = 1;
    cost = UINT32_MAX;
  }
  // saved / added starts at 0, below every slope offered.
  bool offer(uint32_t c, uint32_t e) {
    const uint64_t s = b - e, d = c - a;
    const uint64_t left = s * added, right = saved * d;
    if (left < right || (left == right && c >= cost)) return false;
    saved = s;
    added = d;
    cost = c;
    return true;
  }
};

}  // namespace

size_t VemoPrune(VemoCandidate *list, size_t count) {
  count = std::min(count, kVemoCandidateCapacity);
  const size_t kept = prune_sorted(list, count);
  if (kept != SIZE_MAX) return kept;
  return build_chain(
      list, count, 0,
      [](uint32_t a, uint32_t b, uint32_t c, uint32_t e) {
        if (c < a || e > b) return Sorting::kDrop;
        return c > a && e < b ? Sorting::kConsider : Sorting::kAside;
      },
      CheapestPick{});
}

size_t VemoLowerHull(VemoCandidate *list, size_t count) {
  if (count == 0) return 0;
  uint32_t smallest = list[0].error, bits = 0;
  for (size_t i = 0; i < count; ++i) {
    smallest = std::min(smallest, uint32_t{list[i].error});
    bits |= ucost(list[i]) | list[i].error;
  }
  const auto sort = [](uint32_t a, uint32_t b, uint32_t c, uint32_t e) {
    return c <= a || e >= b ? Sorting::kDrop : Sorting::kConsider;
  };
  if (bits < 1u << 24) return build_chain(list, count, smallest, sort, CrossPick{});
  return build_chain(list, count, smallest, sort, SteepestPick{});
}

size_t VemoSubsample(size_t count, VemoCandidate *list, size_t limit) {
  if (count <= limit) return count;
  for (size_t k = 1; k < limit; ++k) list[k] = list[k * (count - 1) / (limit - 1)];
  return limit;
}

void VemoStoreList(VemoBlockRecord &record, const VemoCandidate *list, size_t count, int32_t extra_cost) {
  record.candidate_count = static_cast<uint8_t>(count);
  for (size_t i = 0; i < count; ++i) {
    record.types[i] = list[i].type;
    record.parameters[i] = list[i].parameter;
    record.costs[i] = list[i].cost + extra_cost;
    record.errors[i] = static_cast<int32_t>(list[i].error);
  }
}

VemoAllocationMemory::VemoAllocationMemory(std::span<const VemoRecordRange> ranges) {
  for (const VemoRecordRange &range : ranges) {
    blocks += range.count;
    for (size_t i = 0; i < range.count; ++i) steps += std::max<size_t>(range.records[i].candidate_count, 1) - 1;
  }
  const uint64_t bytes = uint64_t{steps} * sizeof(Step) + uint64_t{leaf_count(blocks)} * kBytesPerLeaf;
  if (blocks + steps >= UINT32_MAX || bytes > UINT32_MAX - 64) return;
  block = tovmalloc(static_cast<uint32_t>(bytes));
}

VemoAllocationMemory::~VemoAllocationMemory() { tovfree(block); }

bool VemoAllocate(uint32_t share, std::span<const VemoRecordRange> ranges) {
  VemoAllocationMemory memory(ranges);
  return VemoAllocate(share, ranges, memory);
}

bool VemoAllocate(uint32_t share, std::span<const VemoRecordRange> ranges, VemoAllocationMemory &memory) {
  if (memory.block == nullptr) return false;
  UpgradeQueue queue(memory);
  int64_t budget = std::min<int64_t>(int64_t{share} * 2048, INT32_MAX);
  size_t n = 0;
  uint32_t first = 0;
  for (const VemoRecordRange &range : ranges) {
    for (size_t i = 0; i < range.count; ++i, ++n) {
      const VemoBlockRecord &record = range.records[i];
      if (record.candidate_count == 0) continue;
      budget -= record.costs[0];
      if (record.candidate_count < 2) continue;
      queue.add(n, record, first);
      first += record.candidate_count - 1u;
    }
  }
  queue.build();
  for (size_t best = queue.best(); budget > 0 && best != SIZE_MAX; best = queue.best()) budget -= queue.take(best);
  n = 0;
  for (const VemoRecordRange &range : ranges) {
    for (size_t i = 0; i < range.count; ++i, ++n) {
      VemoBlockRecord &record = range.records[i];
      record.chosen_index = static_cast<int8_t>(queue.chosen(n));
      if (record.candidate_count > 1) record.allocation_step = queue.last_step(n);
    }
  }
  for (const VemoRecordRange &range : ranges) {
    for (size_t i = 0; i < range.count; ++i) {
      VemoBlockRecord &record = range.records[i];
      if (record.candidate_count == 0) continue;
      const size_t c = static_cast<size_t>(record.chosen_index);
      record.chosen_type = record.types[c];
      record.chosen_parameter = static_cast<uint16_t>(record.parameters[c]);
      record.chosen_cost = record.costs[c];
      record.chosen_error = record.errors[c];
    }
  }
  return true;
}

namespace {

// The 16x16 block's list joined with keeping its four 8x8 blocks at their chosen cost and
// error, reduced to its lower hull.
void offer_keep_four(VemoBlockRecord &record, const VemoBlockRecord *top, uint32_t w8) {
  const VemoBlockRecord *four[4] = {top, top + 1, top + w8, top + w8 + 1};
  VemoCandidate list[33];
  size_t count = load_list(record, list);
  int32_t cost = 0;
  uint32_t error = 0;
  for (const VemoBlockRecord *b : four) {
    cost += b->chosen_cost;
    error += static_cast<uint32_t>(b->chosen_error);
  }
  list[count++] = {cost, error, 0, kVemoKeepFour};
  count = VemoLowerHull(list, count);
  VemoStoreList(record, list, count, 0);
}

}  // namespace

bool VemoMerge16(const VemoPlaneRecords &records, const VemoFrameGeometry &geometry, uint32_t share, VemoCrew *crew) {
  int64_t edge_cost = 0;
  VemoRecordRange ranges[4];
  size_t range_count = 0;
  uint32_t first16[5] = {};  // the 16x16 blocks of the coded planes, numbered in a row
  unsigned planes[4] = {};
  for (unsigned p = 0; p < 4; ++p) {
    if (!geometry.coded(p)) continue;
    const uint32_t w8 = geometry.plane_width(p) / 8, h8 = geometry.plane_height(p) / 8;
    const uint32_t w16 = w8 / 2, h16 = h8 / 2;
    const VemoBlockRecord *small = records.blocks8[p];
    for (uint32_t r = 0; r < h8; ++r) {
      for (uint32_t c = 0; c < w8; ++c) {
        if (c >= 2 * w16 || r >= 2 * h16) edge_cost += small[size_t{r} * w8 + c].chosen_cost;
      }
    }
    planes[range_count] = p;
    ranges[range_count] = {records.blocks16[p], size_t{w16} * h16};
    first16[range_count + 1] = first16[range_count] + w16 * h16;
    ++range_count;
  }
  // The 16x16 blocks are independent: the crew takes them all at once.
  auto offer = [&](uint32_t n) {
    size_t r = 0;
    while (n >= first16[r + 1]) ++r;
    const unsigned p = planes[r];
    const uint32_t w8 = geometry.plane_width(p) / 8, w16 = w8 / 2;
    const uint32_t index = n - first16[r], row = index / w16, column = index % w16;
    offer_keep_four(records.blocks16[p][index], records.blocks8[p] + size_t{2 * row} * w8 + 2 * column, w8);
  };
  if (crew != nullptr) {
    crew->run(first16[range_count], offer);
  } else {
    for (uint32_t n = 0; n < first16[range_count]; ++n) offer(n);
  }
  const int64_t budget = std::max<int64_t>(0, int64_t{share} - (edge_cost >> 11));
  if (!VemoAllocate(static_cast<uint32_t>(budget), std::span(ranges, range_count))) return false;
  for (unsigned p = 0; p < 4; ++p) {
    if (!geometry.coded(p)) continue;
    const uint32_t w8 = geometry.plane_width(p) / 8, h8 = geometry.plane_height(p) / 8;
    const uint32_t w16 = w8 / 2, h16 = h8 / 2;
    for (uint32_t r = 0; r < h16; ++r) {
      for (uint32_t c = 0; c < w16; ++c) {
        const VemoBlockRecord &large = records.blocks16[p][size_t{r} * w16 + c];
        if (large.chosen_type == kVemoKeepFour || large.chosen_type == kVemoSkip) continue;
        VemoBlockRecord *top = records.blocks8[p] + size_t{2 * r} * w8 + 2 * c;
        top[0].chosen_type = kVemoScaled;
        top[0].chosen_parameter = large.chosen_parameter;
        top[0].chosen_cost = large.chosen_cost;
        top[0].chosen_error = large.chosen_error;
        top[1].chosen_type = large.chosen_type;
        top[w8].chosen_type = kVemoScaled;
        top[w8].chosen_cost = 0;
        top[w8 + 1].chosen_type = kVemoScaled;
      }
    }
  }
  return true;
}

}  // namespace tov::vemomake
