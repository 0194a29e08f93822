// Trees and codes written by the Huffman tree encoder decode through the Morvel tree
// reader to the values that were encoded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "morvel/morvel_trees.h"
#include "morvel_files.h"
#include "morvel_test_util.h"
#include "tov_file.h"
#include "tov_huff.h"

namespace tov::test {
namespace {

// Encodes random values with the Huffman encoder into temporary files, reads those back and checks
// that the Morvel reader yields the same values. The encoder needs its calls in order: statistics
// for the whole block, then HuffStartEncode, which writes the tree, then the codes. The 16-bit
// test gathers four trees in one file and gives each tree's codes a file of their own; the 8-bit
// test keeps tree and codes in one stream.
std::string temp_name(const std::string &what) {
  return ::testing::TempDir() + "morvel_huff_" + std::to_string(getpid()) + "_" + what;
}

std::vector<uint8_t> read_whole(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Values that often repeat one of the last three, so that the escapes pay.
std::vector<uint32_t> block_of_values(TestRandom &random, uint32_t distinct, uint32_t value_mask, size_t count) {
  // The pool may hold duplicates, so distinct is an upper limit; it must not be 0, as the pool
  // size is a divisor below.
  std::vector<uint32_t> pool;
  for (uint32_t i = 0; i < distinct; ++i) pool.push_back(random() & value_mask);
  std::vector<uint32_t> values;
  while (values.size() < count) {
    // Three values must exist before one is repeated: with exactly three, the index is 2, 1 or 0.
    if (values.size() >= 3 && random() % 2 == 0) {
      values.push_back(values[values.size() - 1 - random() % 3]);
    } else {
      values.push_back(pool[random() % pool.size()]);
    }
  }
  return values;
}

TEST(MorvHuffTrees, SixteenBitTreesRoundTrip) {
  TestRandom random(21);
  const std::vector<uint32_t> blocks[4] = {
      block_of_values(random, 300, 0xFFFF, 10000), block_of_values(random, 40, 0x0F0F, 10000),
      block_of_values(random, 3000, 0xFFFF, 10000), block_of_values(random, 77, 0xFF03, 10000)};
  const std::string tree_name = temp_name("trees");
  TOVFile *tree_file = TOVFileCreate(4096, tree_name.c_str());
  ASSERT_NE(tree_file, nullptr);
  std::array<uint32_t, 4> sizes{};
  std::array<uint64_t, 4> code_bits{};
  for (int tree = 0; tree < 4; ++tree) {
    HuffEncoder *encoder = HuffOpen(0);
    ASSERT_NE(encoder, nullptr);
    // The four encoders append to the same file in turn, so the trees lie in the order of sizes,
    // as build_trees takes them.
    HuffSetOutput(encoder, tree_file);
    HuffInitStats(encoder);
    for (uint32_t v : blocks[tree]) HuffAddStat(encoder, v);
    const int32_t size = HuffStartEncode(encoder);
    ASSERT_GT(size, 0) << tree;
    sizes[tree] = static_cast<uint32_t>(size);
    // The codes go to a file of their own.
    const std::string code_name = temp_name("codes" + std::to_string(tree));
    TOVFile *code_file = TOVFileCreate(4096, code_name.c_str());
    HuffSetOutput(encoder, code_file);
    for (uint32_t v : blocks[tree]) HuffEncode(encoder, v);
    // Whole bytes times 8 plus the bits of a begun byte: 3 bytes and 5 bits make 29.
    code_bits[tree] = TOVFileGetPos(code_file) * 8 + TOVFileBitPos(code_file);
    HuffClose(encoder);
    ASSERT_EQ(TOVFileClose(code_file), 0);
  }
  ASSERT_EQ(TOVFileClose(tree_file), 0);

  BuiltTrees built = build_trees(read_whole(tree_name), sizes);
  ASSERT_TRUE(built.ok);
  ::unlink(tree_name.c_str());
  // The repeats made escape leaves: some recent-value slot lies among the map tree's
  // nodes (8 bytes per internal node and one leaf more), not in the reserved positions.
  const uint32_t nodes_end = morv_node_area_offset(built.block(), kMorvMapTree) + 4 * ((sizes[0] - 16) / 4 + 1);
  // For a size of 416 the nodes take (416 - 16) / 4 + 1 = 101 words, or 404 bytes.
  bool escape_leaf = false;
  for (uint32_t slot : built.block().recent[kMorvMapTree].slot) escape_leaf = escape_leaf || slot < nodes_end;
  EXPECT_TRUE(escape_leaf);
  // Must come before the first symbol; from there each tree's codes are decoded in order, since an
  // escape stands for a recently decoded value.
  reset_recent_values(built.block());
  for (int tree = 0; tree < 4; ++tree) {
    SCOPED_TRACE(tree);
    const std::string code_name = temp_name("codes" + std::to_string(tree));
    const std::vector<uint8_t> codes = read_whole(code_name);
    ::unlink(code_name.c_str());
    StreamReader in{&codes};
    for (size_t i = 0; i < blocks[tree].size(); ++i) {
      ASSERT_EQ(decode_symbol(built.block(), tree, in), blocks[tree][i]) << i;
    }
    // Equal values alone would not show that the reader took exactly the bits written.
    EXPECT_EQ(in.position, code_bits[tree]);
  }
}

TEST(MorvHuffTrees, EightBitTreesRoundTrip) {
  TestRandom random(22);
  for (uint32_t distinct : {1u, 2u, 17u, 256u}) {
    SCOPED_TRACE(distinct);
    std::vector<uint32_t> values;
    // 251 is odd, so multiplying modulo 256 keeps the values distinct while spreading them: 0, 1,
    // 2 become 0, 251, 246.
    for (int i = 0; i < 5000; ++i) values.push_back(random() % distinct * 251 % 256);
    const std::string name = temp_name("bytes");
    TOVFile *file = TOVFileCreate(4096, name.c_str());
    HuffEncoder *encoder = HuffOpen(1);
    HuffSetOutput(encoder, file);
    HuffInitStats(encoder);
    for (uint32_t v : values) HuffAddStat(encoder, v);
    ASSERT_GT(HuffStartEncode(encoder), 0);
    for (uint32_t v : values) HuffEncode(encoder, v);
    HuffClose(encoder);
    ASSERT_EQ(TOVFileClose(file), 0);
    const std::vector<uint8_t> bytes = read_whole(name);
    ::unlink(name.c_str());

    MorvTreeBitReader bits(bytes);
    uint32_t present = 0;
    // The presence bit comes ahead of the tree and must be consumed first; the same reader then
    // runs on from the tree into the codes.
    ASSERT_TRUE(bits.read_bit(present));
    ASSERT_EQ(present, 1u);
    uint32_t area[512];
    ASSERT_TRUE(MorvBuildByteTree(bits, area));
    for (uint32_t v : values) {
      uint8_t decoded = 0;
      ASSERT_TRUE(morv_decode_byte(bits, area, decoded));
      ASSERT_EQ(decoded, v);
    }
  }
}

}  // namespace
}  // namespace tov::test
