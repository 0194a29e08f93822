// Tests of the Morvel header trees: decoding, recent values, absent trees, bad streams.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "morvel/morvel_trees.h"
#include "morvel_test_util.h"
#include "support/morvel_writer.h"

namespace tov::test {
namespace {

#ifdef NDEBUG
constexpr int kSymbolsPerTree = 10000;
#else
constexpr int kSymbolsPerTree = 3000;
#endif

// The writer's view of what decoding a leaf yields: escape leaves give the recent
// value they stand for, and every symbol moves the recent values on.
struct RecentModel {
  uint32_t slot[3] = {0, 0, 0};
  uint32_t decode(const Tree16 &tree, uint32_t value) {
    uint32_t word = value * 0x10001u;
    for (int i = 0; i < 3; ++i) {
      if (value == tree.escapes[i]) {
        word = slot[i];
        break;
      }
    }
    if (word != slot[0]) {
      slot[2] = slot[1];
      slot[1] = slot[0];
      slot[0] = word;
    }
    return word >> 16;
  }
};

// A skewed tree with codes of every length from 1 to `longest` (two of the longest).
CodeTree skewed_tree(uint32_t first_value, unsigned longest) {
  std::vector<std::pair<uint32_t, unsigned>> lengths;
  for (unsigned length = 1; length < longest; ++length) lengths.emplace_back(first_value + length, length);
  lengths.emplace_back(first_value + longest, longest);
  lengths.emplace_back(first_value + longest + 1, longest);
  return tree_from_lengths(lengths);
}

CodeTree random_frequency_tree(std::mt19937 &random, size_t count, uint32_t value_mask) {
  std::vector<std::pair<uint32_t, uint64_t>> counts;
  std::set<uint32_t> seen;
  while (counts.size() < count) {
    const auto value = static_cast<uint32_t>(random() & value_mask);
    if (!seen.insert(value).second) continue;
    counts.emplace_back(value, 1 + random() % 1000 * (random() % 7 == 0 ? 100 : 1));
  }
  return tree_from_frequencies(counts);
}

// Encodes random leaves of every present tree (the longest codes and every escape leaf
// among them) and checks each decoded value and its bit count against the writer.
void check_random_symbols(const std::array<Tree16, 4> &trees, uint32_t seed) {
  BuiltTrees built = build_trees(trees);
  ASSERT_TRUE(built.ok);
  std::mt19937 random(seed);
  for (int tree = 0; tree < 4; ++tree) {
    SCOPED_TRACE(tree);
    const Tree16 &written = trees[tree];
    std::vector<size_t> leaves;
    if (written.present) {
      const CodeTree &shape = written.shape;
      for (size_t k = 0; k < shape.leaf_count(); ++k) {
        if (shape.leaf_codes[k].length() == shape.longest_code()) leaves.push_back(k);
      }
      while (leaves.size() < kSymbolsPerTree) leaves.push_back(random() % shape.leaf_count());
    }
    BitWriter out;
    for (size_t k : leaves) out.put_code(written.shape.leaf_codes[k]);
    std::vector<uint8_t> stream = out.bytes();
    StreamReader in{&stream};
    RecentModel model;
    reset_recent_values(built.block());
    for (size_t k : leaves) {
      const size_t before = in.position;
      const uint32_t expected = model.decode(written, written.shape.leaf_values[k]);
      ASSERT_EQ(decode_symbol(built.block(), tree, in), expected);
      ASSERT_EQ(in.position - before, written.shape.leaf_codes[k].length());
    }
    if (!written.present) {
      // An absent tree yields its reset value without consuming bits.
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(decode_symbol(built.block(), tree, in), 0u);
        EXPECT_EQ(in.position, 0u);
      }
    }
  }
}

TEST(MorvTrees, RandomSymbolsDecodeToWriterValuesAndBitCounts) {
  std::mt19937 random(7);
  // Codes up to 32 bits (past the 12-bit and 10-bit lookups), escapes on short, long
  // and longest codes, frequency-built trees of hundreds of leaves.
  CodeTree map = skewed_tree(0x100, 32);
  CodeTree type = skewed_tree(0x20, 14);
  std::array<Tree16, 4> trees = {make_tree16(map, {0x101, 0x110, 0x120}),
                                 make_tree16(random_frequency_tree(random, 300, 0xFFFF)),
                                 make_tree16(random_frequency_tree(random, 2244, 0xFFFF)),
                                 make_tree16(type, {0x22, 0x2D, 0xFFFF})};
  auto leaf = [&](int tree, size_t k) { return static_cast<uint16_t>(trees[tree].shape.leaf_values[k]); };
  trees[1].escapes = {leaf(1, 3), leaf(1, 200), leaf(1, 7)};
  trees[2].escapes = {0xFFFF, leaf(2, 1000), 0xFFFE};
  check_random_symbols(trees, 11);

  // Absent and one-leaf trees beside hand-shaped ones.
  std::array<Tree16, 4> sparse = {absent_tree16(),
                                  make_tree16(tree_from_codes({{0x0A0B, ""}})),
                                  make_tree16(tree_from_codes({{0x1234, "0"}, {0x0001, "10"}, {0x0002, "110"},
                                                               {0x7777, "111"}}),
                                              {0x7777, 0xFFFF, 0xFFFF}),
                                  make_tree16(tree_from_codes({{0x03, ""}}), {0x03, 0xFFFF, 0xFFFF})};
  check_random_symbols(sparse, 12);
}

TEST(MorvTrees, OneLeafTreeNamesItsRootWithNoBits) {
  BuiltTrees built = build_trees({make_tree16(tree_from_codes({{0xBEEF, ""}})), absent_tree16(), absent_tree16(),
                                  absent_tree16()});
  ASSERT_TRUE(built.ok);
  const uint32_t *lookup = morv_tree_lookup(built.block(), kMorvMapTree);
  const uint32_t root = morv_node_area_offset(built.block(), kMorvMapTree);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(lookup[i], root << 8) << i;
  const auto *area = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(&built.block()) + root);
  EXPECT_EQ(area[0], 0xBEEFBEEFu);
}

