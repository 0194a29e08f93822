// Test-only plane bitstream writer: mirrors the format's readers bit for bit so that
// tests can build planes whose decoded result they know.
#include "vemo_plane_writer.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "vemo/vemo_tables.h"

namespace tov::test {

// Turns a plane layout into a bitstream, lowest bit first. The block makers split a block into
// values for nine shared bundles and bits of its own; the plane writer emits the code trees, then
// for each block row the bundle chunks that are due, followed by the blocks' own bits.
// Coefficients and residues go into those own bits through a common walk that visits levels from
// the highest down. The order of the writes is the format itself, so moving one changes what a
// reader sees.
void VemoBitWriter::put(uint32_t value, unsigned count) {
  // Fields wider than 32 bits are zero-extended.
  for (unsigned i = 0; i < count; ++i) bits_.push_back(i < 32 && ((value >> i) & 1) != 0);
}

void VemoBitWriter::append(const VemoBitWriter &other) {
  bits_.insert(bits_.end(), other.bits_.begin(), other.bits_.end());
}

std::vector<uint8_t> VemoBitWriter::bytes() const {
  // The length is rounded up to whole 32-bit words with zero bits: 33 bits give 8 bytes, and no
  // bits give none.
  std::vector<uint8_t> out((bits_.size() + 31) / 32 * 4, 0);
  for (size_t i = 0; i < bits_.size(); ++i) {
    if (bits_[i]) out[i / 8] = static_cast<uint8_t>(out[i / 8] | (1u << (i % 8)));
  }
  return out;
}

namespace {

// 0 gives 0, 5 gives 3 and 8 gives 4. The writers below call this the level of a magnitude.
unsigned bit_length(uint32_t value) {
  unsigned n = 0;
  for (; value != 0; value >>= 1) ++n;
  return n;
}

}  // namespace

// Writes the code number and, unless it is 0, an order of the 16 symbols. The symbol at place k
// then gets the k-th bit pattern of that code. Code 0 writes no order and keeps the symbols in
// their natural one.
VemoSymbolCodes vemo_write_tree(VemoBitWriter &writer, const VemoTreeChoice &tree,
                                std::array<uint8_t, 16> *order_out) {
  std::array<uint8_t, 16> order;
  for (uint8_t i = 0; i < 16; ++i) order[i] = i;
  writer.put(tree.code, 4);
  if (tree.code != 0) {
    if (tree.form == VemoTreeChoice::Form::kList) {
      if (tree.list.empty() || tree.list.size() > 8) throw std::invalid_argument("list of 1 to 8 symbols");
      writer.put(1, 1);
      // One less than the size is stored, so 1 to 8 symbols fit in three bits.
      writer.put(static_cast<uint32_t>(tree.list.size() - 1), 3);
      std::vector<uint8_t> rest;
      for (uint8_t s = 0; s < 16; ++s) {
        if (std::find(tree.list.begin(), tree.list.end(), s) == tree.list.end()) rest.push_back(s);
      }
      size_t k = 0;
      for (uint8_t s : tree.list) {
        writer.put(s, 4);
        order[k++] = s;
      }
      // A symbol listed twice leaves fewer places: the unlisted ones fill what is left.
      for (uint8_t s : rest) {
        if (k < 16) order[k++] = s;
      }
    } else {
      // The identity form is written as a merge of depth 0 with every bit 0 when the code
      // is not 0.
      writer.put(0, 1);
      const unsigned depth = tree.form == VemoTreeChoice::Form::kMerge ? tree.depth : 0;
      writer.put(depth, 2);
      size_t next_bit = 0;
      // Each pass merges neighbouring runs of 1, 2, 4 and then 8 symbols, up to the given depth
      // inclusive. Depth 0 still makes one pass over single symbols and writes 8 bits, each 1
      // swapping a pair.
      for (unsigned p = 0; p <= depth; ++p) {
        const size_t run = size_t{1} << p;
        std::array<uint8_t, 16> merged;
        size_t out = 0;
        for (size_t start = 0; start < 16; start += 2 * run) {
          size_t a = start, b = start + run;
          while (a < start + run && b < start + 2 * run) {
            // Missing merge bits count as 0 and take from the left run, so an empty list keeps the
            // order.
            const uint8_t bit = next_bit < tree.merge_bits.size() ? tree.merge_bits[next_bit] : 0;
            ++next_bit;
            writer.put(bit, 1);
            merged[out++] = bit != 0 ? order[b++] : order[a++];
          }
          while (a < start + run) merged[out++] = order[a++];
          while (b < start + 2 * run) merged[out++] = order[b++];
        }
        order = merged;
      }
    }
  }
  VemoSymbolCodes codes{};
  for (size_t k = 0; k < 16; ++k) {
    // For a symbol listed twice the later place wins, and a symbol pushed out of the order keeps
    // its zeroed code. A list of {3, 3} leaves 14 places for 15 others, so symbol 15 is dropped.
    codes[order[k]] = {kVemoCodes[tree.code].lengths[k], kVemoCodes[tree.code].values[k]};
  }
  if (order_out != nullptr) *order_out = order;
  return codes;
}

VemoBlockContent vemo_block_type(uint8_t type) {
  VemoBlockContent block;
  block.type = type;
  return block;
}

VemoBlockContent vemo_block_skip() { return vemo_block_type(0); }

VemoBlockContent vemo_block_motion(int dx, int dy) {
  VemoBlockContent block = vemo_block_type(2);
  block.x_offsets = {dx};
  block.y_offsets = {dy};
  return block;
}

VemoBlockContent vemo_block_fill(uint8_t colour) {
  VemoBlockContent block = vemo_block_type(6);
  block.colours = {colour};
  return block;
}

VemoBlockContent vemo_block_raw(const std::array<uint8_t, 64> &samples) {
  VemoBlockContent block = vemo_block_type(9);
  block.colours.assign(samples.begin(), samples.end());
  return block;
}

VemoBlockContent vemo_block_pattern(uint8_t c0, uint8_t c1, const std::array<uint8_t, 8> &rows) {
  VemoBlockContent block = vemo_block_type(8);
  block.colours = {c0, c1};
  block.patterns.assign(rows.begin(), rows.end());
  return block;
}

// Only the scan number and the same flags are the block's own bits; lengths and colours travel in
// the bundles. A length is stored less one in a 4-bit value, so it must be 1 to 16.
VemoBlockContent vemo_block_run_fill(unsigned scan, const std::vector<VemoRunStretch> &runs, uint8_t last) {
  VemoBlockContent block = vemo_block_type(3);
  block.bits.put(scan, 4);
  unsigned position = 0;
  for (const VemoRunStretch &run : runs) {
    block.bits.put(run.same ? 1 : 0, 1);
    block.runs.push_back(static_cast<uint8_t>(run.length - 1));
    if (run.same) {
      block.colours.push_back(run.colours.at(0));
    } else {
      if (run.colours.size() != run.length) throw std::invalid_argument("one colour per position");
      block.colours.insert(block.colours.end(), run.colours.begin(), run.colours.end());
    }
    position += run.length;
  }
  // Runs that end at 63, such as 16 + 16 + 16 + 15, leave one position that gets a colour but no
  // run. With any other total, last is ignored.
  if (position == 63) block.colours.push_back(last);
  return block;
}

VemoBlockContent vemo_block_intra(const std::array<int16_t, 64> &coefficients, unsigned quantiser) {
  VemoBlockContent block = vemo_block_type(5);
  // The first coefficient goes to a bundle, where it is coded as a difference from its neighbour;
  // the other 63 are the block's own bits, with the quantiser after them.
  block.intra_dc = {coefficients[0]};
  vemo_write_coefficients(block.bits, coefficients);
  block.bits.put(quantiser, 4);
  return block;
}

VemoBlockContent vemo_block_inter(int dx, int dy, const std::array<int16_t, 64> &coefficients,
                               unsigned quantiser) {
  VemoBlockContent block = vemo_block_type(7);
  block.x_offsets = {dx};
  block.y_offsets = {dy};
  block.inter_dc = {coefficients[0]};
  vemo_write_coefficients(block.bits, coefficients);
  block.bits.put(quantiser, 4);
  return block;
}

VemoBlockContent vemo_block_residue(int dx, int dy, const std::array<int8_t, 64> &residual, unsigned limit) {
  VemoBlockContent block = vemo_block_type(4);
  block.x_offsets = {dx};
  block.y_offsets = {dy};
  // The limit comes before the residue because it decides where the residue stops.
  block.bits.put(limit, 7);
  vemo_write_residue(block.bits, residual, limit);
  return block;
}

// The content's type moves to the sub type, while its bundle values and own bits are kept as they
// are.
VemoBlockContent vemo_block_scaled(const VemoBlockContent &content) {
  VemoBlockContent block = content;
  block.type = 1;
  block.has_sub_type = true;
  block.sub_type = content.type;
  return block;
}

VemoBlockContent vemo_block_scaled_sub_type(uint8_t sub_type) {
  VemoBlockContent block = vemo_block_type(1);
  block.has_sub_type = true;
  block.sub_type = sub_type;
  return block;
}

// Without a sub type this block adds nothing to bundle 1, only a type to bundle 0.
VemoBlockContent vemo_block_scaled_lower() { return vemo_block_type(1); }

namespace {

// Work-list entry of the coefficient and residue writers: scan index and mode.
struct Entry {
  // Mode 0 stands for 20 indices from c, mode 1 for 16, mode 2 for 4 and mode 3 for one alone.
  unsigned c;
  unsigned mode;
  // This pair marks a used slot, so no live entry may start at index 0 in mode 0.
  bool empty() const { return c == 0 && mode == 0; }
};

// Shared walk of the significance passes. levels[i] is the level of scan index i;
// on_value(index) writes a value found at this pass's level and returns false to stop.
class SignificanceWalk {
 public:
  // The walk keeps only a reference to levels, so the array must outlive it.
  SignificanceWalk(const std::array<unsigned, 64> &levels, std::vector<Entry> initial)
      : levels_(levels), list_(std::move(initial)) {}

