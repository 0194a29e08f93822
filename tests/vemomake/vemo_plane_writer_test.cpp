// Plane writer against the plane decoder: random decision maps decode to exactly the
// writer's reconstruction, and the chunk and tree coding follow the worked cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "vemo/vemo_bitreader.h"
#include "vemo/vemo_plane_test_util.h"
#include "vemomake/vemo_code_choice.h"
#include "vemomake/vemo_plane_writer.h"

namespace tov::vemomake {
namespace {

using test::BundleMemory;

struct Plane {
  uint32_t width, height;
  std::vector<uint8_t> source, previous;
  std::vector<VemoBlockRecord> records;
  Plane(uint32_t w, uint32_t h)
      : width(w), height(h), source(size_t{w} * h), previous(size_t{w} * h), records(size_t{w / 8} * (h / 8)) {}
  VemoBlockRecord &at(uint32_t x, uint32_t y) { return records[size_t{y / 8} * (width / 8) + x / 8]; }
  void decide(uint32_t x, uint32_t y, int32_t type, int32_t parameter = 0, int dx = 0, int dy = 0) {
    VemoBlockRecord &r = at(x, y);
    r.chosen_type = type;
    r.chosen_parameter = parameter;
    r.motion_x = static_cast<int8_t>(dx);
    r.motion_y = static_cast<int8_t>(dy);
  }
};

struct Result {
  size_t size;
  std::vector<uint8_t> output, reconstruction;
  VemoPlaneStats stats;
};

Result write(const Plane &plane, bool key, size_t output_bytes = 0, size_t scratch_bytes = 0, uint32_t bands = 1) {
  const size_t samples = plane.source.size();
  Result result{0, std::vector<uint8_t>(output_bytes != 0 ? output_bytes : samples * 2 + 4096),
                std::vector<uint8_t>(samples, 0x5A), {}};
  std::vector<uint8_t> scratch(scratch_bytes != 0 ? scratch_bytes : samples * 3 + 65536);
  result.size = VemoWritePlane(result.reconstruction.data(), key ? nullptr : plane.previous.data(), result.output,
                               scratch, plane.records.data(), plane.source.data(), plane.width, plane.height,
                               nullptr, &result.stats, bands);
  return result;
}

// Decodes the written plane onto a plane of different contents and checks it against the
// writer's reconstruction, the end position and the counted bits.
void expect_decodes(const Plane &plane, const Result &result) {
  ASSERT_NE(result.size, 0u);
  ASSERT_EQ(result.size % 4, 0u);
  BundleMemory bundles(plane.width);
  std::vector<uint8_t> decoded(plane.source.size(), 0xA5);
  const size_t end = VemoDecodePlane(decoded.data(), plane.previous.data(), plane.width, plane.height,
                                     plane.width, std::span<const uint8_t>(result.output.data(), result.size),
                                     bundles.buffers(), 0);
  EXPECT_EQ(end, result.size);
  for (size_t i = 0; i < decoded.size(); ++i) {
    ASSERT_EQ(decoded[i], result.reconstruction[i])
        << "x " << i % plane.width << " y " << i / plane.width;
  }
  uint64_t bits = result.stats.header_bits + result.stats.inline_bits;
  for (uint64_t b : result.stats.bits) bits += b;
  EXPECT_EQ((bits + 31) / 32 * 4, result.size);
}

void expect_same(const Result &expected, const Result &result) {
  ASSERT_EQ(result.size, expected.size);
  EXPECT_TRUE(std::equal(result.output.begin(), result.output.begin() + static_cast<ptrdiff_t>(result.size),
                         expected.output.begin()));
  EXPECT_EQ(result.reconstruction, expected.reconstruction);
  EXPECT_EQ(std::memcmp(&result.stats, &expected.stats, sizeof result.stats), 0);
}

// A random plane with smooth areas, noise and flat patches; the previous plane is the
// source moved and disturbed, so that every prediction type has work to do.
void fill_planes(Plane &plane, std::mt19937 &random) {
  for (uint32_t y = 0; y < plane.height; ++y) {
    for (uint32_t x = 0; x < plane.width; ++x) {
      const unsigned noise = static_cast<unsigned>(random());
      const size_t i = size_t{y} * plane.width + x;
      const unsigned region = (x / 24 + y / 16) % 3;
      plane.source[i] = static_cast<uint8_t>(region == 0 ? x * 3 + y : region == 1 ? noise : 40 + (noise % 3));
      plane.previous[i] = static_cast<uint8_t>(plane.source[i] + noise % 5 - 2);
    }
  }
}

// A valid random decision for every block: scaled areas with every sub-type, every 8x8
// type with parameters over their whole range, and motion vectors inside the plane.
void random_decisions(Plane &plane, std::mt19937 &random, bool key) {
  auto pick = [&](unsigned n) { return static_cast<int32_t>(random() % n); };
  const uint32_t w = plane.width, h = plane.height;
  std::vector<bool> done(plane.records.size(), false);
  auto parameter_for = [&](int32_t type) -> int32_t {
    switch (type) {
      case 3: return pick(16) * 256 + (random() % 2 != 0 ? pick(256) : pick(8));
      case 4: return pick(128);
      case 5:
      case 7: return pick(16);
      case 6: return pick(256);
      case 8: return pick(256) + 256 * pick(256);
      default: return 0;
    }
  };
  for (uint32_t y = 0; y < h; y += 8) {
    for (uint32_t x = 0; x < w; x += 8) {
      const size_t index = size_t{y / 8} * (w / 8) + x / 8;
      if (done[index]) continue;
      if (x % 16 == 0 && y % 16 == 0 && x + 16 <= w && y + 16 <= h && pick(4) == 0) {
        static constexpr int32_t kSubTypes[5] = {3, 5, 6, 8, 9};
        const int32_t sub_type = kSubTypes[pick(5)];
        plane.decide(x, y, 1, parameter_for(sub_type));
        plane.decide(x + 8, y, sub_type);
        plane.decide(x, y + 8, 1);
        plane.decide(x + 8, y + 8, 1);
        done[index] = done[index + 1] = done[index + w / 8] = done[index + w / 8 + 1] = true;
        continue;
      }
      static constexpr int32_t kKeyTypes[5] = {3, 5, 6, 8, 9};
      static constexpr int32_t kTypes[9] = {0, 2, 3, 4, 5, 6, 7, 8, 9};
      const int32_t type = key ? kKeyTypes[pick(5)] : kTypes[pick(9)];
      const int dx = std::clamp(pick(31) - 15, -static_cast<int>(x), static_cast<int>(w - 8 - x));
      const int dy = std::clamp(pick(31) - 15, -static_cast<int>(y), static_cast<int>(h - 8 - y));
      plane.decide(x, y, type, parameter_for(type), dx, dy);
      if (!key && pick(8) == 0) {
        // A residual of -128 across the block: the cheapest inter DC candidate there.
        plane.decide(x, y, pick(2) == 0 ? 7 : 4, pick(2) == 0 ? 0 : pick(16), dx, dy);
        for (uint32_t r = 0; r < 8; ++r)
          for (uint32_t c = 0; c < 8; ++c)
            plane.source[size_t{y + r} * w + x + c] = static_cast<uint8_t>(
                plane.previous[size_t(int(y + r) + dy) * w + size_t(int(x + c) + dx)] - 128);
      }
    }
  }
}

TEST(VemoPlaneWriter, RandomDecisionMapsDecodeToTheReconstruction) {
  const uint32_t sizes[][2] = {{8, 8}, {24, 24}, {40, 16}, {648, 488}, {4032, 16}};
  std::mt19937 random(3);
  for (const auto &size : sizes) {
    const int trials = size[0] * size[1] > 100000 ? 2 : 12;
    for (int trial = 0; trial < trials; ++trial) {
      for (bool key : {true, false}) {
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << " trial " << trial << " key " << key);
        Plane plane(size[0], size[1]);
        fill_planes(plane, random);
        random_decisions(plane, random, key);
        expect_decodes(plane, write(plane, key));
      }
    }
  }
}

TEST(VemoPlaneWriter, FlatResidualOfMinus128) {
  // Source 128 below the prediction everywhere: the inter DC of quantiser 0 would be
  // -1024, which the first value of a DC chunk cannot carry; the residue finds -128 at
  // once.
  Plane plane(24, 8);
  std::fill(plane.previous.begin(), plane.previous.end(), uint8_t{200});
  std::fill(plane.source.begin(), plane.source.end(), uint8_t{72});
  plane.decide(0, 0, 7, 0);
  plane.decide(8, 0, 4, 127);
  plane.decide(16, 0, 7, 0);
  const Result result = write(plane, false);
  expect_decodes(plane, result);
  for (size_t x = 0; x < 8; ++x) EXPECT_EQ(result.reconstruction[8 + x], 72);
  // The DC chunk: count, -1023 as 10 bits of magnitude and a sign, one group of L = 0.
  EXPECT_EQ(result.stats.bits[kVemoBundleInterDc], 10u + 11u + 4u);
}

TEST(VemoPlaneWriter, SkipPlaneWritesRepeatChunksAndEmptyBundles) {
  Plane plane(64, 16);
  for (auto &r : plane.records) r.chosen_type = 0;
  const Result result = write(plane, false);
  expect_decodes(plane, result);
  // After the header trees: the block types' count (bit length of 511 + 8 = 10 bits),
  // bit 1 and 4 bits 0; then every other bundle a count of 0.
  VemoBitReader reader(result.output);
  for (uint64_t i = 0; i < result.stats.header_bits; ++i) reader.bit();
  EXPECT_EQ(reader.bits(10), 16u);
  EXPECT_EQ(reader.bit(), 1u);
  EXPECT_EQ(reader.bits(4), 0u);
  // Every count field is 10 bits wide here (sub-block types count from half the width).
  for (int bundle = 1; bundle < 9; ++bundle) EXPECT_EQ(reader.bits(10), 0u) << bundle;
  EXPECT_EQ(result.stats.bits[kVemoBundleTypes], 15u);
}

// Bits of a one-row type chunk: count field, the symbol-form bit, then each symbol's code
// under the code chosen from the same symbol counts.
uint64_t type_chunk_bits(unsigned count_bits, const std::vector<unsigned> &symbols) {
  uint32_t counts[16] = {};
  for (unsigned s : symbols) ++counts[s];
  std::vector<uint8_t> memory(64);
  VemoBitWriter writer(memory);
  const VemoSymbolCodes codes = VemoChooseCode(counts, writer);
  uint64_t bits = count_bits + 1;
  for (unsigned s : symbols) bits += codes.lengths[s];
  return bits;
}

TEST(VemoPlaneWriter, TypeRepeatsAndEqualColours) {
  // One row of six intra blocks: bit 0, the code of 5, repeat symbol 12, one more 5.
  Plane plane(48, 8);
  for (uint32_t x = 0; x < 48; x += 8) plane.decide(x, 0, 5, 3);
  std::mt19937 random(1);
  fill_planes(plane, random);
  const Result intra = write(plane, true);
  expect_decodes(plane, intra);
  EXPECT_EQ(intra.stats.bits[kVemoBundleTypes], type_chunk_bits(10, {5, 12, 5}));

  // Nine flat intra blocks share one DC: 11 bits for the first, then a group of eight
  // differences of 0 that takes only its 4-bit length.
  Plane flat(72, 8);
  std::fill(flat.source.begin(), flat.source.end(), uint8_t{128});
  for (uint32_t x = 0; x < 72; x += 8) flat.decide(x, 0, 5, 0);
  const Result dc = write(flat, true);
  expect_decodes(flat, dc);
  EXPECT_EQ(dc.stats.bits[kVemoBundleIntraDc], 10u + 11u + 4u);
  EXPECT_EQ(dc.reconstruction, flat.source);

  // 200 blocks of one fill colour in one row: the colour chunk is bit 1 and one colour.
  Plane fills(1600, 8);
  for (uint32_t x = 0; x < 1600; x += 8) fills.decide(x, 0, 6, 77);
  const Result result = write(fills, true);
  expect_decodes(fills, result);
  // Count field (bit length of 511 + 64 * 200 = 14 bits), bit 1, and one colour of two
  // codes of at most 7 bits.
  EXPECT_LE(result.stats.bits[kVemoBundleColours], 14u + 1u + 14u);
}

TEST(VemoPlaneWriter, LongTypeRunsUseTheLargeRepeatSymbols) {
  // A change to 6 followed by 31 more: symbols 14, 14, 12 and three codes of 6; followed
  // by 33 more: symbol 15 and one code (15 only for more than 32 repeats).
  struct Case {
    uint32_t blocks;
    std::vector<unsigned> symbols;
  };
  const Case cases[] = {{32, {6, 14, 14, 12, 6, 6, 6}}, {34, {6, 15, 6}}, {100, {6, 15, 15, 15, 6, 6, 6}}};
  for (const Case &c : cases) {
    Plane plane(c.blocks * 8, 8);
    for (uint32_t x = 0; x < c.blocks * 8; x += 8) plane.decide(x, 0, 6, 9);
    const Result result = write(plane, true);
    expect_decodes(plane, result);
    EXPECT_EQ(result.stats.bits[kVemoBundleTypes], type_chunk_bits(10, c.symbols)) << c.blocks;
  }
}

TEST(VemoPlaneWriter, ManyRowsSpanSeveralChunks) {
  // Raw blocks fill colour chunks past 512 elements every row; fills close theirs only
  // after many rows; the last rows leave some bundles without elements.
  Plane plane(32, 512);
  std::mt19937 random(9);
  fill_planes(plane, random);
  for (uint32_t y = 0; y < 512; y += 8)
    for (uint32_t x = 0; x < 32; x += 8) plane.decide(x, y, y < 400 ? (x == 0 ? 9 : 6) : 2, 5);
  expect_decodes(plane, write(plane, false));
}

TEST(VemoPlaneWriter, BandsGiveTheSameOutputAsOneBand) {
  // Small tall planes: many band boundaries, each continuing the type repeats, the
  // sub-block types, the colour contexts and the chunks of the band before.
  const uint32_t sizes[][2] = {{48, 160}, {16, 256}, {136, 96}, {648, 488}};
  std::mt19937 random(11);
  for (const auto &size : sizes) {
    for (int trial = 0; trial < 24; ++trial) {
      const bool key = trial % 2 == 0;
      const uint32_t bands = 2 + static_cast<uint32_t>(trial / 2) % 7;
      SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << " trial " << trial << " bands " << bands);
      Plane plane(size[0], size[1]);
      fill_planes(plane, random);
      random_decisions(plane, random, key);
      const Result whole = write(plane, key);
      expect_decodes(plane, whole);
      expect_same(whole, write(plane, key, 0, 0, bands));
      if (size[0] * size[1] > 100000 && trial == 3) break;
    }
  }
  // Rows of five blocks (or five scaled areas) of one type, often that of the row before:
  // a band's first row continues the type repeats of the band before (five repeats are
  // counted unlike a new type and four repeats), and its sub-block types.
  for (int trial = 0; trial < 16; ++trial) {
    const bool scaled = trial % 2 != 0;
    Plane plane(scaled ? 80 : 40, 256);
    fill_planes(plane, random);
    int32_t type = 6;
    for (uint32_t y = 0; y < 256; y += 16) {
      if (random() % 3 == 0) type = std::array<int32_t, 3>{6, 8, 9}[random() % 3];
      for (uint32_t x = 0; x < plane.width; x += 8) {
        for (uint32_t row : {y, y + 8}) plane.decide(x, row, scaled ? 1 : type, 9);
        if (scaled && x % 16 == 8) plane.decide(x, y, type);
      }
    }
    const Result whole = write(plane, true);
    expect_decodes(plane, whole);
    for (uint32_t bands = 2; bands <= 8; ++bands) expect_same(whole, write(plane, true, 0, 0, bands));
  }
  // Fills in the top and bottom rows, blocks without colours in between (intra blocks, or
  // skips on a later frame), so that some bands hold no colour: the first colour after
  // them follows the last one before them. High nibble 12 is followed by 3 there and twice
  // more below: with one count fewer its context would take another code.
  for (const bool key : {true, false}) {
    SCOPED_TRACE(key ? "colourless intra rows" : "colourless skip rows");
    Plane plane(48, 256);
    fill_planes(plane, random);
    for (uint32_t y = 0; y < 256; y += 8) {
      for (uint32_t x = 0; x < 48; x += 8) {
        if (y >= 64 && y < 192) {
          plane.decide(x, y, key ? 5 : 0, 2);
        } else {
          plane.decide(x, y, 6, y < 64 ? 0x97 : 0x35);
        }
      }
    }
    plane.decide(40, 56, 6, 0xC5);
    plane.decide(8, 200, 6, 0xC5);
    plane.decide(8, 232, 6, 0xC5);
    const Result whole = write(plane, key);
    expect_decodes(plane, whole);
    for (uint32_t bands = 2; bands <= 8; ++bands) expect_same(whole, write(plane, key, 0, 0, bands));
  }
}

