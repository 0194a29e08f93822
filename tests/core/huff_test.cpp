// Huffman tree encoder: trees and codes decoded by a small reader written from the tree
// syntax (pre-order, bit 1 for an internal node, bit 0 and the value for a leaf, a closing
// bit 0; 16-bit trees carry two byte trees and three escape values).
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/failing_memory.h"
#include "temp_dir.h"
#include "tov_file.h"
#include "tov_huff.h"

namespace tov::test {
namespace {

class BitReader {
 public:
  explicit BitReader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint32_t bit() {
    if (position_ >= bytes_.size() * 8) {
      overrun_ = true;
      return 0;
    }
    const uint32_t b = (bytes_[position_ / 8] >> (position_ % 8)) & 1;
    ++position_;
    return b;
  }
  uint32_t bits(uint32_t n) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < n; ++i) value |= bit() << i;
    return value;
  }
  uint64_t position() const { return position_; }
  bool overrun() const { return overrun_; }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t position_ = 0;
  bool overrun_ = false;
};

// A decoded tree: node 0 is the root; an internal node has two children, a leaf a value.
struct Tree {
  struct Node {
    bool leaf;
    uint32_t value;
    int child[2];
  };
  std::vector<Node> nodes;
  int internal_count() const {
    return static_cast<int>(std::count_if(nodes.begin(), nodes.end(), [](const Node &n) { return !n.leaf; }));
  }
  uint32_t decode(BitReader &in) const {
    int at = 0;
    while (!nodes[at].leaf) at = nodes[at].child[in.bit()];
    return nodes[at].value;
  }
};

// Reads nodes in pre-order and the closing bit; leaf_value reads one leaf's value.
Tree read_tree(BitReader &in, const std::function<uint32_t()> &leaf_value) {
  Tree tree;
  std::function<int()> node = [&]() -> int {
    const int index = static_cast<int>(tree.nodes.size());
    tree.nodes.push_back({});
    if (in.bit() == 0) {
      tree.nodes[index] = {true, leaf_value(), {-1, -1}};
    } else {
      const int zero = node();
      const int one = node();
      tree.nodes[index] = {false, 0, {zero, one}};
    }
    return index;
  };
  node();
  EXPECT_EQ(in.bit(), 0u) << "closing bit";
  return tree;
}

struct Decoder8 {
  bool present = false;
  Tree tree;
  void read(BitReader &in) {
    present = in.bit() == 1;
    if (present) tree = read_tree(in, [&] { return in.bits(8); });
  }
  uint32_t decode(BitReader &in) const { return tree.decode(in); }
};

struct Decoder16 {
  bool present = false;
  Decoder8 low, high;
  uint32_t escapes[3] = {};
  uint32_t recent[3] = {};
  Tree tree;
  void read(BitReader &in) {
    present = in.bit() == 1;
    if (!present) return;
    low.read(in);
    high.read(in);
    for (uint32_t &e : escapes) e = in.bits(16);
    tree = read_tree(in, [&] {
      const uint32_t l = low.decode(in);
      return l | high.decode(in) << 8;
    });
  }
  uint32_t decode(BitReader &in) {
    uint32_t value = tree.decode(in);
    for (int i = 0; i < 3; ++i) {
      if (value == escapes[i]) {
        value = recent[i];
        break;
      }
    }
    if (value != recent[0]) {
      recent[2] = recent[1];
      recent[1] = recent[0];
      recent[0] = value;
    }
    return value;
  }
};

struct Block {
  std::vector<uint32_t> values;
  int32_t size = 0;
  uint64_t bits = 0;  // bits written for tree and codes
  std::vector<uint8_t> bytes;
};

// Writes one block with a fresh encoder; the values are fed to statistics and encoding.
Block encode_block(bool eight_bit, const std::vector<uint32_t> &values) {
  TempDir dir;
  const std::string name = dir.file("huff.bin");
  TOVFile *f = TOVFileCreate(1024, name.c_str());
  HuffEncoder *e = HuffOpen(eight_bit ? 1 : 0);
  EXPECT_NE(e, nullptr);
  HuffSetOutput(e, f);
  HuffInitStats(e);
  for (uint32_t v : values) HuffAddStat(e, v);
  Block block;
  block.values = values;
  block.size = HuffStartEncode(e);
  if (block.size >= 0) {
    for (uint32_t v : values) HuffEncode(e, v);
  }
  block.bits = TOVFileGetPos(f) * 8 + TOVFileBitPos(f);
  HuffClose(e);
  EXPECT_EQ(TOVFileClose(f), 0);
  block.bytes = read_all(name);
  return block;
}

