// Palette builder: box cutting over the histogram's colours and the two greedy matchings
// that place the new colours where the previous frame notices them least.
#include "media/filters/palette_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace tov {

namespace {

constexpr uint32_t kRedWeight = 30, kGreenWeight = 58, kBlueWeight = 12;

uint32_t red6(uint32_t index) { return index >> 12; }
uint32_t green6(uint32_t index) { return (index >> 6) & 63; }
uint32_t blue6(uint32_t index) { return index & 63; }
uint8_t expand6(uint32_t x) { return static_cast<uint8_t>((x << 2) | (x >> 4)); }

struct Colour8 {
  uint8_t red = 0, green = 0, blue = 0;
};

// Sums over a set of colours, enough for its mean and its weighted squared error.
struct Moments {
  uint64_t weight = 0;
  uint64_t sum[3] = {0, 0, 0};
  uint64_t squares[3] = {0, 0, 0};

  void add(uint32_t index, uint64_t count) {
    const uint64_t c[3] = {red6(index), green6(index), blue6(index)};
    weight += count;
    for (int k = 0; k < 3; ++k) {
      sum[k] += count * c[k];
      squares[k] += count * c[k] * c[k];
    }
  }
  void add(const Moments &other) {
    weight += other.weight;
    for (int k = 0; k < 3; ++k) sum[k] += other.sum[k], squares[k] += other.squares[k];
  }
  Moments minus(const Moments &other) const {
    Moments m;
    m.weight = weight - other.weight;
    for (int k = 0; k < 3; ++k) m.sum[k] = sum[k] - other.sum[k], m.squares[k] = squares[k] - other.squares[k];
    return m;
  }
  // The 8-bit mean: sum × 4 ÷ weight, truncating.
  uint8_t mean8(int k) const { return static_cast<uint8_t>(sum[k] * 4 / weight); }
  Colour8 mean() const { return {mean8(0), mean8(1), mean8(2)}; }
  // Σ count × (30 (r − R)² + 58 (g − G)² + 12 (b − B)²) with R, G, B the mean in 6 bits;
  // expanded as Σc·x² − 2·M·Σc·x + M²·Σc, which is the same integer.
  int64_t error() const {
    static constexpr int64_t kWeights[3] = {kRedWeight, kGreenWeight, kBlueWeight};
    int64_t total = 0;
    for (int k = 0; k < 3; ++k) {
      const auto m = static_cast<int64_t>(mean8(k) >> 2);
      const int64_t e = static_cast<int64_t>(squares[k]) - 2 * m * static_cast<int64_t>(sum[k]) +
                        m * m * static_cast<int64_t>(weight);
      total += kWeights[k] * e;
    }
    return total;
  }
};

struct Split {
  uint32_t lower_count = 0;
  Colour8 lower, upper;
  int64_t lower_error = 0, upper_error = 0;
};

struct Box {
  uint32_t first = 0, count = 0;
  int64_t error = 0;
  Colour8 colour;
  Split split;
  int64_t gain() const { return error - (split.lower_error + split.upper_error); }
};

class Builder {
 public:
  explicit Builder(std::vector<PaletteColour> colours) : colours_(std::move(colours)) {}

  Moments moments(uint32_t first, uint32_t count) const {
    Moments m;
    for (uint32_t i = first; i < first + count; ++i) m.add(colours_[i].index, colours_[i].count);
    return m;
  }