TEST(VemoPlaneWriter, BandShortOfScratchFallsBackToOneBand) {
  // Raw noise in the top rows, fills below: in four bands the first band's share of a
  // tight scratch area cannot hold its colours, while the plane as one band fits.
  Plane plane(64, 256);
  std::mt19937 random(5);
  for (uint8_t &sample : plane.source) sample = static_cast<uint8_t>(random());
  for (uint32_t y = 0; y < 256; y += 8)
    for (uint32_t x = 0; x < 64; x += 8) plane.decide(x, y, y < 64 ? 9 : 6, 7);
  const Result whole = write(plane, true);
  expect_decodes(plane, whole);
  const size_t tight = 12 * 1024;
  expect_same(whole, write(plane, true, 0, tight));
  expect_same(whole, write(plane, true, 0, tight, 4));
}

TEST(VemoPlaneWriter, SmallBuffersFailWithoutOverrun) {
  Plane plane(8, 8);
  std::mt19937 random(2);
  for (uint8_t &sample : plane.source) sample = static_cast<uint8_t>(random());
  plane.decide(0, 0, 9);
  const Result full = write(plane, true);
  expect_decodes(plane, full);
  // A noisy raw 8x8 plane needs more than 11/10 of its 64 bytes; the coded-plane
  // capacity has room for it.
  EXPECT_GT(full.size, 70u);
  EXPECT_LE(full.size, VemoCodedPlaneCapacity(8, 8));
  for (size_t bytes : {size_t{4}, size_t{40}, full.size - 4}) {
    EXPECT_EQ(write(plane, true, bytes).size, 0u) << bytes;
  }
  EXPECT_EQ(write(plane, true, full.size).size, full.size);
  // Scratch too small for the bundle pages.
  EXPECT_EQ(write(plane, true, 0, 512).size, 0u);
}