// Decodes a block written by encode_block and checks every value, the bit count and the
// node-area size.
void check_round_trip(bool eight_bit, const std::vector<uint32_t> &values) {
  const Block block = encode_block(eight_bit, values);
  ASSERT_GE(block.size, 0);
  BitReader in(block.bytes);
  int internal = 0;
  std::vector<uint32_t> decoded;
  if (eight_bit) {
    Decoder8 d;
    d.read(in);
    ASSERT_TRUE(d.present);
    internal = d.tree.internal_count();
    for (size_t i = 0; i < values.size(); ++i) decoded.push_back(d.decode(in));
  } else {
    Decoder16 d;
    d.read(in);
    ASSERT_TRUE(d.present);
    internal = d.tree.internal_count();
    for (size_t i = 0; i < values.size(); ++i) decoded.push_back(d.decode(in));
  }
  ASSERT_FALSE(in.overrun());
  std::vector<uint32_t> expected = values;
  for (auto &v : expected) v &= eight_bit ? 0xFF : 0xFFFF;
  EXPECT_EQ(decoded, expected);
  EXPECT_EQ(in.position(), block.bits);
  EXPECT_EQ(block.size, internal == 0 ? 20 : 8 * internal + 16);
}

// The cost of an optimal prefix code for the counts: the sum of all merged weights.
uint64_t optimal_cost(const std::map<uint32_t, uint64_t> &counts) {
  std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> heap;
  for (const auto &[value, count] : counts) heap.push(count);
  uint64_t cost = 0;
  while (heap.size() > 1) {
    const uint64_t a = heap.top();
    heap.pop();
    const uint64_t b = heap.top();
    heap.pop();
    cost += a + b;
    heap.push(a + b);
  }
  return cost;
}

// Memory running out at each allocation of HuffOpen in turn: NULL, and nothing left
// allocated (the sanitizer build's leak checker sees the rest).
TEST(HuffTest, OpenFailsCleanlyWhenMemoryRunsOut) {
  for (int32_t eight_bit : {1, 0}) {
    bool opened = false;
    for (int fail = 0; !opened; ++fail) {
      SCOPED_TRACE(std::to_string(eight_bit) + " " + std::to_string(fail));
      ASSERT_LT(fail, 10);
      HuffEncoder *e = nullptr;
      {
        const FailingMemory memory(fail);
        e = HuffOpen(eight_bit);
      }
      opened = e != nullptr;
      if (opened) {
        EXPECT_EQ(fail, eight_bit != 0 ? 2 : 6) << "every allocation was tried";
      }
      HuffClose(e);
    }
  }
}

// An independent model of the 8-bit encoder's steps: the count-sorted list with its
// insertion rule for equal counts, the pairing of the last two entries, and the bits of
// presence, tree, closing bit and codes, least significant first.
class HuffModel {
 public:
  explicit HuffModel(const std::vector<uint32_t> &values) {
    std::vector<uint32_t> counts(256, 0);
    for (uint32_t v : values) ++counts[v & 0xFF];
    for (uint32_t v = 0; v < 256; ++v) {
      if (counts[v] != 0) insert({counts[v], static_cast<int>(v)});
    }
    put(1, 1);
    if (list_.size() == 1) {
      put(0, 1);
      put(static_cast<uint32_t>(list_[0].node), 8);
      put(0, 1);
      size = 20;
      return;  // the only value has no code bits
    }
    while (list_.size() > 1) {
      const Entry right = list_.back();
      list_.pop_back();
      const Entry left = list_.back();
      list_.pop_back();
      children_.push_back({left.node, right.node});
      insert({left.count + right.count, 256 + static_cast<int>(children_.size()) - 1});
    }
    const int root = list_[0].node;
    assign(root, 0, 0);
    put(1, 1);
    write_children(root);
    put(0, 1);
    size = 8 * static_cast<int32_t>(children_.size()) + 16;
    for (uint32_t v : values) put(codes_[v & 0xFF], lengths_[v & 0xFF]);
  }

  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out((bits_.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits_.size(); ++i) out[i / 8] |= static_cast<uint8_t>(bits_[i] << (i % 8));
    return out;
  }
  int32_t size = 0;

