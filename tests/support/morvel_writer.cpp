// Test-only Morvel file writer, built from the file format alone.
#include "morvel_writer.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <tuple>
#include <queue>
#include <stdexcept>

namespace tov::test {

// Builds whole test files in memory as byte vectors. Codes are first gathered in linked Shape
// nodes, which finish turns into a pre-order CodeTree; write_tree_data then sends four such trees
// bit by bit through a BitWriter. Palette and sound chunks are made as plain bytes, with a length
// that is filled in once the padding is known. write_morvel joins header, frame size words, type
// bytes, tree data and frame bytes in that order. Optional fields in Tree16, Frame and MorvelFile
// replace the computed values, so a test can write a file whose parts disagree.
void BitWriter::put(uint64_t value, unsigned count) {
  for (unsigned i = 0; i < count; ++i, ++bits_) {
    // A new byte starts only when a bit needs it, so a count of 0 adds nothing. On an empty writer
    // put(5, 3) leaves one byte 0x05, and the next bit goes to bit 3.
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if ((value >> i & 1u) != 0) bytes_.back() = static_cast<uint8_t>(bytes_.back() | 1u << (bits_ % 8));
  }
}

// Sends the bits one by one from the front of the code; a single put of the code as a number would
// send its last bit first.
void BitWriter::put_code(const Code &code) {
  for (uint8_t bit : code.bits) put(bit, 1);
}

unsigned CodeTree::longest_code() const {
  unsigned longest = 0;
  for (const Code &code : leaf_codes) longest = std::max(longest, code.length());
  return longest;
}

namespace {

// Builds a pre-order CodeTree from a nested description.
struct Shape {
  bool leaf = false;
  uint32_t value = 0;
  std::unique_ptr<Shape> child[2];
};

void flatten(const Shape &shape, CodeTree &tree, Code code) {
  // Kept as an index, not a reference: the recursive calls append to nodes and may move its
  // elements.
  const int index = static_cast<int>(tree.nodes.size());
  tree.nodes.emplace_back();
  tree.nodes[index].leaf = shape.leaf;
  tree.nodes[index].value = shape.value;
  if (shape.leaf) {
    tree.leaf_codes.push_back(code);
    tree.leaf_values.push_back(shape.value);
    // emplace keeps the first code of a value that has several leaves, while leaf_codes and
    // leaf_values record each leaf.
    tree.codes.emplace(shape.value, code);
    return;
  }
  for (int bit = 0; bit < 2; ++bit) {
    if (!shape.child[bit]) throw std::invalid_argument("incomplete code tree");
    // The child is the next node appended, so its index is the current size: child 0 is index + 1
    // and child 1 follows the whole subtree of child 0.
    tree.nodes[index].child[bit] = static_cast<int>(tree.nodes.size());
    Code longer = code;
    longer.bits.push_back(static_cast<uint8_t>(bit));
    flatten(*shape.child[bit], tree, longer);
  }
}

// Inserts a leaf along a code.
void insert(Shape &root, const std::vector<uint8_t> &bits, uint32_t value) {
  Shape *at = &root;
  for (uint8_t bit : bits) {
    // Passing through a leaf means a code inserted earlier is a prefix of this one. The check
    // after the loop finds the other cases: the same code twice, or a code that is a prefix of an
    // earlier one. Gaps in the code space only show up in flatten.
    if (at->leaf) throw std::invalid_argument("codes are not prefix-free");
    auto &next = at->child[bit];
    if (!next) next = std::make_unique<Shape>();
    at = next.get();
  }
  if (at->leaf || at->child[0] || at->child[1]) throw std::invalid_argument("codes are not prefix-free");
  at->leaf = true;
  at->value = value;
}

CodeTree finish(const Shape &root) {
  CodeTree tree;
  flatten(root, tree, Code{});
  return tree;
}

void write_byte_nodes(BitWriter &out, const CodeTree &tree, int node) {
  const CodeTree::Node &n = tree.nodes[node];
  if (n.leaf) {
    out.put(0, 1);
    out.put(n.value, 8);
    return;
  }
  out.put(1, 1);
  write_byte_nodes(out, tree, n.child[0]);
  write_byte_nodes(out, tree, n.child[1]);
}

void put_code(BitWriter &out, const CodeTree &tree, uint32_t value) {
  const auto found = tree.codes.find(value);
  if (found == tree.codes.end()) throw std::invalid_argument("value missing from byte tree");
  out.put_code(found->second);
}

// Recurses in the same pre-order as the byte trees, but splits each leaf value into two bytes,
// each coded with its own byte tree. Both bytes must have a leaf there, or put_code throws.
void write_tree16_nodes(BitWriter &out, const CodeTree &tree, int node, const CodeTree &low, const CodeTree &high) {
  const CodeTree::Node &n = tree.nodes[node];
  if (n.leaf) {
    out.put(0, 1);
    put_code(out, low, n.value & 0xFF);
    put_code(out, high, n.value >> 8);
    return;
  }
  out.put(1, 1);
  write_tree16_nodes(out, tree, n.child[0], low, high);
  write_tree16_nodes(out, tree, n.child[1], low, high);
}

// Weights each byte by the number of leaves that hold it. The map hands the bytes over in
// ascending order, which makes the resulting tree repeatable.
CodeTree byte_tree_of(const std::vector<uint32_t> &values, int shift) {
  std::map<uint32_t, uint64_t> counts;
  for (uint32_t v : values) ++counts[v >> shift & 0xFF];
  return tree_from_frequencies({counts.begin(), counts.end()});
}

void put_le32(std::vector<uint8_t> &out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void pad4(std::vector<uint8_t> &bytes, uint8_t fill = 0) {
  while (bytes.size() % 4 != 0) bytes.push_back(fill);
}

}  // namespace

CodeTree tree_from_lengths(const std::vector<std::pair<uint32_t, unsigned>> &lengths) {
  Shape root;
  // The only place where length 0 is allowed. An empty list gets past this test and makes finish
  // throw, since the root then has no children.
  if (lengths.size() == 1 && lengths[0].second == 0) {
    root.leaf = true;
    root.value = lengths[0].first;
    return finish(root);
  }
  // Codes can only grow from one value to the next, so short lengths must come first. The stable
  // sort keeps the caller's order among equal lengths, which decides who gets which code.
  auto sorted = lengths;
  std::stable_sort(sorted.begin(), sorted.end(), [](auto &a, auto &b) { return a.second < b.second; });
  // Canonical codes: each code is the previous one plus 1, lengthened with 0 bits; the
  // first bit sent is the most significant.
  std::vector<uint8_t> code;
  for (size_t i = 0; i < sorted.size(); ++i) {
    const unsigned length = sorted[i].second;
    if (length == 0) throw std::invalid_argument("bad code length");
    if (i > 0) {
      // Adds 1 with carry, turning trailing 1 bits to 0. Lengths 1, 2, 2 give 0, then 1 lengthened
      // to 10, then 11. If all bits are 1, the code space is used up and at reaches 0.
      size_t at = code.size();
      while (at > 0 && code[at - 1] == 1) code[--at] = 0;
      if (at == 0) throw std::invalid_argument("code lengths overflow");
      code[at - 1] = 1;
    }
    code.resize(length, 0);
    insert(root, code, sorted[i].first);
  }
  return finish(root);
}

CodeTree tree_from_frequencies(const std::vector<std::pair<uint32_t, uint64_t>> &counts) {
  if (counts.empty()) throw std::invalid_argument("no symbols");
  std::vector<std::unique_ptr<Shape>> pool;
  using Item = std::tuple<uint64_t, size_t, Shape *>;  // count, order, node
  // Smallest count first, and the earlier node on a tie, so pointer values never decide the shape.
  // Counts of 1 for A, B and C first join A and B; C is older than that parent and becomes child
  // 0, giving C = 0, A = 10, B = 11.
  std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
  size_t order = 0;
  for (const auto &[value, count] : counts) {
    pool.push_back(std::make_unique<Shape>());
    pool.back()->leaf = true;
    pool.back()->value = value;
    queue.emplace(count, order++, pool.back().get());
  }
  // Holds the nodes while the queue carries bare pointers, because top() is const and a unique_ptr
  // could not be moved out of it.
  std::map<Shape *, std::unique_ptr<Shape>> owned;
  for (auto &node : pool) owned.emplace(node.get(), std::move(node));
  while (queue.size() > 1) {
    auto [count0, order0, node0] = queue.top();
    queue.pop();
    auto [count1, order1, node1] = queue.top();
    queue.pop();
    auto parent = std::make_unique<Shape>();
    parent->child[0] = std::move(owned[node0]);
    parent->child[1] = std::move(owned[node1]);
    Shape *raw = parent.get();
    owned.emplace(raw, std::move(parent));
    queue.emplace(count0 + count1, order++, raw);
  }
  // With one symbol the loop never runs and the leaf itself is the root, with an empty code.
  return finish(*owned[std::get<2>(queue.top())]);
}

CodeTree tree_from_codes(const std::vector<std::pair<uint32_t, std::string>> &codes) {
  Shape root;
  if (codes.size() == 1 && codes[0].second.empty()) {
    root.leaf = true;
    root.value = codes[0].first;
    return finish(root);
  }
  for (const auto &[value, text] : codes) {
    std::vector<uint8_t> bits;
    // Any character other than '1' counts as a 0 bit.
    for (char c : text) bits.push_back(c == '1' ? 1 : 0);
    insert(root, bits, value);
  }
  return finish(root);
}

void write_byte_tree(BitWriter &out, const CodeTree &tree) {
  write_byte_nodes(out, tree, 0);
  out.put(0, 1);
}

uint32_t Tree16::area_size() const {
  if (node_area_size) return *node_area_size;
  // A tree of three leaves has five nodes, which gives 4 x (5 + 3) = 32 bytes.
  return present ? static_cast<uint32_t>(4 * (shape.node_count() + 3)) : 0;
}

Tree16 make_tree16(CodeTree shape, std::array<uint16_t, 3> escapes) {
  Tree16 tree;
  // Both byte trees are built before shape is moved from, since they read its leaf values.
  tree.low = byte_tree_of(shape.leaf_values, 0);
  tree.high = byte_tree_of(shape.leaf_values, 8);
  tree.shape = std::move(shape);
  tree.escapes = escapes;
  return tree;
}

Tree16 absent_tree16(uint32_t node_area_size) {
  Tree16 tree;
  tree.present = false;
  tree.node_area_size = node_area_size;
  return tree;
}

std::vector<uint8_t> write_tree_data(const std::array<Tree16, 4> &trees) {
  BitWriter out;
  // The byte trees in force live outside the loop, so a tree without its own uses those of an
  // earlier one; an absent tree leaves them unchanged.
  std::optional<CodeTree> low;
  std::optional<CodeTree> high;
  for (const Tree16 &tree : trees) {
    out.put(tree.present ? 1 : 0, 1);
    if (!tree.present) continue;
    out.put(tree.low ? 1 : 0, 1);
    if (tree.low) {
      write_byte_tree(out, *tree.low);
      low = tree.low;
    }
    out.put(tree.high ? 1 : 0, 1);
    if (tree.high) {
      write_byte_tree(out, *tree.high);
      high = tree.high;
    }
    for (uint16_t escape : tree.escapes) out.put(escape, 16);
    if (!low || !high) throw std::invalid_argument("no byte tree in force");
    write_tree16_nodes(out, tree.shape, 0, *low, *high);
    out.put(tree.closing_bit, 1);
  }
  return out.bytes();
}

std::array<Tree16, 4> default_trees() {
  // The lengths in each tree fill the code space, as in 1/2 + 1/4 + 1/4, or flatten would throw.
  // No leaf equals the default escape 0xFFFF.
  return {make_tree16(tree_from_lengths({{0x0F0F, 1}, {0x3333, 2}, {0x5A5A, 2}})),
          make_tree16(tree_from_lengths({{0x0201, 1}, {0x0403, 1}})),
          make_tree16(tree_from_lengths({{0x1111, 2}, {0x2222, 2}, {0x3333, 2}, {0x4444, 2}})),
          make_tree16(tree_from_lengths({{0xFE, 1}, {0x02, 2}, {0x0103, 2}}))};
}

std::vector<uint8_t> palette_chunk(const std::vector<PaletteCommand> &commands, size_t extra_padding) {
  // Holds the place of the length byte, which counts itself: one rgb command makes 4 bytes and a
  // length of 1.
  std::vector<uint8_t> chunk{0};
  for (const PaletteCommand &command : commands) {
    switch (command.kind) {
      // The count is added to the command bits, so a must stay below 128 here and below 64 for a
      // copy, whose first byte would otherwise run into the keep range.
      case PaletteCommand::Kind::kKeep: chunk.push_back(static_cast<uint8_t>(0x80 + command.a)); break;
      case PaletteCommand::Kind::kCopy:
        chunk.push_back(static_cast<uint8_t>(0x40 + command.a));
        chunk.push_back(command.b);
        break;
      case PaletteCommand::Kind::kRgb:
        chunk.push_back(command.a);
        chunk.push_back(command.b);
        chunk.push_back(command.c);
        break;
    }
  }
  // Padding is made of "keep one entry" commands, which change nothing whether or not
  // the commands before it defined all 256 entries.
  chunk.resize(chunk.size() + extra_padding, 0x80);
  pad4(chunk, 0x80);
  if (chunk.size() / 4 > 255) throw std::invalid_argument("palette chunk too long");
  chunk[0] = static_cast<uint8_t>(chunk.size() / 4);
  return chunk;
}

std::array<uint8_t, 768> apply_palette_commands(const std::array<uint8_t, 768> &previous,
                                                const std::vector<PaletteCommand> &commands) {
  std::array<uint8_t, 768> palette = previous;
  unsigned entry = 0;
  // Widens 6 bits to 8 by repeating the top two bits at the bottom: 63 becomes 252 + 3 = 255 and
  // 32 becomes 128 + 2 = 130.
  auto widen = [](uint8_t c) { return static_cast<uint8_t>((c % 64) * 4 + (c % 64) / 16); };
  for (const PaletteCommand &command : commands) {
    if (entry >= 256) break;
    if (command.kind == PaletteCommand::Kind::kKeep) {
      entry += command.a + 1u;
    } else if (command.kind == PaletteCommand::Kind::kCopy) {
      for (unsigned k = 0; k <= command.a && entry < 256; ++k, ++entry) {
        const unsigned source = command.b + k;
        // A source past the end leaves the entry as it was but still uses it up. Copies read
        // previous, so they don't see changes made by earlier commands.
        if (source > 255) continue;
        for (int c = 0; c < 3; ++c) palette[3 * entry + c] = previous[3 * source + c];
      }
    } else {
      palette[3 * entry] = widen(command.a);
      palette[3 * entry + 1] = widen(command.b);
      palette[3 * entry + 2] = widen(command.c);
      ++entry;
    }
  }
  return palette;
}

std::vector<uint8_t> raw_sound_chunk(std::span<const uint8_t> pcm) {
  std::vector<uint8_t> chunk;
  put_le32(chunk, 0);
  chunk.insert(chunk.end(), pcm.begin(), pcm.end());
  pad4(chunk);
  // The length counts itself and the padding: 5 to 8 bytes of PCM all give 12.
  put_u32(chunk, 0, static_cast<uint32_t>(chunk.size()));
  return chunk;
}

std::vector<uint8_t> compressed_sound_chunk(uint32_t decoded_length, std::span<const uint8_t> payload) {
  std::vector<uint8_t> chunk;
  put_le32(chunk, 0);
  put_le32(chunk, decoded_length);
  chunk.insert(chunk.end(), payload.begin(), payload.end());
  pad4(chunk);
  put_u32(chunk, 0, static_cast<uint32_t>(chunk.size()));
  return chunk;
}

std::vector<uint8_t> Frame::bytes() const {
  std::vector<uint8_t> out = palette;
  for (const auto &chunk : sound) out.insert(out.end(), chunk.begin(), chunk.end());
  out.insert(out.end(), video.begin(), video.end());
  pad4(out);
  return out;
}

uint8_t Frame::type() const {
  if (type_byte) return *type_byte;
  uint8_t type = palette.empty() ? 0 : 1;
  for (int n = 0; n < 7; ++n) {
    // Sound n sets bit n + 1, after the palette in bit 0: a palette with sound 1 gives 1 | 4 = 5.
    if (!sound[n].empty()) type = static_cast<uint8_t>(type | 2u << n);
  }
  return type;
}

uint32_t Frame::stored_size() const {
  if (size_word) return *size_word;
  // bytes() pads to a multiple of 4, which leaves the low two bits free for the flags: 12 bytes
  // with flag 1 give 13.
  return static_cast<uint32_t>(bytes().size()) | (size_flag_bits & 3);
}

uint64_t first_frame_offset(const MorvelFile &file) {
  const size_t tree_bytes = file.tree_data ? file.tree_data->size() : write_tree_data(file.trees).size();
  const uint32_t tree_size = file.tree_data_size.value_or(static_cast<uint32_t>(tree_bytes + file.tree_padding));
  // Each frame adds a 4-byte size word and a type byte, the ring frame included. A replaced
  // tree_data_size counts here as it stands in the header.
  return 104 + 5 * uint64_t{file.frames.size()} + tree_size;
}

std::vector<uint8_t> write_morvel(const MorvelFile &file) {
  std::vector<uint8_t> tree_bytes = file.tree_data ? *file.tree_data : write_tree_data(file.trees);
  tree_bytes.resize(tree_bytes.size() + file.tree_padding, 0);
  const size_t ring = file.flags & 1u;
  // The ring frame is left out of the count but still gets its size word, type byte and data. The
  // comparison keeps an empty frame list from wrapping below zero.
  const uint32_t frame_count =
      file.frame_count.value_or(static_cast<uint32_t>(file.frames.size() >= ring ? file.frames.size() - ring : 0));

  if (file.signature.size() != 4) throw std::invalid_argument("signature must have 4 characters");
  std::vector<uint8_t> out(4);
  std::memcpy(out.data(), file.signature.data(), 4);
  put_le32(out, file.width);
  put_le32(out, file.height);
  put_le32(out, frame_count);
  put_le32(out, static_cast<uint32_t>(file.frame_time));
  put_le32(out, file.flags);
  out.resize(52, 0);  // the unused words at offset 24
  put_le32(out, file.tree_data_size.value_or(static_cast<uint32_t>(tree_bytes.size())));
  for (int i = 0; i < 4; ++i) {
    put_le32(out, file.node_area_sizes ? (*file.node_area_sizes)[i] : file.trees[i].area_size());
  }
  for (uint32_t track : file.tracks) put_le32(out, track);
  // The seven track words end at offset 100; this fills the header up to 104, where the frame
  // sizes start.
  out.resize(104, 0);
  for (const Frame &frame : file.frames) put_le32(out, frame.stored_size());
  for (const Frame &frame : file.frames) out.push_back(frame.type());
  out.insert(out.end(), tree_bytes.begin(), tree_bytes.end());
  for (const Frame &frame : file.frames) {
    const std::vector<uint8_t> bytes = frame.bytes();
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

void put_u32(std::vector<uint8_t> &bytes, size_t offset, uint32_t value) {
  // at() throws if the word would run past the end.
  for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

std::vector<uint8_t> truncated(std::vector<uint8_t> bytes, size_t length) {
  bytes.resize(std::min(length, bytes.size()));
  return bytes;
}

std::vector<uint8_t> pattern_bytes(size_t length, uint32_t seed) {
  std::vector<uint8_t> bytes(length);
  uint32_t state = seed * 2654435761u + 1;
  for (uint8_t &byte : bytes) {
    // Unsigned overflow wraps by definition, and the top byte is used because the low bits of such
    // a generator repeat after short periods.
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}

}  // namespace tov::test
