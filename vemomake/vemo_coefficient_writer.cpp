// Coefficient and residue writers: the mirror of the decoder's significance passes over a
// work list of scan-index groups, from the highest level down to level 1.
#include "vemomake/vemo_coefficient_writer.h"

#include <algorithm>
#include <array>
#include <type_traits>

#include "vemo/vemo_residue.h"
#include "vemo/vemo_tables.h"
#include "vemomake/vemo_pricing.h"

namespace tov::vemomake {
namespace {

// Work-list entry: scan index c, mode 0 to 3 and the largest level of the indices it
// stands for; (0, 0) is empty. Mode 0 stands for c to c + 19, mode 1 for c to c + 15,
// mode 2 for c to c + 3, mode 3 for c alone.
struct WorkEntry {
  uint8_t c;
  uint8_t mode;
  uint8_t level;
};

// The writer's side of the decoder's work list: each non-empty entry writes one bit per
// visit, 1 when its level is the pass's level, and then acts as the reader will. Entries
// of modes 0 to 2 start on a multiple of 4, so their levels come from the largest level
// of each group of four indices.
template <class Sink>
class SignificanceWriter {
 public:
  SignificanceWriter(Sink &sink, const uint8_t (&levels)[64]) : sink_(sink), levels_(levels) {
    for (size_t g = 0; g < 16; ++g) {
      const uint8_t *group = levels + 4 * g;
      group_levels_[g] = std::max(std::max(group[0], group[1]), std::max(group[2], group[3]));
    }
  }

  void add(uint8_t c, uint8_t mode) { entries_[end_++] = entry(c, mode); }

  // Runs one pass; on_value(index) returns false to stop the writer there, and the pass
  // then returns false.
  template <class OnValue>
  bool pass(uint8_t level, OnValue &&on_value) {
    for (size_t i = start_; i < end_; ++i) {
      for (;;) {
        WorkEntry &e = entries_[i];
        if (e.c == 0 && e.mode == 0) break;
        if (e.level != level) {
          sink_.put(0, 1);
          break;
        }
        sink_.put(1, 1);
        const uint8_t c = e.c;
        if (e.mode == 0) {
          e = entry(static_cast<uint8_t>(c + 4), 1);
          if (!group(c, level, on_value)) return false;
          continue;
        }
        if (e.mode == 1) {
          e = entry(c, 2);
          add(static_cast<uint8_t>(c + 4), 2);
          add(static_cast<uint8_t>(c + 8), 2);
          add(static_cast<uint8_t>(c + 12), 2);
          continue;
        }
        const uint8_t mode = e.mode;
        e = {0, 0, 0};
        if (!(mode == 2 ? group(c, level, on_value) : on_value(c))) return false;
        break;
      }
    }
    return true;
  }

 private:
  WorkEntry entry(uint8_t c, uint8_t mode) const {
    if (mode == 3) return {c, 3, levels_[c]};
    static constexpr uint8_t kGroups[3] = {5, 4, 1};
    const uint8_t *first = group_levels_ + c / 4;
    return {c, mode, *std::max_element(first, first + kGroups[mode])};
  }

  template <class OnValue>
  bool group(uint8_t c, uint8_t level, OnValue &on_value) {
    for (uint8_t index = c; index < c + 4; ++index) {
      if (levels_[index] != level) {
        sink_.put(1, 1);
        entries_[--start_] = {index, 3, levels_[index]};
      } else {
        sink_.put(0, 1);
        if (!on_value(index)) return false;
      }
    }
    return true;
  }