 private:
  struct Entry {
    uint32_t count;
    int node;  // 0-255 leaves, 256 + k internal node k
  };

  // Kept in descending order of count; the new entry goes before the first smaller one.
  // When that entry's count equals the last entry's, it moves to the end instead of the
  // run shifting up.
  void insert(const Entry &entry) {
    size_t at = 0;
    while (at < list_.size() && list_[at].count >= entry.count) ++at;
    if (at < list_.size() && list_[at].count == list_.back().count) {
      list_.push_back(list_[at]);
      list_[at] = entry;
    } else {
      list_.insert(list_.begin() + static_cast<std::ptrdiff_t>(at), entry);
    }
  }

  void assign(int node, uint32_t code, uint32_t depth) {
    if (node < 256) {
      codes_[node] = code;
      lengths_[node] = depth;
      return;
    }
    const auto &[left, right] = children_[static_cast<size_t>(node - 256)];
    assign(left, code, depth + 1);
    assign(right, code | 1u << depth, depth + 1);
  }

  void write_children(int node) {
    const auto &[left, right] = children_[static_cast<size_t>(node - 256)];
    for (int child : {left, right}) {
      if (child < 256) {
        put(0, 1);
        put(static_cast<uint32_t>(child), 8);
      } else {
        put(1, 1);
        write_children(child);
      }
    }
  }

  void put(uint32_t value, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) bits_.push_back(static_cast<uint8_t>(value >> i & 1));
  }

  std::vector<Entry> list_;
  std::vector<std::pair<int, int>> children_;
  uint32_t codes_[256] = {};
  uint32_t lengths_[256] = {};
  std::vector<uint8_t> bits_;
};

// Blocks full of equal counts, where the list's tie rule decides the tree's shape: the
// encoder's output matches the model bit for bit.
TEST(HuffTest, TieHeavyBlocksMatchTheModel) {
  auto repeated = [](const std::vector<std::pair<uint32_t, uint32_t>> &value_counts) {
    std::vector<uint32_t> values;
    for (const auto &[value, count] : value_counts) values.insert(values.end(), count, value);
    return values;
  };
  std::vector<std::vector<uint32_t>> blocks = {
      repeated({{9, 5}, {3, 5}, {200, 5}, {17, 5}, {0, 5}, {255, 5}, {64, 5}, {8, 5}}),
      repeated({{1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 2}, {6, 2}, {7, 2}, {8, 2}, {9, 1}, {10, 1}, {11, 1}, {12, 1}}),
      repeated({{40, 1}, {41, 1}, {42, 1}, {43, 1}, {44, 1}, {45, 1}, {46, 1}}),
      repeated({{5, 4}, {6, 2}, {7, 2}, {8, 1}, {9, 1}, {10, 1}, {11, 1}}),  // sums that tie with leaves
  };
  std::mt19937 random(5);
  for (int n = 0; n < 6; ++n) {
    std::vector<uint32_t> values;
    const auto distinct = static_cast<uint32_t>(3 + random() % 60);
    for (uint32_t v = 0; v < distinct; ++v) {
      values.insert(values.end(), 1 + random() % 3, (v * 37 + static_cast<uint32_t>(n)) & 0xFF);
    }
    std::shuffle(values.begin(), values.end(), random);
    blocks.push_back(values);
  }
  for (size_t b = 0; b < blocks.size(); ++b) {
    SCOPED_TRACE(b);
    const HuffModel model(blocks[b]);
    const Block block = encode_block(true, blocks[b]);
    EXPECT_EQ(block.size, model.size);
    EXPECT_EQ(block.bytes, model.bytes());
  }
}