TEST(MorvTrees, RecentValueSlots) {
  // Leaves: 5, 6, 7, and escapes 7 (slot 0 and slot 2 both say 7: slot 0 wins) and 9.
  const CodeTree shape = tree_from_codes({{5, "00"}, {6, "01"}, {7, "10"}, {9, "11"}});
  BuiltTrees built = build_trees({make_tree16(shape, {7, 9, 7}), absent_tree16(), absent_tree16(), absent_tree16()});
  ASSERT_TRUE(built.ok);
  MorvTreeBlock &block = built.block();
  const uint32_t area = morv_node_area_offset(block, kMorvMapTree);
  // Pre-order: root, internal, 5, 6, internal, 7, 9.
  EXPECT_EQ(block.recent[kMorvMapTree].slot[0], area + 4 * 5);
  EXPECT_EQ(block.recent[kMorvMapTree].slot[1], area + 4 * 6);
  // Slot 2 has no leaf of its own: it lies in the reserved positions after the nodes.
  EXPECT_EQ(block.recent[kMorvMapTree].slot[2], area + 4 * 9);
  // The marker is the smallest value no leaf holds; slots count as 0.
  EXPECT_EQ(block.marker, 1u);

  reset_recent_values(block);
  BitWriter out;
  for (const char *code : {"00", "10", "01", "11", "11", "10"}) {
    for (const char *c = code; *c != 0; ++c) out.put(*c == '1', 1);
  }
  std::vector<uint8_t> stream = out.bytes();
  StreamReader in{&stream};
  // 5; slot 0 = 5; 6 moves 5 to slot 1; slot 1 (5) becomes slot 0 and slot 2 then
  // holds what slot 1 held; slot 1 again; slot 0 gives the same value and changes nothing.
  const uint32_t expected[] = {5, 5, 6, 5, 6, 6};
  for (uint32_t value : expected) EXPECT_EQ(decode_symbol(block, kMorvMapTree, in), value);
}

TEST(MorvTrees, LaterTreesFallBackOnEarlierByteTrees) {
  Tree16 map = make_tree16(tree_from_codes({{0x0102, "0"}, {0x0304, "1"}}));
  Tree16 colour;
  colour.shape = tree_from_codes({{0x0304, "0"}, {0x0302, "10"}, {0x0104, "11"}});
  // The colour tree brings only a high-byte tree; its low bytes use the map tree's.
  colour.high = tree_from_codes({{0x01, "0"}, {0x03, "1"}});
  std::array<Tree16, 4> trees = {map, colour, absent_tree16(), absent_tree16()};
  check_random_symbols(trees, 3);
}

TEST(MorvTrees, AbsentTreeSlotsDoNotTouchTheNextTree) {
  // An absent tree of node-area size 0 sits right before a one-leaf tree; resetting
  // its recent values each frame must leave that leaf alone.
  std::array<Tree16, 4> trees = {absent_tree16(), make_tree16(tree_from_codes({{0x1234, ""}})), absent_tree16(),
                                 absent_tree16()};
  BuiltTrees built = build_trees(trees);
  ASSERT_TRUE(built.ok);
  MorvTreeBlock &block = built.block();
  for (int frame = 0; frame < 2; ++frame) {
    reset_recent_values(block);
    std::vector<uint8_t> none;
    StreamReader in{&none};
    EXPECT_EQ(decode_symbol(block, kMorvMapTree, in), 0u);
    EXPECT_EQ(decode_symbol(block, kMorvColourTree, in), 0x1234u);
    EXPECT_EQ(decode_symbol(block, kMorvTypeTree, in), 0u);
    EXPECT_EQ(in.position, 0u);
  }
  // Every slot of an absent tree lies inside the fixed part of the block.
  for (int tree : {kMorvMapTree, kMorvFullTree, kMorvTypeTree}) {
    for (uint32_t slot : block.recent[tree].slot) EXPECT_LT(slot, MorvTreeBlockSize());
  }
}

