// Helpers of the Morvel tests: building tree blocks and decoding symbols from them.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "morvel/morvel_trees.h"
#include "support/morvel_writer.h"

namespace tov::test {

// A built tree block in 4-byte aligned storage.
struct BuiltTrees {
  std::vector<uint32_t> storage;
  bool ok = false;
  MorvTreeBlock &block() { return *reinterpret_cast<MorvTreeBlock *>(storage.data()); }
};

// Builds trees from tree data and node-area sizes as an open would.
inline BuiltTrees build_trees(const std::vector<uint8_t> &tree_data, const std::array<uint32_t, 4> &sizes) {
  BuiltTrees built;
  const uint64_t bytes = morv_tree_block_bytes(sizes.data());
  if (bytes == 0) return built;
  built.storage.assign(bytes / 4, 0xA5A5A5A5u);
  std::vector<uint32_t> scratch_words((std::max<size_t>(tree_data.size() + 4099, 8192) + 3) / 4);
  auto *scratch = reinterpret_cast<uint8_t *>(scratch_words.data());
  if (!tree_data.empty()) std::memcpy(scratch + kMorvTreeDataOffset, tree_data.data(), tree_data.size());
  built.ok = MorvBuildTrees(std::span<uint8_t>(scratch, scratch_words.size() * 4), static_cast<uint32_t>(tree_data.size()),
                            &built.block(), sizes[0], sizes[1], sizes[2], sizes[3]);
  return built;
}

inline BuiltTrees build_trees(const std::array<Tree16, 4> &trees) {
  std::array<uint32_t, 4> sizes{};
  for (int i = 0; i < 4; ++i) sizes[i] = trees[i].area_size();
  return build_trees(write_tree_data(trees), sizes);
}

// Reads bits of a stream least significant first; bits past the end read as 0.
struct StreamReader {
  const std::vector<uint8_t> *bytes;
  size_t position = 0;
  uint32_t peek(unsigned count) const {
    uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i) {
      const size_t at = position + i;
      if (at / 8 < bytes->size() && ((*bytes)[at / 8] >> (at % 8) & 1u) != 0) value |= 1u << i;
    }
    return value;
  }
};

// Stores the reset value into every recent-value slot, as each frame begins.
inline void reset_recent_values(MorvTreeBlock &block) {
  auto *base = reinterpret_cast<uint8_t *>(&block);
  for (const MorvTreeRecent &recent : block.recent) {
    for (uint32_t slot : recent.slot) std::memcpy(base + slot, &recent.reset_value, 4);
  }
}

// Decodes one symbol of a tree through its lookup table and nodes, moving the recent
// values on as the frame decoder does.
inline uint32_t decode_symbol(MorvTreeBlock &block, int tree, StreamReader &in) {
  auto *base = reinterpret_cast<uint8_t *>(&block);
  const uint32_t entry = morv_tree_lookup(block, tree)[in.peek(kMorvLookupBits[tree])];
  in.position += entry & 0xFF;
  auto *node = reinterpret_cast<uint32_t *>(base + (entry >> 8));
  while ((*node & 0xFFFF) == block.marker) {
    const uint32_t bit = in.peek(1);
    in.position += 1;
    node += bit != 0 ? 2 * (*node >> 16) : 1;
  }
  const uint32_t leaf = *node;
  const MorvTreeRecent &recent = block.recent[tree];
  uint32_t slot0 = 0;
  std::memcpy(&slot0, base + recent.slot[0], 4);
  if (leaf != slot0) {
    std::memmove(base + recent.slot[2], base + recent.slot[1], 4);
    std::memmove(base + recent.slot[1], base + recent.slot[0], 4);
    std::memcpy(base + recent.slot[0], &leaf, 4);
  }
  return leaf >> 16;
}

}  // namespace tov::test