// Two-colour blocks: each pixel takes the nearer of the decision's two colours, the
// second (hi) when it lies exactly midway, whichever of them is larger. Each block holds
// lo-like values on its left half, hi-like ones on its right and the case's value on the
// diagonal, so that which colour the diagonal takes also decides which colour goes first.
TEST(VemoPlaneWriter, TwoColourPixelTakesTheNearerColourAndHiWhenMidway) {
  struct Case {
    const char *name;
    int lo, hi, value, taken;
  };
  const Case cases[] = {
      {"midway", 10, 30, 20, 30},
      {"below midway", 10, 30, 19, 10},
      {"above midway", 10, 30, 21, 30},
      {"odd sum, nearer lo", 10, 31, 20, 10},
      {"odd sum, nearer hi", 10, 31, 21, 31},
      {"lo above hi, midway", 200, 100, 150, 100},
      {"lo above hi, nearer lo", 200, 100, 151, 200},
      {"one colour", 40, 40, 90, 40},
  };
  constexpr uint32_t kBlocks = sizeof cases / sizeof cases[0];
  Plane plane(kBlocks * 8, 8);
  for (uint32_t b = 0; b < kBlocks; ++b) {
    const Case &c = cases[b];
    plane.decide(b * 8, 0, kVemoTwoColour, c.lo + 256 * c.hi);
    for (uint32_t r = 0; r < 8; ++r)
      for (uint32_t j = 0; j < 8; ++j)
        plane.source[size_t{r} * plane.width + b * 8 + j] =
            static_cast<uint8_t>(j == r ? c.value : j < 4 ? c.lo + (c.lo < c.hi ? -3 : 3) : c.hi);
  }
  const Result result = write(plane, true);
  expect_decodes(plane, result);
  for (uint32_t b = 0; b < kBlocks; ++b) {
    const Case &c = cases[b];
    for (uint32_t r = 0; r < 8; ++r)
      for (uint32_t j = 0; j < 8; ++j)
        EXPECT_EQ(+result.reconstruction[size_t{r} * plane.width + b * 8 + j], j == r ? c.taken : j < 4 ? c.lo : c.hi)
            << c.name << " row " << r << " column " << j;
  }
}

