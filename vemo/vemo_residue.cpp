// Coefficient and residue readers: significance passes over a work list of scan-index
// groups, from the highest level (or mask) down to the lowest.
#include "vemo/vemo_residue.h"

#include <initializer_list>

#include "vemo/vemo_tables.h"

namespace tov {
namespace {

// Work-list entry: scan index c and mode 0 to 3; (0, 0) is an empty entry. Mode 0 stands
// for indices c to c + 19, mode 1 for c to c + 15, mode 2 for c to c + 3, mode 3 for c.
struct WorkEntry {
  uint8_t c;
  uint8_t mode;
};

// The list grows at both ends: entries are appended at the end or put in front of the
// start. Every group of four indices is handled at most once, so at most 64 entries go in
// front and at most 9 are appended to the initial ones, whatever the bits say.
class WorkList {
 public:
  WorkList(std::initializer_list<WorkEntry> initial) {
    for (const WorkEntry &entry : initial) entries_[end_++] = entry;
  }

  // One pass. on_value(index) reads the value of a scan index at this pass's level and
  // returns false when reading must stop; the pass then returns false at once.
  template <class OnValue>
  bool pass(VemoBitReader &reader, OnValue &&on_value) {
    // Entries put in front during the pass are visited from the next pass on; entries
    // appended are visited in this one, since end_ is read afresh.
    for (size_t i = start_; i < end_; ++i) {
      for (;;) {
        WorkEntry &entry = entries_[i];
        if (entry.c == 0 && entry.mode == 0) break;
        if (reader.bit() == 0) break;
        const uint8_t c = entry.c;
        if (entry.mode == 0) {
          entry = {static_cast<uint8_t>(c + 4), 1};
          if (!group(reader, c, on_value)) return false;
          continue;
        }
        if (entry.mode == 1) {
          entry = {c, 2};
          entries_[end_++] = {static_cast<uint8_t>(c + 4), 2};
          entries_[end_++] = {static_cast<uint8_t>(c + 8), 2};
          entries_[end_++] = {static_cast<uint8_t>(c + 12), 2};
          continue;
        }
        const uint8_t mode = entry.mode;
        entry = {0, 0};
        if (mode == 2) {
          if (!group(reader, c, on_value)) return false;
        } else if (!on_value(c)) {
          return false;
        }
        break;
      }
    }
    return true;
  }

 private:
  template <class OnValue>
  bool group(VemoBitReader &reader, uint8_t c, OnValue &on_value) {
    for (uint8_t index = c; index < c + 4; ++index) {
      if (reader.bit() != 0) {
        entries_[--start_] = {index, 3};
      } else if (!on_value(index)) {
        return false;
      }
    }
    return true;
  }

  WorkEntry entries_[128] = {};
  size_t start_ = 64;
  size_t end_ = 64;
};

}  // namespace

void VemoReadCoefficients(VemoBitReader &caller_reader, VemoCoefficients &coefficients) {
  // A local copy of the reader stays in registers: the byte-sized list entries written
  // in the loop could otherwise alias it.
  VemoBitReader reader = caller_reader;
  for (size_t k = 1; k < 64; ++k) coefficients[k] = 0;
  WorkList list{{4, 0}, {24, 0}, {44, 0}, {1, 3}, {2, 3}, {3, 3}};
  const unsigned levels = reader.bits(4);
  for (unsigned pass = levels; pass > 0; --pass) {
    const unsigned level = pass - 1;
    list.pass(reader, [&](uint8_t index) {
      // A value at level b is b bits plus 2^b, then its sign; at most 2^15 - 1.
      int value = static_cast<int>(reader.bits(level)) + (1 << level);
      if (reader.bit() != 0) value = -value;
      coefficients[kVemoScan[index]] = static_cast<int16_t>(value);
      return true;
    });
  }
  caller_reader = reader;
}

void VemoReadResidue(VemoResidue &residue, VemoBitReader &reader, unsigned limit) {
  residue.fill(0);
  uint8_t found[64];
  size_t found_count = 0;
  unsigned updates = 0;
  // Counts one update; false once the update that makes limit + 1 has happened.
  auto count_update = [&]() {
    if (updates == limit) return false;
    ++updates;
    return true;
  };
  WorkList list{{4, 0}, {24, 0}, {44, 0}, {0, 2}};
  const unsigned top = reader.bits(3);
  for (unsigned mask = 1u << top; mask != 0; mask >>= 1) {
    for (size_t j = 0; j < found_count; ++j) {
      if (reader.bit() == 0) continue;
      uint8_t &value = residue[found[j]];
      value = static_cast<uint8_t>((value & 0x80) != 0 ? value - mask : value + mask);
      if (!count_update()) return;
    }
    const bool more = list.pass(reader, [&](uint8_t index) {
      residue[index] = static_cast<uint8_t>(reader.bit() != 0 ? 0u - mask : mask);
      found[found_count++] = index;
      return count_update();
    });
    if (!more) return;
  }
}

void VemoAddResidue(uint8_t *dst, ptrdiff_t pitch, VemoBitReader &reader, unsigned limit,
                    const uint8_t *pred, ptrdiff_t pred_pitch) {
  VemoResidue residue;
  VemoReadResidue(residue, reader, limit);
  uint8_t natural[64];
  for (size_t i = 0; i < 64; ++i) natural[kVemoScan[i]] = residue[i];
  for (size_t row = 0; row < 8; ++row) {
    uint8_t *line = dst + static_cast<ptrdiff_t>(row) * pitch;
    const uint8_t *source = pred + static_cast<ptrdiff_t>(row) * pred_pitch;
    for (size_t j = 0; j < 8; ++j) line[j] = static_cast<uint8_t>(source[j] + natural[row * 8 + j]);
  }
}

}  // namespace tov
