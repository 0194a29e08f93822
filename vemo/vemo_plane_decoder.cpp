// Plane decoder: plane header trees, per-row bundle refills and the ten block types.
#include "vemo/vemo_plane_decoder.h"

#include <algorithm>
#include <cstring>

#include "vemo/vemo_bitreader.h"
#include "vemo/vemo_idct.h"
#include "vemo/vemo_residue.h"
#include "vemo/vemo_tables.h"

namespace tov {
namespace {

// A plane's selection of a fixed code with its symbol order, as a lookup indexed by the
// next kTreeBits bits: symbol in bits 0-3, code length in bits 4-7. Codes shorter than
// kTreeBits repeat their entries, so every tree is read the same way.
inline constexpr unsigned kTreeBits = 7;

struct VemoTree {
  std::array<uint8_t, 1u << kTreeBits> lookup;
};

// A queue of decoded elements over borrowed memory: refill fills it in one go and the take
// functions drain it from the front. Positions and capacity count elements, not bytes, so the two
// DC bundles use two buffer bytes for one step of read.
struct VemoBundle {
  uint8_t *buffer;
  size_t capacity;  // elements the buffer holds
  size_t read;      // next element to take
  size_t end;       // elements held
  unsigned count_bits;
  // Set when a refill reads a count of zero; after that refill reads no more bits for this bundle
  // and takes yield 0.
  bool finished;
};

// Indexed by bundle number. It is the number of elements assumed for one 8x8 block, and the
// constructor uses it to size the bundle's count field, so a changed entry would put the bit
// reader out of step.
inline constexpr std::array<unsigned, kVemoBundleCount> kElementsPerBlock = {1, 1, 64, 8, 1, 1, 1, 1, 48};

// Number of bits needed to hold value: 591 gives 10, and 0 gives 0.
unsigned bit_length(uint32_t value) {
  unsigned length = 0;
  while (value != 0) {
    ++length;
    value >>= 1;
  }
  return length;
}

// Copies an 8x8 block row by row; each row is read whole before it is written, so the
// areas may overlap as they could with memmove.
inline void copy_block(uint8_t *dst, const uint8_t *src, ptrdiff_t pitch) {
  for (ptrdiff_t row = 0; row < 8; ++row) {
    uint64_t line;
    std::memcpy(&line, src + row * pitch, 8);
    std::memcpy(dst + row * pitch, &line, 8);
  }
}

// Decodes one plane. Call read_header first, since the refills in decode need its trees, then
// decode, then end_offset. Bundle refills and the blocks' own data come from the same bit reader,
// so the order of reads is part of the format and can't be rearranged.
class PlaneDecoder {
 public:
  PlaneDecoder(std::span<const uint8_t> bitstream, const VemoBundleBuffers &buffers,
               uint32_t width, bool old_version)
      : reader_(bitstream), old_version_(old_version) {
    for (size_t b = 0; b < kVemoBundleCount; ++b) {
      const std::span<uint8_t> memory = buffers.buffers[b];
      // DC elements are 16-bit, so their capacity is half the byte size of the buffer.
      const bool wide = b == kVemoBundleIntraDc || b == kVemoBundleInterDc;
      // One sub-type serves a block 16 samples wide, hence half the width.
      const uint32_t count_width = b == kVemoBundleSubTypes ? width / 2 : width;
      // The count field is just wide enough for one row's elements plus 511. At width 640 a bundle
      // with 1 element per block gets bit_length(511 + 80) = 10 bits, and the one with 64 gets
      // bit_length(511 + 5120) = 13.
      const unsigned bits = bit_length(511 + kElementsPerBlock[b] * (count_width / 8));
      // The field never exceeds 15 bits; with 64 elements per block, widths above 4032 would
      // otherwise ask for 16.
      bundles_[b] = {memory.data(), wide ? memory.size() / 2 : memory.size(), 0, 0,
                     std::min(bits, 15u), false};
    }
  }

  // Reads the trees in bitstream order. The sixteen high trees are one for each possible value of
  // the previous colour's high four bits.
  void read_header() {
    read_tree(trees_[kTypeTree]);
    read_tree(trees_[kSubTypeTree]);
    for (size_t i = 0; i < 16; ++i) read_tree(trees_[kHighTrees + i]);
    read_tree(trees_[kColourTree]);
    read_tree(trees_[kPatternTree]);
    read_tree(trees_[kXTree]);
    read_tree(trees_[kYTree]);
    read_tree(trees_[kRunTree]);
  }