  // Writes a bit for each live entry, 1 if its highest level is this one, and splits the hits
  // until single values are reached. Levels must be passed from the top down without gaps, because
  // an entry above the current level would never match. When on_value stops the pass, the waiting
  // front entries are lost and the walk cannot be continued.
  template <class OnValue>
  bool pass(VemoBitWriter &writer, unsigned level, OnValue &&on_value) {
    // Entries put in front during this pass wait for the next one.
    std::vector<Entry> front;
    // An index rather than an iterator, because the list grows inside the loop; entries added at
    // the back are still visited in this pass.
    for (size_t i = 0; i < list_.size(); ++i) {
      for (;;) {
        Entry &entry = list_[i];
        if (entry.empty()) break;
        const bool hit = entry_level(entry) == level;
        writer.put(hit ? 1 : 0, 1);
        if (!hit) break;
        // Copied because the slot is overwritten below and an append may move the list.
        const unsigned c = entry.c;
        if (entry.mode == 0) {
          // The first four indices are written now and the other 16 stay in this slot, which is
          // tested again at once. Thus {4, 0} writes 4 to 7 and becomes {8, 1}.
          list_[i] = {c + 4, 1};
          if (!group(writer, c, level, front, on_value)) return false;
          continue;
        }
        if (entry.mode == 1) {
          // Sixteen indices become four groups of four: {8, 1} turns into {8, 2} here, with {12,
          // 2}, {16, 2} and {20, 2} at the end of the list.
          list_[i] = {c, 2};
          list_.push_back({c + 4, 2});
          list_.push_back({c + 8, 2});
          list_.push_back({c + 12, 2});
          continue;
        }
        const unsigned mode = entry.mode;
        // Emptied rather than erased, so the positions of the other entries do not shift during
        // the loop.
        list_[i] = {0, 0};
        if (mode == 2) {
          if (!group(writer, c, level, front, on_value)) return false;
        } else if (!on_value(c)) {
          return false;
        }
        break;
      }
    }
    list_.insert(list_.begin(), front.begin(), front.end());
    return true;
  }