TEST(HuffTest, WorkedExamples) {
  // No statistics: one bit 0.
  {
    TempDir dir;
    TOVFile *f = TOVFileCreate(64, dir.file("a").c_str());
    HuffEncoder *e = HuffOpen(0);
    HuffSetOutput(e, f);
    HuffInitStats(e);
    EXPECT_EQ(HuffStartEncode(e), 12);
    EXPECT_EQ(TOVFileBitPos(f), 1u);
    HuffClose(e);
    TOVFileClose(f);
    EXPECT_EQ(read_all(dir.file("a")), std::vector<uint8_t>({0x00}));
  }
  // One leaf: 1, 0, the byte 7, 0 and no bits per value.
  Block one = encode_block(true, {7, 7, 7, 7});
  EXPECT_EQ(one.size, 20);
  EXPECT_EQ(one.bits, 11u);
  BitReader in(one.bytes);
  EXPECT_EQ(in.bits(11), 1u | 0u << 1 | 7u << 2 | 0u << 10);
  // 1, 1, 2: codes 0 and 1; the 21-bit tree is presence, root, leaf 1, leaf 2, closing.
  Block two = encode_block(true, {1, 1, 2});
  EXPECT_EQ(two.size, 24);
  EXPECT_EQ(two.bits, 21u + 3u);
  BitReader in2(two.bytes);
  EXPECT_EQ(in2.bits(21), 1u | 1u << 1 | 0u << 2 | 1u << 3 | 0u << 11 | 2u << 12 | 0u << 20);
  EXPECT_EQ(in2.bits(3), 0u | 0u << 1 | 1u << 2);
}

TEST(HuffTest, SixteenBitEscapes) {
  // Value 9 forty times: one count and 39 hits at position 0; escape 0 becomes a leaf,
  // both leaves get one-bit codes and the escape is never used.
  {
    const Block block = encode_block(false, std::vector<uint32_t>(40, 9));
    BitReader in(block.bytes);
    Decoder16 d;
    d.read(in);
    EXPECT_EQ(d.escapes[0], 0u);
    ASSERT_EQ(d.tree.nodes.size(), 3u);
    EXPECT_EQ(block.size, 24);
    EXPECT_EQ(block.bits, in.position() + 40);
    check_round_trip(false, std::vector<uint32_t>(40, 9));
  }
  // Values 0, 1 and 2 in use: the escapes are 3, 4 and 5.
  {
    const Block block = encode_block(false, {0, 1, 2, 1, 0, 2, 2});
    BitReader in(block.bytes);
    Decoder16 d;
    d.read(in);
    EXPECT_EQ(d.escapes[0], 3u);
    EXPECT_EQ(d.escapes[1], 4u);
    EXPECT_EQ(d.escapes[2], 5u);
  }
  // Frequent repeats of the last three values are coded through the escapes.
  std::vector<uint32_t> repeats;
  std::mt19937 rng(5);
  auto below = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  for (int i = 0; i < 3000; ++i) {
    if (repeats.size() < 3 || below(4) == 0) {
      repeats.push_back(1000 + below(500));
    } else {
      repeats.push_back(repeats[repeats.size() - 1 - below(3)]);
    }
  }
  check_round_trip(false, repeats);
  const Block block = encode_block(false, repeats);
  BitReader in(block.bytes);
  Decoder16 d;
  d.read(in);
  int escape_leaves = 0;
  for (const auto &node : d.tree.nodes) {
    escape_leaves += node.leaf && std::count(std::begin(d.escapes), std::end(d.escapes), node.value) > 0 ? 1 : 0;
  }
  EXPECT_EQ(escape_leaves, 3);
}

TEST(HuffTest, RoundTripsOverShapesAndDistributions) {
  std::mt19937 rng(17);
  struct Case {
    const char *what;
    bool eight_bit;
    std::vector<uint32_t> values;
  };
  std::vector<Case> cases;
  cases.push_back({"8-bit one leaf", true, std::vector<uint32_t>(10, 200)});
  cases.push_back({"16-bit one leaf", false, {0xBEEF}});
  cases.push_back({"8-bit two leaves", true, {0, 255, 255}});
  std::vector<uint32_t> all;
  for (uint32_t v = 0; v < 256; ++v) all.push_back(v);
  cases.push_back({"8-bit 256 leaves, flat", true, all});
  for (uint32_t v = 0; v < 256; ++v) {
    for (uint32_t r = 0; r < v % 17; ++r) all.push_back(v);
  }
  cases.push_back({"8-bit 256 leaves, skewed", true, all});
  cases.push_back({"8-bit values above 255 keep their low byte", true, {0x1FF, 0x2FF, 0x100, 7}});
  for (int round = 0; round < 6; ++round) {
    std::vector<uint32_t> values;
    std::geometric_distribution<uint32_t> geometric(0.05 + 0.15 * round);
    for (int i = 0; i < 2000; ++i) values.push_back(geometric(rng) % 256);
    cases.push_back({"8-bit geometric", true, values});
    std::vector<uint32_t> wide;
    for (int i = 0; i < 4000; ++i) wide.push_back((geometric(rng) * 977u + (rng() % 3 == 0 ? rng() : 0)) & 0xFFFF);
    cases.push_back({"16-bit geometric with noise", false, wide});
  }
  std::vector<uint32_t> many;
  for (uint32_t v = 0; v < 40000; ++v) many.push_back((v * 40503u) & 0xFFFF);
  cases.push_back({"16-bit nearly every value, three left", false, {}});
  for (uint32_t v = 3; v < 65536; ++v) cases.back().values.push_back(v);
  cases.push_back({"16-bit wide spread", false, many});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    check_round_trip(c.eight_bit, c.values);
    if (c.eight_bit) {
      // Whatever the ties, the code costs what an optimal prefix code costs.
      std::map<uint32_t, uint64_t> counts;
      for (uint32_t v : c.values) ++counts[v & 0xFF];
      const Block block = encode_block(true, c.values);
      BitReader in(block.bytes);
      Decoder8 d;
      d.read(in);
      EXPECT_EQ(block.bits - in.position(), optimal_cost(counts));
    }
  }
}

