// Fixed tables, bit reader, inverse DCT and the coefficient and residue readers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "platform/cpu_features.h"
#include "support/vemo_plane_writer.h"
#include "vemo/vemo_bitreader.h"
#include "vemo/vemo_idct.h"
#include "vemo/vemo_idct_dsp.h"
#include "vemo/vemo_residue.h"
#include "vemo/vemo_tables.h"

namespace tov::test {
namespace {

// Deterministic 32-bit random numbers for the table-driven trials.
struct Random {
  // The standard fixes the output sequence of mt19937 for a given seed, so a failing trial number
  // names the same input on another platform. Reducing the numbers with % keeps that property,
  // whereas the standard distributions may give different results in different libraries.
  explicit Random(unsigned seed) : engine(seed) {}
  unsigned operator()() { return static_cast<unsigned>(engine()); }
  std::mt19937 engine;
};

TEST(VemoTables, CodesAreCompletePrefixCodes) {
  const unsigned longest[16] = {4, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 7, 7, 7};
  for (size_t c = 0; c < 16; ++c) {
    const VemoCode &code = kVemoCodes[c];
    EXPECT_EQ(code.max_length, longest[c]) << c;
    double kraft = 0;
    // Sums of such powers of two are exact in a double, so the comparison with 1.0 needs no
    // tolerance.
    for (size_t p = 0; p < 16; ++p) kraft += std::ldexp(1.0, -code.lengths[p]);
    EXPECT_EQ(kraft, 1.0) << c;
    // Every index matches exactly one position, the one its lookup entry names.
    for (unsigned index = 0; index < (1u << code.max_length); ++index) {
      int matches = 0;
      for (size_t p = 0; p < 16; ++p) {
        // Codes sit in the low bits of the index, first bit lowest. A 4-bit code in a table with
        // max_length 7 therefore matches 8 indices, one for each setting of the upper three bits.
        // No match would be a gap in the code, two matches an ambiguity.
        if ((index & ((1u << code.lengths[p]) - 1)) == code.values[p]) ++matches;
      }
      EXPECT_EQ(matches, 1) << c << " " << index;
      // The high nibble of an entry is the code length and the low nibble the position, so 0x4A
      // would mean position 10 with a 4-bit code.
      const uint8_t entry = kVemoCodeLookup[c][index];
      EXPECT_EQ(index & ((1u << (entry >> 4)) - 1), code.values[entry & 15]);
      EXPECT_EQ(entry >> 4, code.lengths[entry & 15]);
    }
  }
}

TEST(VemoTables, ScansArePermutations) {
  auto is_permutation = [](const std::array<uint8_t, 64> &scan) {
    std::array<bool, 64> seen{};
    for (uint8_t p : scan) {
      // The range test has to come first, because seen[p] is out of bounds for p >= 64.
      if (p >= 64 || seen[p]) return false;
      seen[p] = true;
    }
    // 64 entries below 64 without a repeat must cover every position once.
    return true;
  };
  EXPECT_TRUE(is_permutation(kVemoScan));
  for (const auto &scan : kVemoRunScans) EXPECT_TRUE(is_permutation(scan));
  // Positions count row * 8 + column, so 2 is column 2 of row 0 and 20 on the next line is column
  // 4 of row 2. The residue tests below rely on index 4 landing on position 2.
  EXPECT_EQ(kVemoScan[4], 2);
  EXPECT_EQ(kVemoScan[16], 20);
  EXPECT_EQ(kVemoRunScans[0][8], 57);
  EXPECT_EQ(kVemoRunScans[15][63], 7);
  EXPECT_EQ(kVemoRunScans[6][48], 49);
}

TEST(VemoTables, DequantisationEntries) {
  // The entries are 16.16 fixed point and already contain the transform's own scale factors. Entry
  // 1 is 65536 * sqrt(2) * cos(pi / 16) = 65536 * 1.38704 = 90901, and entry 4 stays 65536 because
  // sqrt(2) * cos(pi / 4) is 1.
  const uint32_t intra0[8] = {65536, 90901, 85627, 91511, 65536, 61146, 48768, 24862};
  const uint32_t inter0[8] = {65536, 96582, 90979, 86695, 73728, 57928, 42118, 21472};
  // Row 15 has a DC scale of 44 (44 * 65536 = 2883584). Its entry 1 is 3999646, while 44 * 90901
  // is 3999644, so the product must be rounded once at the end and not built from the rounded row
  // 0.
  const uint32_t intra15[4] = {2883584, 3999646, 3767584, 4026499};
  for (size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(kVemoIntraDequant[0][k], intra0[k]) << k;
    EXPECT_EQ(kVemoInterDequant[0][k], inter0[k]) << k;
  }
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(kVemoIntraDequant[15][k], intra15[k]) << k;
  // Scales that are not whole are rounded to nearest: 4/3 gives 87381.33 and becomes 87381, 5/3
  // gives 109226.67 and becomes 109227. Intra and inter tables share these DC entries.
  const uint32_t dc[16] = {65536, 87381, 109227, 131072, 174763, 229376, 262144, 327680,
                           393216, 524288, 786432, 1114112, 1441792, 1835008, 2228224, 2883584};
  for (size_t q = 0; q < 16; ++q) {
    EXPECT_EQ(kVemoIntraDequant[q][0], dc[q]) << q;
    EXPECT_EQ(kVemoInterDequant[q][0], dc[q]) << q;
  }
}

TEST(VemoBitReader, LeastSignificantBitFirstAcrossWords) {
  const std::vector<uint8_t> data = {0x01, 0x00, 0x00, 0x80, 0xAB, 0xCD, 0x12};
  VemoBitReader reader(data);
  EXPECT_EQ(reader.bits(1), 1u);
  EXPECT_EQ(reader.bits(30), 0u);
  EXPECT_EQ(reader.peek(9), 0x157u);  // bit 31 of word 0, then 0xAB
  // The offset counts bytes up to the end of the 32-bit word in use: 31 consumed bits give 4, 40
  // bits give 8 and 88 bits give 12. The peek before this line must not have moved it.
  EXPECT_EQ(reader.end_offset(), 4u);
  EXPECT_EQ(reader.bits(9), 0x157u);
  EXPECT_EQ(reader.end_offset(), 8u);
  EXPECT_EQ(reader.bits(16), 0x12CDu);  // the partial last word reads its bytes, then zeros
  EXPECT_EQ(reader.bits(32), 0u);      // past the end: zeros
  // 1 + 30 + 9 + 16 + 32 = 88. The count goes on past the 56 bits of real data.
  EXPECT_EQ(reader.consumed_bits(), 88u);
  EXPECT_EQ(reader.end_offset(), 12u);
  EXPECT_EQ(VemoBitReader().bits(32), 0u);
}

// Straightforward floating-point inverse DCT of dequantised coefficients.
std::array<double, 64> float_idct(const VemoCoefficients &c, const std::array<uint32_t, 64> &row) {
  std::array<double, 64> out{};
  const double pi = std::acos(-1.0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      double sum = 0;
      for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
          // The table words include the factors a and b, one per direction, so they are divided
          // out here to get back the plain coefficient that the textbook formula expects.
          const double a = (u == 0 ? 1.0 : std::sqrt(2.0) * std::cos(u * pi / 16));
          const double b = (v == 0 ? 1.0 : std::sqrt(2.0) * std::cos(v * pi / 16));
          const double f = static_cast<double>(c[v * 8 + u]) * row[v * 8 + u] / (a * b) / 65536.0;  // c * s * m / 16
          const double cu = u == 0 ? std::sqrt(0.5) : 1.0, cv = v == 0 ? std::sqrt(0.5) : 1.0;
          sum += cu * cv * f * std::cos((2 * x + 1) * u * pi / 16) * std::cos((2 * y + 1) * v * pi / 16);
        }
      // A lone DC of 64 with table word 65536 gives 64 * 0.5 / 4 = 8, the same sample the integer
      // code gives in the flat block test.
      out[y * 8 + x] = sum / 4;
    }
  return out;
}

TEST(VemoIdct, FlatBlocksAndWrapping) {
  VemoCoefficients c{};
  const auto &table = kVemoIntraDequant[0];
  struct Case {
    int16_t dc;
    uint8_t sample;
  };
  // DC 64 dequantises to 2048 and gives (2048 + 127) >> 8 = 8; results of 300 and -2 keep
  // their low eight bits.
  for (const Case &k : {Case{64, 8}, Case{2400, 44}, Case{-16, 254}, Case{0, 0}}) {
    // A DC of -16 dequantises to -512, and (-512 + 127) >> 8 = -385 >> 8 = -2, since the shift
    // rounds down; a division would give -1. 2400 becomes 76800 and then 300, which is stored as
    // 300 - 256 = 44.
    c[0] = k.dc;
    uint8_t put[64], scaled[16 * 20];
    VemoIdctPut(put, 8, c, table);
    // The pitch of 20 leaves four bytes after each 16-sample line, and these must still hold 0x5A
    // afterwards.
    std::fill(std::begin(scaled), std::end(scaled), 0x5A);
    VemoIdctPutScaled(scaled, 20, c, table);
    for (size_t i = 0; i < 64; ++i) EXPECT_EQ(put[i], k.sample);
    for (size_t r = 0; r < 16; ++r)
      for (size_t j = 0; j < 20; ++j) EXPECT_EQ(scaled[r * 20 + j], j < 16 ? k.sample : 0x5A);
  }
  c[0] = 64;
  uint8_t pred[64], out[64];
  // The prediction runs 250 to 255, then 0 and 1, so adding 8 crosses 255 within each line. The
  // sum must wrap (250 + 8 gives 2) and not clamp to 255.
  for (size_t i = 0; i < 64; ++i) pred[i] = static_cast<uint8_t>(250 + i % 8);
  VemoIdctAdd(out, 8, c, table, pred, 8);
  for (size_t i = 0; i < 64; ++i) EXPECT_EQ(out[i], static_cast<uint8_t>(pred[i] + 8));
}

TEST(VemoIdct, CloseToTheRealTransform) {
  Random random(7);
  for (int trial = 0; trial < 300; ++trial) {
    VemoCoefficients c{};
    const unsigned q = random() % 6;
    const auto &row = (trial % 2 ? kVemoInterDequant : kVemoIntraDequant)[q];
    c[0] = static_cast<int16_t>(random() % 200);
    for (int n = 0; n < 6; ++n) c[random() % 64] = static_cast<int16_t>(static_cast<int>(random() % 41) - 20);
    const auto expected = float_idct(c, row);
    uint8_t put[64], scaled[256], pred[64], added[64];
    VemoIdctPut(put, 8, c, row);
    VemoIdctPutScaled(scaled, 16, c, row);
    for (size_t i = 0; i < 64; ++i) pred[i] = static_cast<uint8_t>(random());
    VemoIdctAdd(added, 8, c, row, pred, 8);
    for (size_t i = 0; i < 64; ++i) {
      const double real = expected[i];
      // Both sides are reduced to eight bits before subtracting, and the signed view of the
      // difference is the distance around the circle of 256. A sample of 0 against a real value of
      // 255 thus counts as 1, not 255.
      const int got = static_cast<int8_t>(static_cast<uint8_t>(put[i] - static_cast<uint8_t>(std::lround(real))));
      EXPECT_LE(std::abs(got), 2) << trial << " " << i << " real " << real;
      // Each sample becomes a 2x2 square at pitch 16. Sample 9 (row 1, column 1) has its top left
      // copy at 34 and its bottom right copy at 51; these two corners are compared.
      EXPECT_EQ(scaled[(i / 8) * 32 + (i % 8) * 2], put[i]);
      EXPECT_EQ(scaled[(i / 8) * 32 + 16 + (i % 8) * 2 + 1], put[i]);
      EXPECT_EQ(added[i], static_cast<uint8_t>(pred[i] + put[i]));
    }
  }
}

// Checksums of decoded blocks pin the exact integer arithmetic (shifts, rounding, pass
// order, wrapping), for the dispatched path and for each kernel on its own.
TEST(VemoIdct, PinnedChecksums) {
  // The null entry stands for the dispatched path through VemoIdctPut; the others are called
  // directly.
  std::vector<VemoIdctTransform> kernels = {nullptr, vemo_idct_transform_portable};
  if (kVemoIdctTransformSse2 != nullptr) kernels.push_back(kVemoIdctTransformSse2);
  // A non-null pointer shows that the kernel was built, not that this processor can run it, hence
  // the extra CPU test.
  if (kVemoIdctTransformAvx2 != nullptr && platform::cpu_has_avx2()) kernels.push_back(kVemoIdctTransformAvx2);
  for (VemoIdctTransform kernel : kernels) {
    // Seeding inside the loop gives every kernel the same blocks, which a single expected hash
    // requires.
    Random random(1234);
    uint64_t hash = 14695981039346656037ull;
    for (int trial = 0; trial < 2000; ++trial) {
      VemoCoefficients c{};
      // The first 1000 trials draw from -64 to 63, the rest from the full 16-bit range, where the
      // arithmetic can wrap.
      const int spread = trial < 1000 ? 64 : 32768;
      const int count = 1 + static_cast<int>(random() % 64);
      for (int n = 0; n < count; ++n) {
        // Since C++17 the right side of an assignment is evaluated first, so the value is drawn
        // before the position. Drawing them in the other order would change the blocks and with
        // them the pinned hash.
        c[random() % 64] = static_cast<int16_t>(static_cast<int>(random() % static_cast<unsigned>(2 * spread)) - spread);
      }
      const auto &row = (trial % 2 ? kVemoInterDequant : kVemoIntraDequant)[random() % 16];
      uint8_t out[64];
      if (kernel == nullptr) {
        VemoIdctPut(out, 8, c, row);
      } else {
        uint32_t result[64];
        kernel(c, row, result);
        // Kernels return unrounded 32-bit sums, so the rounding is repeated here. Adding 127 while
        // the value is unsigned makes overflow wrap; a signed addition would be undefined there.
        for (size_t i = 0; i < 64; ++i) out[i] = static_cast<uint8_t>(static_cast<int32_t>(result[i] + 127) >> 8);
      }
      for (uint8_t v : out) hash = (hash ^ v) * 1099511628211ull;
    }
    EXPECT_EQ(hash, 14552591831949917256ull);
  }
}

// The SIMD kernels give every 32-bit result of the portable one, also where products and
// sums wrap (extreme coefficients, arbitrary table words).
TEST(VemoIdct, SimdKernelsMatchPortable) {
  std::vector<std::pair<const char *, VemoIdctTransform>> kernels;
  if (kVemoIdctTransformSse2 != nullptr) kernels.emplace_back("SSE2", kVemoIdctTransformSse2);
  if (kVemoIdctTransformAvx2 != nullptr && platform::cpu_has_avx2()) kernels.emplace_back("AVX2", kVemoIdctTransformAvx2);
  // Without this the loops below would pass without comparing anything.
  if (kernels.empty()) GTEST_SKIP() << "no SIMD form runs here";
  Random random(77);
  for (int trial = 0; trial < 4000; ++trial) {
    VemoCoefficients c{};
    std::array<uint32_t, 64> row;
    if (trial % 4 == 3) {
      for (auto &entry : row) entry = random();
    } else {
      row = (trial % 2 ? kVemoInterDequant : kVemoIntraDequant)[random() % 16];
    }
    const int count = trial % 8 == 0 ? 64 : 1 + static_cast<int>(random() % 12);
    for (int n = 0; n < count; ++n) {
      // Trials with remainder 5 modulo 16 use the two extreme values, and they meet real inter
      // table rows because 5 % 4 is 1.
      c[random() % 64] = trial % 16 == 5 ? (random() % 2 ? INT16_MAX : INT16_MIN) : static_cast<int16_t>(random());
    }
    uint32_t portable[64];
    vemo_idct_transform_portable(c, row, portable);
    for (const auto &[name, kernel] : kernels) {
      uint32_t simd[64];
      kernel(c, row, simd);
      for (size_t i = 0; i < 64; ++i) ASSERT_EQ(simd[i], portable[i]) << name << " " << trial << " " << i;
    }
  }
}

// The SIMD rounding kernels give every sample of the portable one over the whole 32-bit
// range (wrapping of y + 127, negative results, low eight bits only).
TEST(VemoIdct, SimdRoundingMatchesPortable) {
  std::vector<std::pair<const char *, VemoIdctRound>> kernels;
  if (kVemoIdctRoundSse2 != nullptr) kernels.emplace_back("SSE2", kVemoIdctRoundSse2);
  if (kVemoIdctRoundAvx2 != nullptr && platform::cpu_has_avx2()) kernels.emplace_back("AVX2", kVemoIdctRoundAvx2);
  if (kernels.empty()) GTEST_SKIP() << "no SIMD form runs here";
  Random random(5);
  for (int trial = 0; trial < 2000; ++trial) {
    uint32_t in[64];
    for (size_t i = 0; i < 64; ++i) {
      const uint32_t r = random();
      // The second form wraps to -32768..32767 when read as signed. The third straddles the sign
      // change: 0x7FFFFF80 + 127 is still 0x7FFFFFFF, but 0x7FFFFF81 + 127 becomes negative.
      in[i] = trial % 3 == 0 ? r : trial % 3 == 1 ? r % 65536 - 32768 : 0x7FFFFF80u + r % 256;
    }
    uint8_t portable[64];
    vemo_idct_round_portable(in, portable);
    for (const auto &[name, kernel] : kernels) {
      uint8_t simd[64];
      kernel(in, simd);
      for (size_t i = 0; i < 64; ++i) ASSERT_EQ(simd[i], portable[i]) << name << " " << trial << " " << i;
    }
  }
}

// Coefficient reader by hand: n = 0 reads nothing more; n = 1 has one pass at level 0.
TEST(VemoCoefficients, HandBuiltBits) {
  {
    VemoBitWriter w;
    w.put(0, 4);
    // Ones follow the empty block so that a reader going too far would pick up set bits, not
    // zeros.
    w.put(0xFFFFFFFF, 28);
    const auto bytes = w.bytes();
    VemoBitReader reader(bytes);
    VemoCoefficients c;
    // The fill shows that the reader clears entries 1 to 63 itself and leaves the DC entry to its
    // caller.
    c.fill(9);
    VemoReadCoefficients(reader, c);
    EXPECT_EQ(c[0], 9);
    for (size_t k = 1; k < 64; ++k) EXPECT_EQ(c[k], 0);
    EXPECT_EQ(reader.consumed_bits(), 4u);
  }
  {
    // Groups (4, 0), (24, 0), (44, 0) empty; index 1 found, sign 1; index 2 not; index 3
    // found, sign 0.
    VemoBitWriter w;
    w.put(1, 4);
    for (int bit : {0, 0, 0, 1, 1, 0, 1, 0}) w.put(static_cast<uint32_t>(bit), 1);
    const auto bytes = w.bytes();
    VemoBitReader reader(bytes);
    VemoCoefficients c{};
    VemoReadCoefficients(reader, c);
    VemoCoefficients expected{};
    expected[1] = -1;
    // Scan index 3 is natural position 9, row 1 and column 1. One pass at level 0 gives magnitude
    // 1.
    expected[9] = 1;
    EXPECT_EQ(c, expected);
    EXPECT_EQ(reader.consumed_bits(), 12u);
  }
}

TEST(VemoCoefficients, WriterRoundTrips) {
  Random random(99);
  for (int trial = 0; trial < 500; ++trial) {
    std::array<int16_t, 64> c{};
    const int count = static_cast<int>(random() % 64);
    const int top = 1 << (random() % 15);
    for (int n = 0; n < count; ++n) {
      // Values lie in -top..top with top at most 16384. Position 0 is left out because this code
      // does not carry the DC.
      c[1 + random() % 63] = static_cast<int16_t>(static_cast<int>(random() % (2 * top + 1)) - top);
    }
    VemoBitWriter w;
    vemo_write_coefficients(w, c);
    // The marker directly after the block is read back correctly only if the reader stops on the
    // block's last bit.
    w.put(0xA, 4);
    const auto bytes = w.bytes();
    VemoBitReader reader(bytes);
    VemoCoefficients got{};
    VemoReadCoefficients(reader, got);
    for (size_t k = 1; k < 64; ++k) ASSERT_EQ(got[k], c[k]) << trial << " " << k;
    EXPECT_EQ(reader.bits(4), 0xAu);
    EXPECT_EQ(reader.consumed_bits(), w.bit_count());
  }
}

TEST(VemoResidues, HandBuiltBits) {
  // t = 0: one pass of mask 1. (4, 0) is hit, index 4 found with sign 1; limit 0 stops
  // right there.
  VemoBitWriter w;
  w.put(0, 3);
  // After a group hit, a 0 bit means the index is found and a 1 bit that it is put aside. In the
  // coefficient test above, index 1 is found with a 1 bit.
  for (int bit : {1, 0, 1}) w.put(static_cast<uint32_t>(bit), 1);
  w.put(0xFFFF, 16);
  const auto bytes = w.bytes();
  {
    VemoBitReader reader(bytes);
    VemoResidue residue;
    VemoReadResidue(residue, reader, 0);
    VemoResidue expected{};
    // Residues are held in scan order as bytes modulo 256, so 0xFF is -1.
    expected[4] = 0xFF;
    EXPECT_EQ(residue, expected);
    EXPECT_EQ(reader.consumed_bits(), 6u);
  }
  {
    // Added to a prediction, scan index 4 lands on natural position 2.
    VemoBitReader reader(bytes);
    uint8_t pred[64], out[64];
    for (size_t i = 0; i < 64; ++i) pred[i] = static_cast<uint8_t>(i);
    VemoAddResidue(out, 8, reader, 0, pred, 8);
    for (size_t i = 0; i < 64; ++i) EXPECT_EQ(out[i], i == 2 ? 1 : i);
  }
}

// A value found at mask 128 is stored as 0x80 (-128) whatever its sign bit says, and a
// later refinement subtracts from it because its bit 7 is set.
TEST(VemoResidues, MaskOneTwentyEightThenRefined) {
  VemoBitWriter w;
  w.put(7, 3);  // t = 7
  // Pass 128: (4, 0) hit; index 4 found with sign 0; 5, 6, 7 go in front; the entry
  // (8, 1) and the others are not hit.
  for (int bit : {1, 0, 0, 1, 1, 1, 0, 0, 0, 0}) w.put(static_cast<uint32_t>(bit), 1);
  w.put(1, 1);  // pass 64: index 4 refined; with limit 1 this second update ends the block
  w.put(0xFFFF, 16);
  const auto bytes = w.bytes();
  VemoBitReader reader(bytes);
  VemoResidue residue;
  VemoReadResidue(residue, reader, 1);
  VemoResidue expected{};
  // 0x80 - 0x40 = 0x40: the refinement moves away from zero, and -192 wraps to 64 in eight bits.
  expected[4] = 0x40;
  EXPECT_EQ(residue, expected);
  EXPECT_EQ(reader.consumed_bits(), 14u);
}

TEST(VemoResidues, MinusOneTwentyEightAndRefinement) {
  std::array<int8_t, 64> residual{};
  residual[10] = -128;
  residual[20] = -3;
  residual[30] = 127;
  VemoBitWriter w;
  // Three values of at most eight bits each stay far below the limit of 127, so nothing is cut off
  // and the values must come back exactly. The -128 forces the first mask to 128, hence the 7 read
  // below.
  vemo_write_residue(w, residual, 127);
  const auto bytes = w.bytes();
  VemoBitReader peek(bytes);
  EXPECT_EQ(peek.bits(3), 7u);
  VemoBitReader reader(bytes);
  VemoResidue residue;
  VemoReadResidue(residue, reader, 127);
  for (size_t i = 0; i < 64; ++i) EXPECT_EQ(static_cast<int8_t>(residue[i]), residual[kVemoScan[i]]) << i;
  EXPECT_EQ(reader.consumed_bits(), w.bit_count());
}

TEST(VemoResidues, WriterRoundTripsWithUpdateLimits) {
  Random random(5);
  for (int trial = 0; trial < 500; ++trial) {
    std::array<int8_t, 64> residual{};
    const int count = static_cast<int>(random() % 65);
    for (int n = 0; n < count; ++n) residual[random() % 64] = static_cast<int8_t>(random());
    const unsigned limit = random() % 128;
    VemoBitWriter w;
    // A small limit ends the block before all values are fully sent. The writer returns what a
    // reader will then hold, in natural order, and the comparison uses that, not the input.
    const auto held = vemo_write_residue(w, residual, limit);
    w.put(0x5, 3);
    const auto bytes = w.bytes();
    VemoBitReader reader(bytes);
    VemoResidue residue;
    VemoReadResidue(residue, reader, limit);
    for (size_t i = 0; i < 64; ++i) ASSERT_EQ(static_cast<int8_t>(residue[i]), held[kVemoScan[i]]) << trial;
    EXPECT_EQ(reader.bits(3), 0x5u) << trial;
  }
}

}  // namespace
}  // namespace tov::test