TEST(MorvTrees, LongestByteTreeBuilds) {
  // 256 leaves in a chain: 511 nodes and codes of up to 255 bits.
  std::vector<std::pair<uint32_t, unsigned>> lengths;
  for (unsigned v = 0; v < 255; ++v) lengths.emplace_back(v, v + 1);
  lengths.emplace_back(255, 255);
  const CodeTree chain = tree_from_lengths(lengths);
  Tree16 map;
  map.shape = tree_from_codes({{0x00FF, "0"}, {0x0000, "1"}});
  map.low = chain;
  map.high = chain;
  std::array<Tree16, 4> trees = {map, absent_tree16(), absent_tree16(), absent_tree16()};
  check_random_symbols(trees, 5);
}

std::vector<uint8_t> raw_bits(std::initializer_list<std::pair<uint64_t, unsigned>> fields) {
  BitWriter out;
  for (auto [value, count] : fields) out.put(value, count);
  return out.bytes();
}

TEST(MorvTrees, MalformedStreamsAreRejected) {
  const std::array<Tree16, 4> good = default_trees();
  const std::vector<uint8_t> good_data = write_tree_data(good);
  std::array<uint32_t, 4> good_sizes{};
  for (int i = 0; i < 4; ++i) good_sizes[i] = good[i].area_size();
  ASSERT_TRUE(build_trees(good_data, good_sizes).ok);

  struct Case {
    const char *name;
    std::vector<uint8_t> data;
    std::array<uint32_t, 4> sizes;
  };
  std::vector<Case> cases;
  {
    // Nodes plus the three reserved slot positions must fit the area.
    auto sizes = good_sizes;
    sizes[0] -= 4;
    cases.push_back({"slots outrun the area", good_data, sizes});
    sizes = good_sizes;
    sizes[2] = 8;
    cases.push_back({"nodes outrun the area", good_data, sizes});
  }
  cases.push_back({"ends early", std::vector<uint8_t>(good_data.begin(), good_data.end() - 2), good_sizes});
  {
    // A byte tree of more than 511 nodes.
    BitWriter out;
    out.put(0b11, 2);
    for (int i = 0; i < 600; ++i) out.put(1, 1);
    cases.push_back({"byte tree too large", out.bytes(), good_sizes});
  }
  {
    // The map tree has no low-byte tree and nothing before it left one.
    Tree16 map = make_tree16(tree_from_codes({{1, "0"}, {2, "1"}}));
    map.low.reset();
    BitWriter out;
    out.put(0b101, 3);  // present, no low tree, high tree follows
    write_byte_tree(out, *map.high);
    cases.push_back({"no byte tree to fall back on", out.bytes(), good_sizes});
  }
  cases.push_back({"empty", {}, good_sizes});
  cases.push_back({"node areas past what lookups address", good_data, {0x400000, 0x400000, 0x400000, 0x400000}});
  cases.push_back({"one-leaf byte tree cut short", raw_bits({{0b11, 2}, {0, 1}, {0x7, 5}}), good_sizes});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(build_trees(c.data, c.sizes).ok);
  }
}

TEST(MorvTrees, NoFreeMarkerValueIsRejected) {
  // Every 16-bit value is a leaf: nothing is left to mark internal nodes with.
  std::vector<std::pair<uint32_t, unsigned>> lengths;
  for (uint32_t v = 0; v < 65536; ++v) lengths.emplace_back(v, 16);
  const std::array<Tree16, 4> trees = {make_tree16(tree_from_lengths(lengths), {0, 0, 0}), absent_tree16(),
                                       absent_tree16(), absent_tree16()};
  EXPECT_FALSE(build_trees(trees).ok);
  // One value fewer leaves a marker.
  lengths.pop_back();
  lengths.back().second = 15;
  const std::array<Tree16, 4> one_free = {make_tree16(tree_from_lengths(lengths), {0, 0, 0}), absent_tree16(),
                                          absent_tree16(), absent_tree16()};
  BuiltTrees built = build_trees(one_free);
  ASSERT_TRUE(built.ok);
  EXPECT_EQ(built.block().marker, 65535u);
}

}  // namespace
}  // namespace tov::test