  // The best of the 512 threshold cuts; the box's colours are reordered lower side first.
  // Cut c holds each channel at or below c & 63, except the channels that bits 6, 7 and 8
  // free (red, green, blue). For each of the 8 choices of free channels a colour falls
  // below the cut from the threshold at its largest held channel on, so one pass sums the
  // colours by that value and running sums give all 64 thresholds.
  void find_split(Box &box) {
    Split &s = box.split;
    if (box.count <= 2) {
      const uint32_t a = colours_[box.first].index, b = colours_[box.first + (box.count == 2 ? 1 : 0)].index;
      s = Split{1, {expand6(red6(a)), expand6(green6(a)), expand6(blue6(a))},
                {expand6(red6(b)), expand6(green6(b)), expand6(blue6(b))}, 0, 0};
      return;
    }
    const Moments all = moments(box.first, box.count);
    bool found = false;
    int64_t best_total = 0;
    uint32_t best_cut = 0;
    for (uint32_t freed = 0; freed < 8; ++freed) {
      Moments by_value[64];
      for (uint32_t i = box.first; i < box.first + box.count; ++i) {
        const uint32_t index = colours_[i].index;
        const uint32_t held = std::max({(freed & 1) ? 0 : red6(index), (freed & 2) ? 0 : green6(index),
                                        (freed & 4) ? 0 : blue6(index)});
        by_value[held].add(index, colours_[i].count);
      }
      Moments lower;
      for (uint32_t t = 0; t < 64; ++t) {
        lower.add(by_value[t]);
        if (lower.weight == 0 || lower.weight == all.weight) continue;
        const int64_t total = lower.error() + all.minus(lower).error();
        if (!found || total < best_total) {
          found = true;
          best_total = total;
          best_cut = freed << 6 | t;
        }
      }
    }
    if (!found) {
      // Every cut leaves a side empty only when all colours share one index, which the
      // histogram's distinct list rules out; keep the box whole all the same.
      s = Split{box.count, box.colour, box.colour, box.error, 0};
      return;
    }
    const uint32_t t = best_cut & 63;
    const uint32_t tr = (best_cut & 0x40) ? 63 : t, tg = (best_cut & 0x80) ? 63 : t, tb = (best_cut & 0x100) ? 63 : t;
    auto begin = colours_.begin() + box.first;
    auto middle = std::stable_partition(begin, begin + box.count, [&](const PaletteColour &c) {
      return red6(c.index) <= tr && green6(c.index) <= tg && blue6(c.index) <= tb;
    });
    s.lower_count = static_cast<uint32_t>(middle - begin);
    const Moments lower = moments(box.first, s.lower_count);
    const Moments upper = all.minus(lower);
    s.lower = lower.mean();
    s.upper = upper.mean();
    s.lower_error = lower.error();
    s.upper_error = upper.error();
  }

