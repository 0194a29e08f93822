// Input conversion, rate control, candidate lists, allocation, block analysis and the SAD
// kernels, on small worked cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "platform/cpu_features.h"
#include "vemomake/vemo_allocation.h"
#include "vemo/vemo_bitreader.h"
#include "vemo/vemo_tables.h"
#include "vemomake/vemo_block_analysis.h"
#include "vemomake/vemo_coefficient_writer.h"
#include "vemomake/vemo_convert.h"
#include "vemomake/vemo_rate_control.h"
#include "vemomake/vemo_sad.h"

namespace tov::vemomake {
namespace {

struct Planes {
  VemoFrameGeometry g;
  std::vector<uint8_t> p[4];
  explicit Planes(uint32_t w, uint32_t h) : g(VemoMakeGeometry(w, h, true, true)) {
    for (unsigned i = 0; i < 4; ++i) p[i].assign(g.plane_bytes(i), 0);
  }
  void convert(const std::vector<uint8_t> &pixels) {
    VemoConvertFrame(p[3].data(), p[0].data(), p[1].data(), p[2].data(), pixels.data(), ptrdiff_t{g.width} * 4,
                     g.width, g.height);
  }
};

TEST(VemoConvertFrame, WhiteBlackAndPadding) {
  struct Case {
    uint8_t b, g, r, a, y, cr, cb;
  };
  for (const Case c : {Case{255, 255, 255, 9, 234, 128, 128}, Case{0, 0, 0, 0, 16, 128, 128},
                       Case{0, 0, 255, 255, 81, 240, 91}}) {
    Planes planes(1, 1);
    planes.convert({c.b, c.g, c.r, c.a});
    ASSERT_EQ(planes.p[0].size(), 64u);
    ASSERT_EQ(planes.p[1].size(), 64u);
    EXPECT_EQ(planes.p[0], std::vector<uint8_t>(64, c.y));
    EXPECT_EQ(planes.p[3], std::vector<uint8_t>(64, c.a));
    EXPECT_EQ(planes.p[1], std::vector<uint8_t>(64, c.cr));
    EXPECT_EQ(planes.p[2], std::vector<uint8_t>(64, c.cb));
  }
}

TEST(VemoConvertFrame, OddSizesRepeatTheLastRowAndColumn) {
  Planes planes(3, 3);
  std::vector<uint8_t> pixels(9 * 4);
  for (size_t i = 0; i < 9; ++i) pixels[i * 4 + 1] = static_cast<uint8_t>(i * 20);  // green ramp
  planes.convert(pixels);
  const std::vector<uint8_t> &y = planes.p[0];
  for (uint32_t row = 0; row < 8; ++row) {
    for (uint32_t column = 0; column < 8; ++column) {
      const uint32_t sx = std::min(column, 2u), sy = std::min(row, 2u);
      EXPECT_EQ(y[row * 8 + column], ((516 * (sy * 3 + sx) * 20) >> 10) + 16) << row << "," << column;
    }
  }
  // Chroma of the 2x2 group at (2, 2) counts its one pixel four times.
  const int g4 = 4 * 160;
  EXPECT_EQ(planes.p[1][1 * 8 + 1], static_cast<uint8_t>(128 + (-377 * g4) / 4096));
  EXPECT_EQ(planes.p[2][7 * 8 + 7], static_cast<uint8_t>(128 + (-298 * g4) / 4096));
}

TEST(VemoRateControl, EntropyAndComplexity) {
  std::vector<uint8_t> flat(256, 7), halves(256), other(256, 7);
  for (size_t i = 0; i < 256; ++i) halves[i] = static_cast<uint8_t>(i < 128 ? 1 : 2);
  EXPECT_EQ(VemoPlaneEntropy(256, flat.data()), 0u);
  EXPECT_EQ(VemoPlaneEntropy(256, halves.data()), 32u);  // one bit per value
  EXPECT_EQ(VemoPlaneEntropy(0, flat.data()), 0u);
  other[0] = 10;  // differs by 3: counted; by 2 or less: not
  other[1] = 9;
  EXPECT_EQ(VemoChangeEntropy(other.data(), 256, flat.data(), 2), 0u);
  EXPECT_EQ(VemoChangeEntropy(halves.data(), 256, flat.data(), 2), 32u);

  Planes frame(16, 16);
  for (size_t i = 0; i < 256; ++i) frame.p[0][i] = halves[i];
  const uint8_t *planes[4] = {frame.p[0].data(), frame.p[1].data(), frame.p[2].data(), frame.p[3].data()};
  EXPECT_EQ(VemoFrameComplexity(frame.g, planes, nullptr), 48u);
  EXPECT_EQ(VemoFrameComplexity(frame.g, planes, planes), 0u);
}

// A frame's complexity counts the planes the file codes: on a key frame their entropy,
// times 3 and halved; on any other frame, without that factor, the entropy of the samples
// that differ by more than 2 from the frame before.
TEST(VemoRateControl, FrameComplexityOfTheCodedPlanes) {
  // 16x16 planes: Y of two values (32 bytes of entropy), alpha of four (64 bytes); 8x8
  // chroma planes: Cr one value but one sample (1 byte), Cb four values (16 bytes).
  Planes frame(16, 16), before(16, 16);
  for (size_t i = 0; i < 256; ++i) {
    frame.p[0][i] = static_cast<uint8_t>(i < 128 ? 1 : 2);
    frame.p[3][i] = static_cast<uint8_t>(i % 4 * 50);
    // Y moved by 3 at every fourth sample (8 bytes) and by 2 elsewhere; alpha by 3 in its
    // first half (32 bytes) and by 1 in the other.
    before.p[0][i] = static_cast<uint8_t>(frame.p[0][i] + (i % 4 == 0 ? 3 : 2));
    before.p[3][i] = static_cast<uint8_t>(frame.p[3][i] + (i < 128 ? 3 : 1));
  }
  for (size_t i = 0; i < 64; ++i) {
    frame.p[1][i] = static_cast<uint8_t>(i == 0 ? 101 : 100);
    frame.p[2][i] = static_cast<uint8_t>(10 + i % 4 * 10);
    // Cr unchanged; Cb 3 lower throughout (16 bytes).
    before.p[1][i] = frame.p[1][i];
    before.p[2][i] = static_cast<uint8_t>(frame.p[2][i] - 3);
  }
  const uint8_t *planes[4] = {frame.p[0].data(), frame.p[1].data(), frame.p[2].data(), frame.p[3].data()};
  const uint8_t *previous[4] = {before.p[0].data(), before.p[1].data(), before.p[2].data(), before.p[3].data()};
  const struct {
    bool chroma, alpha, key;
    uint32_t complexity;
  } cases[] = {
      {true, true, true, (32 + 1 + 16 + 64) * 3 / 2},  // 169: the half is dropped
      {true, false, true, (32 + 1 + 16) * 3 / 2},
      {false, true, true, (32 + 64) * 3 / 2},
      {false, false, true, 32 * 3 / 2},
      {true, true, false, 8 + 0 + 16 + 32},
      {true, false, false, 8 + 0 + 16},
      {false, true, false, 8 + 32},
      {false, false, false, 8},
  };
  for (const auto &c : cases) {
    const VemoFrameGeometry g = VemoMakeGeometry(16, 16, c.chroma, c.alpha);
    EXPECT_EQ(VemoFrameComplexity(g, planes, c.key ? nullptr : previous), c.complexity)
        << "chroma " << c.chroma << " alpha " << c.alpha << " key " << c.key;
  }
}

TEST(VemoRateControl, ControllerUpdateFloorsAndCeilings) {
  VemoPlaneController c;
  VemoInitController(c, kVemoPlaneY);
  VemoUpdateController(c);
  EXPECT_EQ(c.estimates[kVemoEstimateBlockType], 17u * 256 / 10);
  EXPECT_EQ(c.estimates[kVemoEstimatePattern], 510u * 256 / 10);
  // Large measurements need 64-bit sums; the ceiling then holds.
  c.block_type.bits[0] = 0xF0000000u;
  c.block_type.counts[0] = 0x10000000u;
  VemoUpdateController(c);
  EXPECT_EQ(c.estimates[kVemoEstimateBlockType], 1024u);
  EXPECT_EQ(c.block_type.bits[1], 0xF0000000u);  // aged
  for (uint32_t &bits : c.run.bits) bits = 1;
  VemoUpdateController(c);
  EXPECT_EQ(c.estimates[kVemoEstimateRun], 384u);  // a tenth of a bit is below the floor
}

// The colour estimate of an 8x8 plane, its samples counted in one stretch.
void colour_estimate(VemoPlaneController &c, const uint8_t *previous, const uint8_t *plane) {
  VemoColourCounts counts{};
  VemoCountColours(previous, plane, 0, 64, counts);
  VemoColourEstimate(c, counts);
}

TEST(VemoRateControl, ColourEstimateLearnsFromTheMeasurement) {
  VemoPlaneController c;
  VemoInitController(c, kVemoPlaneY);
  std::vector<uint8_t> plane(64);
  for (size_t i = 0; i < 64; ++i) plane[i] = static_cast<uint8_t>(i % 4 * 50);
  colour_estimate(c, nullptr, plane.data());
  // Four equally likely values: two bits each, 512 in 1/256 bit, raised to the floor.
  EXPECT_EQ(c.estimates[kVemoEstimateColour], 640u);
  EXPECT_EQ(c.colour.offset, 640 - 512);
  // The plane writer measured 3 bits per colour over 99 + 1 symbols.
  c.colour.correction = 300;
  c.colour.measured_count = 100;
  VemoFinishColourEstimate(c);
  EXPECT_EQ(c.colour.correction, 768 + 128 - 640);
  colour_estimate(c, nullptr, plane.data());
  EXPECT_EQ(c.estimates[kVemoEstimateColour], 512u + 256);
  // Without a measurement the correction is the estimate in whole bits, less the guess.
  VemoFinishColourEstimate(c);
  EXPECT_EQ(c.colour.correction, 768 + 256 - 768);
  // Unchanged against the previous plane: nothing counted, the floor is the guess.
  colour_estimate(c, plane.data(), plane.data());
  EXPECT_EQ(c.estimates[kVemoEstimateColour], 640u + 256);
}

TEST(VemoRateControl, ColourCountsOfStretchesAddUpToTheWholePlane) {
  // Runs of equal samples cross the cuts, and the previous plane hides some samples.
  std::mt19937 random(4);
  std::vector<uint8_t> plane(40 * 24), previous(plane.size());
  for (size_t i = 0; i < plane.size(); ++i) {
    plane[i] = random() % 3 == 0 && i > 0 ? plane[i - 1] : static_cast<uint8_t>(random() % 7 * 40);
    previous[i] = static_cast<uint8_t>(plane[i] + random() % 5 - 2);
  }
  for (const uint8_t *before : {static_cast<const uint8_t *>(nullptr), static_cast<const uint8_t *>(previous.data())}) {
    VemoColourCounts whole{};
    VemoCountColours(before, plane.data(), 0, plane.size(), whole);
    for (const size_t cut : {size_t{1}, size_t{40}, size_t{41}, size_t{500}, plane.size() - 1}) {
      VemoColourCounts parts{};
      VemoCountColours(before, plane.data(), 0, cut, parts);
      VemoCountColours(before, plane.data(), cut, plane.size(), parts);
      EXPECT_EQ(parts.counted, whole.counted) << cut;
      EXPECT_EQ(std::memcmp(parts.histogram, whole.histogram, sizeof whole.histogram), 0) << cut;
    }
  }
}

TEST(VemoRateControl, FrameShare) {
  EXPECT_EQ(VemoWindowShare(-1, 5, 10, 3), 0u);
  EXPECT_EQ(VemoWindowShare(3000, 5, 10, 3), 1500u);
  EXPECT_EQ(VemoWindowShare(3000, 0, 0, 3), 1000u);
  EXPECT_EQ(VemoWindowShare(int64_t{1} << 32, 1u << 31, uint64_t{1} << 31, 3), UINT32_MAX);
  EXPECT_EQ(VemoExpectedSound(176400, 3, 30, 1, 1000000, 10, 45), 176400u * 3 / 30 * 10 / 45);
  EXPECT_EQ(VemoExpectedSound(176400, 3, 30, 1, 100, 10, 45), 100u * 10 / 45);
  Planes frame(64, 64);
  VemoPlaneController c[4];
  for (unsigned p = 0; p < 4; ++p) {
    VemoInitController(c[p], p);
    VemoUpdateController(c[p]);
  }
  // Block-type floor: 2 x (Y x kY + alpha x kY + (Cr + Cb) x kC) >> 11.
  const uint32_t k_y = 16 + 64, k_c = 4 + 16;
  const uint32_t floor = (2 * (435 * k_y + 332 * k_y + (307 + 307) * k_c)) >> 11;
  EXPECT_EQ(VemoLimitShare(0, 0, 100000, frame.g, c), floor);
  EXPECT_EQ(VemoLimitShare(0, 10 * floor + 100, 100000, frame.g, c), floor + 10);
  EXPECT_EQ(VemoLimitShare(50000, 0, 20, frame.g, c), 20u);
}

VemoCandidate cand(int32_t cost, uint32_t error, uint8_t type = 9) { return {cost, error, 0, type}; }

TEST(VemoLists, PruneHullAndSubsample) {
  std::vector<VemoCandidate> list = {cand(50, 10), cand(10, 100), cand(10, 90), cand(30, 40),
                                     cand(20, 95), cand(40, 45), cand(60, 0),  cand(70, 0), cand(45, 30)};
  std::vector<VemoCandidate> pruned = list;
  const size_t kept = VemoPrune(pruned.data(), pruned.size());
  std::vector<std::pair<int32_t, uint32_t>> got;
  for (size_t i = 0; i < kept; ++i) got.emplace_back(int32_t{pruned[i].cost}, uint32_t{pruned[i].error});
  EXPECT_EQ(got, (std::vector<std::pair<int32_t, uint32_t>>{{10, 90}, {30, 40}, {45, 30}, {50, 10}, {60, 0}}));
  std::vector<VemoCandidate> hull = list;
  const size_t on_hull = VemoLowerHull(hull.data(), hull.size());
  got.clear();
  for (size_t i = 0; i < on_hull; ++i) got.emplace_back(int32_t{hull[i].cost}, uint32_t{hull[i].error});
  EXPECT_EQ(got, (std::vector<std::pair<int32_t, uint32_t>>{{10, 90}, {30, 40}, {50, 10}, {60, 0}}));

  std::vector<VemoCandidate> many(40);
  for (size_t i = 0; i < many.size(); ++i) many[i] = cand(static_cast<int32_t>(i), 0);
  EXPECT_EQ(VemoSubsample(many.size(), many.data(), 32), 32u);
  EXPECT_EQ(+many[1].cost, 1);
  EXPECT_EQ(+many[31].cost, 39);
  EXPECT_EQ(VemoSubsample(5, many.data(), 32), 5u);
}

VemoBlockRecord record_of(std::initializer_list<std::pair<int32_t, int32_t>> points) {
  VemoBlockRecord r{};
  for (const auto &[cost, error] : points) {
    r.costs[r.candidate_count] = cost;
    r.errors[r.candidate_count] = error;
    r.types[r.candidate_count] = static_cast<uint8_t>(3 + r.candidate_count);
    r.parameters[r.candidate_count] = static_cast<int16_t>(-1 - r.candidate_count);
    ++r.candidate_count;
  }
  return r;
}

TEST(VemoAllocate, SharesAndTies) {
  std::vector<VemoBlockRecord> records = {record_of({{2048, 100}, {4096, 50}, {8192, 0}}),
                                          record_of({{2048, 60}, {4096, 10}}), record_of({{0, 5}})};
  const VemoRecordRange range{records.data(), records.size()};
  ASSERT_TRUE(VemoAllocate(0, std::span(&range, 1)));
  for (const VemoBlockRecord &r : records) EXPECT_EQ(r.chosen_index, 0);
  EXPECT_EQ(records[0].chosen_type, 3);
  EXPECT_EQ(records[0].chosen_parameter, 0xFFFF);  // widened without sign
  ASSERT_TRUE(VemoAllocate(1000, std::span(&range, 1)));
  EXPECT_EQ(records[0].chosen_index, 2);
  EXPECT_EQ(records[1].chosen_index, 1);
  EXPECT_EQ(records[2].chosen_index, 0);
  EXPECT_EQ(records[0].chosen_error, 0);
  // Two bytes after the base costs: both blocks offer 50 per 2048, the later one wins;
  // the last upgrade may overspend.
  ASSERT_TRUE(VemoAllocate(3, std::span(&range, 1)));
  EXPECT_EQ(records[0].chosen_index, 0);
  EXPECT_EQ(records[1].chosen_index, 1);
  ASSERT_TRUE(VemoAllocate(4, std::span(&range, 1)));
  EXPECT_EQ(records[0].chosen_index, 1);
}

TEST(VemoMerge16, EdgeBlocksAndScaledAreas) {
  // 24 x 24: one 16x16 block, five 8x8 blocks outside it.
  const VemoFrameGeometry g = VemoMakeGeometry(24, 24, false, false);
  std::vector<VemoBlockRecord> small(9), large(1);
  auto reset = [&] {
    for (VemoBlockRecord &r : small) {
      r = record_of({{2048 * 4, 40}});
      r.chosen_cost = 2048 * 4;
      r.chosen_error = 40;
      r.chosen_type = 9;
    }
    large[0] = record_of({{2048, 200}});
  };
  reset();
  large[0].types[0] = kVemoFill;
  large[0].parameters[0] = 77;
  const VemoPlaneRecords records{{small.data()}, {large.data()}};
  // The edge takes 20 bytes; one more pays for the scaled fill and no more.
  ASSERT_TRUE(VemoMerge16(records, g, 20 + 1));
  EXPECT_EQ(large[0].candidate_count, 2);
  EXPECT_EQ(small[0].chosen_type, kVemoScaled);
  EXPECT_EQ(small[0].chosen_parameter, 77);
  EXPECT_EQ(small[1].chosen_type, kVemoFill);
  EXPECT_EQ(small[3].chosen_type, kVemoScaled);
  EXPECT_EQ(small[3].chosen_cost, 0);
  EXPECT_EQ(small[4].chosen_type, kVemoScaled);
  EXPECT_EQ(small[2].chosen_type, 9);
  // With the four blocks' 16 bytes to spare they stay.
  reset();
  ASSERT_TRUE(VemoMerge16(records, g, 20 + 16));
  EXPECT_EQ(large[0].chosen_type, kVemoKeepFour);
  EXPECT_EQ(small[0].chosen_type, 9);
}

VemoPlaneController priced() {
  VemoPlaneController c;
  VemoInitController(c, kVemoPlaneY);
  VemoUpdateController(c);
  c.estimates[kVemoEstimateColour] = 1024;
  return c;
}

std::vector<VemoCandidate> analyse8(const uint8_t S[64], const uint8_t P[64], const uint8_t K[64], bool key) {
  int8_t R[64];
  for (size_t k = 0; k < 64; ++k) R[k] = static_cast<int8_t>(static_cast<uint8_t>(S[k] - P[k]));
  std::vector<VemoCandidate> list(kVemoCandidateCapacity);
  list.resize(VemoAnalyse8(list.data(), S, R, P, K, key, priced()));
  return list;
}

TEST(VemoAnalyse8, WorkedBlocks) {
  uint8_t flat[64], two[64], smooth[64], noise[64], near[64];
  std::mt19937 random(3);
  for (size_t k = 0; k < 64; ++k) {
    flat[k] = 90;
    two[k] = (random() & 1) != 0 ? 20 : 200;  // scattered: no run scan fits
    smooth[k] = static_cast<uint8_t>(60 + k % 8 * 3 + k / 8 * 2);
    noise[k] = static_cast<uint8_t>(random());
    near[k] = static_cast<uint8_t>(noise[k] + (k == 9 ? 3 : 0));
  }
  auto list = analyse8(flat, flat, flat, true);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].type, kVemoFill);
  EXPECT_EQ(+list[0].error, 0u);
  list = analyse8(noise, noise, noise, false);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].type, kVemoSkip);
  list = analyse8(two, two, two, true);
  bool pattern_exact = false;
  for (const VemoCandidate &c : list) pattern_exact |= c.type == kVemoTwoColour && c.error == 0 && c.parameter == static_cast<int16_t>(20 + 256 * 200);
  EXPECT_TRUE(pattern_exact);
  // Every list is a lower hull that ends at a lossless candidate.
  for (const auto *block : {smooth, noise}) {
    list = analyse8(block, near, flat, false);
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(+list.back().error, 0u);
    for (size_t i = 1; i < list.size(); ++i) {
      EXPECT_GT(+list[i].cost, +list[i - 1].cost);
      EXPECT_LT(+list[i].error, +list[i - 1].error);
    }
  }
  // A residual the residue coder reproduces in a few updates: the last residue cut is exact.
  list = analyse8(near, noise, flat, false);
  bool residue_exact = false;
  for (const VemoCandidate &c : list) residue_exact |= c.type == kVemoMotionResidue && c.error == 0;
  EXPECT_TRUE(residue_exact);
}

