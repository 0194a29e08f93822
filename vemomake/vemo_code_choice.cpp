// Code selection: for each fixed code, the cheapest description of a symbol order that
// gives frequent symbols the short positions, either as an explicit list of the leading
// symbols or as up to four merge passes sorting the symbols by their wanted lengths.
#include "vemomake/vemo_code_choice.h"

#include <algorithm>
#include <numeric>

#include "vemo/vemo_tables.h"

namespace tov::vemomake {
namespace {

using Order = std::array<uint8_t, 16>;

// A description of an order: the explicit list of its first n + 1 symbols, or merge
// passes 0 to depth with their choice bits.
struct Description {
  uint64_t cost = UINT64_MAX;
  bool list = false;
  unsigned n = 0;
  Order order{};
  unsigned merge_bit_count = 0;
  std::array<uint8_t, 64> merge_bits{};
};

uint64_t placement_cost(const uint32_t counts[16], const Order &order, const VemoCode &code) {
  uint64_t cost = 0;
  for (size_t pos = 0; pos < 16; ++pos) cost += uint64_t{counts[order[pos]]} * code.lengths[pos];
  return cost;
}

// The cheapest list description of code t: the n + 1 best-ranked symbols, then the
// others in increasing order.
Description best_list(const uint32_t counts[16], const Order &ranked, const VemoCode &code) {
  Description best;
  best.list = true;
  for (unsigned n = 0; n < 8; ++n) {
    Description d;
    d.list = true;
    d.n = n;
    bool listed[16] = {};
    for (unsigned k = 0; k <= n; ++k) {
      d.order[k] = ranked[k];
      listed[ranked[k]] = true;
    }
    unsigned pos = n + 1;
    for (uint8_t s = 0; s < 16; ++s) {
      if (!listed[s]) d.order[pos++] = s;
    }
    d.cost = 7 + 4 * n + placement_cost(counts, d.order, code);
    if (d.cost < best.cost) best = d;
  }
  return best;
}

// The cheapest merge description of code t: stable merge passes over 0..15 by the length
// each symbol should get; each pass's order is priced with the bits spent so far.
Description best_merge(const uint32_t counts[16], const std::array<uint8_t, 16> &wanted,
                       const VemoCode &code) {
  Description best;
  Description d;
  std::iota(d.order.begin(), d.order.end(), uint8_t{0});
  for (unsigned depth = 0; depth < 4; ++depth) {
    const size_t run = size_t{1} << depth;
    Order merged;
    size_t out = 0;
    for (size_t start = 0; start < 16; start += 2 * run) {
      size_t a = start, b = start + run;
      const size_t a_end = start + run, b_end = start + 2 * run;
      while (a < a_end && b < b_end) {
        const bool second = wanted[d.order[b]] < wanted[d.order[a]];
        d.merge_bits[d.merge_bit_count++] = second ? 1 : 0;
        merged[out++] = second ? d.order[b++] : d.order[a++];
      }
      while (a < a_end) merged[out++] = d.order[a++];
      while (b < b_end) merged[out++] = d.order[b++];
    }
    d.order = merged;
    d.n = depth;
    d.cost = 2 + d.merge_bit_count + placement_cost(counts, d.order, code);
    if (d.cost < best.cost) best = d;
  }
  return best;
}

}  // namespace

VemoSymbolCodes VemoChooseCode(const uint32_t counts[16], VemoBitWriter &writer) {
  Order ranked;
  std::iota(ranked.begin(), ranked.end(), uint8_t{0});
  std::stable_sort(ranked.begin(), ranked.end(), [&](uint8_t a, uint8_t b) { return counts[a] > counts[b]; });

  uint64_t total = 0;
  for (size_t s = 0; s < 16; ++s) total += counts[s];
  Description chosen;
  std::iota(chosen.order.begin(), chosen.order.end(), uint8_t{0});
  chosen.cost = 4 * total;
  unsigned chosen_code = 0;
  for (unsigned t = 1; t < 16; ++t) {
    const VemoCode &code = kVemoCodes[t];
    std::array<uint8_t, 16> wanted;
    for (size_t pos = 0; pos < 16; ++pos) wanted[ranked[pos]] = code.lengths[pos];
    const Description list = best_list(counts, ranked, code);
    const Description merge = best_merge(counts, wanted, code);
    const Description &cheaper = list.cost < merge.cost ? list : merge;
    if (cheaper.cost < chosen.cost) {
      chosen = cheaper;
      chosen_code = t;
    }
  }

  writer.put(chosen_code, 4);
  if (chosen_code != 0) {
    writer.put(chosen.list ? 1u : 0u, 1);
    if (chosen.list) {
      writer.put(chosen.n, 3);
      for (unsigned k = 0; k <= chosen.n; ++k) writer.put(chosen.order[k], 4);
    } else {
      writer.put(chosen.n, 2);
      for (unsigned i = 0; i < chosen.merge_bit_count; ++i) writer.put(chosen.merge_bits[i], 1);
    }
  }
  VemoSymbolCodes codes;
  const VemoCode &code = kVemoCodes[chosen_code];
  for (size_t pos = 0; pos < 16; ++pos) {
    codes.lengths[chosen.order[pos]] = code.lengths[pos];
    codes.values[chosen.order[pos]] = code.values[pos];
  }
  return codes;
}

}  // namespace tov::vemomake
