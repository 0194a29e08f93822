// Plane bitstream writer. The first pass reconstructs every block, stores the values it
// gives each bundle raw in the scratch memory and writes the blocks' own bits to a side
// stream; the second chooses a code per bundle from the whole plane's counts and emits
// the header, then per block row the chunks whose turn has come and the row's block bits.
#include "vemomake/vemo_plane_writer.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "vemo/vemo_bitreader.h"
#include "vemo/vemo_idct.h"
#include "vemo/vemo_tables.h"
#include "vemomake/vemo_bitwriter.h"
#include "vemomake/vemo_block_analysis.h"
#include "vemomake/vemo_code_choice.h"
#include "vemomake/vemo_coefficient_writer.h"
#include "vemomake/vemo_fdct.h"
#include "vemomake/vemo_run_fill.h"
#include "vemomake/vemo_sad.h"

namespace tov::vemomake {
namespace {

constexpr size_t kChunkThreshold = 512;
constexpr size_t kPageBytes = 1024;
constexpr unsigned kElementsPerBlock[kVemoBundleCount] = {1, 1, 64, 8, 1, 1, 1, 1, 48};

bool wide_bundle(size_t b) { return b == kVemoBundleIntraDc || b == kVemoBundleInterDc; }

// Scratch memory: block bits grow from the start as one bit stream, everything else is
// taken from the end; the two never meet.
class Scratch {
 public:
  explicit Scratch(std::span<uint8_t> memory)
      : base_(memory.data()), top_(memory.size()), bits_(memory) {}

  // Aligned room for n bytes at the end, or null when it would reach the block bits.
  void *take(size_t n) {
    const size_t needed = (n + 7) & ~size_t{7};
    const size_t floor = bits_.full_word_bytes() + 8;
    const size_t new_top = top_ >= needed ? (top_ - needed) & ~size_t{7} : 0;
    if (top_ < needed || new_top < floor) return nullptr;
    top_ = new_top;
    bits_.set_capacity(top_);
    return base_ + top_;
  }

  VemoBitWriter &bits() { return bits_; }
  std::span<const uint8_t> bit_bytes() const { return {base_, bits_.full_word_bytes()}; }
  // The memory not yet taken from the end.
  std::span<uint8_t> rest() const { return {base_, top_}; }

 private:
  uint8_t *base_;
  size_t top_;
  VemoBitWriter bits_;
};

// A bundle's elements in the order written: bytes, or 16-bit words for the DC bundles,
// in a chain of pages taken from the scratch memory.
class ElementStream {
 public:
  struct Page {
    Page *next;
    size_t used;
    uint8_t data[kPageBytes];
  };

  void init(bool wide) { wide_ = wide; }

  bool append(Scratch &scratch, uint16_t value) {
    const size_t size = wide_ ? 2 : 1;
    if (last_ == nullptr || last_->used + size > kPageBytes) {
      Page *page = static_cast<Page *>(scratch.take(sizeof(Page)));
      if (page == nullptr) return false;
      page->next = nullptr;
      page->used = 0;
      (last_ == nullptr ? first_ : last_->next) = page;
      last_ = page;
    }
    last_->data[last_->used++] = static_cast<uint8_t>(value);
    if (wide_) last_->data[last_->used++] = static_cast<uint8_t>(value >> 8);
    return true;
  }

  // Moves other's elements after this stream's own.
  void splice(ElementStream &other) {
    if (other.first_ == nullptr) return;
    (last_ == nullptr ? first_ : last_->next) = other.first_;
    last_ = other.last_;
    other.first_ = other.last_ = nullptr;
  }

  // Reading back, from the first element on.
  uint16_t next() {
    while (read_page_ == nullptr || read_pos_ >= read_page_->used) {
      read_page_ = read_page_ == nullptr ? first_ : read_page_->next;
      read_pos_ = 0;
    }
    uint16_t value = read_page_->data[read_pos_++];
    if (wide_) value = static_cast<uint16_t>(value | read_page_->data[read_pos_++] << 8);
    return value;
  }

