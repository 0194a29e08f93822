// Test-only writer of plane bitstreams: trees, bundles, every block type and the
// coefficient and residue coding, built from the format without the decoder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tov::test {

// 32-bit little-endian words filled from the least significant bit.
class VemoBitWriter {
 public:
  void put(uint32_t value, unsigned count);
  void append(const VemoBitWriter &other);
  size_t bit_count() const { return bits_.size(); }
  // The bits padded with zeros to whole 32-bit words, as bytes.
  std::vector<uint8_t> bytes() const;

 private:
  std::vector<bool> bits_;
};

// A plane header tree: a fixed code and how its symbol order is described.
struct VemoTreeChoice {
  enum class Form { kIdentity, kList, kMerge };
  unsigned code = 0;
  Form form = Form::kIdentity;
  std::vector<uint8_t> list;        // kList: 1 to 8 symbols
  unsigned depth = 0;               // kMerge: passes 0 .. depth
  std::vector<uint8_t> merge_bits;  // kMerge: the choice bits in reading order (missing = 0)
};

// Code length and value of every symbol under a tree.
struct VemoSymbolCode {
  uint8_t length;
  uint8_t value;
};
using VemoSymbolCodes = std::array<VemoSymbolCode, 16>;

// Writes a tree description; returns the code of every symbol and, in order, the symbol
// order it describes.
VemoSymbolCodes vemo_write_tree(VemoBitWriter &writer, const VemoTreeChoice &tree,
                                std::array<uint8_t, 16> *order = nullptr);

// One block-type element of a plane with the bundle elements and inline bits it brings.
struct VemoBlockContent {
  uint8_t type = 0;
  bool has_sub_type = false;
  uint8_t sub_type = 0;
  std::vector<uint8_t> colours;
  std::vector<uint8_t> patterns;
  std::vector<int> x_offsets, y_offsets;
  std::vector<int> intra_dc, inter_dc;
  std::vector<uint8_t> runs;
  VemoBitWriter bits;
};

// One stretch of a run-fill block: same = one colour for length positions, otherwise
// length colours (colours.size() == length).
struct VemoRunStretch {
  bool same;
  unsigned length;  // 1 to 16
  std::vector<uint8_t> colours;
};

VemoBlockContent vemo_block_skip();
VemoBlockContent vemo_block_motion(int dx, int dy);
VemoBlockContent vemo_block_fill(uint8_t colour);
VemoBlockContent vemo_block_raw(const std::array<uint8_t, 64> &samples);
VemoBlockContent vemo_block_pattern(uint8_t c0, uint8_t c1, const std::array<uint8_t, 8> &rows);
// last: the colour of position 63 when the runs end at 63 (ignored otherwise).
VemoBlockContent vemo_block_run_fill(unsigned scan, const std::vector<VemoRunStretch> &runs, uint8_t last = 0);
// Coefficients in natural order; position 0 is the DC.
VemoBlockContent vemo_block_intra(const std::array<int16_t, 64> &coefficients, unsigned quantiser);
VemoBlockContent vemo_block_inter(int dx, int dy, const std::array<int16_t, 64> &coefficients,
                               unsigned quantiser);
// residual in raster order; the written residue stops after limit + 1 updates.
VemoBlockContent vemo_block_residue(int dx, int dy, const std::array<int8_t, 64> &residual, unsigned limit);
// A scaled block carrying the content of a run-fill, intra, fill, pattern or raw block
// (or any sub-type value with no content).
VemoBlockContent vemo_block_scaled(const VemoBlockContent &content);
VemoBlockContent vemo_block_scaled_sub_type(uint8_t sub_type);
// A scaled block's element on an odd block row: the type alone.
VemoBlockContent vemo_block_scaled_lower();
// Any type value with no content (types above 9 draw nothing).
VemoBlockContent vemo_block_type(uint8_t type);

// The AC coefficients (positions 1 to 63) as the coefficient reader reads them.
void vemo_write_coefficients(VemoBitWriter &writer, const std::array<int16_t, 64> &coefficients);

// A residue in raster order, cut right after update number limit + 1; returns the residue
// the reader then holds, in raster order.
std::array<int8_t, 64> vemo_write_residue(VemoBitWriter &writer, const std::array<int8_t, 64> &residual,
                                          unsigned limit);

// Header trees in plane order: block types, sub-block types, 16 high-nibble trees,
// colours, patterns, x offsets, y offsets, runs.
inline constexpr size_t kVemoTreeCount = 23;

struct VemoPlaneLayout {
  uint32_t width = 8, height = 8;
  bool old_version = false;  // sign-and-magnitude colours
  std::array<VemoTreeChoice, kVemoTreeCount> trees{};
  std::vector<std::vector<VemoBlockContent>> rows;  // one list of type elements per block row
  size_t chunk_threshold = 1;  // a chunk closes at a row end once it holds this many elements
  bool fill_forms = true;      // a chunk of equal elements uses the one-value form
  bool type_repeats = true;    // block types use the repeat symbols 12 to 15
};

// The plane bitstream padded to whole words; bit_count receives the unpadded length.
std::vector<uint8_t> vemo_write_plane(const VemoPlaneLayout &plane, size_t *bit_count = nullptr);

}  // namespace tov::test