 private:
  unsigned entry_level(const Entry &entry) const {
    // The span must match how pass splits the entry, or an index would be missed or written twice.
    const unsigned span = entry.mode == 3 ? 1 : entry.mode == 2 ? 4 : entry.mode == 1 ? 16 : 20;
    unsigned level = 0;
    for (unsigned i = entry.c; i < entry.c + span && i < 64; ++i) level = std::max(level, levels_[i]);
    return level;
  }

  // Here a 1 means the opposite of a hit: the index is not at this level and waits as a single
  // entry. If only 5 and 7 of group 4 to 7 wait, the front holds 7, then 5.
  template <class OnValue>
  bool group(VemoBitWriter &writer, unsigned c, unsigned level, std::vector<Entry> &front, OnValue &on_value) {
    for (unsigned index = c; index < c + 4; ++index) {
      if (levels_[index] != level) {
        writer.put(1, 1);
        // Put in front: the latest ends up first.
        front.insert(front.begin(), Entry{index, 3});
      } else {
        writer.put(0, 1);
        if (!on_value(index)) return false;
      }
    }
    return true;
  }

  const std::array<unsigned, 64> &levels_;
  std::vector<Entry> list_;
};

}  // namespace

// A value is written whole at its own level: -5 has level 3, so that pass writes 5 - 4 = 1 in two
// bits and then the sign bit 1. Index 0 is left out because callers send it through a bundle.
// Magnitudes must stay below 32768 for the top level to fit its four bits.
void vemo_write_coefficients(VemoBitWriter &writer, const std::array<int16_t, 64> &coefficients) {
  std::array<unsigned, 64> levels{};
  unsigned top = 0;
  for (size_t i = 1; i < 64; ++i) {
    levels[i] = bit_length(static_cast<uint32_t>(std::abs(coefficients[kVemoScan[i]])));
    top = std::max(top, levels[i]);
  }
  writer.put(top, 4);
  // The entries cover 4 to 23, 24 to 43, 44 to 63 and the singles 1 to 3, so each index occurs
  // once.
  SignificanceWalk walk(levels, {{4, 0}, {24, 0}, {44, 0}, {1, 3}, {2, 3}, {3, 3}});
  // With top at 0 the four bits above are all that is written.
  for (unsigned level = top; level >= 1; --level) {
    const unsigned b = level - 1;
    walk.pass(writer, level, [&](unsigned index) {
      const int value = coefficients[kVemoScan[index]];
      const uint32_t magnitude = static_cast<uint32_t>(std::abs(value));
      writer.put(magnitude - (1u << b), b);
      writer.put(value < 0 ? 1 : 0, 1);
      return true;
    });
  }
}

// Sends values bit by bit and returns, in raster order, what a reader holds when the limit ends
// the block. A 5 is held as 4 after level 3, stays 4 at level 2 and becomes 5 at level 1; a limit
// of 0 would stop it at 4.
std::array<int8_t, 64> vemo_write_residue(VemoBitWriter &writer, const std::array<int8_t, 64> &residual,
                                          unsigned limit) {
  std::array<unsigned, 64> levels{};
  std::array<int, 64> values{};  // scan order
  unsigned top = 1;              // an all-zero residue is written as one pass of zero bits
  for (size_t i = 0; i < 64; ++i) {
    values[i] = residual[kVemoScan[i]];
    levels[i] = bit_length(static_cast<uint32_t>(std::abs(values[i])));
    top = std::max(top, levels[i]);
  }
  // Levels 1 to 8 are stored as 0 to 7; a magnitude of 128 needs level 8.
  writer.put(top - 1, 3);
  std::array<int, 64> held{};  // what the reader holds so far, scan order
  std::vector<unsigned> found;
  unsigned updates = 0;
  bool stopped = false;
  auto update = [&]() {
    ++updates;
    // The update numbered limit + 1 is still carried out, and nothing is written after it.
    stopped = updates == limit + 1;
    return !stopped;
  };
  // Index 0 takes part here, unlike in the coefficient writer: {0, 2} handles 0 to 3 as one group.
  SignificanceWalk walk(levels, {{4, 0}, {24, 0}, {44, 0}, {0, 2}});
  for (unsigned level = top; level >= 1 && !stopped; --level) {
    const int mask = 1 << (level - 1);
    // Values found at higher levels get their next bit before the walk. Doing it afterwards would
    // also send a bit for values found at this level, whose top bit is already known.
    for (size_t j = 0; j < found.size() && !stopped; ++j) {
      const unsigned index = found[j];
      const bool set = (std::abs(values[index]) & mask) != 0;
      writer.put(set ? 1 : 0, 1);
      // A 0 bit is written too but does not count towards the limit.
      if (set) {
        held[index] += values[index] < 0 ? -mask : mask;
        update();
      }
    }
    if (stopped) break;
    walk.pass(writer, level, [&](unsigned index) {
      writer.put(values[index] < 0 ? 1 : 0, 1);
      held[index] = values[index] < 0 ? -mask : mask;
      found.push_back(index);
      return update();
    });
  }
  std::array<int8_t, 64> raster{};
  for (size_t i = 0; i < 64; ++i) raster[kVemoScan[i]] = static_cast<int8_t>(static_cast<uint8_t>(held[i] & 0xFF));
  return raster;
}

namespace {

// Elements per block for each bundle, in the order row_elements fills them. They only set the
// width of the count field.
constexpr std::array<unsigned, 9> kPerBlock = {1, 1, 64, 8, 1, 1, 1, 1, 48};

// Bundle elements of one block row, by bundle.
using RowElements = std::array<std::vector<int>, 9>;

// Joins the blocks' values from left to right; a bundle that no block uses stays empty for the
// row.
RowElements row_elements(const std::vector<VemoBlockContent> &row) {
  RowElements elements;
  for (const VemoBlockContent &block : row) {
    elements[0].push_back(block.type);
    if (block.has_sub_type) elements[1].push_back(block.sub_type);
    elements[2].insert(elements[2].end(), block.colours.begin(), block.colours.end());
    elements[3].insert(elements[3].end(), block.patterns.begin(), block.patterns.end());
    elements[4].insert(elements[4].end(), block.x_offsets.begin(), block.x_offsets.end());
    elements[5].insert(elements[5].end(), block.y_offsets.begin(), block.y_offsets.end());
    elements[6].insert(elements[6].end(), block.intra_dc.begin(), block.intra_dc.end());
    elements[7].insert(elements[7].end(), block.inter_dc.begin(), block.inter_dc.end());
    elements[8].insert(elements[8].end(), block.runs.begin(), block.runs.end());
  }
  return elements;
}

// Good for one call to write, since the output and the last high half carry over. It keeps a
// reference to the layout, which must outlive it.
class PlaneWriter {
 public:
  explicit PlaneWriter(const VemoPlaneLayout &plane) : plane_(plane) {}