 private:
  bool wide_ = false;
  Page *first_ = nullptr;
  Page *last_ = nullptr;
  Page *read_page_ = nullptr;
  size_t read_pos_ = 0;
};

// Repeats of a block type as the type coding spends them: symbols 15, 14, 13 and 12 for
// 32, 12, 8 and 4 repeats (each used only while more remain), then single values.
template <class Emit>
void spend_repeats(uint32_t repeats, unsigned value, Emit &&emit) {
  while (repeats > 0) {
    if (repeats > 32) {
      emit(15u);
      repeats -= 32;
    } else if (repeats > 12) {
      emit(14u);
      repeats -= 12;
    } else if (repeats > 8) {
      emit(13u);
      repeats -= 8;
    } else if (repeats > 4) {
      emit(12u);
      repeats -= 4;
    } else {
      for (; repeats > 0; --repeats) emit(value);
    }
  }
}

unsigned bit_length(uint32_t value) { return static_cast<unsigned>(std::bit_width(value)); }

// First-pass state of one bundle.
struct BundleState {
  ElementStream stream;
  uint32_t row_count = 0;  // elements appended in the current block row
  uint32_t total = 0;
  uint32_t histogram[16] = {};
  unsigned last_type = 0;  // type bundles: value whose repeats are pending
  uint32_t repeats = 0;
};

// What the bands of a plane share: the plane, and per block row the elements appended to
// each bundle and the block bits written (counted from the start of the row's band).
struct PlaneParts {
  uint8_t *recon;
  const uint8_t *previous;
  const VemoBlockRecord *records;
  const uint8_t *source;
  uint32_t width, height;
  uint32_t *row_counts;     // [row][bundle]
  uint64_t *row_bit_ends;  // [row]
};

// The first pass over a band of block rows, in scratch memory of its own. A band that does
// not start the plane is given the block and sub-block types appended last before it, which
// its type coding continues from; its colour contexts start from 0 and are put right when
// the bands are joined.
class BandWriter {
 public:
  BandWriter(const PlaneParts &plane, uint32_t first_row, uint32_t end_row, std::span<uint8_t> scratch,
             const unsigned last_types[2])
      : plane_(plane), first_row_(first_row), end_row_(end_row), scratch_(scratch) {
    for (size_t b = 0; b < kVemoBundleCount; ++b) bundles_[b].stream.init(wide_bundle(b));
    bundles_[kVemoBundleTypes].last_type = last_types[0];
    bundles_[kVemoBundleSubTypes].last_type = last_types[1];
  }

  bool first_pass();
  // Appends a later band's elements, counts and colour contexts to this band's.
  void join(BandWriter &later);

  BundleState &bundle(size_t b) { return bundles_[b]; }
  const uint32_t (&colour_contexts() const)[16][16] { return colour_contexts_; }
  std::span<const uint8_t> bit_bytes() const { return scratch_.bit_bytes(); }

 private:
  bool code_block(uint32_t x, uint32_t y, uint32_t &advance);
  bool code_content(unsigned type, int32_t parameter, const uint8_t block[64], uint8_t out[64]);
  bool code_run_fill(int32_t parameter, const uint8_t block[64], uint8_t out[64]);
  bool code_intra(int32_t parameter, const uint8_t block[64], uint8_t out[64]);
  bool code_two_colour(int32_t parameter, const uint8_t block[64], uint8_t out[64]);
  bool code_motion(uint32_t x, uint32_t y, unsigned type, int32_t parameter);
  bool code_residue(int32_t parameter, const uint8_t source[64], const uint8_t prediction[64], uint8_t out[64]);
  bool code_inter(int32_t parameter, const uint8_t source[64], const uint8_t prediction[64], uint8_t out[64]);
  bool append(size_t b, uint16_t value) {
    BundleState &bundle = bundles_[b];
    ++bundle.row_count;
    ++bundle.total;
    return bundle.stream.append(scratch_, value);
  }
  bool append_type(size_t b, unsigned type);
  bool append_colour(uint8_t colour);
  void end_type_repeats(BundleState &bundle) {
    spend_repeats(bundle.repeats, bundle.last_type, [&](unsigned s) { ++bundle.histogram[s]; });
    bundle.repeats = 0;
  }
  const VemoBlockRecord &record(uint32_t x, uint32_t y) const {
    return plane_.records[size_t{y / 8} * (plane_.width / 8) + x / 8];
  }

  PlaneParts plane_;
  uint32_t first_row_, end_row_;
  Scratch scratch_;
  BundleState bundles_[kVemoBundleCount];
  uint32_t colour_contexts_[16][16] = {};  // [previous high nibble][high nibble]
  unsigned last_high_ = 0;
  int first_high_ = -1;  // high nibble of the band's first colour, -1 before it
};

// The second pass over the joined bands: the codes chosen from the whole plane's counts,
// the header, then per block row the chunks whose turn has come and the row's block bits.
class PlaneWriter {
 public:
  PlaneWriter(const PlaneParts &plane, std::optional<BandWriter> *bands, const uint32_t *band_rows)
      : plane_(plane), rows_(plane.height / 8), bands_(bands), band_rows_(band_rows) {}

  size_t second_pass(std::span<uint8_t> output, VemoPlaneStats &stats);

 private:
  void write_chunk(size_t b, uint32_t count, VemoBitWriter &out);
  void write_types(ElementStream &stream, uint32_t count, const VemoSymbolCodes &codes, VemoBitWriter &out);
  void write_small(ElementStream &stream, uint32_t count, const VemoSymbolCodes &codes, bool has_sign,
                   VemoBitWriter &out);
  void write_colours(ElementStream &stream, uint32_t count, VemoBitWriter &out);
  void write_dc(ElementStream &stream, uint32_t count, bool is_signed, VemoBitWriter &out);
  void put_colour(unsigned value, VemoBitWriter &out) {
    const unsigned high = value >> 4;
    high_codes_[last_high_].put(out, high);
    colour_codes_.put(out, value & 15);
    last_high_ = high;
  }