TEST(VemoPlaneWriter, RefusesUncodableDecisions) {
  Plane plane(32, 16);
  std::mt19937 random(4);
  fill_planes(plane, random);
  for (auto &r : plane.records) r.chosen_type = 6;
  auto refused = [&](auto change) {
    Plane bad = plane;
    change(bad);
    return write(bad, false).size == 0;
  };
  EXPECT_TRUE(refused([](Plane &p) { p.decide(8, 0, 2, 0, -9, 0); }));    // source left of the plane
  EXPECT_TRUE(refused([](Plane &p) { p.decide(24, 8, 7, 0, 1, 0); }));    // right of it
  EXPECT_TRUE(refused([](Plane &p) { p.decide(8, 0, 1, 0); }));           // scaled off the 16 grid
  EXPECT_TRUE(refused([](Plane &p) {                                      // no sub-type beside it
    p.decide(0, 0, 1, 0);
    p.decide(8, 0, 0);
  }));
  EXPECT_TRUE(refused([](Plane &p) { p.decide(0, 8, 1, 0); }));           // lower half alone
  EXPECT_TRUE(refused([](Plane &p) { p.decide(0, 0, 5, 16); }));          // quantiser
  EXPECT_TRUE(refused([](Plane &p) { p.decide(0, 0, 4, 128, 0, 0); }));   // update limit
  EXPECT_TRUE(refused([](Plane &p) { p.decide(0, 0, 10); }));             // type
  // Skips and motion need a previous plane.
  Plane key = plane;
  key.decide(0, 0, 0);
  EXPECT_EQ(write(key, true).size, 0u);
}