  std::vector<uint8_t> write() {
    // Header trees.
    for (size_t t = 0; t < kVemoTreeCount; ++t) codes_[t] = vemo_write_tree(out_, plane_.trees[t]);
    // Chunks: whole block rows, closed at a row end once they hold the threshold.
    std::vector<RowElements> rows;
    for (const auto &row : plane_.rows) rows.push_back(row_elements(row));
    std::array<std::vector<std::vector<int>>, 9> chunks;
    for (size_t b = 0; b < 9; ++b) {
      std::vector<int> current;
      for (const RowElements &row : rows) {
        current.insert(current.end(), row[b].begin(), row[b].end());
        // With a threshold of 100 and 64 colours per row, the chunk closes after the second row at
        // 128. A threshold of 0 closes one at each row that has elements; the empty test prevents
        // chunks without any, which would read as the end mark.
        if (!current.empty() && current.size() >= plane_.chunk_threshold) {
          chunks[b].push_back(current);
          current.clear();
        }
      }
      if (!current.empty()) chunks[b].push_back(current);
    }
    std::array<size_t, 9> next_chunk{}, left{};
    std::array<bool, 9> finished{};
    for (size_t r = 0; r < rows.size(); ++r) {
      for (size_t b = 0; b < 9; ++b) {
        // A bundle gets its next chunk at the first row that starts with none left, even if that
        // row takes nothing from it.
        if (left[b] == 0 && !finished[b]) {
          if (next_chunk[b] < chunks[b].size()) {
            const std::vector<int> &chunk = chunks[b][next_chunk[b]++];
            out_.put(static_cast<uint32_t>(chunk.size()), count_bits(b));
            write_chunk(b, chunk);
            left[b] = chunk.size();
          } else {
            // A count of 0 ends the bundle and is written once at most.
            out_.put(0, count_bits(b));
            finished[b] = true;
          }
        }
        if (rows[r][b].size() > left[b]) throw std::logic_error("row takes more than its chunk");
        left[b] -= rows[r][b].size();
      }
      // The blocks' own bits come after all nine bundles of the row, in block order.
      for (const VemoBlockContent &block : plane_.rows[r]) out_.append(block.bits);
    }
    return out_.bytes();
  }