  void decode(uint8_t *dst, const uint8_t *ref, uint32_t width, uint32_t height, ptrdiff_t pitch);

  // Meant to be read after decode: VemoDecodeFramePlanes uses it to find the next plane where the
  // stream gives no size.
  size_t end_offset() const { return static_cast<size_t>(reader_.end_offset()); }

 private:
  // Positions in trees_. kHighTrees stands for the sixteen entries 2 to 17, which is why the next
  // one is 18.
  enum : size_t {
    kTypeTree = 0,
    kSubTypeTree = 1,
    kHighTrees = 2,
    kColourTree = 18,
    kPatternTree = 19,
    kXTree = 20,
    kYTree = 21,
    kRunTree = 22,
    kTreeCount = 23,
  };

  void read_tree(VemoTree &tree);
  // The bundle readers work on a local copy of the reader, which stays in registers while
  // they store bytes (byte stores could otherwise alias the member).
  static unsigned symbol(VemoBitReader &reader, const VemoTree &tree) {
    reader.fill(kTreeBits);
    return symbol_filled(reader, tree);
  }
  // As symbol, once fill has made the code's bits available.
  static unsigned symbol_filled(VemoBitReader &reader, const VemoTree &tree) {
    // The next bits of the stream are the low bits of the lookahead. An entry of 0x35 means a
    // 3-bit code for symbol 5: three bits are skipped and 5 is returned.
    const uint8_t entry = tree.lookup[reader.lookahead() & ((1u << kTreeBits) - 1)];
    reader.skip(entry >> 4);
    return entry & 15u;
  }

  void refill(size_t b);
  void read_types(VemoBundle &bundle, size_t count, const VemoTree &tree);
  void read_colours(VemoBundle &bundle, size_t count);
  template <bool OldVersion>
  uint8_t read_colour(VemoBitReader &reader, unsigned &high);
  void read_patterns(VemoBundle &bundle, size_t count);
  void read_offsets(VemoBundle &bundle, size_t count, const VemoTree &tree);
  void read_dc(VemoBundle &bundle, size_t count, bool is_signed);
  void read_runs(VemoBundle &bundle, size_t count);

  // Takes the next element; a finished or used-up bundle yields 0.
  uint8_t take(size_t b) {
    VemoBundle &bundle = bundles_[b];
    return bundle.read < bundle.end ? bundle.buffer[bundle.read++] : 0;
  }
  // Reads the low byte first, matching the way read_dc stores its values.
  int16_t take_dc(size_t b) {
    VemoBundle &bundle = bundles_[b];
    if (bundle.read >= bundle.end) return 0;
    const uint8_t *p = bundle.buffer + 2 * bundle.read++;
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
  }
  // Copies the next n elements to out; elements missing from the bundle are 0.
  void take_many(size_t b, uint8_t *out, size_t n) {
    VemoBundle &bundle = bundles_[b];
    // With 5 elements left and n = 8, five are copied and the last three bytes of out become 0.
    const size_t available = bundle.read < bundle.end ? std::min(n, bundle.end - bundle.read) : 0;
    if (available != 0) {
      std::memcpy(out, bundle.buffer + bundle.read, available);
      bundle.read += available;
    }
    std::memset(out + available, 0, n - available);
  }

  // Block contents that scaled blocks share with their full-size types, written to an
  // 8x8 area at out with the given pitch.
  void run_fill(uint8_t *out, ptrdiff_t pitch);
  void fill(uint8_t *out, ptrdiff_t pitch);
  void pattern(uint8_t *out, ptrdiff_t pitch);
  void raw(uint8_t *out, ptrdiff_t pitch);
  // The first coefficient comes from the DC bundle, the others from the bitstream. The four-bit
  // quantiser follows them there, so the dequantisation row is known only after the coefficients
  // have been read.
  void intra(VemoCoefficients &coefficients, unsigned &quantiser) {
    coefficients[0] = take_dc(kVemoBundleIntraDc);
    VemoReadCoefficients(reader_, coefficients);
    quantiser = reader_.bits(4);
  }
  void scaled(uint8_t *dst, ptrdiff_t pitch, bool fits);