  Sink &sink_;
  const uint8_t (&levels_)[64];
  uint8_t group_levels_[16];
  WorkEntry entries_[128] = {};
  size_t start_ = 64;
  size_t end_ = 64;
};

template <class Sink>
void write_coefficients(const VemoCoefficients &coefficients, Sink &sink) {
  uint8_t levels[64];
  uint16_t magnitudes[64];
  const uint8_t top = vemo_pricing_kernels().scan_levels(coefficients.data(), magnitudes, levels);
  sink.put(top, 4);
  SignificanceWriter<Sink> list(sink, levels);
  for (uint8_t c : {uint8_t{4}, uint8_t{24}, uint8_t{44}}) list.add(c, 0);
  for (uint8_t c : {uint8_t{1}, uint8_t{2}, uint8_t{3}}) list.add(c, 3);
  for (uint8_t level = top; level > 0; --level) {
    const unsigned b = level - 1u;
    list.pass(level, [&](uint8_t index) {
      sink.put(magnitudes[index] - (1u << b), b);
      sink.put(coefficients[kVemoScan[index]] < 0 ? 1u : 0u, 1);
      return std::true_type{};  // never stops: the pass's checks fold away
    });
  }
}

// Counts the bits in place of writing them.
struct BitCounter {
  uint64_t bits = 0;
  void put(uint32_t, unsigned n) { bits += n; }
};

// Writes the residue to the sink; on_update(index, negative, mask) follows each update the
// reader makes (mask the magnitude bit it adds) and returns false to stop the writer there.
// Returns false when every value is 0.
template <class Sink, class OnUpdate>
bool write_residue(const int8_t residual[64], Sink &sink, OnUpdate &&on_update) {
  // The level of each residual value, by its byte.
  static constexpr std::array<uint8_t, 256> kLevels = [] {
    std::array<uint8_t, 256> table{};
    for (size_t b = 0; b < 256; ++b) {
      const int value = static_cast<int8_t>(b);
      table[b] = vemo_level(static_cast<unsigned>(value < 0 ? -value : value));
    }
    return table;
  }();
  uint8_t levels[64];
  uint8_t magnitudes[64];
  bool negative[64];
  uint8_t top = 0;
  for (size_t i = 0; i < 64; ++i) {
    const int value = residual[kVemoScan[i]];
    negative[i] = value < 0;
    magnitudes[i] = static_cast<uint8_t>(value < 0 ? -value : value);
    levels[i] = kLevels[static_cast<uint8_t>(value)];
    top = std::max(top, levels[i]);
  }
  if (top == 0) return false;
  sink.put(top - 1u, 3);
  uint8_t found[64];
  size_t found_count = 0;
  SignificanceWriter<Sink> list(sink, levels);
  for (uint8_t c : {uint8_t{4}, uint8_t{24}, uint8_t{44}}) list.add(c, 0);
  list.add(0, 2);
  for (uint8_t level = top; level > 0; --level) {
    const unsigned mask = 1u << (level - 1);
    for (size_t j = 0; j < found_count; ++j) {
      const uint8_t index = found[j];
      const bool set = (magnitudes[index] & mask) != 0;
      sink.put(set ? 1u : 0u, 1);
      if (set && !on_update(index, negative[index], mask)) return true;
    }
    const bool more = list.pass(level, [&](uint8_t index) {
      found[found_count++] = index;
      sink.put(negative[index] ? 1u : 0u, 1);
      return on_update(index, negative[index], mask);
    });
    if (!more) return true;
  }
  return true;
}

}  // namespace

uint32_t VemoCoefficientBits(const VemoCoefficients &coefficients) {
  return vemo_pricing_kernels().coefficient_bits(coefficients.data());
}

void VemoWriteCoefficients(const VemoCoefficients &coefficients, VemoBitWriter &writer) {
  write_coefficients(coefficients, writer);
}

size_t VemoResidueUpdates(const int8_t residual[64], VemoResidueUpdate *updates, size_t most) {
  if (most == 0) return 0;
  BitCounter counter;
  // What the reader holds at each position: the magnitude's bits so far, with the sign.
  uint8_t held[64] = {};
  size_t count = 0;
  write_residue(residual, counter, [&](uint8_t index, bool negative, unsigned mask) {
    held[index] = static_cast<uint8_t>(negative ? held[index] - mask : held[index] + mask);
    updates[count++] = {static_cast<uint32_t>(counter.bits), index, held[index]};
    return count < most;
  });
  return count;
}

bool VemoWriteResidue(const int8_t residual[64], VemoBitWriter &writer) {
  return write_residue(residual, writer, [](uint8_t, bool, unsigned) { return std::true_type{}; });
}

void VemoReadResidueRaster(VemoBitReader &reader, unsigned limit, int8_t residual[64]) {
  VemoResidue residue;
  VemoReadResidue(residue, reader, limit);
  for (size_t i = 0; i < 64; ++i) residual[kVemoScan[i]] = static_cast<int8_t>(residue[i]);
}

void VemoCopyBits(VemoBitWriter &writer, VemoBitReader &reader, uint64_t n) {
  for (; n >= 32; n -= 32) writer.put(reader.bits(32), 32);
  writer.put(reader.bits(static_cast<unsigned>(n)), static_cast<unsigned>(n));
}

}  // namespace tov::vemomake