TEST(VemoPlaneWriter, RefusesCountsWiderThanTheirField) {
  // Raw blocks across a row of 4104 samples: 32832 colours do not fit 15 bits.
  Plane wide(4104, 8);
  for (auto &r : wide.records) r.chosen_type = 9;
  EXPECT_EQ(write(wide, true).size, 0u);
  Plane widest(4032, 8);
  for (auto &r : widest.records) r.chosen_type = 9;
  expect_decodes(widest, write(widest, true));
}

TEST(VemoPlaneWriter, MeasurementsFeedTheController) {
  Plane plane(64, 64);
  std::mt19937 random(6);
  fill_planes(plane, random);
  for (uint32_t y = 0; y < 64; y += 8)
    for (uint32_t x = 0; x < 64; x += 8) {
      plane.decide(x, y, (x / 8) % 2 == 0 ? 8 : 2, 30 + 256 * 200, -1, y == 0 ? 1 : -1);
    }
  VemoPlaneController controller{};
  std::vector<uint8_t> output(65536), scratch(65536), recon(plane.source.size());
  VemoPlaneStats stats{};
  ASSERT_NE(VemoWritePlane(recon.data(), plane.previous.data(), output, scratch, plane.records.data(),
                           plane.source.data(), 64, 64, &controller, &stats),
            0u);
  EXPECT_EQ(stats.symbols[kVemoBundleTypes], 64u);
  EXPECT_EQ(controller.block_type.counts[0], 65u);
  EXPECT_EQ(controller.block_type.bits[0], stats.bits[kVemoBundleTypes]);
  EXPECT_EQ(controller.pattern.counts[0], stats.symbols[kVemoBundlePatterns] / 8 + 1);
  EXPECT_EQ(controller.motion.counts[0], stats.symbols[kVemoBundleXOffsets] + 1);
  EXPECT_EQ(controller.motion.bits[0], stats.bits[kVemoBundleXOffsets] + stats.bits[kVemoBundleYOffsets]);
  EXPECT_EQ(controller.colour.measured_count, stats.symbols[kVemoBundleColours] + 1);
  // Too few symbols leave the history alone.
  EXPECT_EQ(controller.intra_dc.counts[0], 0u);
}

TEST(VemoChooseCode, PicksShortCodesForFrequentSymbols) {
  std::vector<uint8_t> memory(64);
  const uint32_t none[16] = {};
  {
    VemoBitWriter writer(memory);
    const VemoSymbolCodes codes = VemoChooseCode(none, writer);
    EXPECT_EQ(writer.bit_count(), 4u);  // code 0 alone
    for (uint8_t length : codes.lengths) EXPECT_EQ(length, 4);
  }
  uint32_t skewed[16] = {};
  skewed[7] = 1000;
  skewed[3] = 10;
  VemoBitWriter writer(memory);
  const VemoSymbolCodes codes = VemoChooseCode(skewed, writer);
  EXPECT_EQ(codes.lengths[7], 1);
  // The codes form a complete prefix code over the symbols.
  double kraft = 0;
  for (uint8_t length : codes.lengths) kraft += 1.0 / double(1u << length);
  EXPECT_EQ(kraft, 1.0);
}

}  // namespace
}  // namespace tov::vemomake
