// Test-only writer of Morvel video data: runs of blocks coded with the file's trees,
// and plans made from two pictures.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "morvel_writer.h"

namespace tov::test {

enum class BlockType : uint8_t { kMono = 0, kFull = 1, kSkip = 2, kSolid = 3 };
enum class FullMode : uint8_t { kNormal, kDoubleLine, kDoublePixel };

// One run of the video data.
struct PlanRun {
  BlockType type = BlockType::kSkip;
  uint32_t length = 1;  // a run-table length: 1 to 59, 128, 256, 512, 1024 or 2048
  uint8_t colour = 0;   // of a solid run
  FullMode mode = FullMode::kNormal;  // of a full run in an "MRV4" file
  // The symbols of each block the run draws, in stream order: mono colour then map;
  // full normal 8, double-line 4, double-pixel 2 (pairs, first symbol first). Blocks
  // past the picture's end have none.
  std::vector<std::vector<uint16_t>> blocks;
  // The type-tree value whose code is written in place of the run value (a
  // recent-value escape that stands for it).
  std::optional<uint16_t> coded_as;

  uint16_t run_value() const;
};

// A run without block symbols (skip or solid, or one whose blocks follow).
inline PlanRun plan_run(BlockType type, uint32_t length, uint8_t colour = 0) {
  PlanRun run;
  run.type = type;
  run.length = length;
  run.colour = colour;
  return run;
}

struct VideoPlan {
  std::vector<PlanRun> runs;
};

// The run-table index of a length; throws for a length the table lacks.
uint8_t run_index(uint32_t length);

// Splits n blocks into run-table lengths, largest first.
std::vector<uint32_t> split_run(uint32_t n);

// Trees coded from the symbol counts of plans (one file's frames); each tree's escapes
// are a value none of its symbols uses, and a tree without symbols is absent.
std::array<Tree16, 4> plan_trees(const std::vector<VideoPlan> &plans);

// The video data of a plan: the symbols in stream order, coded with the trees; an
// "MRV4" file gets the mode bits of full runs. padding zero bytes follow the stream.
std::vector<uint8_t> write_video(const VideoPlan &plan, const std::array<Tree16, 4> &trees, bool version4,
                                 size_t padding = 0);

// A picture of decoded rows, one byte per pixel.
struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
  uint8_t at(uint32_t x, uint32_t y) const { return pixels[size_t{y} * width + x]; }
};

// A lossless plan that turns previous (or, with none, anything) into next: unchanged
// blocks are skipped, one-colour blocks solid, two-colour blocks mono, the rest full
// (in an "MRV4" file double-pixel or double-line where the block allows it). Runs of
// one kind are split into table lengths; with overlong_end the last run reaches past
// the picture's end.
VideoPlan plan_from_pictures(const Picture *previous, const Picture &next, bool version4, bool overlong_end = false);

}  // namespace tov::test
