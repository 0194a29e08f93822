// Anchors the test writer to hand-assembled bytes, so that it cannot share a misreading
// of the format with the reader.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "morvel/morvel_format.h"
#include "morvel/morvel_handle.h"
#include "morvel_test_util.h"
#include "support/morvel_writer.h"

namespace tov::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Map tree: present; a one-leaf low-byte tree of 0x34 and a one-leaf high-byte tree of
// 0x12 (each 0, the 8-bit value, the closing 0); escapes 0xFFFF three times; one leaf
// (bit 0, its bytes coded with no bits); the closing 0. The other three trees absent.
const Bytes kOneLeafTreeData = {0xA3, 0x91, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00};

std::array<Tree16, 4> one_leaf_trees() {
  Tree16 map;
  map.shape = tree_from_codes({{0x1234, ""}});
  map.low = tree_from_codes({{0x34, ""}});
  map.high = tree_from_codes({{0x12, ""}});
  return {map, absent_tree16(), absent_tree16(), absent_tree16()};
}

TEST(MorvWriterAnchor, TreeSyntax) {
  BitWriter out;
  write_byte_tree(out, tree_from_codes({{0x41, ""}}));
  EXPECT_EQ(out.bytes(), (Bytes{0x82, 0x00}));  // 0, 0x41 from bit 1 on, the closing 0
  EXPECT_EQ(out.bit_count(), 10u);

  BitWriter two;
  write_byte_tree(two, tree_from_codes({{0x01, "0"}, {0xFF, "1"}}));
  // 1; 0 0x01; 0 0xFF; closing 0 -> bits 1,0,1000000 0,0,11111111,0
  EXPECT_EQ(two.bytes(), (Bytes{0x05, 0xF8, 0x07}));

  EXPECT_EQ(write_tree_data(one_leaf_trees()), kOneLeafTreeData);
  BuiltTrees built = build_trees(kOneLeafTreeData, {16, 0, 0, 0});
  ASSERT_TRUE(built.ok);
  std::vector<uint8_t> none;
  StreamReader in{&none};
  reset_recent_values(built.block());
  EXPECT_EQ(decode_symbol(built.block(), kMorvMapTree, in), 0x1234u);
  EXPECT_EQ(in.position, 0u);
  EXPECT_EQ(built.block().marker, 1u);
}

TEST(MorvWriterAnchor, NodeAreaSizesOfKnownTrees) {
  // 4 x (2L - 1 + 3) for trees of 22, 34, 2244 and 77 leaves.
  const std::pair<uint32_t, uint32_t> known[] = {{22, 184}, {34, 280}, {2244, 17960}, {77, 624}};
  for (auto [leaves, size] : known) {
    std::vector<std::pair<uint32_t, uint64_t>> counts;
    for (uint32_t v = 0; v < leaves; ++v) counts.emplace_back(v * 3, v + 1);
    EXPECT_EQ(make_tree16(tree_from_frequencies(counts)).area_size(), size);
  }
}