  std::vector<PaletteColour> colours_;
};

bool report(PaletteCallback callback, void *context, int kind, const char *text) {
  return callback != nullptr && callback(context, kind, text) != 0;
}

// Cuts the colours into at most target boxes; returns their colours in box order.
std::vector<Colour8> cut_boxes(Builder &b, uint32_t target, PaletteCallback callback, void *context) {
  std::vector<Box> boxes(1);
  boxes[0].count = static_cast<uint32_t>(b.colours_.size());
  const Moments all = b.moments(0, boxes[0].count);
  boxes[0].colour = all.mean();
  boxes[0].error = all.error();
  if (target >= 2) {
    for (uint32_t k = 0;; k = static_cast<uint32_t>(boxes.size() - 1)) {
      char text[80];
      std::snprintf(text, sizeof text, "Reducing the number of colors (%i%%)...", static_cast<int>(100 * k / target + 1));
      if (report(callback, context, k == 0 ? 1 : 0, text)) break;
      b.find_split(boxes[k]);
      size_t chosen = 0;
      for (size_t i = 1; i < boxes.size(); ++i)
        if (boxes[i].gain() > boxes[chosen].gain()) chosen = i;
      if (boxes[chosen].gain() == 0) break;
      Box &box = boxes[chosen];
      Box upper;
      upper.first = box.first + box.split.lower_count;
      upper.count = box.count - box.split.lower_count;
      upper.colour = box.split.upper;
      upper.error = box.split.upper_error;
      box.count = box.split.lower_count;
      box.colour = box.split.lower;
      box.error = box.split.lower_error;
      boxes.push_back(upper);
      if (boxes.size() >= target) break;
      b.find_split(boxes[chosen]);
    }
  }
  std::vector<Colour8> result;
  for (const Box &box : boxes) result.push_back(box.colour);
  return result;
}

// One candidate assignment of a new colour to a slot, with its ranking keys.
struct Pair {
  uint32_t colour = 0, slot = 0;
  uint64_t cost = 0;
  uint32_t usage = 0, distance = 0, offset = 0;
};

// Where a pair ranks in a row of candidates, as one number: better pairs are smaller
// (lower cost, then higher usage, then lower distance, then lower |k − s|), and the
// candidate's index in the row comes last, so that equals keep the order of a scan in
// index order. The cost takes at most 48 bits.
__extension__ typedef unsigned __int128 RankKey;
RankKey rank_key(const Pair &p, uint32_t index) {
  return static_cast<RankKey>(p.cost) << 64 | uint64_t{~p.usage} << 32 | uint64_t{p.distance} << 16 | p.offset << 8 |
         index;
}
// a worse than b: higher cost, then higher usage, then lower distance, then lower |k − s|.
bool worse(const Pair &a, const Pair &b) {
  if (a.cost != b.cost) return a.cost > b.cost;
  if (a.usage != b.usage) return a.usage > b.usage;
  if (a.distance != b.distance) return a.distance < b.distance;
  return a.offset < b.offset;
}

// The candidates 0 to count - 1 of a row (at most 256), best first; pair_at gives each
// one's pair.
template <typename PairAt>
std::vector<uint8_t> ranked(uint32_t count, PairAt pair_at) {
  std::vector<RankKey> keys(count);
  for (uint32_t i = 0; i < count; ++i) keys[i] = rank_key(pair_at(i), i);
  std::sort(keys.begin(), keys.end());
  std::vector<uint8_t> order(count);
  for (uint32_t i = 0; i < count; ++i) order[i] = static_cast<uint8_t>(keys[i]);
  return order;
}

// Where a ranked row's first and second entries not yet taken lie. Entries are taken and
// never given back, so both only move forward: a whole matching walks each row once.
struct RowCursor {
  uint32_t first = 0, second = 0;
};

class Matcher {
 public:
  // At most 256 colours and 256 slots, so that an index fits a byte.
  Matcher(uint32_t colours, uint32_t slots, const uint32_t *usage, std::vector<uint16_t> distances)
      : colours_(colours), slots_(slots), usage_(usage), distances_(std::move(distances)) {
    for (uint32_t k = 0; k < colours_; ++k) {
      const std::vector<uint8_t> row = ranked(slots_, [&](uint32_t s) { return pair(k, s); });
      slots_by_colour_.insert(slots_by_colour_.end(), row.begin(), row.end());
    }
    for (uint32_t s = 0; s < slots_; ++s) {
      const std::vector<uint8_t> row = ranked(colours_, [&](uint32_t k) { return pair(k, s); });
      colours_by_slot_.insert(colours_by_slot_.end(), row.begin(), row.end());
    }
  }

  Pair pair(uint32_t k, uint32_t s) const {
    Pair p;
    p.colour = k;
    p.slot = s;
    p.usage = usage_[s];
    p.distance = distances_[static_cast<size_t>(k) * slots_ + s];
    p.cost = static_cast<uint64_t>(p.usage) * p.distance;
    p.offset = k > s ? k - s : s - k;
    return p;
  }

  // Matching 1: each unused colour's best unused slot; the worst such pair is assigned.
  std::vector<int32_t> by_colours() const {
    std::vector<int32_t> slot_colour(slots_, -1);
    std::vector<bool> colour_used(colours_, false), slot_used(slots_, false);
    std::vector<uint32_t> next(colours_, 0);  // each colour's best slot not yet known taken
    for (uint32_t round = 0; round < std::min(colours_, slots_); ++round) {
      bool have = false;
      Pair worst;
      for (uint32_t k = 0; k < colours_; ++k) {
        if (colour_used[k]) continue;
        const uint8_t *row = &slots_by_colour_[static_cast<size_t>(k) * slots_];
        while (slot_used[row[next[k]]]) ++next[k];  // a slot is free in every round
        const Pair best = pair(k, row[next[k]]);
        if (!have || worse(best, worst)) worst = best, have = true;
      }
      colour_used[worst.colour] = slot_used[worst.slot] = true;
      slot_colour[worst.slot] = static_cast<int32_t>(worst.colour);
    }
    return slot_colour;
  }

