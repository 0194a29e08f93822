// Plane decoder: hand-assembled anchors, every block type under several bundle codings,
// tree forms, bundle edge cases, frame layout by version, and hostile streams.
#include <gtest/gtest.h>

#include <cstring>

#include "support/vemo_plane_writer.h"
#include "vemo/vemo_idct.h"
#include "vemo/vemo_plane_decoder.h"
#include "vemo/vemo_tables.h"
#include "vemo_plane_test_util.h"

namespace tov::test {
namespace {

std::array<uint8_t, 64> idct_put(const std::array<int16_t, 64> &coefficients, const std::array<uint32_t, 64> &row) {
  std::array<uint8_t, 64> out;
  VemoCoefficients c;
  std::copy(coefficients.begin(), coefficients.end(), c.begin());
  VemoIdctPut(out.data(), 8, c, row);
  return out;
}

// The block a run-fill description draws, in raster order.
std::array<uint8_t, 64> run_fill_block(unsigned scan, const std::vector<VemoRunStretch> &runs, uint8_t last) {
  std::array<uint8_t, 64> block{};
  size_t i = 0;
  for (const VemoRunStretch &run : runs) {
    for (size_t k = 0; k < run.length && i < 64; ++k, ++i) {
      block[kVemoRunScans[scan][i]] = run.same ? run.colours[0] : run.colours[k];
    }
  }
  if (i == 63) block[kVemoRunScans[scan][63]] = last;
  return block;
}

std::array<uint8_t, 64> pattern_block(uint8_t c0, uint8_t c1, const std::array<uint8_t, 8> &rows) {
  std::array<uint8_t, 64> block;
  for (size_t r = 0; r < 8; ++r)
    for (size_t j = 0; j < 8; ++j) block[r * 8 + j] = ((rows[r] >> j) & 1) != 0 ? c1 : c0;
  return block;
}

// Blocks of every type and scaled sub-type on a 64x48 plane, with the plane they draw.
struct BuiltPlane {
  std::vector<std::vector<VemoBlockContent>> rows;
  TestPlane expected{64, 48};
};

BuiltPlane all_block_types(const TestPlane &ref, uint8_t start) {
  BuiltPlane built;
  TestPlane &e = built.expected;
  e = TestPlane(64, 48, start);
  auto &rows = built.rows;
  rows.resize(6);

  std::array<uint8_t, 64> raw{};
  for (size_t i = 0; i < 64; ++i) raw[i] = static_cast<uint8_t>(1 + i * 3);
  std::array<uint8_t, 64> raw2{};
  for (size_t i = 0; i < 64; ++i) raw2[i] = static_cast<uint8_t>(255 - i * 2);
  const std::array<uint8_t, 8> rows_bits = {0x00, 0xFF, 0x0F, 0xF0, 0x81, 0x5A, 0x01, 0x80};
  const std::vector<VemoRunStretch> runs63 = {{true, 16, {9}}, {false, 3, {1, 2, 3}}, {true, 16, {200}},
                                           {false, 12, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
                                           {true, 16, {77}}};
  const std::vector<VemoRunStretch> runs64 = {{true, 16, {40}}, {true, 16, {50}}, {true, 16, {60}}, {true, 16, {70}}};
  std::array<int16_t, 64> intra{};
  intra[0] = 500; intra[1] = -37; intra[8] = 20; intra[9] = 5; intra[63] = -3; intra[20] = 1000;
  std::array<int16_t, 64> intra_dc{};
  intra_dc[0] = 500;
  std::array<int16_t, 64> inter{};
  inter[0] = 0; inter[2] = 11; inter[17] = -300; inter[5] = 1;
  std::array<int8_t, 64> residual{};
  residual[0] = 5; residual[2] = -128; residual[9] = 100; residual[63] = -1; residual[30] = 17;

  // Row 0.
  rows[0].push_back(vemo_block_scaled(vemo_block_raw(raw)));
  e.put_block(0, 0, raw, 2);
  rows[0].push_back(vemo_block_fill(33));
  e.fill_block(16, 0, 8, 33);
  rows[0].push_back(vemo_block_raw(raw2));
  e.put_block(24, 0, raw2);
  rows[0].push_back(vemo_block_pattern(10, 240, rows_bits));
  e.put_block(32, 0, pattern_block(10, 240, rows_bits));
  rows[0].push_back(vemo_block_run_fill(5, runs63, 250));
  e.put_block(40, 0, run_fill_block(5, runs63, 250));
  rows[0].push_back(vemo_block_intra(intra, 3));
  e.put_block(48, 0, idct_put(intra, kVemoIntraDequant[3]));
  rows[0].push_back(vemo_block_inter(-3, 2, inter, 5));
  {
    const auto add = idct_put(inter, kVemoInterDequant[5]);
    for (uint32_t r = 0; r < 8; ++r)
      for (uint32_t c = 0; c < 8; ++c) e.at(56 + c, r) = static_cast<uint8_t>(ref.at(53 + c, 2 + r) + add[r * 8 + c]);
  }
  // Row 1.
  rows[1].push_back(vemo_block_scaled_lower());
  rows[1].push_back(vemo_block_skip());
  e.copy_block(16, 8, ref, 16, 8);
  rows[1].push_back(vemo_block_motion(7, -8));
  e.copy_block(24, 8, ref, 31, 0);
  rows[1].push_back(vemo_block_residue(1, 1, residual, 127));
  for (uint32_t r = 0; r < 8; ++r)
    for (uint32_t c = 0; c < 8; ++c)
      e.at(32 + c, 8 + r) = static_cast<uint8_t>(ref.at(33 + c, 9 + r) + residual[r * 8 + c]);
  rows[1].push_back(vemo_block_type(11));  // draws nothing
  rows[1].push_back(vemo_block_intra(intra_dc, 0));
  e.put_block(48, 8, idct_put(intra_dc, kVemoIntraDequant[0]));
  rows[1].push_back(vemo_block_intra(intra_dc, 15));
  e.put_block(56, 8, idct_put(intra_dc, kVemoIntraDequant[15]));
  // Rows 2 and 3: scaled sub-types.
  rows[2].push_back(vemo_block_scaled(vemo_block_intra(intra, 1)));
  e.put_block(0, 16, idct_put(intra, kVemoIntraDequant[1]), 2);
  rows[2].push_back(vemo_block_scaled(vemo_block_run_fill(11, runs64)));
  e.put_block(16, 16, run_fill_block(11, runs64, 0), 2);
  rows[2].push_back(vemo_block_scaled(vemo_block_pattern(3, 4, rows_bits)));
  e.put_block(32, 16, pattern_block(3, 4, rows_bits), 2);
  rows[2].push_back(vemo_block_scaled(vemo_block_fill(99)));
  e.fill_block(48, 16, 16, 99);
  for (int i = 0; i < 4; ++i) rows[3].push_back(vemo_block_scaled_lower());
  // Rows 4 and 5.
  rows[4].push_back(vemo_block_scaled_sub_type(2));  // draws nothing
  rows[4].push_back(vemo_block_scaled(vemo_block_raw(raw2)));
  e.put_block(16, 32, raw2, 2);
  rows[4].push_back(vemo_block_fill(1));
  e.fill_block(32, 32, 8, 1);
  rows[4].push_back(vemo_block_fill(1));
  e.fill_block(40, 32, 8, 1);
  rows[4].push_back(vemo_block_skip());
  e.copy_block(48, 32, ref, 48, 32);
  rows[4].push_back(vemo_block_skip());
  e.copy_block(56, 32, ref, 56, 32);
  rows[5].push_back(vemo_block_scaled_lower());
  rows[5].push_back(vemo_block_scaled_lower());
  rows[5].push_back(vemo_block_motion(-5, 0));
  e.copy_block(32, 40, ref, 27, 40);
  rows[5].push_back(vemo_block_inter(0, -1, intra, 2));
  {
    const auto add = idct_put(intra, kVemoInterDequant[2]);
    for (uint32_t r = 0; r < 8; ++r)
      for (uint32_t c = 0; c < 8; ++c) e.at(40 + c, 40 + r) = static_cast<uint8_t>(ref.at(40 + c, 39 + r) + add[r * 8 + c]);
  }
  {
    VemoBitWriter scratch;
    const auto held = vemo_write_residue(scratch, residual, 3);
    rows[5].push_back(vemo_block_residue(0, 0, residual, 3));
    for (uint32_t r = 0; r < 8; ++r)
      for (uint32_t c = 0; c < 8; ++c) e.at(48 + c, 40 + r) = static_cast<uint8_t>(ref.at(48 + c, 40 + r) + held[r * 8 + c]);
  }
  rows[5].push_back(vemo_block_skip());
  e.copy_block(56, 40, ref, 56, 40);
  return built;
}

std::array<VemoTreeChoice, kVemoTreeCount> varied_trees() {
  using Form = VemoTreeChoice::Form;
  std::array<VemoTreeChoice, kVemoTreeCount> trees{};
  trees[0] = {7, Form::kList, {6, 9, 1}, 0, {}};
  trees[1] = {3, Form::kMerge, {}, 1, {1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 1, 0, 0, 1}};
  for (unsigned i = 0; i < 16; ++i) {
    const unsigned code = 1 + i % 15;
    if (i % 2 == 0) {
      trees[2 + i] = {code, Form::kList, {static_cast<uint8_t>(15 - i), static_cast<uint8_t>(i)}, 0, {}};
    } else {
      trees[2 + i] = {code, Form::kMerge, {}, i % 4, {1, 1, 0, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1}};
    }
  }
  trees[18] = {13, Form::kMerge, {}, 3, {0, 1, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 1}};
  trees[19] = {2, Form::kList, {15}, 0, {}};
  trees[20] = {8, Form::kMerge, {}, 2, {1, 0, 0, 1, 1, 0, 1}};
  trees[21] = {0, Form::kIdentity, {}, 0, {}};
  trees[22] = {15, Form::kList, {15, 0, 3, 11, 2, 7, 9, 1}, 0, {}};
  return trees;
}

struct WriterCase {
  const char *name;
  bool varied_trees;
  bool fill_forms;
  size_t chunk_threshold;
  bool type_repeats;
  bool old_version;
};

class AllBlockTypes : public ::testing::TestWithParam<WriterCase> {};

TEST_P(AllBlockTypes, DecodeToTheExpectedPlaneAndEndWord) {
  const WriterCase &c = GetParam();
  const TestPlane ref = gradient_plane(64, 48);
  const TestPlane start(64, 48, 0x55);
  BuiltPlane built = all_block_types(ref, 0x55);
  VemoPlaneLayout layout;
  layout.width = 64;
  layout.height = 48;
  layout.old_version = c.old_version;
  if (c.varied_trees) layout.trees = varied_trees();
  layout.rows = built.rows;
  layout.chunk_threshold = c.chunk_threshold;
  layout.fill_forms = c.fill_forms;
  layout.type_repeats = c.type_repeats;
  const std::vector<uint8_t> bits = vemo_write_plane(layout);
  size_t end = 0;
  const TestPlane out = decode_plane(bits, ref, start, c.old_version, &end);
  EXPECT_EQ(end, bits.size());
  for (uint32_t y = 0; y < 48; ++y)
    for (uint32_t x = 0; x < 64; ++x)
      ASSERT_EQ(out.at(x, y), built.expected.at(x, y)) << "at " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(
    WriterForms, AllBlockTypes,
    ::testing::Values(WriterCase{"identity_trees_row_chunks", false, true, 1, true, false},
                      WriterCase{"varied_trees_symbol_forms", true, false, 1, true, false},
                      WriterCase{"varied_trees_one_chunk", true, true, 100000, true, false},
                      WriterCase{"two_row_chunks_no_repeats", true, false, 20, false, false},
                      WriterCase{"sign_magnitude_colours", true, false, 1, true, true}),
    [](const ::testing::TestParamInfo<WriterCase> &p) { return std::string(p.param.name); });

// The writer against bytes assembled by hand: an 8x8 fill block of 0xA7, every tree code
// 0, the other bundles finished in the first row.
TEST(PlaneAnchor, HandAssembledFillPlane) {
  const std::vector<uint8_t> hand = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                     0x00, 0x10, 0x40, 0x03, 0x10, 0x40, 0x3D, 0x00, 0x00, 0x00,
                                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  VemoPlaneLayout layout;
  layout.rows = {{vemo_block_fill(0xA7)}};
  EXPECT_EQ(vemo_write_plane(layout), hand);
  size_t end = 0;
  const TestPlane out = decode_plane(hand, TestPlane(8, 8), TestPlane(8, 8), false, &end);
  EXPECT_EQ(end, 28u);
  EXPECT_EQ(out.samples, std::vector<uint8_t>(64, 0xA7));
}

// A second hand-assembled plane: a listed type tree (code 1, symbol 6 first) with the
// types 5, 6 in symbol form, an intra DC of 100 with quantiser 2, and a fill of 0x3C.
TEST(PlaneAnchor, HandAssembledListTreeIntraAndFill) {
  const std::vector<uint8_t> hand = {0x11, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                     0x00, 0x20, 0x80, 0x05, 0x80, 0x00, 0x0E, 0x03, 0x00, 0x00, 0x00,
                                     0x01, 0x90, 0x01, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00};
  VemoPlaneLayout layout;
  layout.width = 16;
  layout.trees[0] = {1, VemoTreeChoice::Form::kList, {6}, 0, {}};
  std::array<int16_t, 64> dc{};
  dc[0] = 100;
  layout.rows = {{vemo_block_intra(dc, 2), vemo_block_fill(0x3C)}};
  EXPECT_EQ(vemo_write_plane(layout), hand);
  size_t end = 0;
  const TestPlane out = decode_plane(hand, TestPlane(16, 8), TestPlane(16, 8), false, &end);
  EXPECT_EQ(end, 32u);
  // 100 x 109227 >> 11 = 5333; (5333 + 127) >> 8 = 21.
  TestPlane expected(16, 8);
  expected.fill_block(0, 0, 8, 21);
  expected.fill_block(8, 0, 8, 0x3C);
  EXPECT_EQ(out.samples, expected.samples);
}

// Colour values: version i takes the nibbles as they stand; versions f, g and h read them
// as sign and magnitude around 128.
TEST(PlaneColours, PlainAndSignMagnitude) {
  struct Case {
    uint8_t high, low;
    uint8_t plain, sign_magnitude;
  };
  const Case cases[] = {{0xF, 0xF, 0xFF, 1}, {0x0, 0x5, 5, 133}, {0x8, 0x0, 0x80, 128}, {0x7, 0xF, 0x7F, 255}};
  for (const Case &c : cases) {
    // Hand-built: trees code 0, so each nibble is its 4 bits.
    VemoBitWriter w;
    w.put(0, 4 * kVemoTreeCount);
    w.put(1, 10);  // one block type
    w.put(1, 1);
    w.put(6, 4);   // all fill
    w.put(0, 9);   // no sub-block types
    w.put(1, 10);  // one colour
    w.put(0, 1);
    w.put(c.high, 4);
    w.put(c.low, 4);
    for (int b = 3; b < 9; ++b) w.put(0, 10);
    const std::vector<uint8_t> bits = w.bytes();
    EXPECT_EQ(decode_plane(bits, TestPlane(8, 8), TestPlane(8, 8), false).at(3, 3), c.plain);
    EXPECT_EQ(decode_plane(bits, TestPlane(8, 8), TestPlane(8, 8), true).at(3, 3), c.sign_magnitude);
  }
}

// Bundle codings at their edges, each checked against the plane the blocks draw.
TEST(PlaneBundles, EdgeCodings) {
  struct Case {
    const char *name;
    std::vector<uint8_t> types;  // one row of fill blocks with these colours, or intra
    bool fill_forms;
  };
  // A type chunk of one value in the one-value form: 40 intra DCT blocks with equal and
  // changing DC values (DC groups with L = 0 and L > 0).
  {
    VemoPlaneLayout layout;
    layout.width = 320;
    std::vector<VemoBlockContent> row;
    TestPlane expected(320, 8);
    for (uint32_t i = 0; i < 40; ++i) {
      std::array<int16_t, 64> c{};
      c[0] = static_cast<int16_t>(i < 12 ? 700 : 700 + static_cast<int>(i) * 9 - 200);
      row.push_back(vemo_block_intra(c, 0));
      expected.put_block(i * 8, 0, idct_put(c, kVemoIntraDequant[0]));
    }
    layout.rows = {row};
    const auto bits = vemo_write_plane(layout);
    size_t end = 0;
    EXPECT_EQ(decode_plane(bits, TestPlane(320, 8), TestPlane(320, 8), false, &end).samples, expected.samples);
    EXPECT_EQ(end, bits.size());
  }
  // Block types in symbol form with long repeats (symbols 15, 14, 13, 12) and inter DC
  // values starting at 0 (no sign bit) and going negative.
  {
    VemoPlaneLayout layout;
    layout.width = 8 * 100;
    layout.fill_forms = false;
    layout.trees = varied_trees();
    std::vector<VemoBlockContent> row;
    TestPlane ref = gradient_plane(800, 8);
    TestPlane expected(800, 8);
    for (uint32_t i = 0; i < 100; ++i) {
      if (i >= 40 && i < 47) {
        std::array<int16_t, 64> c{};
        c[0] = static_cast<int16_t>(i == 40 ? 0 : -static_cast<int>(i) * 3);
        row.push_back(vemo_block_inter(0, 0, c, 4));
        const auto add = idct_put(c, kVemoInterDequant[4]);
        for (uint32_t r = 0; r < 8; ++r)
          for (uint32_t k = 0; k < 8; ++k)
            expected.at(i * 8 + k, r) = static_cast<uint8_t>(ref.at(i * 8 + k, r) + add[r * 8 + k]);
      } else {
        const uint8_t colour = static_cast<uint8_t>(i < 40 ? 6 : i < 60 ? 7 : 8 + i % 2);
        row.push_back(vemo_block_fill(colour));
        expected.fill_block(i * 8, 0, 8, colour);
      }
    }
    layout.rows = {row};
    const auto bits = vemo_write_plane(layout);
    size_t end = 0;
    EXPECT_EQ(decode_plane(bits, ref, TestPlane(800, 8), false, &end).samples, expected.samples);
    EXPECT_EQ(end, bits.size());
  }
}

// The end word counts only words from which bits were consumed, also when the last
// symbol's lookup had to look into the following word.
TEST(PlaneEnd, LookupIntoTheNextWordDoesNotCount) {
  bool crossed = false;
  for (unsigned list = 1; list <= 8; ++list) {
    for (unsigned high = 0; high < 16; ++high) {
      VemoPlaneLayout layout;
      layout.height = 16;
      layout.trees[0] = {4, VemoTreeChoice::Form::kList, std::vector<uint8_t>(list, 6), 0, {}};
      layout.trees[18] = {13, VemoTreeChoice::Form::kIdentity, {}, 0, {}};  // low nibble 0: one bit of seven
      const uint8_t colour = static_cast<uint8_t>(high << 4);
      layout.rows = {{vemo_block_fill(9)}, {vemo_block_fill(colour)}};
      size_t bit_count = 0;
      const auto bits = vemo_write_plane(layout, &bit_count);
      // The last read is the one-bit low nibble; with fewer than seven bits left in its
      // word the lookup combined them with the next word.
      if (bit_count % 32 == 0 || bit_count % 32 > 26) crossed = true;
      TestPlane expected(8, 16);
      expected.fill_block(0, 0, 8, 9);
      expected.fill_block(0, 8, 8, colour);
      size_t end = 0;
      EXPECT_EQ(decode_plane(bits, TestPlane(8, 16), TestPlane(8, 16), false, &end).samples, expected.samples);
      EXPECT_EQ(end, (bit_count + 31) / 32 * 4) << list << " " << high;
    }
  }
  EXPECT_TRUE(crossed);
}

// Streams that break the format's limits decode without leaving the planes or the data.
TEST(PlaneHostile, LimitsAreKeptInsideThePlane) {
  const TestPlane ref = gradient_plane(24, 24);
  // Motion sources outside the plane are clamped into it.
  {
    VemoPlaneLayout layout;
    layout.width = layout.height = 24;
    layout.rows = {{vemo_block_motion(-15, -15), vemo_block_skip(), vemo_block_motion(15, -3)},
                 {vemo_block_skip(), vemo_block_skip(), vemo_block_skip()},
                 {vemo_block_skip(), vemo_block_residue(-9, 14, {}, 0), vemo_block_motion(15, 15)}};
    TestPlane expected = ref;
    expected.copy_block(0, 0, ref, 0, 0);
    expected.copy_block(16, 0, ref, 16, 0);
    expected.copy_block(8, 16, ref, 0, 16);
    expected.copy_block(16, 16, ref, 16, 16);
    EXPECT_EQ(decode_plane(vemo_write_plane(layout), ref, TestPlane(24, 24)).samples, expected.samples);
  }
  // A scaled block in the last column of an odd number of columns, and one in the last
  // row of an odd number of rows, read their content and draw nothing.
  {
    VemoPlaneLayout layout;
    layout.width = layout.height = 24;
    layout.rows = {{vemo_block_fill(1), vemo_block_fill(2), vemo_block_scaled(vemo_block_fill(3))},
                 {vemo_block_fill(4), vemo_block_fill(5), vemo_block_fill(6)},
                 {vemo_block_scaled(vemo_block_fill(7)), vemo_block_fill(8)}};
    TestPlane expected(24, 24, 0xEE);
    expected.fill_block(0, 0, 8, 1);
    expected.fill_block(8, 0, 8, 2);
    expected.fill_block(0, 8, 8, 4);
    expected.fill_block(8, 8, 8, 5);
    expected.fill_block(16, 8, 8, 6);
    expected.fill_block(16, 16, 8, 8);
    EXPECT_EQ(decode_plane(vemo_write_plane(layout), ref, TestPlane(24, 24, 0xEE)).samples, expected.samples);
  }
  // Run-fill runs past the last position are cut there.
  {
    VemoPlaneLayout layout;
    layout.rows = {{vemo_block_run_fill(0, {{true, 16, {1}}, {true, 16, {2}}, {true, 16, {3}}, {true, 10, {4}},
                                          {true, 16, {5}}})}};
    std::array<uint8_t, 64> block{};
    for (size_t i = 0; i < 64; ++i) block[kVemoRunScans[0][i]] = static_cast<uint8_t>(i < 58 ? 1 + i / 16 : 5);
    TestPlane expected(8, 8);
    expected.put_block(0, 0, block);
    EXPECT_EQ(decode_plane(vemo_write_plane(layout), TestPlane(8, 8), TestPlane(8, 8)).samples, expected.samples);
  }
  // Counts larger than the buffer, type repeats past the count, blocks taking from a
  // finished bundle, and a stream that ends early.
  {
    VemoBitWriter w;
    w.put(0, 4 * kVemoTreeCount);
    w.put(1023, 10);  // more block types than the buffer holds
    w.put(0, 1);
    w.put(6, 4);
    // The buffer holds 516: one 6, sixteen times 32 repeats, and a last 32 repeats that
    // the count cuts to 3.
    for (int i = 0; i < 17; ++i) w.put(15, 4);
    w.put(0, 9);      // sub-block types finished
    w.put(0, 10);     // colours finished: fills take 0
    const std::vector<uint8_t> bits = w.bytes();  // ends here: the rest reads as zeros
    size_t end = 0;
    const TestPlane out = decode_plane(bits, TestPlane(8, 16), TestPlane(8, 16, 0x77), false, &end);
    EXPECT_EQ(out.samples, std::vector<uint8_t>(128, 0));
    EXPECT_GT(end, bits.size());
  }
}

// Frame layout by version: alpha size word, luma size word (version i), grey video.
struct FrameCase {
  const char *name;
  bool old_version;
  bool header_alpha;
  bool decode_alpha;
  bool grey;
  unsigned luma_padding_words;  // version i: words between the luma bitstream and its size
};

class FramePlanes : public ::testing::TestWithParam<FrameCase> {};

std::vector<uint8_t> fill_plane_bits(uint32_t w, uint32_t h, uint8_t colour, bool old_version) {
  VemoPlaneLayout layout;
  layout.width = w;
  layout.height = h;
  layout.old_version = old_version;
  layout.rows.assign(h / 8, std::vector<VemoBlockContent>(w / 8, vemo_block_fill(colour)));
  return vemo_write_plane(layout);
}

void append_word(std::vector<uint8_t> &out, uint32_t word) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(word >> (8 * i)));
}

TEST_P(FramePlanes, PlanesLandInTheirBuffers) {
  const FrameCase &c = GetParam();
  // Coded 13x11: luma 16x16, chroma 8x8; luma pitch 16, buffer height 16.
  std::vector<uint8_t> video;
  if (c.header_alpha) {
    const auto alpha = fill_plane_bits(16, 16, 200, c.old_version);
    append_word(video, static_cast<uint32_t>(alpha.size() + 4));
    video.insert(video.end(), alpha.begin(), alpha.end());
  }
  const auto luma = fill_plane_bits(16, 16, 150, c.old_version);
  if (!c.old_version) append_word(video, static_cast<uint32_t>(luma.size() + 4 + 4 * c.luma_padding_words));
  video.insert(video.end(), luma.begin(), luma.end());
  for (unsigned i = 0; i < c.luma_padding_words; ++i) append_word(video, 0xFFFFFFFF);
  if (!c.grey) {
    const auto cr = fill_plane_bits(8, 8, 100, c.old_version);
    const auto cb = fill_plane_bits(8, 8, 50, c.old_version);
    video.insert(video.end(), cr.begin(), cr.end());
    video.insert(video.end(), cb.begin(), cb.end());
  }
  std::vector<uint8_t> set(16 * 16 + 2 * 8 * 8, 0x11), ref(set.size(), 0x22);
  std::vector<uint8_t> alpha(16 * 16, 0x33), ref_alpha(alpha.size(), 0x44);
  BundleMemory bundles(16);
  const uint32_t object_flags = (c.old_version ? kVemoObjectOldVersion : 0) | (c.grey ? kVemoObjectGrey : 0) |
                                (c.decode_alpha ? kVemoObjectAlpha : 0);
  const uint32_t video_flags = (c.header_alpha ? kVemoObjectAlpha : 0) | (c.grey ? kVemoObjectGrey : 0);
  ASSERT_TRUE(VemoDecodeFramePlanes(set.data(), ref.data(), alpha.data(), ref_alpha.data(), 13, 11, 16, 16, video,
                                    bundles.buffers(), object_flags, video_flags));
  std::vector<uint8_t> expected(16 * 16, 150);
  expected.insert(expected.end(), 64, c.grey ? 0x11 : 100);
  expected.insert(expected.end(), 64, c.grey ? 0x11 : 50);
  EXPECT_EQ(set, expected);
  EXPECT_EQ(alpha, std::vector<uint8_t>(256, c.header_alpha && c.decode_alpha ? 200 : 0x33));
}

INSTANTIATE_TEST_SUITE_P(
    Versions, FramePlanes,
    ::testing::Values(FrameCase{"version_i", false, false, false, false, 0},
                      FrameCase{"version_i_luma_size_word_larger", false, false, false, false, 3},
                      FrameCase{"version_h_no_size_word", true, false, false, false, 0},
                      FrameCase{"version_i_alpha", false, true, true, false, 0},
                      FrameCase{"version_i_alpha_skipped", false, true, false, false, 1},
                      FrameCase{"version_f_alpha", true, true, true, false, 0},
                      FrameCase{"version_i_grey_alpha", false, true, true, true, 0},
                      FrameCase{"version_g_grey", true, false, false, true, 0}),
    [](const ::testing::TestParamInfo<FrameCase> &p) { return std::string(p.param.name); });

TEST(FramePlanesGeometry, SizesThatDoNotFitTheBuffersDecodeNothing) {
  std::vector<uint8_t> set(16 * 16 + 2 * 8 * 8, 0x11);
  const std::vector<uint8_t> before = set;
  BundleMemory bundles(16);
  const std::vector<uint8_t> video(64, 0);
  EXPECT_FALSE(VemoDecodeFramePlanes(set.data(), set.data(), nullptr, nullptr, 17, 8, 16, 16, video,
                                     bundles.buffers(), 0, 0));
  EXPECT_FALSE(VemoDecodeFramePlanes(set.data(), set.data(), nullptr, nullptr, 16, 0, 16, 16, video,
                                     bundles.buffers(), 0, 0));
  EXPECT_EQ(set, before);
}

TEST(BundleSizes, FromTheLumaPitch) {
  VemoBundleSizeArray sizes;
  VemoBundleSizes(sizes, 640);
  const VemoBundleSizeArray expected = {592, 552, 5632, 1152, 592, 592, 1184, 1184, 4352};
  EXPECT_EQ(sizes, expected);
}

}  // namespace
}  // namespace tov::test
