// Test-only writer of Morvel video data, built from the run syntax alone.
#include "morvel_block_writer.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace tov::test {

namespace {

// Kept in rising order: split_run takes the last entry that fits and longer_length the first that
// is larger. Entry i also has run-table index 59 + i, so moving an entry changes the coded runs.
constexpr uint32_t kLongLengths[] = {128, 256, 512, 1024, 2048};

// Positions in the array of four trees that plan_trees fills and write_video reads. This is not
// stream order: a mono block writes its colour symbol before its map.
enum TreeSlot { kMap = 0, kColour = 1, kFull = 2, kType = 3 };

// A value without a code throws, so a plan written with trees that were not counted from it fails
// here instead of giving a damaged stream.
void put_symbol(BitWriter &out, const Tree16 &tree, uint32_t value) {
  const auto found = tree.shape.codes.find(value);
  if (found == tree.shape.codes.end()) throw std::invalid_argument("symbol missing from its tree");
  out.put_code(found->second);
}

// Each symbol holds two pixels: 16 pixels need 8, two doubled rows need 4, and four 2x2 cells of
// one colour each need 2.
size_t full_symbols(FullMode mode) { return mode == FullMode::kNormal ? 8 : mode == FullMode::kDoubleLine ? 4 : 2; }

// The symbols of one 4x4 block of a picture at block (bx, by), by kind.
struct BlockKind {
  BlockType type = BlockType::kSkip;
  uint8_t colour = 0;
  FullMode mode = FullMode::kNormal;
  // In stream order, and empty for skip and solid blocks, which the run value describes
  // completely.
  std::vector<uint16_t> symbols;
  static BlockKind of(BlockType type, uint8_t colour = 0) {
    BlockKind kind;
    kind.type = type;
    kind.colour = colour;
    return kind;
  }
  // Blocks may share a run only if all that is written once per run agrees: the type, a solid
  // run's colour and a full run's mode. Mono blocks with different colours still join, because
  // each brings its own symbols.
  bool same_run(const BlockKind &other) const {
    if (type != other.type) return false;
    if (type == BlockType::kSolid) return colour == other.colour;
    if (type == BlockType::kFull) return mode == other.mode;
    return true;
  }
};

// The left pixel of a pair goes in the low byte: 0x12 followed by 0x34 gives 0x3412.
uint16_t pair_of(uint8_t low, uint8_t high) { return static_cast<uint16_t>(low | high << 8); }

// Tries the kinds from the fewest symbols to the most and returns the first that reproduces the
// block exactly: skip, solid, mono, then full.
BlockKind classify(const Picture *previous, const Picture &next, uint32_t bx, uint32_t by, bool version4) {
  uint8_t p[4][4];
  // Without a previous picture no block can be a skip, so a first frame draws every block.
  bool unchanged = previous != nullptr;
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      p[y][x] = next.at(4 * bx + x, 4 * by + y);
      if (previous != nullptr && previous->at(4 * bx + x, 4 * by + y) != p[y][x]) unchanged = false;
    }
  }
  if (unchanged) return BlockKind::of(BlockType::kSkip);
  // Colours are kept in order of first appearance, row by row, so colours[0] is the top left
  // pixel's.
  std::vector<uint8_t> colours;
  for (auto &row : p) {
    for (uint8_t c : row) {
      if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
    }
  }
  if (colours.size() == 1) return BlockKind::of(BlockType::kSolid, colours[0]);
  if (colours.size() == 2) {
    // Bit 4 * y + x is set where the pixel has the second colour. With that colour in the right
    // two columns, each row gives binary 1100 and the map is 0xCCCC; bit 0 is clear in every map
    // made here.
    uint32_t map = 0;
    for (uint32_t y = 0; y < 4; ++y) {
      for (uint32_t x = 0; x < 4; ++x) {
        if (p[y][x] == colours[1]) map |= 1u << (4 * y + x);
      }
    }
    BlockKind mono = BlockKind::of(BlockType::kMono);
    mono.symbols = {pair_of(colours[0], colours[1]), static_cast<uint16_t>(map)};
    return mono;
  }
  BlockKind kind = BlockKind::of(BlockType::kFull);
  // A row of 1, 2, 3, 4 gives 0x0403 and then 0x0201.
  auto row_pair = [&](uint32_t y) {
    kind.symbols.push_back(pair_of(p[y][2], p[y][3]));  // the first symbol: right half
    kind.symbols.push_back(pair_of(p[y][0], p[y][1]));
  };
  bool cells = true;
  for (uint32_t y = 0; y < 4; y += 2) {
    for (uint32_t x = 0; x < 4; x += 2) {
      const uint8_t c = p[y][x];
      cells = cells && p[y][x + 1] == c && p[y + 1][x] == c && p[y + 1][x + 1] == c;
    }
  }
  const bool lines = std::equal(p[0], p[0] + 4, p[1]) && std::equal(p[2], p[2] + 4, p[3]);
  // Cells come before lines because a block of uniform 2x2 cells also has equal rows in pairs and
  // would pass both tests; double-pixel needs two symbols where double-line needs four.
  if (version4 && cells) {
    kind.mode = FullMode::kDoublePixel;
    // Here the order is top to bottom, with the left cell in the low byte; the right-half-first
    // order of row_pair does not apply.
    kind.symbols = {pair_of(p[0][0], p[0][2]), pair_of(p[2][0], p[2][2])};
  } else if (version4 && lines) {
    kind.mode = FullMode::kDoubleLine;
    row_pair(0);
    row_pair(2);
  } else {
    for (uint32_t y = 0; y < 4; ++y) row_pair(y);
  }
  return kind;
}