  // Matching 2: each unused slot's best unused colour (optionally not colour `skip`);
  // returns whether any pair was found and the worst of them.
  bool worst_by_slots(const std::vector<bool> &colour_used, const std::vector<bool> &slot_used, int64_t skip,
                      std::vector<RowCursor> &cursors, Pair &worst) const {
    bool have = false;
    for (uint32_t s = 0; s < slots_; ++s) {
      if (slot_used[s]) continue;
      const uint8_t *row = &colours_by_slot_[static_cast<size_t>(s) * colours_];
      RowCursor &at = cursors[s];
      while (at.first < colours_ && colour_used[row[at.first]]) ++at.first;
      uint32_t pick = at.first;
      if (pick < colours_ && row[pick] == skip) {
        at.second = std::max(at.second, at.first + 1);
        while (at.second < colours_ && colour_used[row[at.second]]) ++at.second;
        pick = at.second;
      }
      if (pick >= colours_) continue;
      const Pair best = pair(row[pick], s);
      if (!have || worse(best, worst)) worst = best, have = true;
    }
    return have;
  }

  std::vector<int32_t> by_slots() const {
    std::vector<int32_t> slot_colour(slots_, -1);
    std::vector<bool> colour_used(colours_, false), slot_used(slots_, false);
    std::vector<RowCursor> cursors(slots_);
    for (uint32_t round = 0; round < std::min(colours_, slots_); ++round) {
      Pair chosen;
      worst_by_slots(colour_used, slot_used, -1, cursors, chosen);
      Pair other;
      if (worst_by_slots(colour_used, slot_used, chosen.colour, cursors, other) && worse(other, chosen))
        chosen = pair(chosen.colour, other.slot);
      colour_used[chosen.colour] = slot_used[chosen.slot] = true;
      slot_colour[chosen.slot] = static_cast<int32_t>(chosen.colour);
    }
    return slot_colour;
  }

  uint64_t cost(const std::vector<int32_t> &slot_colour) const {
    uint64_t total = 0;
    for (uint32_t s = 0; s < slots_; ++s)
      if (slot_colour[s] >= 0) total += pair(static_cast<uint32_t>(slot_colour[s]), s).cost;
    return total;
  }

 private:
  uint32_t colours_, slots_;
  const uint32_t *usage_;
  std::vector<uint16_t> distances_;
  std::vector<uint8_t> slots_by_colour_;  // per colour, its slots ranked
  std::vector<uint8_t> colours_by_slot_;  // per slot, its colours ranked
};

}  // namespace

uint16_t palette_distance(const uint8_t *a, const uint8_t *b) {
  double sum = 0;
  for (int k = 0; k < 3; ++k) sum += (a[k] - b[k]) * (a[k] - b[k]);
  return static_cast<uint16_t>(std::lround(std::sqrt(sum * 10000.0)));
}

void palette_reserved_counts(uint32_t first, uint32_t count, uint32_t mode, uint32_t &low, uint32_t &high) {
  low = high = 0;
  if (mode == 2) return;
  low = first < 10 ? 10 - first : 0;
  high = first + count > 246 ? first + count - 246 : 0;
}

uint32_t palette_build(uint8_t *palette, PaletteHistogram &histogram, uint32_t first, uint32_t count, uint32_t low,
                       uint32_t high, const uint32_t usage[256], PaletteCallback callback, void *context) {
  if (first >= 256 || count > 256 - first || low + high > count) return 0;
  auto remove = [&](uint32_t slot) {
    const uint8_t *c = palette + 3 * slot;
    histogram.remove(((c[0] >> 2) << 12) | ((c[1] >> 2) << 6) | (c[2] >> 2));
  };
  for (uint32_t i = 0; i < low; ++i) remove(first + i);
  for (uint32_t i = 0; i < high; ++i) remove(first + count - 1 - i);
  const uint32_t start = first + low, target = count - low - high;
  std::vector<PaletteColour> colours = histogram.colours();
  if (colours.empty() || target == 0) return 0;
  Builder builder(std::move(colours));
  const std::vector<Colour8> built = cut_boxes(builder, target, callback, context);
  const auto n = static_cast<uint32_t>(built.size());
  auto store = [&](uint32_t slot, const Colour8 &c) {
    palette[3 * slot] = c.red;
    palette[3 * slot + 1] = c.green;
    palette[3 * slot + 2] = c.blue;
  };
  if (n > 256 || target > 256) {
    for (uint32_t k = 0; k < n && start + k < 256; ++k) store(start + k, built[k]);
    return n;
  }
  report(callback, context, 1, "Minimizing palette changes...");
  std::vector<uint16_t> distances(static_cast<size_t>(n) * target);
  for (uint32_t k = 0; k < n; ++k) {
    const uint8_t rgb[3] = {built[k].red, built[k].green, built[k].blue};
    for (uint32_t s = 0; s < target; ++s) distances[static_cast<size_t>(k) * target + s] = palette_distance(rgb, palette + 3 * (start + s));
  }
  const Matcher matcher(n, target, usage + start, std::move(distances));
  const std::vector<int32_t> first_matching = matcher.by_colours();
  const std::vector<int32_t> second_matching = matcher.by_slots();
  const auto &chosen = matcher.cost(first_matching) < matcher.cost(second_matching) ? first_matching : second_matching;
  for (uint32_t s = 0; s < target; ++s)
    if (chosen[s] >= 0) store(start + s, built[static_cast<size_t>(chosen[s])]);
  return n;
}

