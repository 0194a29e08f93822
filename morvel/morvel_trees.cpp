// Reads the four Huffman trees of a Morvel file into a MorvTreeBlock.
#include "morvel/morvel_trees.h"

#include <cstring>
#include <vector>

namespace tov {

namespace {

constexpr uint32_t kByteTreeLeaf = 0x80000000u;
// While the trees are read, an internal node carries 1 in its low half and a leaf 0;
// the marker value replaces the 1 once every leaf is known.
constexpr uint32_t kBuildInternal = 1;

uint32_t round_up4(uint32_t size) { return static_cast<uint32_t>((uint64_t{size} + 3) & ~uint64_t{3}); }

uint32_t *lookup_of(MorvTreeBlock &block, int tree) {
  switch (tree) {
    case kMorvMapTree: return block.map_lookup;
    case kMorvColourTree: return block.colour_lookup;
    case kMorvFullTree: return block.full_lookup;
    default: return block.type_lookup;
  }
}

uint32_t distance_of(const MorvTreeBlock &block, const void *word) {
  return static_cast<uint32_t>(static_cast<const uint8_t *>(word) - reinterpret_cast<const uint8_t *>(&block));
}

// One 16-bit tree being read into its node area.
struct Tree16Build {
  MorvTreeBlock *block;
  int tree;
  uint32_t *area;
  uint32_t positions;  // node-area size / 4
  uint32_t area_offset;
};

// Fills the lookup entries under node for every index whose low depth bits are prefix.
void fill_lookup(const Tree16Build &t, uint32_t *lookup, uint32_t bits, uint32_t node, uint32_t depth,
                 uint32_t prefix) {
  const uint32_t word = t.area[node];
  if ((word & 0xFFFF) != kBuildInternal || depth == bits) {
    const uint32_t entry = (t.area_offset + 4 * node) << 8 | depth;
    for (uint32_t k = 0; k < (1u << (bits - depth)); ++k) lookup[prefix | k << depth] = entry;
    return;
  }
  fill_lookup(t, lookup, bits, node + 1, depth + 1, prefix);
  fill_lookup(t, lookup, bits, node + 2 * (word >> 16), depth + 1, prefix | 1u << depth);
}

// Reads one 16-bit tree. low and high are the byte-tree areas; *have_low / *have_high
// say whether a byte tree was built there by this or an earlier tree.
bool build_tree16(MorvTreeBitReader &bits, const Tree16Build &t, uint32_t *low, uint32_t *high, bool *have_low,
                  bool *have_high) {
  MorvTreeBlock &block = *t.block;
  MorvTreeRecent &recent = block.recent[t.tree];
  uint32_t *lookup = lookup_of(block, t.tree);
  const uint32_t lookup_bits = kMorvLookupBits[t.tree];
  uint32_t bit = 0;
  if (!bits.read_bit(bit)) return false;
  if (bit == 0) {
    recent.reset_value = 0;
    for (int i = 0; i < 3; ++i) recent.slot[i] = distance_of(block, &block.absent_leaves[t.tree][i]);
    const uint32_t entry = recent.slot[0] << 8;
    for (uint32_t i = 0; i < (1u << lookup_bits); ++i) lookup[i] = entry;
    return true;
  }
  if (!bits.read_bit(bit)) return false;
  if (bit != 0) {
    if (!MorvBuildByteTree(bits, low)) return false;
    *have_low = true;
  }
  if (!bits.read_bit(bit)) return false;
  if (bit != 0) {
    if (!MorvBuildByteTree(bits, high)) return false;
    *have_high = true;
  }
  uint32_t escape[3];
  for (uint32_t &value : escape) {
    if (!bits.read(16, value)) return false;
  }
  recent.reset_value = 0;
  bool slot_found[3] = {false, false, false};

  // Internal nodes whose 0-subtree is still being read.
  std::vector<uint32_t> open;
  uint32_t next = 0;
  for (;;) {
    if (!bits.read_bit(bit)) return false;
    if (next >= t.positions) return false;
    if (bit != 0) {
      t.area[next] = kBuildInternal;
      open.push_back(next);
      ++next;
      continue;
    }
    if (!*have_low || !*have_high) return false;
    uint8_t low_byte = 0;
    uint8_t high_byte = 0;
    if (!morv_decode_byte(bits, low, low_byte) || !morv_decode_byte(bits, high, high_byte)) return false;
    const uint32_t value = uint32_t{high_byte} << 8 | low_byte;
    t.area[next] = value << 16;
    for (int i = 0; i < 3; ++i) {
      if (value == escape[i]) {
        // A recent-value leaf: its value counts as 0 until a frame sets it.
        t.area[next] = 0;
        recent.slot[i] = t.area_offset + 4 * next;
        slot_found[i] = true;
        break;
      }
    }
    ++next;
    if (open.empty()) break;
    const uint32_t node = open.back();
    open.pop_back();
    const uint32_t zero_leaves = (next - node) / 2;
    if (zero_leaves > 0xFFFF) return false;
    t.area[node] = zero_leaves << 16 | kBuildInternal;
  }
  if (!bits.read_bit(bit)) return false;  // the closing 0

  // Slots that no leaf holds get the reserved positions after the last node; they are
  // reset every frame but never decoded.
  for (uint32_t i = 0; i < 3; ++i) {
    if (slot_found[i]) continue;
    if (next + i >= t.positions) return false;
    recent.slot[i] = t.area_offset + 4 * (next + i);
  }
  fill_lookup(t, lookup, lookup_bits, 0, 0, 0);
  return true;
}

}  // namespace

bool MorvTreeBitReader::read(uint32_t count, uint32_t &value) {
  if (position_ + count > data_.size() * 8) return false;
  value = 0;
  for (uint32_t i = 0; i < count; ++i, ++position_) {
    value |= uint32_t{(data_[position_ >> 3] >> (position_ & 7)) & 1u} << i;
  }
  return true;
}

uint32_t MorvTreeBlockSize() { return sizeof(MorvTreeBlock); }

uint64_t morv_tree_block_bytes(const uint32_t node_area_size[kMorvTreeCount]) {
  uint64_t total = MorvTreeBlockSize();
  for (int i = 0; i < kMorvTreeCount; ++i) total += round_up4(node_area_size[i]);
  return total > kMorvTreeBlockLimit ? 0 : total;
}

uint32_t morv_node_area_offset(const MorvTreeBlock &block, int tree) {
  uint32_t offset = MorvTreeBlockSize();
  for (int i = 0; i < tree; ++i) offset += round_up4(block.node_area_size[i]);
  return offset;
}

const uint32_t *morv_tree_lookup(const MorvTreeBlock &block, int tree) {
  return lookup_of(const_cast<MorvTreeBlock &>(block), tree);
}

bool MorvBuildByteTree(MorvTreeBitReader &bits, uint32_t *area) {
  uint32_t open[kMorvByteTreeMaxNodes];
  uint32_t open_count = 0;
  uint32_t nodes = 0;
  uint32_t bit = 0;
  if (!bits.read_bit(bit)) return false;
  for (;;) {
    if (nodes >= kMorvByteTreeMaxNodes) return false;
    if (bit != 0) {
      area[nodes] = 0;
      open[open_count++] = nodes++;
      if (!bits.read_bit(bit)) return false;
      continue;
    }
    uint32_t value = 0;
    if (!bits.read(8, value)) return false;
    area[nodes++] = kByteTreeLeaf + value;
    if (open_count > 0) {
      const uint32_t node = open[--open_count];
      area[node] = (nodes - node) * 4;
      if (!bits.read_bit(bit)) return false;
      continue;
    }
    // A complete tree: a 0 ends it.
    if (!bits.read_bit(bit)) return false;
    if (bit == 0) return true;
  }
}

bool morv_decode_byte(MorvTreeBitReader &bits, const uint32_t *area, uint8_t &value) {
  uint32_t node = 0;
  while ((area[node] & kByteTreeLeaf) == 0) {
    uint32_t bit = 0;
    if (!bits.read_bit(bit)) return false;
    node += bit != 0 ? area[node] / 4 : 1;
    if (node >= kMorvByteTreeMaxNodes) return false;
  }
  value = static_cast<uint8_t>(area[node]);
  return true;
}

bool MorvBuildTrees(std::span<uint8_t> scratch, uint32_t tree_data_size, MorvTreeBlock *block, uint32_t map_size,
                    uint32_t colour_size, uint32_t full_size, uint32_t type_size) {
  if (scratch.size() < kMorvTreeScratchMin || scratch.size() - kMorvTreeDataOffset < tree_data_size) return false;
  const uint32_t sizes[kMorvTreeCount] = {map_size, colour_size, full_size, type_size};
  const uint64_t block_bytes = morv_tree_block_bytes(sizes);
  if (block_bytes == 0) return false;
  std::memset(block, 0, block_bytes);
  std::memcpy(block->node_area_size, sizes, sizeof sizes);

  MorvTreeBitReader bits(scratch.subspan(kMorvTreeDataOffset, tree_data_size));
  auto *low = reinterpret_cast<uint32_t *>(scratch.data());
  auto *high = reinterpret_cast<uint32_t *>(scratch.data() + kMorvByteTreeAreaSize);
  bool have_low = false;
  bool have_high = false;
  auto *block_bytes_base = reinterpret_cast<uint8_t *>(block);
  for (int tree = 0; tree < kMorvTreeCount; ++tree) {
    const uint32_t offset = morv_node_area_offset(*block, tree);
    const Tree16Build t{block, tree, reinterpret_cast<uint32_t *>(block_bytes_base + offset), sizes[tree] / 4, offset};
    if (!build_tree16(bits, t, low, high, &have_low, &have_high)) return false;
  }

  // The marker is the smallest value no leaf holds. Recent-value leaves and unused
  // positions count as 0, and so do the leaves of absent trees.
  uint8_t *used = scratch.data();
  std::memset(used, 0, 8192);
  used[0] = 1;
  for (int tree = 0; tree < kMorvTreeCount; ++tree) {
    const auto *area = reinterpret_cast<const uint32_t *>(block_bytes_base + morv_node_area_offset(*block, tree));
    for (uint32_t i = 0; i < sizes[tree] / 4; ++i) {
      if ((area[i] & 0xFFFF) == kBuildInternal) continue;
      const uint32_t value = area[i] >> 16;
      used[value >> 3] = static_cast<uint8_t>(used[value >> 3] | 1u << (value & 7));
    }
  }
  uint32_t marker = 0;
  while (marker < 65536 && (used[marker >> 3] >> (marker & 7) & 1u) != 0) ++marker;
  if (marker == 65536) return false;
  block->marker = marker;

  for (int tree = 0; tree < kMorvTreeCount; ++tree) {
    auto *area = reinterpret_cast<uint32_t *>(block_bytes_base + morv_node_area_offset(*block, tree));
    for (uint32_t i = 0; i < sizes[tree] / 4; ++i) {
      const uint32_t high_half = area[i] & 0xFFFF0000u;
      area[i] = high_half | ((area[i] & 0xFFFF) == kBuildInternal ? marker : high_half >> 16);
    }
  }
  return true;
}

}  // namespace tov