  // A method that works on a local copy must store it back before anything else reads from this
  // member, or the same bits would be read twice.
  VemoBitReader reader_;
  bool old_version_;
  // High four bits of the last colour read, which select the tree for the next one. It carries
  // over from one colour refill to the next and starts at 0 for a plane.
  unsigned last_high_ = 0;
  std::array<VemoBundle, kVemoBundleCount> bundles_{};
  std::array<VemoTree, kTreeCount> trees_{};
};

// Reads a four-bit code number and, unless it is 0, a symbol order, then builds the lookup. Code 0
// has no order bits and keeps the symbols in natural order.
void PlaneDecoder::read_tree(VemoTree &tree) {
  std::array<uint8_t, 16> order;
  for (uint8_t i = 0; i < 16; ++i) order[i] = i;
  const unsigned code = reader_.bits(4);
  if (code != 0) {
    if (reader_.bit() != 0) {
      // Explicit list: the listed symbols first, then the others in increasing order. A
      // symbol listed twice leaves the last positions to the unlisted symbols that fit.
      const unsigned listed = reader_.bits(3) + 1;
      bool seen[16] = {};
      for (unsigned k = 0; k < listed; ++k) {
        const uint8_t s = static_cast<uint8_t>(reader_.bits(4));
        order[k] = s;
        seen[s] = true;
      }
      unsigned position = listed;
      // With 5, 2, 9 listed, the order becomes 5, 2, 9, 0, 1, 3, 4, 6 and so on. The test on
      // position keeps the writes inside the array.
      for (uint8_t s = 0; s < 16 && position < 16; ++s) {
        if (!seen[s]) order[position++] = s;
      }
    } else {
      // Merge passes: pass p merges neighbouring runs of 2^p entries, one bit per entry
      // taken while both runs still have entries.
      const unsigned passes = reader_.bits(2) + 1;
      // One to four passes, with runs of 1, 2, 4 and 8 entries. In the first pass a 1 bit for the
      // pair 0, 1 takes the 1 first; the 0 then follows without a bit, as its partner run is
      // empty.
      for (unsigned p = 0; p < passes; ++p) {
        const size_t run = size_t{1} << p;
        std::array<uint8_t, 16> merged;
        size_t out = 0;
        for (size_t start = 0; start < 16; start += 2 * run) {
          size_t a = start, b = start + run;
          const size_t a_end = start + run, b_end = start + 2 * run;
          while (a < a_end && b < b_end) merged[out++] = reader_.bit() != 0 ? order[b++] : order[a++];
          while (a < a_end) merged[out++] = order[a++];
          while (b < b_end) merged[out++] = order[b++];
        }
        // The pass needs a separate target because order is still being read while merged fills
        // up.
        order = merged;
      }
    }
  }
  // The fixed table covers max_length bits, so its entries recur with this period. For a longest
  // code of 4 bits the period is 16, and index 37 uses entry 5: the bits above the code don't
  // matter.
  const size_t period = size_t{1} << kVemoCodes[code].max_length;
  for (size_t index = 0; index < tree.lookup.size(); ++index) {
    const uint8_t entry = kVemoCodeLookup[code][index % period];
    // The code length in the upper half stays; the symbol in the lower half is replaced through
    // order.
    tree.lookup[index] = static_cast<uint8_t>((entry & 0xF0) | order[entry & 15]);
  }
}

// Fills count block types or sub-types. A leading 1 bit means one four-bit value for the whole
// refill; otherwise symbols below 12 are values and 12 to 15 repeat the last value 4, 8, 12 or 32
// times.
void PlaneDecoder::read_types(VemoBundle &bundle, size_t count, const VemoTree &tree) {
  if (reader_.bit() != 0) {
    std::memset(bundle.buffer, static_cast<int>(reader_.bits(4)), count);
    return;
  }
  static constexpr size_t kRepeats[4] = {4, 8, 12, 32};
  // Copied after the flag bit has been taken from the member, so the copy starts at the first
  // symbol.
  VemoBitReader reader = reader_;
  // A repeat that comes before any value in this refill repeats 0, not the last value of the
  // previous refill.
  uint8_t last = 0;
  size_t i = 0;
  while (i < count) {
    const unsigned s = symbol(reader, tree);
    if (s < 12) {
      last = static_cast<uint8_t>(s);
      bundle.buffer[i++] = last;
    } else {
      // Repeats that would pass the count are cut at it.
      const size_t n = std::min(kRepeats[s - 12], count - i);
      std::memset(bundle.buffer + i, last, n);
      i += n;
    }
  }
  reader_ = reader;
}

// Reads a colour as two symbols: the high four bits through the tree chosen by the previous high
// four bits, then the low four through the shared colour tree. It updates high for the next call.
template <bool OldVersion>
[[gnu::always_inline]] inline uint8_t PlaneDecoder::read_colour(VemoBitReader &reader, unsigned &high) {
  // One fill covers both codes, as neither is longer than kTreeBits; this is what allows
  // symbol_filled twice.
  reader.fill(2 * kTreeBits);
  high = symbol_filled(reader, trees_[kHighTrees + high]);
  const unsigned value = high * 16 + symbol_filled(reader, trees_[kColourTree]);
  if constexpr (!OldVersion) {
    return static_cast<uint8_t>(value);
  } else {
    // Sign and magnitude around 128.
    const unsigned magnitude = value & 0x7F;
    // 0x05 becomes 133 and 0x85 becomes 123. Both 0x00 and 0x80 give 128, and results run from 1
    // to 255.
    return static_cast<uint8_t>((value & 0x80) != 0 ? 128 - magnitude : 128 + magnitude);
  }
}

void PlaneDecoder::read_colours(VemoBundle &bundle, size_t count) {
  VemoBitReader reader = reader_;
  unsigned high = last_high_;
  // The version is a template argument so that it is tested once per refill and not for every
  // colour.
  auto read_all = [&]<bool OldVersion>() {
    if (reader.bit() != 0) {
      std::memset(bundle.buffer, read_colour<OldVersion>(reader, high), count);
      return;
    }
    uint8_t *const out = bundle.buffer;
    for (size_t i = 0; i < count; ++i) out[i] = read_colour<OldVersion>(reader, high);
  };
  if (old_version_) {
    read_all.template operator()<true>();
  } else {
    read_all.template operator()<false>();
  }
  // The reader and the colour context are stored back together; the single-colour form changes
  // both as well.
  reader_ = reader;
  last_high_ = high;
}

void PlaneDecoder::read_patterns(VemoBundle &bundle, size_t count) {
  const VemoTree &tree = trees_[kPatternTree];
  VemoBitReader reader = reader_;
  for (size_t i = 0; i < count; ++i) {
    const unsigned low = symbol(reader, tree);
    const unsigned high = symbol(reader, tree);
    // Each byte is two symbols from the same tree, low half first: 3 then 10 gives 0xA3.
    bundle.buffer[i] = static_cast<uint8_t>(low | high << 4);
  }
  reader_ = reader;
}

// Fills count motion offsets from -15 to 15, stored as two's complement bytes that decode turns
// back into signed values; -3 is stored as 253. A sign bit follows nonzero magnitudes only, so a
// zero must not read one.
void PlaneDecoder::read_offsets(VemoBundle &bundle, size_t count, const VemoTree &tree) {
  if (reader_.bit() != 0) {
    int value = static_cast<int>(reader_.bits(4));
    if (value != 0 && reader_.bit() != 0) value = -value;
    std::memset(bundle.buffer, static_cast<uint8_t>(value), count);
    return;
  }
  VemoBitReader reader = reader_;
  for (size_t i = 0; i < count; ++i) {
    int value = static_cast<int>(symbol(reader, tree));
    if (value != 0 && reader.bit() != 0) value = -value;
    bundle.buffer[i] = static_cast<uint8_t>(value);
  }
  reader_ = reader;
}

// Stores a start value and then running differences. The start is 11 bits unsigned, or 10 bits
// with a sign bit when nonzero. It is written unconditionally, so count must be at least 1, which
// refill ensures.
void PlaneDecoder::read_dc(VemoBundle &bundle, size_t count, bool is_signed) {
  VemoBitReader reader = reader_;
  uint16_t current;
  if (is_signed) {
    const uint32_t magnitude = reader.bits(10);
    current = static_cast<uint16_t>(magnitude != 0 && reader.bit() != 0 ? 0u - magnitude : magnitude);
  } else {
    current = static_cast<uint16_t>(reader.bits(11));
  }
  uint8_t *out = bundle.buffer;
  auto put = [&out](uint16_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out += 2;
  };
  put(current);
  // Differences come in groups of up to eight that share one four-bit length. For count = 10 the
  // start value is followed by groups of 8 and 1. A length of 0 repeats the current value through
  // the group without further bits.
  for (size_t i = 1; i < count; i += 8) {
    const size_t group = std::min<size_t>(8, count - i);
    const unsigned length = reader.bits(4);
    for (size_t j = 0; j < group; ++j) {
      if (length != 0) {
        const uint32_t magnitude = reader.bits(length);
        const uint32_t difference = magnitude != 0 && reader.bit() != 0 ? 0u - magnitude : magnitude;
        // Arithmetic wraps at 16 bits, so a negated unsigned difference works as a subtraction:
        // 100 with magnitude 5 and sign bit 1 gives 95.
        current = static_cast<uint16_t>(current + difference);
      }
      put(current);
    }
  }
  reader_ = reader;
}

// Stores run values from 0 to 15; run_fill adds 1 to get the length.
void PlaneDecoder::read_runs(VemoBundle &bundle, size_t count) {
  if (reader_.bit() != 0) {
    std::memset(bundle.buffer, static_cast<int>(reader_.bits(4)), count);
    return;
  }
  const VemoTree &tree = trees_[kRunTree];
  VemoBitReader reader = reader_;
  for (size_t i = 0; i < count; ++i) bundle.buffer[i] = static_cast<uint8_t>(symbol(reader, tree));
  reader_ = reader;
}

// Called for every bundle at the start of a block row. It reads bits only if the bundle is fully
// drained and not finished, so elements left over from earlier rows delay the next count field.
void PlaneDecoder::refill(size_t b) {
  VemoBundle &bundle = bundles_[b];
  if (bundle.finished || bundle.read != bundle.end) return;
  size_t count = reader_.bits(bundle.count_bits);
  if (count == 0) {
    bundle.finished = true;
    return;
  }
  // A count larger than the buffer is cut to what the buffer holds.
  count = std::min(count, bundle.capacity);
  bundle.read = 0;
  bundle.end = count;
  // Reached with 0 only when the buffer holds no element; the readers must not run then, as
  // read_dc would still write one.
  if (count == 0) return;
  switch (b) {
    case kVemoBundleTypes: read_types(bundle, count, trees_[kTypeTree]); break;
    case kVemoBundleSubTypes: read_types(bundle, count, trees_[kSubTypeTree]); break;
    case kVemoBundleColours: read_colours(bundle, count); break;
    case kVemoBundlePatterns: read_patterns(bundle, count); break;
    case kVemoBundleXOffsets: read_offsets(bundle, count, trees_[kXTree]); break;
    case kVemoBundleYOffsets: read_offsets(bundle, count, trees_[kYTree]); break;
    case kVemoBundleIntraDc: read_dc(bundle, count, false); break;
    case kVemoBundleInterDc: read_dc(bundle, count, true); break;
    default: read_runs(bundle, count); break;
  }
}

// Fills the block along one of sixteen scan orders, in runs that either share one colour or take
// one colour per sample. A used-up run bundle yields 0, which means a length of 1, so the loop
// still moves on.
void PlaneDecoder::run_fill(uint8_t *out, ptrdiff_t pitch) {
  const std::array<uint8_t, 64> &scan = kVemoRunScans[reader_.bits(4)];
  // A scan entry holds row and column together: 19 is row 2, column 3.
  auto put = [&](size_t i, uint8_t colour) { out[(scan[i] >> 3) * pitch + (scan[i] & 7)] = colour; };
  size_t i = 0;
  // Stops at 63 because a single remaining sample has neither a flag bit nor a run element, just
  // its colour, taken after the loop. If a run ends exactly at 64, that last step is skipped.
  while (i < 63) {
    const bool same = reader_.bit() != 0;
    // Runs that would pass the last position are cut at it.
    const size_t n = std::min<size_t>(take(kVemoBundleRuns) + 1u, 64 - i);
    if (same) {
      const uint8_t colour = take(kVemoBundleColours);
      for (size_t k = 0; k < n; ++k) put(i + k, colour);
    } else {
      for (size_t k = 0; k < n; ++k) put(i + k, take(kVemoBundleColours));
    }
    i += n;
  }
  if (i == 63) put(63, take(kVemoBundleColours));
}

void PlaneDecoder::fill(uint8_t *out, ptrdiff_t pitch) {
  const uint8_t colour = take(kVemoBundleColours);
  for (ptrdiff_t row = 0; row < 8; ++row) std::memset(out + row * pitch, colour, 8);
}

void PlaneDecoder::pattern(uint8_t *out, ptrdiff_t pitch) {
  // Braced initialisers are evaluated left to right, so the first colour taken is the one for 0
  // bits.
  const uint8_t colours[2] = {take(kVemoBundleColours), take(kVemoBundleColours)};
  for (ptrdiff_t row = 0; row < 8; ++row) {
    const unsigned bits = take(kVemoBundlePatterns);
    uint8_t *line = out + row * pitch;
    // Bit 0 is the leftmost sample: 0x01 draws the second colour there and the first in the other
    // seven.
    for (unsigned j = 0; j < 8; ++j) line[j] = colours[(bits >> j) & 1];
  }
}

void PlaneDecoder::raw(uint8_t *out, ptrdiff_t pitch) {
  VemoBundle &bundle = bundles_[kVemoBundleColours];
  // The direct copy needs all 64 colours in the bundle; with fewer, the row-wise path below
  // supplies zeros for the rest.
  if (bundle.read < bundle.end && bundle.end - bundle.read >= 64) {
    const uint8_t *from = bundle.buffer + bundle.read;
    for (ptrdiff_t row = 0; row < 8; ++row) std::memcpy(out + row * pitch, from + 8 * row, 8);
    bundle.read += 64;
    return;
  }
  for (ptrdiff_t row = 0; row < 8; ++row) take_many(kVemoBundleColours, out + row * pitch, 8);
}

void PlaneDecoder::scaled(uint8_t *dst, ptrdiff_t pitch, bool fits) {
  // The sub-block is built at 8x8 and each sample drawn as a 2x2 square. A block that
  // does not fit the plane reads its elements and bits all the same but draws nothing.
  uint8_t block[64];
  switch (take(kVemoBundleSubTypes)) {
    case 3: run_fill(block, 8); break;
    case 5: {
      VemoCoefficients coefficients;
      unsigned quantiser;
      intra(coefficients, quantiser);
      // The coefficients have been read by now, so leaving out the drawing does not disturb the
      // bit position.
      if (fits) VemoIdctPutScaled(dst, pitch, coefficients, kVemoIntraDequant[quantiser]);
      return;
    }
    case 6: fill(block, 8); break;
    case 8: pattern(block, 8); break;
    case 9: raw(block, 8); break;
    default: return;
  }
  if (!fits) return;
  for (ptrdiff_t row = 0; row < 8; ++row) {
    uint8_t *line = dst + 2 * row * pitch;
    for (ptrdiff_t j = 0; j < 8; ++j) line[2 * j] = line[2 * j + 1] = block[row * 8 + j];
    // The lower row of each square is a copy of the finished upper one. The rows can't overlap,
    // because a block that fits has a pitch of at least 16.
    std::memcpy(line + pitch, line, 16);
  }
}

// Walks the plane in rows of 8x8 blocks and draws each by its type. Width and height must be
// nonzero multiples of 8, which VemoDecodePlane checks; the motion limits below would be negative
// otherwise.
void PlaneDecoder::decode(uint8_t *dst, const uint8_t *ref, uint32_t width, uint32_t height,
                          ptrdiff_t pitch) {
  const int max_x = static_cast<int>(width) - 8;
  const int max_y = static_cast<int>(height) - 8;
  for (uint32_t y = 0; y < height; y += 8) {
    // All bundles are refilled, in index order, before the row's first block, since the blocks'
    // own bits follow the refills in the stream.
    for (size_t b = 0; b < kVemoBundleCount; ++b) refill(b);
    const bool odd_row = ((y / 8) & 1) != 0;
    uint8_t *const row_dst = dst + static_cast<ptrdiff_t>(y) * pitch;
    const uint8_t *const row_ref = ref + static_cast<ptrdiff_t>(y) * pitch;
    uint32_t x = 0;
    while (x < width) {
      uint8_t *const block = row_dst + x;
      const unsigned type = take(kVemoBundleTypes);
      // Motion source of types 2, 4 and 7, kept inside the plane.
      auto source = [&]() {
        const int dx = static_cast<int8_t>(take(kVemoBundleXOffsets));
        const int dy = static_cast<int8_t>(take(kVemoBundleYOffsets));
        // In a plane 64 wide, the block at x = 56 with dx = 3 still reads from 56, and the block
        // at x = 0 with dx = -5 reads from 0.
        const int sx = std::clamp(static_cast<int>(x) + dx, 0, max_x);
        const int sy = std::clamp(static_cast<int>(y) + dy, 0, max_y);
        return ref + static_cast<ptrdiff_t>(sy) * pitch + sx;
      };
      switch (type) {
        case 0:
          copy_block(block, row_ref + x, pitch);
          break;
        case 1:
          // One element stands for two block columns; odd rows were drawn from above.
          if (!odd_row) scaled(block, pitch, x + 16 <= width && y + 16 <= height);
          // Moves past both columns and skips the usual step of 8. On an odd row nothing but the
          // type element is taken, so no sub-type is used up there.
          x += 16;
          continue;
        case 2: {
          const uint8_t *src = source();
          copy_block(block, src, pitch);
          break;
        }
        case 3: run_fill(block, pitch); break;
        case 4: {
          const uint8_t *src = source();
          const unsigned limit = reader_.bits(7);
          VemoAddResidue(block, pitch, reader_, limit, src, pitch);
          break;
        }
        case 5: {
          VemoCoefficients coefficients;
          unsigned quantiser;
          intra(coefficients, quantiser);
          VemoIdctPut(block, pitch, coefficients, kVemoIntraDequant[quantiser]);
          break;
        }
        case 6: fill(block, pitch); break;
        case 7: {
          const uint8_t *src = source();
          VemoCoefficients coefficients;
          // Unlike type 5, the first coefficient comes from the signed DC bundle, as the block is
          // a difference added to the prediction.
          coefficients[0] = take_dc(kVemoBundleInterDc);
          VemoReadCoefficients(reader_, coefficients);
          const unsigned quantiser = reader_.bits(4);
          VemoIdctAdd(block, pitch, coefficients, kVemoInterDequant[quantiser], src, pitch);
          break;
        }
        case 8: pattern(block, pitch); break;
        case 9: raw(block, pitch); break;
        // Types 10 to 15 take nothing further and leave the samples at dst as they were.
        default: break;
      }
      x += 8;
    }
  }
}

uint32_t round_up8(uint32_t value) { return (value + 7) & ~7u; }

}  // namespace

// Buffer sizes in bytes: one row's elements plus room for 512 more, some rounded to a multiple of
// 4. A pitch of 640 has 80 blocks and gives 592 for types, 5632 for colours and 1184 for each DC
// bundle, which is 592 elements of two bytes.
void VemoBundleSizes(VemoBundleSizeArray &sizes, uint32_t luma_pitch) {
  const size_t blocks = luma_pitch / 8;
  sizes[kVemoBundleTypes] = (blocks + 515) & ~size_t{3};
  sizes[kVemoBundleSubTypes] = (luma_pitch / 16 + 515) & ~size_t{3};
  sizes[kVemoBundleColours] = 64 * blocks + 512;
  sizes[kVemoBundlePatterns] = 8 * blocks + 512;
  sizes[kVemoBundleXOffsets] = sizes[kVemoBundleTypes];
  sizes[kVemoBundleYOffsets] = sizes[kVemoBundleTypes];
  sizes[kVemoBundleIntraDc] = (2 * blocks + 1024 + 3) & ~size_t{3};
  sizes[kVemoBundleInterDc] = sizes[kVemoBundleIntraDc];
  sizes[kVemoBundleRuns] = 48 * blocks + 512;
}

// Returns the decoder's end offset within bitstream, or 0 with nothing drawn when the dimensions
// are unusable. The same pitch applies to dst and ref.
size_t VemoDecodePlane(uint8_t *dst, const uint8_t *ref, uint32_t width, uint32_t height,
                       ptrdiff_t pitch, std::span<const uint8_t> bitstream,
                       const VemoBundleBuffers &bundles, uint32_t object_flags) {
  if (width == 0 || height == 0 || width % 8 != 0 || height % 8 != 0 || pitch < static_cast<ptrdiff_t>(width)) {
    return 0;
  }
  PlaneDecoder decoder(bitstream, bundles, width, (object_flags & kVemoObjectOldVersion) != 0);
  decoder.read_header();
  decoder.decode(dst, ref, width, height, pitch);
  return decoder.end_offset();
}

// Decodes the optional alpha plane, then luma and the two chroma planes, which lie one after
// another in new_set and ref_set. False means the dimensions don't fit the buffers; the results of
// the single planes are not checked.
bool VemoDecodeFramePlanes(uint8_t *new_set, const uint8_t *ref_set, uint8_t *new_alpha,
                           const uint8_t *ref_alpha, uint32_t coded_width,
                           uint32_t coded_height, uint32_t luma_pitch,
                           uint32_t luma_buffer_height, std::span<const uint8_t> video,
                           const VemoBundleBuffers &bundles, uint32_t object_flags,
                           uint32_t video_flags) {
  // Planes are decoded in whole blocks: a coded width of 100 gives 104 for luma, and 50 rounded up
  // to 56 for chroma.
  const uint32_t luma_width = round_up8(coded_width), luma_height = round_up8(coded_height);
  const uint32_t chroma_width = round_up8((coded_width + 1) / 2);
  const uint32_t chroma_height = round_up8((coded_height + 1) / 2);
  const uint32_t chroma_pitch = luma_pitch / 2, chroma_buffer_height = luma_buffer_height / 2;
  if (coded_width == 0 || coded_height == 0 || luma_width > luma_pitch ||
      luma_height > luma_buffer_height || chroma_width > chroma_pitch ||
      chroma_height > chroma_buffer_height) {
    return false;
  }
  const size_t size = video.size();
  // Little-endian size word; 0 when fewer than four bytes remain.
  auto word_at = [&](size_t offset) -> size_t {
    if (offset + 4 > size) return 0;
    return static_cast<size_t>(video[offset]) | static_cast<size_t>(video[offset + 1]) << 8 |
           static_cast<size_t>(video[offset + 2]) << 16 | static_cast<size_t>(video[offset + 3]) << 24;
  };
  // Every plane reads up to the end of the video data; offsets past it give empty data.
  auto from = [&](size_t offset) { return video.subspan(std::min(offset, size)); };
  // Moves an offset on without passing the end of the data: with size 100, offset 90 and a step of
  // 50 the result is 100.
  auto advance = [&](size_t offset, size_t by) { return offset + std::min(by, size - std::min(offset, size)); };

  size_t p = 0;
  if ((video_flags & kVemoObjectAlpha) != 0) {
    if ((object_flags & kVemoObjectAlpha) != 0 && new_alpha != nullptr && ref_alpha != nullptr) {
      VemoDecodePlane(new_alpha, ref_alpha, luma_width, luma_height, luma_pitch, from(p + 4), bundles,
                      object_flags);
    }
    // The alpha data is stepped over even if it was not decoded. Its size counts from the size
    // word itself, so the step starts at p and not at p + 4.
    p = advance(p, word_at(p));
  }
  size_t chroma = 0;
  const ptrdiff_t luma_bytes = static_cast<ptrdiff_t>(luma_pitch) * luma_buffer_height;
  if ((object_flags & kVemoObjectOldVersion) == 0) {
    const size_t luma_size = word_at(p);
    VemoDecodePlane(new_set, ref_set, luma_width, luma_height, luma_pitch, from(p + 4), bundles,
                    object_flags);
    chroma = advance(p, luma_size);
  } else {
    // Old-version data has no size word before luma, so the first chroma plane is found from where
    // the luma decoder stopped.
    const size_t end = VemoDecodePlane(new_set, ref_set, luma_width, luma_height, luma_pitch, from(p),
                                       bundles, object_flags);
    chroma = advance(p, end);
  }
  // Grey video ends here, and the chroma areas of new_set are left untouched.
  if ((object_flags & kVemoObjectGrey) != 0) return true;
  const ptrdiff_t chroma_bytes = static_cast<ptrdiff_t>(chroma_pitch) * chroma_buffer_height;
  const size_t first_end = VemoDecodePlane(new_set + luma_bytes, ref_set + luma_bytes, chroma_width,
                                           chroma_height, chroma_pitch, from(chroma), bundles,
                                           object_flags);
  // No size is stored between the chroma planes, so the second starts at the first one's end
  // offset, and they must be decoded in this order.
  VemoDecodePlane(new_set + luma_bytes + chroma_bytes, ref_set + luma_bytes + chroma_bytes,
                  chroma_width, chroma_height, chroma_pitch, from(advance(chroma, first_end)),
                  bundles, object_flags);
  return true;
}

}  // namespace tov