TEST(VemoAnalyse16, UnchangedAreaAndFlatArea) {
  std::vector<uint8_t> T(256), D(64);
  for (size_t i = 0; i < 256; ++i) T[i] = static_cast<uint8_t>(i / 16 * 5 + i % 16);
  VemoShrink16(T.data(), 16, D.data());
  std::vector<VemoCandidate> list(kVemoCandidateCapacity);
  std::vector<uint8_t> U(256);
  for (size_t i = 0; i < 256; ++i) U[i] = D[(i / 32) * 8 + (i % 16) / 2];
  EXPECT_EQ(VemoAnalyse16(false, list.data(), T.data(), D.data(), U.data(), priced()), 0u);
  EXPECT_GT(VemoAnalyse16(true, list.data(), T.data(), D.data(), U.data(), priced()), 1u);
  std::fill(T.begin(), T.end(), 33);
  VemoShrink16(T.data(), 16, D.data());
  ASSERT_EQ(VemoAnalyse16(true, list.data(), T.data(), D.data(), U.data(), priced()), 1u);
  EXPECT_EQ(list[0].type, kVemoFill);
  EXPECT_EQ(+list[0].parameter, 33);
}

// The fill of a 16x16 area takes the mean of its 128th and 129th smallest samples, and
// its error is the SAD of the area against it: areas whose middle falls at the edge of a
// run of equal values, inside one, at both ends of the range, and noise.
TEST(VemoAnalyse16, FillTakesTheMiddleOfTheArea) {
  struct Case {
    const char *name;
    uint8_t (*value)(size_t i, std::mt19937 &random);
  };
  const Case cases[] = {
      {"one value", [](size_t, std::mt19937 &) { return uint8_t{200}; }},
      {"halves", [](size_t i, std::mt19937 &) { return static_cast<uint8_t>(i % 2 ? 9 : 250); }},
      {"127 low", [](size_t i, std::mt19937 &) { return static_cast<uint8_t>(i < 127 ? 3 : 100); }},
      {"129 low", [](size_t i, std::mt19937 &) { return static_cast<uint8_t>(i < 129 ? 3 : 100); }},
      {"extremes", [](size_t i, std::mt19937 &) { return static_cast<uint8_t>(i < 128 ? 0 : 255); }},
      {"three runs", [](size_t i, std::mt19937 &) { return static_cast<uint8_t>(i < 100 ? 1 : i < 160 ? 7 : 8); }},
      {"noise", [](size_t, std::mt19937 &random) { return static_cast<uint8_t>(random()); }},
  };
  std::mt19937 random(31);
  for (const Case &c : cases) {
    std::vector<uint8_t> T(256), D(64), U(256);
    for (size_t i = 0; i < 256; ++i) T[(i * 97) % 256] = c.value(i, random);  // scattered over the area
    VemoShrink16(T.data(), 16, D.data());
    std::vector<uint8_t> sorted = T;
    std::sort(sorted.begin(), sorted.end());
    const int fill = (sorted[127] + sorted[128]) >> 1;
    uint32_t error = 0;
    for (const uint8_t v : T) error += static_cast<uint32_t>(std::abs(v - fill));
    std::vector<VemoCandidate> list(kVemoCandidateCapacity);
    ASSERT_GE(VemoAnalyse16(true, list.data(), T.data(), D.data(), U.data(), priced()), 1u) << c.name;
    EXPECT_EQ(list[0].type, kVemoFill) << c.name;
    EXPECT_EQ(+list[0].parameter, fill) << c.name;
    EXPECT_EQ(+list[0].error, error) << c.name;
  }
}

