// Coefficient and residue writers against the decoder's readers: equal values and equal
// bit counts, and the worked cases of the coding.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vemo/vemo_bitreader.h"
#include "vemo/vemo_residue.h"
#include "vemo/vemo_tables.h"
#include "vemomake/vemo_coefficient_writer.h"

namespace tov::vemomake {
namespace {

struct Written {
  std::vector<uint8_t> bytes;
  uint64_t bits;
};

template <class Write>
Written write_with(Write &&write) {
  std::vector<uint8_t> memory(4096);
  VemoBitWriter writer(memory);
  write(writer);
  const uint64_t bits = writer.bit_count();
  memory.resize(writer.finish());
  return {memory, bits};
}

TEST(VemoCoefficientWriter, RandomBlocksReadBackWithCountedBits) {
  std::mt19937 random(11);
  for (int trial = 0; trial < 4000; ++trial) {
    VemoCoefficients coefficients{};
    // Sparse to dense blocks, small to full-range values.
    const unsigned count = static_cast<unsigned>(random() % 64);
    const int spread = 1 << (random() % 16);
    for (unsigned i = 0; i < count; ++i) {
      const int value = static_cast<int>(random() % static_cast<unsigned>(2 * spread + 1)) - spread;
      coefficients[1 + random() % 63] = static_cast<int16_t>(std::clamp(value, -32767, 32767));
    }
    coefficients[0] = 77;
    const Written written = write_with([&](VemoBitWriter &w) { VemoWriteCoefficients(coefficients, w); });
    ASSERT_EQ(written.bits, VemoCoefficientBits(coefficients)) << trial;
    VemoBitReader reader(written.bytes);
    VemoCoefficients read{};
    read[0] = 77;
    VemoReadCoefficients(reader, read);
    ASSERT_EQ(read, coefficients) << trial;
    ASSERT_EQ(reader.consumed_bits(), written.bits) << trial;
  }
}

TEST(VemoCoefficientWriter, SingleUnitCoefficientIsFoundInTheLastPass) {
  VemoCoefficients coefficients{};
  coefficients[kVemoScan[2]] = -1;
  // Count 1, then one pass: bits for (4,0), (24,0), (44,0) are 0, (1,3) is 0, (2,3) is 1
  // and its sign, (3,3) is 0.
  const Written written = write_with([&](VemoBitWriter &w) { VemoWriteCoefficients(coefficients, w); });
  EXPECT_EQ(written.bits, 4u + 6u + 1u);
  EXPECT_EQ(written.bytes[0] & 0x0F, 1);  // the count
  EXPECT_EQ(written.bytes[0] >> 4, 0);     // (4,0), (24,0), (44,0), (1,3) not at level 1
  EXPECT_EQ(written.bytes[1] & 0x07, 3);   // (2,3) at level 1, its sign, then (3,3)
}

std::vector<int8_t> random_residual(std::mt19937 &random) {
  std::vector<int8_t> residual(64, 0);
  const unsigned count = static_cast<unsigned>(random() % 65);
  const int spread = 1 << (random() % 8);
  for (unsigned i = 0; i < count; ++i) {
    const int value = static_cast<int>(random() % static_cast<unsigned>(2 * spread + 1)) - spread;
    residual[random() % 64] = static_cast<int8_t>(std::clamp(value, -128, 127));
  }
  return residual;
}

TEST(VemoResidueWriter, RandomResiduesReadBackWholeAndCut) {
  std::mt19937 random(5);
  for (int trial = 0; trial < 3000; ++trial) {
    const std::vector<int8_t> residual = random_residual(random);
    bool any = false;
    for (int8_t v : residual) any = any || v != 0;
    bool wrote = false;
    const Written written = write_with([&](VemoBitWriter &w) { wrote = VemoWriteResidue(residual.data(), w); });
    ASSERT_EQ(wrote, any) << trial;
    if (!any) {
      ASSERT_EQ(written.bits, 0u);
      continue;
    }
    // With a limit above every update the whole residue is read, bit for bit.
    VemoBitReader reader(written.bytes);
    int8_t back[64];
    VemoReadResidueRaster(reader, 1000, back);
    ASSERT_EQ(std::vector<int8_t>(back, back + 64), residual) << trial;
    ASSERT_EQ(reader.consumed_bits(), written.bits) << trial;
    // A cut read stops early and never reads past the residue.
    VemoBitReader cut(written.bytes);
    VemoReadResidueRaster(cut, static_cast<unsigned>(random() % 8), back);
    ASSERT_LE(cut.consumed_bits(), written.bits);
  }
}

TEST(VemoResidueWriter, WorkedCases) {
  int8_t residual[64] = {};
  EXPECT_FALSE(write_with([&](VemoBitWriter &w) { EXPECT_FALSE(VemoWriteResidue(residual, w)); }).bits);

  // Only -128: level field 7, found in the first pass with sign 1, then refinement bits
  // that are all 0.
  residual[0] = -128;
  const Written written = write_with([&](VemoBitWriter &w) { EXPECT_TRUE(VemoWriteResidue(residual, w)); });
  VemoBitReader reader(written.bytes);
  EXPECT_EQ(reader.bits(3), 7u);
  // First pass: (4,0), (24,0), (44,0) empty of level 8 -> 0 bits; (0,2) -> 1, then the
  // group 0..3: index 0 -> 0 and the sign 1; indices 1..3 -> 1 each.
  EXPECT_EQ(reader.bits(3), 0u);
  EXPECT_EQ(reader.bit(), 1u);
  EXPECT_EQ(reader.bit(), 0u);
  EXPECT_EQ(reader.bit(), 1u);
  uint64_t ones = 0;
  for (uint64_t i = reader.consumed_bits(); i < written.bits; ++i) ones += reader.bit();
  EXPECT_EQ(ones, 3u);  // the three group indices put in front; refinements are all 0
  VemoBitReader again(written.bytes);
  int8_t back[64];
  VemoReadResidueRaster(again, 0, back);
  EXPECT_EQ(back[0], -128);
}

TEST(VemoCopyBits, MovesBitsInOrder) {
  const std::vector<uint8_t> source = {0xA5, 0x3C, 0xFF, 0x01};
  for (unsigned n : {0u, 1u, 8u, 13u, 32u}) {
    VemoBitReader reader(source);
    std::vector<uint8_t> memory(8);
    VemoBitWriter writer(memory);
    writer.put(1, 1);
    VemoCopyBits(writer, reader, n);
    EXPECT_EQ(reader.consumed_bits(), n);
    EXPECT_EQ(writer.bit_count(), 1u + n);
    writer.finish();
    VemoBitReader check(memory);
    EXPECT_EQ(check.bit(), 1u);
    VemoBitReader original(source);
    for (unsigned i = 0; i < n; ++i) ASSERT_EQ(check.bit(), original.bit()) << n << " " << i;
  }
}

TEST(VemoBitWriter, FullBufferFailsWithoutOverrun) {
  std::vector<uint8_t> memory(8, 0xEE);
  VemoBitWriter writer(std::span<uint8_t>(memory.data(), 4));
  writer.put(0x12345678, 32);
  EXPECT_FALSE(writer.failed());
  writer.put(0xFFFFFFFF, 32);
  EXPECT_TRUE(writer.failed());
  EXPECT_EQ(writer.finish(), 0u);
  EXPECT_EQ(memory[4], 0xEE);
  EXPECT_EQ(memory[0], 0x78);
}

}  // namespace
}  // namespace tov::vemomake