  size_t bit_count() const { return out_.bit_count(); }

 private:
  // Wide enough for 511 elements plus one row: for colours at width 640, 511 + 64 * 80 = 5631
  // needs 13 bits. Bundle 1 counts half the width.
  unsigned count_bits(size_t b) const {
    const uint32_t width = b == 1 ? plane_.width / 2 : plane_.width;
    return std::min(15u, bit_length(511 + kPerBlock[b] * (width / 8)));
  }

  void symbol(size_t tree, unsigned s) { out_.put(codes_[tree][s].value, codes_[tree][s].length); }

  // Sent as two 4-bit halves. The previous high half picks one of the trees 2 to 17 for the next,
  // and that state runs on across chunks and rows.
  void colour(int value) {
    unsigned coded = static_cast<unsigned>(value);
    if (plane_.old_version) {
      // Sign and magnitude of the difference from 128; 0 has no such form.
      const int difference = value - 128;
      if (difference <= -128) throw std::invalid_argument("colour 0 in sign-and-magnitude form");
      // 100 differs from 128 by -28 and becomes 0x80 | 28 = 0x9C.
      coded = difference >= 0 ? static_cast<unsigned>(difference) : 0x80u | static_cast<unsigned>(-difference);
    }
    const unsigned high = coded >> 4, low = coded & 15;
    symbol(2 + last_high_, high);
    symbol(18, low);
    last_high_ = high;
  }