// The next longer run-table length, for a run that reaches past the picture's end.
uint32_t longer_length(uint32_t length) {
  // 59 is left to the loop, which turns it into 128.
  if (length < 59) return length + 1;
  for (uint32_t candidate : kLongLengths) {
    if (candidate > length) return candidate;
  }
  // 2048 is the longest entry and comes back unchanged.
  return length;
}

}  // namespace

// The result fits six bits: 1 gives 0, 59 gives 58, 128 gives 59 and 2048 gives 63. Lengths such
// as 0 or 60 throw, so longer stretches have to go through split_run first.
uint8_t run_index(uint32_t length) {
  if (length >= 1 && length <= 59) return static_cast<uint8_t>(length - 1);
  for (uint8_t i = 0; i < 5; ++i) {
    if (kLongLengths[i] == length) return static_cast<uint8_t>(59 + i);
  }
  throw std::invalid_argument("no run-table entry for this length");
}

// Takes the largest entry that fits until nothing is left: 200 becomes 128, 59 and 13. Zero blocks
// give an empty list.
std::vector<uint32_t> split_run(uint32_t n) {
  std::vector<uint32_t> pieces;
  while (n > 0) {
    uint32_t piece = n > 59 ? 59 : n;
    for (uint32_t candidate : kLongLengths) {
      if (candidate <= n) piece = candidate;
    }
    pieces.push_back(piece);
    n -= piece;
  }
  return pieces;
}

// Type in bits 0 and 1, run index in bits 2 to 7, colour above them for solid runs only. A solid
// run of 128 blocks in colour 5 is 3 | 59 << 2 | 5 << 8 = 0x5EF.
uint16_t PlanRun::run_value() const {
  return static_cast<uint16_t>(static_cast<uint32_t>(type) | uint32_t{run_index(length)} << 2 |
                               (type == BlockType::kSolid ? uint32_t{colour} << 8 : 0));
}