// Two-colour candidates of a block of 32 values lo, 31 values hi and one value x between
// them, scattered: the pair is (lo, hi), and x takes the nearer colour, hi when it lies
// exactly midway. In the 16x16 area each value fills its 2x2 square, except that x's square
// holds x, x, x and 250 (it shrinks to x): the scaled error then shows which colour x took,
// as the 8x8 error cannot when x is midway.
TEST(VemoAnalyse16, TwoColourPixelTakesTheNearerColourAndHiWhenMidway) {
  struct Case {
    const char *name;
    int lo, hi, x, taken;
  };
  const Case cases[] = {
      {"midway", 10, 30, 20, 30},
      {"below midway", 10, 30, 19, 10},
      {"above midway", 10, 30, 21, 30},
      {"odd sum, nearer lo", 10, 31, 20, 10},
      {"odd sum, nearer hi", 10, 31, 21, 31},
  };
  const auto is_pattern = [](const VemoCandidate &k) { return k.type == kVemoTwoColour; };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> D(64);
    std::fill(D.begin(), D.begin() + 32, static_cast<uint8_t>(c.lo));
    std::fill(D.begin() + 32, D.end() - 1, static_cast<uint8_t>(c.hi));
    D.back() = static_cast<uint8_t>(c.x);
    std::shuffle(D.begin(), D.end(), std::mt19937(5));  // scattered: no run scan fits
    std::vector<uint8_t> T(256), U(256);
    for (size_t i = 0; i < 256; ++i) {
      const size_t k = i / 32 * 8 + i % 16 / 2;
      T[i] = D[k] == c.x && i / 16 % 2 == 1 && i % 2 == 1 ? 250 : D[k];
    }
    std::vector<uint8_t> shrunk(64);
    VemoShrink16(T.data(), 16, shrunk.data());
    ASSERT_EQ(shrunk, D);
    const int32_t pair = c.lo + 256 * c.hi;

    const std::vector<VemoCandidate> list8 = analyse8(D.data(), D.data(), D.data(), true);
    const auto pattern8 = std::find_if(list8.begin(), list8.end(), is_pattern);
    ASSERT_NE(pattern8, list8.end());
    EXPECT_EQ(+pattern8->parameter, pair);
    EXPECT_EQ(+pattern8->error, static_cast<uint32_t>(std::abs(c.taken - c.x)));

    std::vector<VemoCandidate> list16(kVemoCandidateCapacity);
    list16.resize(VemoAnalyse16(true, list16.data(), T.data(), D.data(), U.data(), priced()));
    const auto pattern16 = std::find_if(list16.begin(), list16.end(), is_pattern);
    ASSERT_NE(pattern16, list16.end());
    EXPECT_EQ(+pattern16->parameter, pair);
    EXPECT_EQ(+pattern16->error, static_cast<uint32_t>(3 * std::abs(c.taken - c.x) + 250 - c.taken));
  }
}

