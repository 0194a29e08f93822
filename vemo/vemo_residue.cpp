// Coefficient and residue readers: significance passes over a work list of scan-index
// groups, from the highest level (or mask) down to the lowest.
#include "vemo/vemo_residue.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>

#include "vemo/vemo_idct_dsp.h"
#include "vemo/vemo_tables.h"

namespace tov {
namespace {

// Work-list entry: scan index c and mode 0 to 3. Mode 0 stands for indices c to c + 19,
// mode 1 for c to c + 15, mode 2 for c to c + 3, mode 3 for c.
struct WorkEntry {
  uint8_t c;
  uint8_t mode;
};

// The list holds only live entries, in visiting order. Each pass reads a bit per entry;
// an entry that answers 0 stays as it is, so runs of 0 answers are passed over with one
// count of trailing zeros. Entries finished in a pass leave the list at once (the live
// ones move down over them), entries split off during a pass are appended and visited in
// the same pass, and entries put in front are visited from the next pass on, the most
// recent first. Every group of four indices is handled at most once, so at most 64
// entries go in front and at most 9 are appended to the initial ones, whatever the bits
// say.
class WorkList {
 public:
  WorkList(std::initializer_list<WorkEntry> initial) {
    for (const WorkEntry &entry : initial) entries_[end_++] = entry;
  }

  // One pass. on_value(index) reads the value of a scan index at this pass's level and
  // returns false when reading must stop; the pass then returns false at once.
  template <class OnValue>
  bool pass(VemoBitReader &reader, OnValue &&on_value) {
    size_t read = start_, write = start_;
    front_ = start_;
    while (read < end_) {
      // Entries that answer 0 are kept unchanged.
      const size_t left = end_ - read;
      const uint32_t look = reader.peek(32);
      const size_t zeros = std::min<size_t>(look == 0 ? 32 : static_cast<size_t>(std::countr_zero(look)), left);
      reader.skip(static_cast<unsigned>(zeros));
      if (write != read) {
        // Runs are short: an element loop beats a call.
        for (size_t k = 0; k < zeros; ++k) entries_[write + k] = entries_[read + k];
      }
      read += zeros;
      write += zeros;
      if (zeros == left) break;
      if (zeros == 32) continue;
      reader.skip(1);
      WorkEntry entry = entries_[read++];
      if (entry.mode == 3) {
        if (!on_value(entry.c)) return false;
        continue;
      }
      if (entry.mode == 0) {
        if (!group(reader, entry.c, on_value)) return false;
        entry = {static_cast<uint8_t>(entry.c + 4), 1};
        if (reader.bit() == 0) {
          entries_[write++] = entry;
          continue;
        }
      }
      if (entry.mode == 1) {
        entries_[end_++] = {static_cast<uint8_t>(entry.c + 4), 2};
        entries_[end_++] = {static_cast<uint8_t>(entry.c + 8), 2};
        entries_[end_++] = {static_cast<uint8_t>(entry.c + 12), 2};
        entry.mode = 2;
        if (reader.bit() == 0) {
          entries_[write++] = entry;
          continue;
        }
      }
      if (!group(reader, entry.c, on_value)) return false;
    }
    start_ = front_;
    end_ = write;
    return true;
  }

 private:
  template <class OnValue>
  bool group(VemoBitReader &reader, uint8_t c, OnValue &on_value) {
    for (uint8_t index = c; index < c + 4; ++index) {
      if (reader.bit() != 0) {
        entries_[--front_] = {index, 3};
      } else if (!on_value(index)) {
        return false;
      }
    }
    return true;
  }

  WorkEntry entries_[128];
  size_t start_ = 64;
  size_t front_ = 64;
  size_t end_ = 64;
};

// Reads a residue block into out, the value of scan index i going to out[position[i]].
void read_residue(uint8_t out[64], const std::array<uint8_t, 64> &position, VemoBitReader &caller_reader,
                  unsigned limit) {
  VemoBitReader reader = caller_reader;
  std::memset(out, 0, 64);
  uint8_t found[64];  // positions in out, in the order found
  size_t found_count = 0;
  unsigned updates_left = limit + 1;
  WorkList list{{4, 0}, {24, 0}, {44, 0}, {0, 2}};
  const unsigned top = reader.bits(3);
  for (unsigned mask = 1u << top; mask != 0; mask >>= 1) {
    for (size_t j = 0; j < found_count; ++j) {
      if (reader.bit() == 0) continue;
      uint8_t &value = out[found[j]];
      value = static_cast<uint8_t>((value & 0x80) != 0 ? value - mask : value + mask);
      if (--updates_left == 0) {
        caller_reader = reader;
        return;
      }
    }
    const bool more = list.pass(reader, [&](uint8_t index) {
      const uint8_t at = position[index];
      out[at] = static_cast<uint8_t>(reader.bit() != 0 ? 0u - mask : mask);
      found[found_count++] = at;
      return --updates_left != 0;
    });
    if (!more) break;
  }
  caller_reader = reader;
}

constexpr std::array<uint8_t, 64> make_identity() {
  std::array<uint8_t, 64> identity{};
  for (size_t i = 0; i < 64; ++i) identity[i] = static_cast<uint8_t>(i);
  return identity;
}

inline constexpr std::array<uint8_t, 64> kIdentity = make_identity();

}  // namespace

void VemoReadCoefficients(VemoBitReader &caller_reader, VemoCoefficients &coefficients) {
  // A local copy of the reader stays in registers: the byte-sized list entries written
  // in the loop could otherwise alias it.
  VemoBitReader reader = caller_reader;
  std::fill(coefficients.begin() + 1, coefficients.end(), int16_t{0});
  WorkList list{{4, 0}, {24, 0}, {44, 0}, {1, 3}, {2, 3}, {3, 3}};
  const unsigned levels = reader.bits(4);
  for (unsigned pass = levels; pass > 0; --pass) {
    const unsigned level = pass - 1;
    list.pass(reader, [&](uint8_t index) {
      // A value at level b is b bits plus 2^b, then its sign: both read at once. At most
      // 2^15 - 1.
      const uint32_t word = reader.bits(level + 1);
      const int magnitude = static_cast<int>(word & ((1u << level) - 1)) + (1 << level);
      coefficients[kVemoScan[index]] = static_cast<int16_t>((word >> level) != 0 ? -magnitude : magnitude);
      return true;
    });
  }
  caller_reader = reader;
}

void VemoReadResidue(VemoResidue &residue, VemoBitReader &reader, unsigned limit) {
  read_residue(residue.data(), kIdentity, reader, limit);
}

void VemoAddResidue(uint8_t *dst, ptrdiff_t pitch, VemoBitReader &reader, unsigned limit,
                    const uint8_t *pred, ptrdiff_t pred_pitch) {
  // Read straight into pixel order, then added a row of eight samples at a time.
  uint8_t natural[64];
  read_residue(natural, kVemoScan, reader, limit);
  vemo_add_samples(dst, pitch, natural, pred, pred_pitch);
}

}  // namespace tov