// Counts the same symbols that write_video emits, so each of them gets a code. All frames that
// will share the trees must be among the plans.
std::array<Tree16, 4> plan_trees(const std::vector<VideoPlan> &plans) {
  std::array<std::map<uint32_t, uint64_t>, 4> counts;
  for (const VideoPlan &plan : plans) {
    for (const PlanRun &run : plan.runs) {
      ++counts[kType][run.coded_as.value_or(run.run_value())];
      for (const auto &block : run.blocks) {
        if (run.type == BlockType::kMono) {
          ++counts[kColour][block.at(0)];
          ++counts[kMap][block.at(1)];
        } else {
          for (uint16_t symbol : block) ++counts[kFull][symbol];
        }
      }
    }
  }
  std::array<Tree16, 4> trees;
  for (int i = 0; i < 4; ++i) {
    if (counts[i].empty()) {
      trees[i] = absent_tree16();
      continue;
    }
    // The smallest value that was not counted serves as all three escapes, so no counted symbol
    // coincides with one: with 0, 1 and 3 in use it is 2.
    uint16_t escape = 0;
    while (counts[i].count(escape) != 0) ++escape;
    trees[i] = make_tree16(tree_from_frequencies({counts[i].begin(), counts[i].end()}), {escape, escape, escape});
  }
  return trees;
}

std::vector<uint8_t> write_video(const VideoPlan &plan, const std::array<Tree16, 4> &trees, bool version4,
                                 size_t padding) {
  BitWriter out;
  for (const PlanRun &run : plan.runs) {
    put_symbol(out, trees[kType], run.coded_as.value_or(run.run_value()));
    // The mode bits stand once per run, between the run symbol and its blocks: 1 for double-pixel,
    // 0 1 for double-line, 0 0 for normal.
    if (run.type == BlockType::kFull && version4) {
      if (run.mode == FullMode::kDoublePixel) {
        out.put(1, 1);
      } else {
        out.put(0, 1);
        out.put(run.mode == FullMode::kDoubleLine ? 1 : 0, 1);
      }
    }
    for (const auto &block : run.blocks) {
      if (run.type == BlockType::kMono) {
        put_symbol(out, trees[kColour], block.at(0));
        put_symbol(out, trees[kMap], block.at(1));
      } else if (run.type == BlockType::kFull) {
        // Outside version 4 no mode is written, so a full block must have all 8 symbols whatever
        // run.mode says.
        if (block.size() != full_symbols(version4 ? run.mode : FullMode::kNormal)) {
          throw std::invalid_argument("full block with the wrong number of symbols");
        }
        for (uint16_t symbol : block) put_symbol(out, trees[kFull], symbol);
      }
    }
  }
  std::vector<uint8_t> bytes = out.bytes();
  bytes.resize(bytes.size() + padding, 0);
  return bytes;
}

VideoPlan plan_from_pictures(const Picture *previous, const Picture &next, bool version4, bool overlong_end) {
  // Only whole 4x4 blocks are coded, so width and height should be multiples of 4. A previous
  // picture is read at next's coordinates and must be at least as large.
  const uint32_t per_row = next.width / 4;
  const uint32_t rows = next.height / 4;
  // One list in row order, which lets a run carry on from the end of one block row into the next.
  std::vector<BlockKind> kinds;
  for (uint32_t by = 0; by < rows; ++by) {
    for (uint32_t bx = 0; bx < per_row; ++bx) kinds.push_back(classify(previous, next, bx, by, version4));
  }
  VideoPlan plan;
  size_t i = 0;
  while (i < kinds.size()) {
    size_t end = i + 1;
    while (end < kinds.size() && kinds[end].same_run(kinds[i])) ++end;
    // The stretch is measured once, before i moves. Inside the loop i is the first block of the
    // current piece, so each piece takes the symbols of its own blocks.
    for (uint32_t piece : split_run(static_cast<uint32_t>(end - i))) {
      PlanRun run;
      run.type = kinds[i].type;
      run.colour = kinds[i].colour;
      run.mode = kinds[i].mode;
      run.length = piece;
      if (run.type == BlockType::kMono || run.type == BlockType::kFull) {
        for (uint32_t k = 0; k < piece; ++k) run.blocks.push_back(kinds[i + k].symbols);
      }
      plan.runs.push_back(std::move(run));
      i += piece;
    }
  }
  // Only the length grows, for example from 8 to 9; no block is added, so the positions past the
  // end have no symbols.
  if (overlong_end && !plan.runs.empty()) plan.runs.back().length = longer_length(plan.runs.back().length);
  return plan;
}

}  // namespace tov::test
