// Test-only Morvel file writer: builds files, trees and chunks straight from the format.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tov::test {

// A code word, one entry (0 or 1) per bit in the order they are sent.
struct Code {
  std::vector<uint8_t> bits;
  unsigned length() const { return static_cast<unsigned>(bits.size()); }
};

// Bits written least significant first into consecutive bytes.
class BitWriter {
 public:
  void put(uint64_t value, unsigned count);
  void put_code(const Code &code);
  size_t bit_count() const { return bits_; }
  // The bytes written so far, the last one padded with zero bits.
  const std::vector<uint8_t> &bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t bits_ = 0;
};

// A binary code tree kept in pre-order; a 0 bit leads to child[0].
struct CodeTree {
  struct Node {
    bool leaf = false;
    uint32_t value = 0;
    int child[2] = {-1, -1};
  };
  std::vector<Node> nodes;          // nodes[0] is the root
  std::map<uint32_t, Code> codes;   // the code of each value (its first leaf)
  std::vector<Code> leaf_codes;     // the code of every leaf, in pre-order
  std::vector<uint32_t> leaf_values;

  size_t node_count() const { return nodes.size(); }
  size_t leaf_count() const { return leaf_values.size(); }
  unsigned longest_code() const;
};

// A canonical tree from (value, code length) pairs; the lengths must fill the code
// space exactly. A single value of length 0 gives a one-leaf tree.
CodeTree tree_from_lengths(const std::vector<std::pair<uint32_t, unsigned>> &lengths);
// A Huffman tree from (value, count) pairs (one pair gives a one-leaf tree).
CodeTree tree_from_frequencies(const std::vector<std::pair<uint32_t, uint64_t>> &counts);
// A tree of hand-written codes ("0", "10", "11": the first character is sent first);
// the codes must form a complete prefix code.
CodeTree tree_from_codes(const std::vector<std::pair<uint32_t, std::string>> &codes);

// Writes a byte tree: pre-order, 1 for an internal node, 0 and 8 bits for a leaf, then
// the closing 0.
void write_byte_tree(BitWriter &out, const CodeTree &tree);

// One 16-bit tree of the tree data.
struct Tree16 {
  bool present = true;
  CodeTree shape;  // leaves equal to an escape value are recent-value slots
  std::array<uint16_t, 3> escapes = {0xFFFF, 0xFFFF, 0xFFFF};
  // Byte trees written before the nodes; nullopt writes none (the reader keeps the
  // one an earlier tree left). Leaf values are coded with the byte trees in force.
  std::optional<CodeTree> low;
  std::optional<CodeTree> high;
  std::optional<uint32_t> node_area_size;  // default 4 x (nodes + 3)
  uint32_t closing_bit = 0;

  uint32_t area_size() const;
};

// A present tree with byte trees built from the bytes of its leaf values.
Tree16 make_tree16(CodeTree shape, std::array<uint16_t, 3> escapes = {0xFFFF, 0xFFFF, 0xFFFF});
// An absent tree (node-area size 0 unless given).
Tree16 absent_tree16(uint32_t node_area_size = 0);

// The tree data of four trees, map, colour, full, type.
std::vector<uint8_t> write_tree_data(const std::array<Tree16, 4> &trees);

// Small valid trees for files whose pictures are not decoded.
std::array<Tree16, 4> default_trees();

// Palette chunk commands.
struct PaletteCommand {
  enum class Kind { kKeep, kCopy, kRgb } kind;
  uint8_t a = 0, b = 0, c = 0;  // keep: a = count - 1; copy: a = count - 1, b = first source; rgb: a, b, c

  static PaletteCommand keep(unsigned count) { return {Kind::kKeep, static_cast<uint8_t>(count - 1)}; }
  static PaletteCommand copy(unsigned count, uint8_t source) {
    return {Kind::kCopy, static_cast<uint8_t>(count - 1), source};
  }
  static PaletteCommand rgb(uint8_t r, uint8_t g, uint8_t b) { return {Kind::kRgb, r, g, b}; }
};
// The chunk: its length byte (in 4-byte units), the commands, padding of 0x80 bytes
// (at least extra_padding more than needed).
std::vector<uint8_t> palette_chunk(const std::vector<PaletteCommand> &commands, size_t extra_padding = 0);
// The writer's own model of what the commands make of the previous palette.
std::array<uint8_t, 768> apply_palette_commands(const std::array<uint8_t, 768> &previous,
                                                const std::vector<PaletteCommand> &commands);

// A raw sound chunk: length word, the PCM, zero padding to a multiple of 4.
std::vector<uint8_t> raw_sound_chunk(std::span<const uint8_t> pcm);
// A compressed sound chunk: length word, decoded length, payload, padding.
std::vector<uint8_t> compressed_sound_chunk(uint32_t decoded_length, std::span<const uint8_t> payload);

// One frame: its chunks and video data, padded to a multiple of 4 bytes.
struct Frame {
  std::vector<uint8_t> palette;                   // a whole chunk, or empty for none
  std::array<std::vector<uint8_t>, 7> sound;      // whole chunks, empty for none
  std::vector<uint8_t> video;
  uint32_t size_flag_bits = 0;                    // bits 0-1 of the size word
  std::optional<uint32_t> size_word;              // replaces the size word
  std::optional<uint8_t> type_byte;               // replaces the type byte

  std::vector<uint8_t> bytes() const;
  uint8_t type() const;
  uint32_t stored_size() const;
};

struct MorvelFile {
  std::string signature = "MRV4";
  uint32_t width = 64;
  uint32_t height = 32;
  int32_t frame_time = 40;
  uint32_t flags = 0;  // bit 0: the last frame is the ring frame
  std::array<uint32_t, 7> tracks{};
  std::array<Tree16, 4> trees = default_trees();
  std::vector<Frame> frames;
  std::optional<uint32_t> frame_count;           // replaces the header's count
  std::optional<std::vector<uint8_t>> tree_data; // replaces the written trees
  std::optional<uint32_t> tree_data_size;        // replaces the header's size
  std::optional<std::array<uint32_t, 4>> node_area_sizes;
  size_t tree_padding = 0;
};

// The file's bytes.
std::vector<uint8_t> write_morvel(const MorvelFile &file);

// Where the parts of a written file lie.
uint64_t first_frame_offset(const MorvelFile &file);

// Corruption knobs on written bytes.
inline constexpr size_t kHeaderFrameCount = 12;
inline constexpr size_t kHeaderFlags = 20;
inline constexpr size_t kHeaderTreeDataSize = 52;
inline constexpr size_t kHeaderNodeAreaSizes = 56;
void put_u32(std::vector<uint8_t> &bytes, size_t offset, uint32_t value);
std::vector<uint8_t> truncated(std::vector<uint8_t> bytes, size_t length);

// Video data of a given length made of a recognisable pattern.
std::vector<uint8_t> pattern_bytes(size_t length, uint32_t seed);

}  // namespace tov::test