uint32_t PaletteHistogram::count(uint32_t index) const {
  const uint32_t *block = blocks_[index >> kBlockBits].get();
  return block != nullptr ? block[index & ((1u << kBlockBits) - 1)] : 0;
}

std::vector<PaletteColour> PaletteHistogram::colours() const {
  std::vector<PaletteColour> colours;
  for (uint32_t index : seen_)
    if (count(index) != 0) colours.push_back({index, count(index)});
  std::sort(colours.begin(), colours.end(), [](const PaletteColour &a, const PaletteColour &b) { return a.index < b.index; });
  return colours;
}

void PaletteHistogram::remove(uint32_t index) {
  uint32_t *block = blocks_[index >> kBlockBits].get();
  if (block != nullptr) block[index & ((1u << kBlockBits) - 1)] = 0;
}

void PaletteHistogram::add(uint32_t red8, uint32_t green8, uint32_t blue8, uint32_t count) {
  if (count == 0) return;
  const uint32_t index = ((red8 >> 2) << 12) | ((green8 >> 2) << 6) | (blue8 >> 2);
  std::unique_ptr<uint32_t[]> &block = blocks_[index >> kBlockBits];
  if (block == nullptr) block = std::make_unique<uint32_t[]>(1u << kBlockBits);
  uint32_t &entry = block[index & ((1u << kBlockBits) - 1)];
  if (entry == 0) seen_.push_back(index);
  entry = count > UINT32_MAX - entry ? UINT32_MAX : entry + count;
}

void PaletteHistogram::add_8(const uint8_t *pixels, uint32_t width, uint32_t height, int64_t pitch,
                             const uint8_t *palette) {
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t *row = pixels + static_cast<int64_t>(y) * pitch;
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t *c = palette + 3 * row[x];
      add(c[0], c[1], c[2]);
    }
  }
}

void PaletteHistogram::add_555(const uint8_t *pixels, uint32_t width, uint32_t height, int64_t pitch) {
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t *row = pixels + static_cast<int64_t>(y) * pitch;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
      // The 5-bit value doubled is the 6-bit index; as 8 bits that is the value << 3.
      add(((v >> 10) & 31) << 3, ((v >> 5) & 31) << 3, (v & 31) << 3);
    }
  }
}

void PaletteHistogram::add_rgb(const uint8_t *pixels, uint32_t width, uint32_t height, int64_t pitch,
                               uint32_t bytes_per_pixel) {
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t *row = pixels + static_cast<int64_t>(y) * pitch;
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t *p = row + static_cast<size_t>(x) * bytes_per_pixel;
      add(p[2], p[1], p[0]);
    }
  }
}

void PaletteHistogram::add_margins(uint32_t window_width, uint32_t window_height, uint32_t copied_width,
                                   uint32_t copied_height) {
  const uint64_t window = static_cast<uint64_t>(window_width) * window_height;
  const uint64_t copied = static_cast<uint64_t>(std::min(copied_width, window_width)) * std::min(copied_height, window_height);
  const uint64_t margin = window - copied;
  add(0, 0, 0, static_cast<uint32_t>(std::min<uint64_t>(margin, UINT32_MAX)));
}

}  // namespace tov