// 8x8 box sums of a whole plane, as the frame driver keeps them for the motion search.
std::vector<uint16_t> box_sums(const std::vector<uint8_t> &plane, uint32_t w, uint32_t h) {
  std::vector<uint16_t> sums(plane.size());
  VemoBoxSums(plane.data(), w, 0, h - 7, sums.data());
  return sums;
}

void search(const std::vector<uint8_t> &source, const std::vector<uint8_t> &reference, uint32_t w, uint32_t h,
            uint32_t bx, uint32_t by, int range, int8_t &mx, int8_t &my) {
  const std::vector<uint16_t> sums = box_sums(reference, w, h);
  VemoMotionSearch(source.data(), reference.data(), sums.data(), w, h, bx, by, range, mx, my);
}

TEST(VemoMotionSearch, FindsTheShiftAndStaysInside) {
  const uint32_t w = 48, h = 40;
  std::vector<uint8_t> reference(w * h), source(w * h);
  std::mt19937 random(11);
  for (uint8_t &v : reference) v = static_cast<uint8_t>(random());
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) source[y * w + x] = reference[((y + 3) % h) * w + (x + w - 5) % w];
  }
  int8_t mx = 0, my = 0;
  search(source, reference, w, h, 16, 16, 15, mx, my);
  EXPECT_EQ(mx, -5);
  EXPECT_EQ(my, 3);
  // At the bottom-right corner the block may only look up and left.
  for (const auto &[bx, by] : {std::pair{40u, 32u}, std::pair{0u, 0u}}) {
    search(source, reference, w, h, bx, by, 15, mx, my);
    EXPECT_GE(static_cast<int>(bx) + mx, 0);
    EXPECT_LE(static_cast<int>(bx) + mx + 8, static_cast<int>(w));
    EXPECT_GE(static_cast<int>(by) + my, 0);
    EXPECT_LE(static_cast<int>(by) + my + 8, static_cast<int>(h));
  }
}

