// The frame decoder's symbol path against its earlier form on arbitrary streams: random
// trees with long codes and recent-value leaves, random bytes as video data, every
// output form and both readers, colours remapped or not. Pixels, band map and the
// recent values left in the slot leaves must all agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "morvel/morvel_frame_decoder.h"
#include "morvel/morvel_handle.h"
#include "morvel/morvel_output.h"
#include "morvel_files.h"
#include "morvel_previous_decoder.h"

namespace tov::test {
namespace {

// A random complete code of `leaves` distinct values, codes up to max_length bits.
CodeTree random_code(TestRandom &random, uint32_t leaves, unsigned max_length) {
  std::vector<unsigned> lengths{1, 1};
  while (lengths.size() < leaves) {
    const size_t pick = random() % lengths.size();
    if (lengths[pick] >= max_length) continue;
    ++lengths[pick];
    lengths.push_back(lengths[pick]);
  }
  std::set<uint32_t> used;
  std::vector<std::pair<uint32_t, unsigned>> codes;
  for (unsigned length : lengths) {
    uint32_t value = random() & 0xFFFF;
    while (!used.insert(value).second) value = random() & 0xFFFF;
    codes.push_back({value, length});
  }
  return tree_from_lengths(codes);
}

// Escapes taken from the tree's own leaves (so decoding reaches the slots), one of them
// sometimes a value no leaf holds.
Tree16 random_tree(TestRandom &random, uint32_t leaves, unsigned max_length) {
  CodeTree shape = random_code(random, leaves, max_length);
  std::array<uint16_t, 3> escapes{};
  for (uint16_t &escape : escapes) {
    escape = static_cast<uint16_t>(shape.leaf_values[random() % shape.leaf_values.size()]);
  }
  if (random() % 3 == 0) escapes[2] = 0xFFFF;
  return make_tree16(std::move(shape), escapes);
}

std::vector<uint32_t> slot_words(MorvTreeBlock *trees) {
  std::vector<uint32_t> words;
  for (const MorvTreeRecent &recent : trees->recent) {
    for (uint32_t slot : recent.slot) {
      uint32_t word = 0;
      std::memcpy(&word, reinterpret_cast<uint8_t *>(trees) + slot, 4);
      words.push_back(word);
    }
  }
  return words;
}

struct Decoded {
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> bands;
  std::vector<uint32_t> slots;
};

Decoded snapshot(const std::vector<uint8_t> &buffer, MorvHandle *h) {
  const MorvOutputDescriptor *out = h->output;
  return {buffer, std::vector<uint8_t>(out->band_map, out->band_map + out->band_map_bytes), slot_words(h->trees)};
}

// Decodes every frame with the decoder and again, from the same buffer state, with the
// earlier symbol path, and compares.
void check_file(const std::vector<uint8_t> &bytes, uint32_t frames, uint32_t output_flags, bool wide, bool remap,
                const std::string &what) {
  const int before = MorvSwitchMMX(2);
  MorvSwitchMMX(wide ? 1 : 0);
  MorvHandle *h = MorvOpen(MorvSource::memory(bytes.data(), bytes.size()), 0, 0);
  ASSERT_NE(h, nullptr) << what;
  if (remap) {
    uint8_t map[256];
    for (int i = 0; i < 256; ++i) map[i] = static_cast<uint8_t>((i * 7) % 5 + 1);  // not one to one
    MorvRemapTreeColors(h->trees, map);
  }
  const uint32_t bytes_per_pixel = (output_flags & kMorvOutputDepthMask) != 0 ? 2 : 1;
  const int32_t pitch = static_cast<int32_t>(h->header.width * bytes_per_pixel + 8);
  std::vector<uint8_t> buffer(static_cast<size_t>(pitch) * h->header.height, 0x5A);
  MorvSetOutputBuffer(h, 0, 0, pitch, h->header.height, buffer.data(), output_flags);
  ASSERT_NE(h->output, nullptr) << what;
  for (uint32_t f = 0; f < frames; ++f) {
    ASSERT_NE(h->video_data, nullptr) << what << " frame " << f;
    const std::vector<uint8_t> start = buffer;
    MorvDecodeFrame(h);
    const Decoded now = snapshot(buffer, h);
    buffer = start;
    const uint8_t *frame_end = h->frame_start + h->frame_size;
    previous::decode_video(std::span<const uint8_t>(h->video_data, static_cast<size_t>(frame_end - h->video_data)),
                           h->trees, h->output);
    const Decoded earlier = snapshot(buffer, h);
    ASSERT_EQ(now.pixels, earlier.pixels) << what << " frame " << f;
    ASSERT_EQ(now.bands, earlier.bands) << what << " frame " << f;
    ASSERT_EQ(now.slots, earlier.slots) << what << " frame " << f;
    MorvAdvanceFrame(h);
  }
  MorvClose(h);
  MorvSwitchMMX(before);
}

TEST(MorvelSymbolPath, ArbitraryStreamsDecodeAsTheEarlierPath) {
  struct Case {
    const char *name;
    uint32_t leaves[4];   // map, colour, full, type; 0 leaves an absent tree
    unsigned longest[4];  // longest code of each tree
  };
  const Case cases[] = {
      {"short codes", {40, 30, 60, 20}, {8, 8, 9, 7}},
      {"codes past the lookups", {3000, 700, 2500, 300}, {22, 18, 20, 16}},
      {"codes past the buffers", {200, 60, 300, 40}, {40, 36, 40, 34}},
      {"single leaves and an absent tree", {1, 1, 0, 5}, {1, 1, 1, 4}},
  };
  TestRandom random(17);
  for (const Case &c : cases) {
    MorvelFile file;
    file.width = 64;
    file.height = 48;
    for (int tree = 0; tree < 4; ++tree) {
      if (c.leaves[tree] == 0) {
        file.trees[tree] = absent_tree16();
      } else if (c.leaves[tree] == 1) {
        file.trees[tree] = make_tree16(tree_from_lengths({{random() & 0xFFFF, 0}}));
      } else {
        file.trees[tree] = random_tree(random, c.leaves[tree], c.longest[tree]);
      }
    }
    // Frames of random bytes, from none to a few hundred, some of them zeros only.
    const uint32_t frames = 12;
    for (uint32_t f = 0; f < frames; ++f) {
      Frame frame;
      frame.video.resize(f < 2 ? f * 3 : random() % 400);
      for (uint8_t &byte : frame.video) byte = f == 2 ? 0 : static_cast<uint8_t>(random());
      if (f == 0) {
        std::vector<PaletteCommand> commands;
        for (int i = 0; i < 256; ++i) {
          commands.push_back(PaletteCommand::rgb(static_cast<uint8_t>(i % 64), static_cast<uint8_t>(i / 4), 9));
        }
        frame.palette = palette_chunk(commands);
      }
      file.frames.push_back(frame);
    }
    for (uint32_t header_flags : {0u, 4u}) {
      file.flags = header_flags;
      const std::vector<uint8_t> bytes = write_morvel(file);
      for (uint32_t output : {0u, kMorvOutput565}) {
        for (bool wide : {false, true}) {
          for (bool remap : {false, true}) {
            const std::string what = std::string(c.name) + (header_flags != 0 ? " doubled" : "") +
                                     (output != 0 ? " 565" : " 8-bit") + (wide ? " wide" : " plain") +
                                     (remap ? " remapped" : "");
            check_file(bytes, frames, output, wide, remap, what);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tov::test