  PlaneParts plane_;
  uint32_t rows_;
  std::optional<BandWriter> *bands_;  // joined into the first
  const uint32_t *band_rows_;  // first row of each band, and the row count after the last
  unsigned last_high_ = 0;
  VemoSymbolCodes codes_[kVemoBundleCount]{};
  VemoSymbolCodes high_codes_[16]{};
  VemoSymbolCodes colour_codes_{};
};

bool BandWriter::append_type(size_t b, unsigned type) {
  BundleState &bundle = bundles_[b];
  if (type == bundle.last_type) {
    ++bundle.repeats;
  } else {
    end_type_repeats(bundle);
    ++bundle.histogram[type];
    bundle.last_type = type;
  }
  return append(b, static_cast<uint16_t>(type));
}

bool BandWriter::append_colour(uint8_t colour) {
  const unsigned high = colour >> 4u;
  if (first_high_ < 0) first_high_ = static_cast<int>(high);
  ++colour_contexts_[last_high_][high];
  ++bundles_[kVemoBundleColours].histogram[colour & 15u];
  last_high_ = high;
  return append(kVemoBundleColours, colour);
}

bool BandWriter::first_pass() {
  for (uint32_t row = first_row_; row < end_row_; ++row) {
    const uint32_t y = row * 8;
    for (uint32_t x = 0; x < plane_.width;) {
      uint32_t advance = 8;
      if (!code_block(x, y, advance)) return false;
      x += advance;
    }
    for (size_t b = 0; b < kVemoBundleCount; ++b) {
      BundleState &bundle = bundles_[b];
      plane_.row_counts[size_t{row} * kVemoBundleCount + b] = bundle.row_count;
      bundle.row_count = 0;
      if (b == kVemoBundleTypes || b == kVemoBundleSubTypes) end_type_repeats(bundle);
    }
    plane_.row_bit_ends[row] = scratch_.bits().bit_count();
  }
  // The last partial word of block bits goes to memory too.
  scratch_.bits().finish();
  return !scratch_.bits().failed();
}

void BandWriter::join(BandWriter &later) {
  for (size_t b = 0; b < kVemoBundleCount; ++b) {
    BundleState &bundle = bundles_[b];
    const BundleState &other = later.bundles_[b];
    bundle.stream.splice(later.bundles_[b].stream);
    bundle.total += other.total;
    for (size_t s = 0; s < 16; ++s) bundle.histogram[s] += other.histogram[s];
  }
  for (size_t i = 0; i < 16; ++i) {
    for (size_t j = 0; j < 16; ++j) colour_contexts_[i][j] += later.colour_contexts_[i][j];
  }
  if (later.first_high_ < 0) return;
  // The later band's first colour was counted after high nibble 0; it follows this one's last.
  --colour_contexts_[0][later.first_high_];
  ++colour_contexts_[last_high_][later.first_high_];
  if (first_high_ < 0) first_high_ = later.first_high_;
  last_high_ = later.last_high_;
}

bool BandWriter::code_block(uint32_t x, uint32_t y, uint32_t &advance) {
  const VemoBlockRecord &decision = record(x, y);
  const int32_t type = decision.chosen_type;
  const int32_t parameter = decision.chosen_parameter;
  const size_t pitch = plane_.width;
  uint8_t *const recon = plane_.recon + size_t{y} * pitch + x;
  const uint8_t *const source = plane_.source + size_t{y} * pitch + x;
  if (type < 0 || type > 9) return false;
  if (!append_type(kVemoBundleTypes, static_cast<unsigned>(type))) return false;
  uint8_t block[64], out[64];
  switch (type) {
    case kVemoSkip:
      if (plane_.previous == nullptr) return false;
      VemoCopyBlockIn(plane_.previous + size_t{y} * pitch + x, pitch, out);
      break;
    case kVemoScaled: {
      advance = 16;
      if (x % 16 != 0 || x + 16 > plane_.width) return false;
      if (y % 16 != 0) {
        // The lower half of a scaled area drawn from the row above.
        return record(x, y - 8).chosen_type == kVemoScaled;
      }
      if (y + 16 > plane_.height) return false;
      const int32_t sub_type = record(x + 8, y).chosen_type;
      if (sub_type != kVemoRunFillBlock && sub_type != kVemoIntraDct && sub_type != kVemoFill &&
          sub_type != kVemoTwoColour && sub_type != kVemoRaw) {
        return false;
      }
      if (!append_type(kVemoBundleSubTypes, static_cast<unsigned>(sub_type))) return false;
      VemoShrink16(source, pitch, block);
      if (!code_content(static_cast<unsigned>(sub_type), parameter, block, out)) return false;
      for (size_t row = 0; row < 16; ++row) {
        uint8_t *line = recon + row * pitch;
        for (size_t j = 0; j < 16; ++j) line[j] = out[(row / 2) * 8 + j / 2];
      }
      return true;
    }
    case kVemoMotionCopy:
    case kVemoMotionResidue:
    case kVemoMotionInterDct:
      return code_motion(x, y, static_cast<unsigned>(type), parameter);
    default:
      VemoCopyBlockIn(source, pitch, block);
      if (!code_content(static_cast<unsigned>(type), parameter, block, out)) return false;
      break;
  }
  VemoCopyBlockOut(out, recon, pitch);
  return true;
}

// The block types that scaled blocks share with full-size blocks, coded from block.
bool BandWriter::code_content(unsigned type, int32_t parameter, const uint8_t block[64], uint8_t out[64]) {
  switch (type) {
    case kVemoRunFillBlock: return code_run_fill(parameter, block, out);
    case kVemoIntraDct: return code_intra(parameter, block, out);
    case kVemoFill:
      if (parameter < 0 || parameter > 255) return false;
      std::memset(out, parameter, 64);
      return append_colour(static_cast<uint8_t>(parameter));
    case kVemoTwoColour: return code_two_colour(parameter, block, out);
    default:
      std::memcpy(out, block, 64);
      for (size_t k = 0; k < 64; ++k) {
        if (!append_colour(block[k])) return false;
      }
      return true;
  }
}

bool BandWriter::code_run_fill(int32_t parameter, const uint8_t block[64], uint8_t out[64]) {
  if (parameter < 0 || parameter >= 16 * 256) return false;
  const unsigned scan_number = static_cast<unsigned>(parameter) >> 8;
  const std::array<uint8_t, 64> &scan = kVemoRunScans[scan_number];
  uint8_t u[64], filled[64];
  for (size_t i = 0; i < 64; ++i) u[i] = block[scan[i]];
  VemoRunFill(u, static_cast<unsigned>(parameter) & 0xFF, filled);
  VemoBitWriter &bits = scratch_.bits();
  bits.put(scan_number, 4);
  bool ok = true;
  const bool extra = vemo_run_walk(filled, [&](size_t start, size_t length, bool run) {
    bits.put(run ? 1u : 0u, 1);
    ok = ok && append(kVemoBundleRuns, static_cast<uint16_t>(length - 1));
    ++bundles_[kVemoBundleRuns].histogram[length - 1];
    for (size_t k = 0; k < (run ? 1 : length); ++k) ok = ok && append_colour(filled[start + k]);
  });
  if (extra) ok = ok && append_colour(filled[63]);
  for (size_t i = 0; i < 64; ++i) out[scan[i]] = filled[i];
  return ok;
}

bool BandWriter::code_intra(int32_t parameter, const uint8_t block[64], uint8_t out[64]) {
  if (parameter < 0 || parameter > 15) return false;
  const unsigned q = static_cast<unsigned>(parameter);
  VemoTransformBlock transform;
  VemoCoefficients coefficients;
  VemoFdct(block, transform);
  VemoQuantiseIntra(q, transform, coefficients);
  // The decoder reads the DC as 11 unsigned bits.
  coefficients[0] = static_cast<int16_t>(coefficients[0] & 0x7FF);
  if (!append(kVemoBundleIntraDc, static_cast<uint16_t>(coefficients[0]))) return false;
  VemoWriteCoefficients(coefficients, scratch_.bits());
  scratch_.bits().put(q, 4);
  VemoIdctPut(out, 8, coefficients, kVemoIntraDequant[q]);
  return true;
}

bool BandWriter::code_two_colour(int32_t parameter, const uint8_t block[64], uint8_t out[64]) {
  if (parameter < 0 || parameter > 0xFFFF) return false;
  const int lo = parameter & 0xFF, hi = parameter >> 8;
  bool took_lo[64];
  unsigned lo_count = 0;
  for (size_t k = 0; k < 64; ++k) {
    const int v = block[k];
    took_lo[k] = std::abs(lo - v) < std::abs(hi - v);
    out[k] = static_cast<uint8_t>(took_lo[k] ? lo : hi);
    lo_count += took_lo[k] ? 1u : 0u;
  }
  // The colour taken more often goes first; pattern bits mark the other one.
  const bool lo_first = lo_count > 31;
  bool ok = append_colour(static_cast<uint8_t>(lo_first ? lo : hi)) &&
            append_colour(static_cast<uint8_t>(lo_first ? hi : lo));
  for (size_t row = 0; row < 8 && ok; ++row) {
    unsigned pattern = 0;
    for (size_t j = 0; j < 8; ++j) {
      if (took_lo[row * 8 + j] != lo_first) pattern |= 1u << j;
    }
    ++bundles_[kVemoBundlePatterns].histogram[pattern & 15];
    ++bundles_[kVemoBundlePatterns].histogram[pattern >> 4];
    ok = append(kVemoBundlePatterns, static_cast<uint16_t>(pattern));
  }
  return ok;
}

bool BandWriter::code_motion(uint32_t x, uint32_t y, unsigned type, int32_t parameter) {
  const VemoBlockRecord &decision = record(x, y);
  const int dx = decision.motion_x, dy = decision.motion_y;
  const int sx = static_cast<int>(x) + dx, sy = static_cast<int>(y) + dy;
  if (plane_.previous == nullptr || dx < -15 || dx > 15 || dy < -15 || dy > 15 || sx < 0 || sy < 0 ||
      sx + 8 > static_cast<int>(plane_.width) || sy + 8 > static_cast<int>(plane_.height)) {
    return false;
  }
  const size_t pitch = plane_.width;
  if (!append(kVemoBundleXOffsets, static_cast<uint16_t>(dx)) ||
      !append(kVemoBundleYOffsets, static_cast<uint16_t>(dy))) {
    return false;
  }
  ++bundles_[kVemoBundleXOffsets].histogram[std::abs(dx)];
  ++bundles_[kVemoBundleYOffsets].histogram[std::abs(dy)];
  uint8_t prediction[64], source[64], out[64];
  VemoCopyBlockIn(plane_.previous + static_cast<size_t>(sy) * pitch + static_cast<size_t>(sx), pitch, prediction);
  VemoCopyBlockIn(plane_.source + size_t{y} * pitch + x, pitch, source);
  bool ok = true;
  if (type == kVemoMotionCopy) {
    std::memcpy(out, prediction, 64);
  } else if (type == kVemoMotionResidue) {
    ok = code_residue(parameter, source, prediction, out);
  } else {
    ok = code_inter(parameter, source, prediction, out);
  }
  VemoCopyBlockOut(out, plane_.recon + size_t{y} * pitch + x, pitch);
  return ok;
}

void residual_of(const uint8_t source[64], const uint8_t prediction[64], int8_t residual[64]) {
  for (size_t k = 0; k < 64; ++k) {
    residual[k] = static_cast<int8_t>(static_cast<uint8_t>(source[k] - prediction[k]));
  }
}

bool BandWriter::code_residue(int32_t parameter, const uint8_t source[64], const uint8_t prediction[64],
                               uint8_t out[64]) {
  if (parameter < 0 || parameter > 127) return false;
  const unsigned limit = static_cast<unsigned>(parameter);
  VemoBitWriter &bits = scratch_.bits();
  bits.put(limit, 7);
  int8_t residual[64];
  residual_of(source, prediction, residual);
  // A whole residue takes well under 4096 bits.
  uint8_t memory[1024];
  VemoBitWriter whole(memory);
  if (!VemoWriteResidue(residual, whole)) {
    // Nothing to add: the decoder reads an empty residue as a 0 level and four 0 bits.
    bits.put(0, 7);
    std::memcpy(out, prediction, 64);
    return true;
  }
  const size_t size = whole.finish();
  if (size == 0) return false;
  // Cut right after the bit at which the decoder has made limit + 1 updates.
  VemoBitReader follow(std::span<const uint8_t>(memory, size));
  int8_t back[64];
  VemoReadResidueRaster(follow, limit, back);
  VemoBitReader copy(std::span<const uint8_t>(memory, size));
  VemoCopyBits(bits, copy, follow.consumed_bits());
  for (size_t k = 0; k < 64; ++k) out[k] = static_cast<uint8_t>(prediction[k] + static_cast<uint8_t>(back[k]));
  return true;
}

bool BandWriter::code_inter(int32_t parameter, const uint8_t source[64], const uint8_t prediction[64],
                             uint8_t out[64]) {
  if (parameter < 0 || parameter > 15) return false;
  const unsigned q = static_cast<unsigned>(parameter);
  int8_t residual[64];
  residual_of(source, prediction, residual);
  VemoTransformBlock transform;
  VemoCoefficients coefficients;
  VemoFdctSigned(residual, transform);
  VemoQuantiseInter(q, transform, coefficients);
  if (!append(kVemoBundleInterDc, static_cast<uint16_t>(coefficients[0]))) return false;
  VemoWriteCoefficients(coefficients, scratch_.bits());
  scratch_.bits().put(q, 4);
  uint8_t added[64];
  VemoIdctPut(added, 8, coefficients, kVemoInterDequant[q]);
  for (size_t k = 0; k < 64; ++k) out[k] = static_cast<uint8_t>(prediction[k] + added[k]);
  return true;
}

// Block and sub-block types: runs of the previous value (0 at the chunk's start) are
// spent as repeat symbols; a chunk of nothing but the starting 0 is the one-value form.
void PlaneWriter::write_types(ElementStream &stream, uint32_t count, const VemoSymbolCodes &codes,
                              VemoBitWriter &out) {
  unsigned previous = 0;
  uint32_t repeats = 0;
  bool started = false;
  auto emit = [&](unsigned symbol) { codes.put(out, symbol); };
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned value = stream.next();
    if (value == previous) {
      ++repeats;
      continue;
    }
    if (!started) out.put(0, 1);
    started = true;
    spend_repeats(repeats, previous, emit);
    repeats = 0;
    emit(value);
    previous = value;
  }
  if (!started) {
    out.put(1, 1);
    out.put(0, 4);
    return;
  }
  spend_repeats(repeats, previous, emit);
}

// Offsets and runs: zeros wait until a non-zero value needs the symbol form; a chunk of
// nothing but zeros is the one-value form. Offsets carry a sign bit after non-zero values.
void PlaneWriter::write_small(ElementStream &stream, uint32_t count, const VemoSymbolCodes &codes, bool has_sign,
                              VemoBitWriter &out) {
  uint32_t zeros = 0;
  bool started = false;
  for (uint32_t i = 0; i < count; ++i) {
    const int value = has_sign ? static_cast<int8_t>(stream.next()) : static_cast<int>(stream.next());
    if (value == 0) {
      ++zeros;
      continue;
    }
    if (!started) out.put(0, 1);
    started = true;
    for (; zeros > 0; --zeros) codes.put(out, 0);
    codes.put(out, static_cast<unsigned>(std::abs(value)));
    if (has_sign) out.put(value < 0 ? 1u : 0u, 1);
  }
  if (!started) {
    out.put(1, 1);
    out.put(0, 4);
    return;
  }
  for (; zeros > 0; --zeros) codes.put(out, 0);
}

void PlaneWriter::write_colours(ElementStream &stream, uint32_t count, VemoBitWriter &out) {
  // Colours are read twice: once to see whether they are all equal.
  ElementStream again = stream;
  const unsigned first = again.next();
  bool equal = true;
  for (uint32_t i = 1; i < count && equal; ++i) equal = again.next() == first;
  out.put(equal ? 1u : 0u, 1);
  if (equal) {
    put_colour(first, out);
    for (uint32_t i = 0; i < count; ++i) stream.next();
    return;
  }
  for (uint32_t i = 0; i < count; ++i) put_colour(stream.next(), out);
}

void PlaneWriter::write_dc(ElementStream &stream, uint32_t count, bool is_signed, VemoBitWriter &out) {
  int current = static_cast<int16_t>(stream.next());
  if (is_signed) {
    out.put(static_cast<uint32_t>(std::abs(current)), 10);
    if (current != 0) out.put(current < 0 ? 1u : 0u, 1);
  } else {
    out.put(static_cast<uint32_t>(current), 11);
  }
  int differences[8];
  for (uint32_t i = 1; i < count; i += 8) {
    const uint32_t group = std::min<uint32_t>(8, count - i);
    uint32_t largest = 0;
    for (uint32_t j = 0; j < group; ++j) {
      const int value = static_cast<int16_t>(stream.next());
      differences[j] = value - current;
      current = value;
      largest = std::max(largest, static_cast<uint32_t>(std::abs(differences[j])));
    }
    const unsigned length = std::min(bit_length(largest), 15u);
    out.put(length, 4);
    if (length == 0) continue;
    for (uint32_t j = 0; j < group; ++j) {
      out.put(static_cast<uint32_t>(std::abs(differences[j])), length);
      if (differences[j] != 0) out.put(differences[j] < 0 ? 1u : 0u, 1);
    }
  }
}

void PlaneWriter::write_chunk(size_t b, uint32_t count, VemoBitWriter &out) {
  ElementStream &stream = bands_[0]->bundle(b).stream;
  switch (b) {
    case kVemoBundleTypes:
    case kVemoBundleSubTypes: write_types(stream, count, codes_[b], out); break;
    case kVemoBundleColours: write_colours(stream, count, out); break;
    case kVemoBundlePatterns:
      for (uint32_t i = 0; i < count; ++i) {
        const unsigned pattern = stream.next();
        codes_[b].put(out, pattern & 15);
        codes_[b].put(out, pattern >> 4);
      }
      break;
    case kVemoBundleXOffsets:
    case kVemoBundleYOffsets: write_small(stream, count, codes_[b], true, out); break;
    case kVemoBundleIntraDc:
    case kVemoBundleInterDc: write_dc(stream, count, b == kVemoBundleInterDc, out); break;
    default: write_small(stream, count, codes_[b], false, out); break;
  }
}

size_t PlaneWriter::second_pass(std::span<uint8_t> output, VemoPlaneStats &stats) {
  BandWriter &plane = *bands_[0];
  VemoBitWriter out(output);
  // Plane header: the trees in the decoder's order; the DC bundles have none.
  codes_[kVemoBundleTypes] = VemoChooseCode(plane.bundle(kVemoBundleTypes).histogram, out);
  codes_[kVemoBundleSubTypes] = VemoChooseCode(plane.bundle(kVemoBundleSubTypes).histogram, out);
  for (size_t context = 0; context < 16; ++context) {
    high_codes_[context] = VemoChooseCode(plane.colour_contexts()[context], out);
  }
  colour_codes_ = VemoChooseCode(plane.bundle(kVemoBundleColours).histogram, out);
  for (size_t b : {kVemoBundlePatterns, kVemoBundleXOffsets, kVemoBundleYOffsets, kVemoBundleRuns}) {
    codes_[b] = VemoChooseCode(plane.bundle(b).histogram, out);
  }
  stats.header_bits = out.bit_count();
  last_high_ = 0;

  unsigned count_bits[kVemoBundleCount];
  uint32_t left[kVemoBundleCount] = {};
  uint32_t next_row[kVemoBundleCount] = {};
  bool finished[kVemoBundleCount] = {};
  for (size_t b = 0; b < kVemoBundleCount; ++b) {
    const uint32_t count_width = b == kVemoBundleSubTypes ? plane_.width / 2 : plane_.width;
    count_bits[b] = std::min(bit_length(511 + kElementsPerBlock[b] * (count_width / 8)), 15u);
    stats.symbols[b] = plane.bundle(b).total;
    stats.bits[b] = 0;
  }
  const uint32_t *row_counts = plane_.row_counts;
  uint32_t band = 0;
  VemoBitReader block_bits(bands_[0]->bit_bytes());
  uint64_t row_start = 0;
  stats.inline_bits = 0;
  for (uint32_t row = 0; row < rows_; ++row) {
    if (row == band_rows_[band + 1]) {
      // The block bits of each band lie in its own scratch memory.
      ++band;
      block_bits = VemoBitReader(bands_[band]->bit_bytes());
      row_start = 0;
    }
    const uint32_t *counts = row_counts + size_t{row} * kVemoBundleCount;
    for (size_t b = 0; b < kVemoBundleCount; ++b) {
      if (!finished[b] && left[b] == 0) {
        // The next chunk: whole block rows until it holds the threshold or the plane ends.
        uint32_t count = 0;
        while (next_row[b] < rows_ && count < kChunkThreshold) {
          count += row_counts[size_t{next_row[b]} * kVemoBundleCount + b];
          ++next_row[b];
        }
        if (count >> count_bits[b] != 0) return 0;
        const uint64_t before = out.bit_count();
        out.put(count, count_bits[b]);
        if (count == 0) {
          finished[b] = true;
        } else {
          write_chunk(b, count, out);
        }
        stats.bits[b] += out.bit_count() - before;
        left[b] = count;
      }
      left[b] -= std::min(left[b], counts[b]);
    }
    const uint64_t row_bits = plane_.row_bit_ends[row] - row_start;
    VemoCopyBits(out, block_bits, row_bits);
    stats.inline_bits += row_bits;
    row_start = plane_.row_bit_ends[row];
    if (out.failed()) return 0;
  }
  return out.finish();
}

void measure(VemoEstimateHistory &history, uint32_t symbols, uint64_t bits) {
  if (symbols <= 10) return;
  history.bits[0] = static_cast<uint32_t>(bits);
  history.counts[0] = symbols + 1;
}

}  // namespace