// Every form, on widths within one strip of column sums and across strips, computed in
// one call or in pieces of rows: every box sum, and zeros after the last box of a row.
TEST(VemoBoxSums, EveryAreaSumInEveryForm) {
  std::mt19937 random(3);
  for (const VemoSadKernels *form : {&kVemoSadPortable, &kVemoSadSse2}) {
    if (form->box_sums == nullptr) continue;
    for (const uint32_t w : {8u, 24u, 264u, 272u, 520u}) {
      const uint32_t h = 11 + w % 7;
      std::vector<uint8_t> plane(w * h);
      for (uint8_t &v : plane) v = static_cast<uint8_t>(random() % 3 == 0 ? 255 : random());
      for (const uint32_t piece : {h - 7, 1u, 3u}) {
        std::vector<uint16_t> sums(plane.size(), 0xABCD);
        for (uint32_t first = 0; first < h - 7; first += piece) {
          form->box_sums(plane.data(), w, first, std::min(first + piece, h - 7), sums.data());
        }
        for (uint32_t y = 0; y + 8 <= h; ++y) {
          for (uint32_t x = 0; x < w; ++x) {
            uint32_t sum = 0;
            for (uint32_t i = 0; i < 8 && x + 8 <= w; ++i) {
              for (uint32_t j = 0; j < 8; ++j) sum += plane[(y + i) * w + x + j];
            }
            ASSERT_EQ(sums[y * w + x], sum) << "width " << w << " piece " << piece << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

// The search visits every offset (0, 1, ..., highest, then lowest, ..., -1 on each axis,
// rows outside) and keeps the first smallest sum: the passes it skips by the box sums
// must never change which offset that is. Planes with many equal sums (flat, two-level,
// steps of a few values) make ties and near-ties common.
TEST(VemoMotionSearch, SameVectorAsTheFullSearch) {
  const uint32_t w = 64, h = 48;
  std::mt19937 random(17);
  auto full_search = [&](const std::vector<uint8_t> &source, const std::vector<uint8_t> &reference, uint32_t bx,
                         uint32_t by, int range, int &best_x, int &best_y) {
    std::vector<int> xs, ys;
    for (int d = 0; d <= range; ++d) xs.push_back(d), ys.push_back(d);
    for (int d = -range; d < 0; ++d) xs.push_back(d), ys.push_back(d);
    uint32_t best = UINT32_MAX;
    for (const int dy : ys) {
      for (const int dx : xs) {
        const int sx = static_cast<int>(bx) + dx, sy = static_cast<int>(by) + dy;
        if (sx < 0 || sy < 0 || sx + 8 > static_cast<int>(w) || sy + 8 > static_cast<int>(h)) continue;
        uint32_t sum = 0;
        for (int i = 0; i < 8; ++i) {
          for (int j = 0; j < 8; ++j) {
            sum += static_cast<uint32_t>(std::abs(source[(by + i) * w + bx + j] - reference[(sy + i) * w + sx + j]));
          }
        }
        if (sum < best) {
          best = sum;
          best_x = dx;
          best_y = dy;
        }
      }
    }
  };
  struct Case {
    const char *name;
    uint8_t (*value)(std::mt19937 &random, uint32_t x, uint32_t y);
  };
  const Case cases[] = {
      {"noise", [](std::mt19937 &r, uint32_t, uint32_t) { return static_cast<uint8_t>(r()); }},
      {"two levels", [](std::mt19937 &r, uint32_t, uint32_t) { return static_cast<uint8_t>(r() % 2 * 200); }},
      {"few values", [](std::mt19937 &r, uint32_t, uint32_t) { return static_cast<uint8_t>(100 + r() % 3); }},
      {"gradient", [](std::mt19937 &r, uint32_t x, uint32_t y) { return static_cast<uint8_t>(x * 3 + y + r() % 2); }},
      {"flat", [](std::mt19937 &, uint32_t, uint32_t) { return uint8_t{77}; }},
      {"extremes", [](std::mt19937 &r, uint32_t, uint32_t) { return static_cast<uint8_t>(r() % 2 * 255); }},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> reference(w * h), source(w * h);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) reference[y * w + x] = c.value(random, x, y);
    }
    // The source: the reference moved, with a little of its own noise here and there.
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        const int v = reference[((y + 2) % h) * w + (x + w - 3) % w] + (random() % 7 == 0 ? 1 : 0);
        source[y * w + x] = static_cast<uint8_t>(std::min(v, 255));
      }
    }
    for (const int range : {15, 3}) {
      for (uint32_t by = 0; by < h; by += 8) {
        for (uint32_t bx = 0; bx < w; bx += 8) {
          int8_t mx = 0, my = 0;
          search(source, reference, w, h, bx, by, range, mx, my);
          int ex = 0, ey = 0;
          full_search(source, reference, bx, by, range, ex, ey);
          EXPECT_EQ(mx, ex) << c.name << " block " << bx << "," << by << " range " << range;
          EXPECT_EQ(my, ey) << c.name << " block " << bx << "," << by << " range " << range;
        }
      }
    }
  }
}

TEST(VemoSad, Sse2MatchesPortable) {
  if (kVemoSadSse2.block == nullptr) GTEST_SKIP() << "no SSE2 form in this build";
  std::mt19937 random(5);
  std::vector<uint8_t> a(4096 + 24), b(4096 + 24);
  for (int round = 0; round < 200; ++round) {
    for (size_t i = 0; i < a.size(); ++i) {
      a[i] = static_cast<uint8_t>(round % 3 == 0 ? (i % 2) * 255 : random());
      b[i] = static_cast<uint8_t>(round % 3 == 0 ? 255 - a[i] : random());
    }
    const size_t o = static_cast<size_t>(round) % 17;
    EXPECT_EQ(kVemoSadSse2.block(&a[o], &b[0]), kVemoSadPortable.block(&a[o], &b[0]));
    EXPECT_EQ(kVemoSadSse2.scaled(&a[o], &b[o]), kVemoSadPortable.scaled(&a[o], &b[o]));
    EXPECT_EQ(kVemoSadSse2.span(&a[o], &b[0], 4096 - 8 * o), kVemoSadPortable.span(&a[o], &b[0], 4096 - 8 * o));
  }
}

// The SSE2 and AVX2 forms of the motion search take the portable form's vector on
// windows cut by every plane edge (the AVX2 form copies those at the right edge) and by
// small ranges, over planes whose SADs and box sums are often equal or near (few values,
// two extremes, sparse specks) and over noise.
TEST(VemoSad, MotionSearchFormsMatchPortable) {
  std::vector<std::pair<const char *, void (*)(const VemoMotionWindow &, int &, int &)>> forms;
  if (kVemoSadSse2.motion_search != nullptr) forms.emplace_back("SSE2", kVemoSadSse2.motion_search);
  if (kVemoMotionSearchAvx2 != nullptr && platform::cpu_has_avx2()) forms.emplace_back("AVX2", kVemoMotionSearchAvx2);
  if (forms.empty()) GTEST_SKIP() << "no SIMD form in this build";
  const uint32_t w = 80, h = 56;
  std::mt19937 random(23);
  for (int round = 0; round < 40; ++round) {
    std::vector<uint8_t> reference(w * h), source(w * h);
    const int kind = round % 4;
    auto value = [&] {
      switch (kind) {
        case 0: return static_cast<uint8_t>(random());
        case 1: return static_cast<uint8_t>(100 + random() % 3);
        case 2: return static_cast<uint8_t>(random() % 2 * 255);
        default: return static_cast<uint8_t>(random() % 16 == 0 ? 61 : 60);
      }
    };
    for (uint8_t &v : reference) v = value();
    for (size_t i = 0; i < source.size(); ++i) source[i] = random() % 4 == 0 ? value() : reference[(i + w + 1) % source.size()];
    const std::vector<uint16_t> sums = box_sums(reference, w, h);
    for (int n = 0; n < 60; ++n) {
      const auto bx = static_cast<uint32_t>(random() % (w - 7)), by = static_cast<uint32_t>(random() % (h - 7));
      const int range = n % 5 == 0 ? static_cast<int>(random() % 4) : 15;
      uint8_t block[64];
      VemoCopyBlockIn(&source[by * w + bx], w, block);
      uint32_t block_sum = 0;
      for (const uint8_t v : block) block_sum += v;
      const VemoMotionWindow window{block, block_sum, reference.data(), sums.data(), w, bx, by,
                                    std::max(-range, -static_cast<int>(bx)),
                                    std::min(range, static_cast<int>(w - bx) - 8),
                                    std::max(-range, -static_cast<int>(by)),
                                    std::min(range, static_cast<int>(h - by) - 8)};
      int px = 0, py = 0;
      kVemoSadPortable.motion_search(window, px, py);
      for (const auto &[name, search] : forms) {
        int x = 0, y = 0;
        search(window, x, y);
        EXPECT_EQ(std::make_pair(x, y), std::make_pair(px, py))
            << name << " round " << round << " block " << bx << "," << by << " range " << range;
      }
    }
  }
}

}  // namespace
}  // namespace tov::vemomake

