// The four Huffman trees of a Morvel file, built into a block for fast symbol decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tov {

enum MorvTreeIndex : int { kMorvMapTree = 0, kMorvColourTree = 1, kMorvFullTree = 2, kMorvTypeTree = 3 };
inline constexpr int kMorvTreeCount = 4;

inline constexpr uint32_t kMorvLookupBits[kMorvTreeCount] = {12, 12, 12, 10};
inline constexpr uint32_t kMorvByteTreeAreaSize = 2048;  // bytes for one built byte tree
inline constexpr uint32_t kMorvByteTreeMaxNodes = 511;    // 256 leaves at most
inline constexpr uint32_t kMorvTreeDataOffset = 4096;     // where the scratch holds the tree data
inline constexpr uint32_t kMorvTreeScratchMin = 8192;
// Lookup entries hold node positions in 24 bits: the block may not reach further.
inline constexpr uint64_t kMorvTreeBlockLimit = uint64_t{1} << 24;

// Per tree: the value every recent-value slot starts a frame with, and the byte
// distances (from the block's start) of the leaves that hold slots 0, 1 and 2.
struct MorvTreeRecent {
  uint32_t reset_value;
  uint32_t slot[3];
};

// The fixed part of the built trees; the four node areas follow it in one allocation.
// A lookup entry holds a node's byte distance from the block start in its high 24 bits
// and the number of index bits that lead to it in its low 8 bits. A 16-bit tree's node
// is a leaf (value in both halves) or an internal node (marker in the low half, the
// leaf count of its 0-subtree in the high half; its 1-child lies 2 x that count nodes on).
struct MorvTreeBlock {
  uint32_t node_area_size[kMorvTreeCount];
  uint32_t map_lookup[4096];
  uint32_t colour_lookup[4096];
  uint32_t full_lookup[4096];
  uint32_t type_lookup[1024];
  uint32_t marker;
  MorvTreeRecent recent[kMorvTreeCount];
  // The single leaf of an absent tree and its recent-value slots. An absent tree has
  // no node area of its own (its size may be 0), so its slots live here, where the
  // per-frame reset of the slots cannot touch another tree's nodes. Its lookup names
  // slot 0 with 0 bits: it decodes to the reset value without consuming bits.
  uint32_t absent_leaves[kMorvTreeCount][4];
};

// Bytes of the fixed part of a MorvTreeBlock, before the node areas.
uint32_t MorvTreeBlockSize();

// Bytes a block with these node-area sizes needs in all (each area starts on a 4-byte
// boundary), or 0 when it would reach past what lookup entries can address.
uint64_t morv_tree_block_bytes(const uint32_t node_area_size[kMorvTreeCount]);

// Byte distance of a tree's node area from the block start.
uint32_t morv_node_area_offset(const MorvTreeBlock &block, int tree);

// A tree's lookup table (4096 entries, 1024 for the type tree).
const uint32_t *morv_tree_lookup(const MorvTreeBlock &block, int tree);

// Reads bits least significant first from a byte range; reading past its end fails.
class MorvTreeBitReader {
 public:
  explicit MorvTreeBitReader(std::span<const uint8_t> data) : data_(data) {}
  // Next count (1 to 16) bits, the first read in bit 0; false past the end.
  bool read(uint32_t count, uint32_t &value);
  bool read_bit(uint32_t &bit) { return read(1, bit); }
  size_t bits_read() const { return position_; }

 private:
  std::span<const uint8_t> data_;
  size_t position_ = 0;
};

// Reads one byte tree from the reader's position into area (512 32-bit nodes): a leaf
// is 0x80000000 + value; an internal node holds the byte distance to its 1-child, its
// 0-child being the next node. Returns false for a malformed tree (more than 511
// nodes or a stream that ends too early); the area's contents are then undefined.
bool MorvBuildByteTree(MorvTreeBitReader &bits, uint32_t *area);

// Decodes one value with a built byte tree; false when the stream ends first.
bool morv_decode_byte(MorvTreeBitReader &bits, const uint32_t *area, uint8_t &value);

// Builds the four trees. The scratch holds the tree data (tree_data_size bytes) from
// byte 4096 on and is at least 8192 bytes long; its first 8192 bytes are work space.
// The block must hold morv_tree_block_bytes(sizes) bytes. Returns false for a malformed
// tree stream: nodes that outrun their area (slot positions included), a byte tree of
// more than 511 nodes, data that ends before the trees, a tree that needs a byte tree
// none of the trees before it provided, a subtree too large for a node, or no free
// marker value.
bool MorvBuildTrees(std::span<uint8_t> scratch, uint32_t tree_data_size, MorvTreeBlock *block, uint32_t map_size,
                    uint32_t colour_size, uint32_t full_size, uint32_t type_size);

}  // namespace tov