// The bands' layout and state. Band k covers block rows band_rows[k] to band_rows[k + 1];
// each has an even first row, so that no scaled area crosses two bands.
struct VemoPlaneWriting::Bands {
  PlaneParts plane;
  std::span<uint8_t> memory;  // what the row tables leave of the scratch memory
  uint32_t count = 0;
  uint32_t band_rows[kMostBands + 1] = {};
  bool coded[kMostBands] = {};
  std::optional<BandWriter> writers[kMostBands];

  // The block and sub-block types appended last before each band's first row, as the
  // first pass appends them: every block's type from the left, a scaled area's once, and
  // a scaled area's sub-block type in its upper row.
  void types_before_bands(unsigned last_types[kMostBands][2]) const {
    const uint32_t columns = plane.width / 8;
    unsigned last[2] = {0, 0};
    uint32_t band = 0;
    for (uint32_t row = 0; row < band_rows[count]; ++row) {
      if (row == band_rows[band]) {
        last_types[band][0] = last[0];
        last_types[band][1] = last[1];
        ++band;
        if (band == count) return;
      }
      const VemoBlockRecord *line = plane.records + size_t{row} * columns;
      for (uint32_t c = 0; c < columns;) {
        const int32_t type = line[c].chosen_type;
        last[0] = static_cast<unsigned>(type);
        if (type != kVemoScaled) {
          ++c;
          continue;
        }
        if (row % 2 == 0 && c + 1 < columns) last[1] = static_cast<unsigned>(line[c + 1].chosen_type);
        c += 2;
      }
    }
  }
};