  void write_chunk(size_t b, const std::vector<int> &chunk) {
    // Chunks are never empty here, so chunk[0] exists.
    const bool all_equal = std::all_of(chunk.begin(), chunk.end(), [&](int v) { return v == chunk[0]; });
    const bool fill = plane_.fill_forms && all_equal;
    switch (b) {
      case 0:
      case 1: {
        const size_t tree = b;
        if (fill) {
          out_.put(1, 1);
          out_.put(static_cast<uint32_t>(chunk[0]), 4);
          return;
        }
        out_.put(0, 1);
        // Repeats are counted from type 0, so a chunk that opens with zeros starts directly with a
        // run.
        int last = 0;
        size_t repeats = 0;
        auto flush = [&]() {
          // Symbols 15, 14, 13 and 12 stand for 32, 12, 8 and 4 repeats, and the last one to four
          // are written out. A run of 50 becomes 15, 14, 12 and two plain symbols: 32 + 12 + 4 +
          // 2.
          while (repeats > 0) {
            if (!plane_.type_repeats || repeats <= 4) {
              for (; repeats > 0; --repeats) symbol(tree, static_cast<unsigned>(last));
            } else if (repeats > 32) {
              symbol(tree, 15);
              repeats -= 32;
            } else if (repeats > 12) {
              symbol(tree, 14);
              repeats -= 12;
            } else if (repeats > 8) {
              symbol(tree, 13);
              repeats -= 8;
            } else {
              symbol(tree, 12);
              repeats -= 4;
            }
          }
        };
        for (int value : chunk) {
          // In this form 12 to 15 mean repeats, so they cannot be sent as types.
          if (value > 11) throw std::invalid_argument("type above 11 needs the one-value form");
          if (value == last) {
            ++repeats;
          } else {
            // The pending repeats belong to the old type, so they must go out before last changes.
            flush();
            symbol(tree, static_cast<unsigned>(value));
            last = value;
          }
        }
        flush();
        return;
      }
      case 2:
        out_.put(fill ? 1 : 0, 1);
        if (fill) {
          colour(chunk[0]);
        } else {
          for (int value : chunk) colour(value);
        }
        return;
      case 3:
        for (int value : chunk) {
          // Patterns have no flag for a single value; the low half goes first and both use tree
          // 19.
          symbol(19, static_cast<unsigned>(value) & 15);
          symbol(19, static_cast<unsigned>(value) >> 4);
        }
        return;
      case 4:
      case 5: {
        const size_t tree = b == 4 ? 20 : 21;
        out_.put(fill ? 1 : 0, 1);
        auto sign = [&](int value) {
          // Zero has no sign bit: -3 is sent as magnitude 3 and a 1, 0 as the magnitude alone.
          if (value != 0) out_.put(value < 0 ? 1 : 0, 1);
        };
        if (fill) {
          out_.put(static_cast<uint32_t>(std::abs(chunk[0])), 4);
          sign(chunk[0]);
          return;
        }
        for (int value : chunk) {
          symbol(tree, static_cast<unsigned>(std::abs(value)));
          sign(value);
        }
        return;
      }
      case 6:
      case 7: {
        auto signed_field = [&](int value, unsigned bits) {
          out_.put(static_cast<uint32_t>(std::abs(value)), bits);
          if (value != 0) out_.put(value < 0 ? 1 : 0, 1);
        };
        // Bundle 6 starts with an unsigned 11-bit value and bundle 7 with a signed 10-bit one;
        // everything later is a difference.
        if (b == 6) {
          out_.put(static_cast<uint32_t>(chunk[0]), 11);
        } else {
          signed_field(chunk[0], 10);
        }
        int current = chunk[0];
        // Up to eight differences share one field length. After 100, the values 103 and 98 differ
        // by 3 and -5, so the length is 3 and each gets three bits and a sign.
        for (size_t i = 1; i < chunk.size(); i += 8) {
          const size_t end = std::min(chunk.size(), i + 8);
          unsigned length = 0;
          for (size_t j = i; j < end; ++j) {
            length = std::max(length, bit_length(static_cast<uint32_t>(std::abs(chunk[j] - current))));
            current = chunk[j];
          }
          out_.put(length, 4);
          // Measuring the length moved current to the end of the group, so it must return to the
          // value before it.
          current = chunk[i - 1];
          for (size_t j = i; j < end; ++j) {
            // Length 0 says the whole group repeats the previous value, and no further bits
            // follow.
            if (length != 0) signed_field(chunk[j] - current, length);
            current = chunk[j];
          }
        }
        return;
      }
      default:
        out_.put(fill ? 1 : 0, 1);
        if (fill) {
          out_.put(static_cast<uint32_t>(chunk[0]), 4);
          return;
        }
        for (int value : chunk) symbol(22, static_cast<unsigned>(value));
        return;
    }
  }

  const VemoPlaneLayout &plane_;
  VemoBitWriter out_;
  std::array<VemoSymbolCodes, kVemoTreeCount> codes_{};
  unsigned last_high_ = 0;
};

}  // namespace

std::vector<uint8_t> vemo_write_plane(const VemoPlaneLayout &plane, size_t *bit_count) {
  PlaneWriter writer(plane);
  std::vector<uint8_t> bytes = writer.write();
  // Read after write has run; this counts the bits before the padding to whole words.
  if (bit_count != nullptr) *bit_count = writer.bit_count();
  return bytes;
}

}  // namespace tov::test