TEST(MorvWriterAnchor, PaletteChunks) {
  std::array<uint8_t, 768> previous;
  for (size_t i = 0; i < previous.size(); ++i) previous[i] = static_cast<uint8_t>(i * 7 + 1);

  struct Case {
    const char *name;
    std::vector<PaletteCommand> commands;
    Bytes chunk;
    std::function<void(std::array<uint8_t, 768> &)> expect;  // edits previous into the result
  };
  const Case cases[] = {
      {"one colour, then 64 entries copied from entry 5",
       {PaletteCommand::rgb(63, 16, 0x41), PaletteCommand::copy(64, 5)},
       {0x02, 0x3F, 0x10, 0x41, 0x7F, 0x05, 0x80, 0x80},
       [&](std::array<uint8_t, 768> &p) {
         p[0] = 255, p[1] = 65, p[2] = 4;  // 0x41 is taken modulo 64: 1 -> 4
         std::memcpy(&p[3], &previous[15], 64 * 3);
       }},
      {"6-bit components widen to 8 bits",
       {PaletteCommand::rgb(0, 1, 16), PaletteCommand::rgb(32, 48, 63)},
       {0x02, 0x00, 0x01, 0x10, 0x20, 0x30, 0x3F, 0x80},
       [](std::array<uint8_t, 768> &p) {
         const uint8_t widened[] = {0, 4, 65, 130, 195, 255};
         std::memcpy(p.data(), widened, 6);
       }},
      {"0xFF keeps 128 entries; a copy reads no entry past 255",
       {PaletteCommand::keep(128), PaletteCommand::rgb(1, 2, 3), PaletteCommand::copy(64, 240)},
       {0x02, 0xFF, 0x01, 0x02, 0x03, 0x7F, 0xF0, 0x80},
       [&](std::array<uint8_t, 768> &p) {
         p[384] = 4, p[385] = 8, p[386] = 12;
         std::memcpy(&p[387], &previous[720], 16 * 3);
       }},
      {"keeps beyond entry 255 stop there; commands after 256 entries are padding",
       {PaletteCommand::keep(128), PaletteCommand::keep(128), PaletteCommand::keep(128), PaletteCommand::rgb(9, 9, 9)},
       {0x02, 0xFF, 0xFF, 0xFF, 0x09, 0x09, 0x09, 0x80},
       [](std::array<uint8_t, 768> &) {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(palette_chunk(c.commands), c.chunk);
    std::array<uint8_t, 768> expected = previous;
    c.expect(expected);
    EXPECT_EQ(apply_palette_commands(previous, c.commands), expected);
    std::array<uint8_t, 768> decoded{};
    morv_apply_palette_chunk(c.chunk, previous.data(), decoded.data());
    EXPECT_EQ(decoded, expected);
  }
  // A command cut by the chunk's end is not taken: the entry keeps its colour.
  const Bytes cut = {0x01, 0x05, 0x06, 0x07, 0x08};
  std::array<uint8_t, 768> decoded{};
  morv_apply_palette_chunk(std::span<const uint8_t>(cut.data(), 4), previous.data(), decoded.data());
  std::array<uint8_t, 768> expected = previous;
  expected[0] = 20, expected[1] = 24, expected[2] = 28;
  EXPECT_EQ(decoded, expected);
  morv_apply_palette_chunk(std::span<const uint8_t>(cut.data(), 3), previous.data(), decoded.data());
  EXPECT_EQ(decoded, previous);
}

TEST(MorvWriterAnchor, SoundChunks) {
  const Bytes pcm = {1, 2, 3, 4, 5};
  EXPECT_EQ(raw_sound_chunk(pcm), (Bytes{12, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0}));
  EXPECT_EQ(compressed_sound_chunk(0x0102, Bytes{9}), (Bytes{12, 0, 0, 0, 0x02, 0x01, 0, 0, 9, 0, 0, 0}));
}

TEST(MorvWriterAnchor, WholeFile) {
  // "MRV2", 8 x 4 pixels, one frame, -7100 (71 ms), no flags, no tracks, 10 bytes of
  // tree data, node areas 16/0/0/0; the frame's size word 4 with flag bit 1 set, no
  // chunks, 4 bytes of video.
  Bytes hand = {'M', 'R', 'V', '2', 8, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0x44, 0xE4, 0xFF, 0xFF, 0, 0, 0, 0};
  hand.resize(52, 0);
  const Bytes sizes = {10, 0, 0, 0, 16, 0, 0, 0};
  hand.insert(hand.end(), sizes.begin(), sizes.end());
  hand.resize(104, 0);
  const Bytes tables = {6, 0, 0, 0, 0};
  hand.insert(hand.end(), tables.begin(), tables.end());
  hand.insert(hand.end(), kOneLeafTreeData.begin(), kOneLeafTreeData.end());
  const Bytes video = {0xDE, 0xAD, 0xBE, 0xEF};
  hand.insert(hand.end(), video.begin(), video.end());

  MorvelFile file;
  file.signature = "MRV2";
  file.width = 8;
  file.height = 4;
  file.frame_time = -7100;
  file.trees = one_leaf_trees();
  Frame frame;
  frame.video = video;
  frame.size_flag_bits = 2;
  file.frames.push_back(frame);
  EXPECT_EQ(write_morvel(file), hand);

  MorvHandle *h = MorvOpen(MorvSource::memory(hand.data(), hand.size()), 0, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(morv_is_version4(h->header));
  EXPECT_EQ(h->frame_time, 7100u);
  EXPECT_EQ(h->frame_size, 4u);
  EXPECT_EQ(h->largest_frame, 6u);
  EXPECT_EQ(h->first_frame_offset, 104u + 5 + 10);
  EXPECT_EQ(h->video_offset, 0u);
  EXPECT_EQ(0, std::memcmp(h->video_data, video.data(), 4));
  MorvClose(h);
}

}  // namespace
}  // namespace tov::test