VemoPlaneWriting::VemoPlaneWriting(uint8_t *reconstruction, const uint8_t *previous, std::span<uint8_t> scratch,
                                   const VemoBlockRecord *records, const uint8_t *source, uint32_t width,
                                   uint32_t height, uint32_t bands) {
  if (width == 0 || height == 0 || width % 8 != 0 || height % 8 != 0) return;
  bands_.reset(new (std::nothrow) Bands);
  if (bands_ == nullptr) return;
  Bands &b = *bands_;
  const uint32_t rows = height / 8;
  Scratch tables(scratch);
  auto *row_counts = static_cast<uint32_t *>(tables.take(size_t{rows} * kVemoBundleCount * sizeof(uint32_t)));
  auto *row_bit_ends = static_cast<uint64_t *>(tables.take(size_t{rows} * sizeof(uint64_t)));
  if (row_counts == nullptr || row_bit_ends == nullptr) return;
  b.plane = {reconstruction, previous, records, source, width, height, row_counts, row_bit_ends};
  b.memory = tables.rest();
  // Bands of an even number of rows, two or more, as alike as may be.
  const uint32_t wanted = std::clamp<uint32_t>(bands, 1, std::min(kMostBands, std::max(rows / 2, 1u)));
  const uint32_t per_band = ((rows + wanted - 1) / wanted + 1) & ~1u;
  b.count = (rows + per_band - 1) / per_band;
  for (uint32_t k = 0; k <= b.count; ++k) b.band_rows[k] = std::min(rows, k * per_band);
  unsigned last_types[kMostBands][2];
  b.types_before_bands(last_types);
  for (uint32_t k = 0; k < b.count; ++k) {
    // Each band's share of the memory follows its rows.
    const size_t from = (b.memory.size() * b.band_rows[k] / rows) & ~size_t{7};
    const size_t to = k + 1 == b.count ? b.memory.size() : (b.memory.size() * b.band_rows[k + 1] / rows) & ~size_t{7};
    b.writers[k].emplace(b.plane, b.band_rows[k], b.band_rows[k + 1], b.memory.subspan(from, to - from),
                         last_types[k]);
  }
}