namespace tov::vemomake {
namespace {

// The residue writer's update reports agree with the decoder's reading cut after each
// update: the bits taken and the residue held.
TEST(VemoResidueSteps, FollowTheDecoderUpdateByUpdate) {
  std::mt19937 random(17);
  for (int round = 0; round < 60; ++round) {
    int8_t residual[64] = {};
    const unsigned spread = 1u << (round % 8);
    for (size_t k = 0; k < 64; ++k) {
      if (random() % 3 == 0) residual[k] = static_cast<int8_t>(static_cast<int>(random() % (2 * spread)) - static_cast<int>(spread));
    }
    if (round == 0) residual[5] = -128;
    uint8_t memory[1024];
    VemoBitWriter writer(memory);
    const bool any = VemoWriteResidue(residual, writer);
    const size_t size = writer.finish();
    // Each value takes at most 8 updates.
    VemoResidueUpdate steps[512];
    const size_t count = VemoResidueUpdates(residual, steps, 512);
    EXPECT_EQ(count == 0, !any);
    if (!any) continue;
    uint8_t held[64] = {};
    for (size_t k = 0; k < count; ++k) {
      held[kVemoScan[steps[k].index]] = steps[k].value;
      VemoBitReader reader(std::span<const uint8_t>(memory, size));
      int8_t back[64];
      VemoReadResidueRaster(reader, static_cast<unsigned>(k), back);
      ASSERT_EQ(reader.consumed_bits(), steps[k].bits) << round << " update " << k;
      ASSERT_EQ(std::memcmp(back, held, 64), 0) << round << " update " << k;
    }
    EXPECT_EQ(std::memcmp(held, residual, 64), 0);
    // Asked for fewer, the follower gives the first ones and stops there.
    const size_t most = random() % count;
    VemoResidueUpdate first[512];
    ASSERT_EQ(VemoResidueUpdates(residual, first, most), most) << round;
    for (size_t k = 0; k < most; ++k) {
      ASSERT_EQ(first[k].bits, steps[k].bits) << round << " update " << k;
      ASSERT_EQ(first[k].index, steps[k].index) << round << " update " << k;
      ASSERT_EQ(first[k].value, steps[k].value) << round << " update " << k;
    }
  }
}

}  // namespace
}  // namespace tov::vemomake