TEST(HuffTest, ReusedEncoderCodesSuccessiveBlocks) {
  TempDir dir;
  const std::string name = dir.file("blocks.bin");
  TOVFile *f = TOVFileCreate(4096, name.c_str());
  HuffEncoder *e8 = HuffOpen(1);
  HuffEncoder *e16 = HuffOpen(0x100);  // low byte zero: 16-bit
  HuffSetOutput(e8, f);
  HuffSetOutput(e16, f);
  std::mt19937 rng(3);
  std::vector<std::vector<uint32_t>> blocks;
  for (int b = 0; b < 6; ++b) {
    std::vector<uint32_t> values(50 + rng() % 400);
    for (auto &v : values) v = static_cast<uint32_t>(rng() % (b % 2 == 0 ? 20 : 3000));
    blocks.push_back(values);
    HuffEncoder *e = b % 2 == 0 ? e8 : e16;
    HuffInitStats(e);
    for (uint32_t v : values) HuffAddStat(e, v);
    ASSERT_GT(HuffStartEncode(e), 0);
    for (uint32_t v : values) HuffEncode(e, v);
  }
  HuffClose(e8);
  HuffClose(e16);
  ASSERT_EQ(TOVFileClose(f), 0);
  BitReader in(read_all(name));
  for (int b = 0; b < 6; ++b) {
    std::vector<uint32_t> decoded;
    if (b % 2 == 0) {
      Decoder8 d;
      d.read(in);
      for (size_t i = 0; i < blocks[b].size(); ++i) decoded.push_back(d.decode(in));
    } else {
      Decoder16 d;
      d.read(in);
      for (size_t i = 0; i < blocks[b].size(); ++i) decoded.push_back(d.decode(in));
    }
    EXPECT_EQ(decoded, blocks[b]) << "block " << b;
  }
}

TEST(HuffTest, RefusesOverlongCodesAndFullValueRanges) {
  // Fibonacci counts over 32 values need codes longer than 30 bits.
  TempDir dir;
  TOVFile *f = TOVFileCreate(64, dir.file("fib").c_str());
  HuffEncoder *e = HuffOpen(1);
  HuffSetOutput(e, f);
  HuffInitStats(e);
  uint32_t a = 1, b = 1;
  for (uint32_t v = 0; v < 32; ++v) {
    for (uint32_t i = 0; i < a; ++i) HuffAddStat(e, v);
    const uint32_t next = a + b;
    a = b;
    b = next;
  }
  EXPECT_EQ(HuffStartEncode(e), -1);
  // The flag stays: even a harmless block is refused from now on.
  HuffInitStats(e);
  HuffAddStat(e, 1);
  HuffAddStat(e, 2);
  EXPECT_EQ(HuffStartEncode(e), -1);
  HuffClose(e);
  TOVFileClose(f);

  // A 16-bit block that leaves only two unused values has no room for three escapes.
  std::vector<uint32_t> crowded;
  for (uint32_t v = 2; v < 65536; ++v) crowded.push_back(v);
  EXPECT_EQ(encode_block(false, crowded).size, -1);
  EXPECT_EQ(HuffStartEncode(nullptr), -1);
  HuffClose(nullptr);
}

}  // namespace
}  // namespace tov::test