VemoPlaneWriting::~VemoPlaneWriting() = default;

uint32_t VemoPlaneWriting::bands() const { return bands_ == nullptr ? 0 : bands_->count; }

void VemoPlaneWriting::code_band(uint32_t band) {
  if (band < bands()) bands_->coded[band] = bands_->writers[band]->first_pass();
}

size_t VemoPlaneWriting::finish(std::span<uint8_t> output, VemoPlaneController *controller, VemoPlaneStats *stats) {
  if (bands() == 0) return 0;
  Bands &b = *bands_;
  const uint32_t rows = b.plane.height / 8;
  if (std::all_of(b.coded, b.coded + b.count, [](bool coded) { return coded; })) {
    for (uint32_t k = 1; k < b.count; ++k) b.writers[0]->join(*b.writers[k]);
  } else {
    // A band that failed may only have run out of its share of the memory: the whole plane
    // is coded again as one band, which decides.
    if (b.count == 1) return 0;
    const unsigned no_types[2] = {0, 0};
    b.count = 1;
    b.band_rows[1] = rows;
    b.writers[0].emplace(b.plane, 0, rows, b.memory, no_types);
    if (!b.writers[0]->first_pass()) return 0;
  }
  PlaneWriter writer(b.plane, b.writers, b.band_rows);
  VemoPlaneStats measured{};
  const size_t size = writer.second_pass(output, measured);
  if (size == 0) return 0;
  if (controller != nullptr) VemoMeasurePlane(*controller, measured);
  if (stats != nullptr) *stats = measured;
  return size;
}

size_t VemoWritePlane(uint8_t *reconstruction, const uint8_t *previous, std::span<uint8_t> output,
                      std::span<uint8_t> scratch, const VemoBlockRecord *records, const uint8_t *source,
                      uint32_t width, uint32_t height, VemoPlaneController *controller, VemoPlaneStats *stats,
                      uint32_t bands) {
  VemoPlaneWriting writing(reconstruction, previous, scratch, records, source, width, height, bands);
  for (uint32_t band = 0; band < writing.bands(); ++band) writing.code_band(band);
  return writing.finish(output, controller, stats);
}

size_t VemoCodedPlaneCapacity(uint32_t width, uint32_t height) {
  const size_t samples = size_t{width} * height;
  return samples + samples / 10 + 1024 + size_t{height / 8} * 20;
}

void VemoMeasurePlane(VemoPlaneController &controller, const VemoPlaneStats &stats) {
  measure(controller.block_type, stats.symbols[kVemoBundleTypes], stats.bits[kVemoBundleTypes]);
  measure(controller.sub_block_type, stats.symbols[kVemoBundleSubTypes], stats.bits[kVemoBundleSubTypes]);
  measure(controller.pattern, stats.symbols[kVemoBundlePatterns] / 8, stats.bits[kVemoBundlePatterns]);
  measure(controller.motion, stats.symbols[kVemoBundleXOffsets],
          stats.bits[kVemoBundleXOffsets] + stats.bits[kVemoBundleYOffsets]);
  measure(controller.intra_dc, stats.symbols[kVemoBundleIntraDc], stats.bits[kVemoBundleIntraDc]);
  measure(controller.inter_dc, stats.symbols[kVemoBundleInterDc], stats.bits[kVemoBundleInterDc]);
  measure(controller.run, stats.symbols[kVemoBundleRuns], stats.bits[kVemoBundleRuns]);
  if (stats.symbols[kVemoBundleColours] > 10) {
    controller.colour.correction = static_cast<int32_t>(stats.bits[kVemoBundleColours]);
    controller.colour.measured_count = stats.symbols[kVemoBundleColours] + 1;
  }
}

}  // namespace tov::vemomake
