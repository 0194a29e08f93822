// Per-block records of the compressor: the candidate list a block's analysis produces
// and the decision the allocation takes from it, which the plane writer codes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tov::vemomake {

// Block types of the plane bitstream.
enum VemoBlockType : uint8_t {
  kVemoSkip = 0,
  kVemoScaled = 1,
  kVemoMotionCopy = 2,
  kVemoRunFillBlock = 3,
  kVemoMotionResidue = 4,
  kVemoIntraDct = 5,
  kVemoFill = 6,
  kVemoMotionInterDct = 7,
  kVemoTwoColour = 8,
  kVemoRaw = 9,
  // In a 16x16 list: keep the four 8x8 blocks.
  kVemoKeepFour = 15,
};

// Room for a block's candidates before reduction: skip, fill, pattern, up to 256 run
// fills (pruned before they join), 16 intra and 16 inter quantisers, 128 residue cuts,
// motion copy and raw. No candidate list is longer.
inline constexpr size_t kVemoCandidateCapacity = 512;

// One way of coding a block.
#pragma pack(push, 1)
struct VemoCandidate {
  int32_t cost;  // in 1/256 bit
  uint32_t error;
  int16_t parameter;
  uint8_t type;
};
#pragma pack(pop)

// One per 8x8 block and one per 16x16 block of each plane. The plane writer reads the
// chosen type and parameter of each 8x8 block and its motion vector: fill colour (6),
// quantiser (5, 7), update limit (4), scan * 256 + threshold (3), lo + 256 * hi (8). A
// scaled area's top-left block holds type 1 with the sub-block's parameter, its top-right
// block the sub-block type, and both lower blocks type 1.
struct VemoBlockRecord {
  int32_t writer_scratch;
  int32_t allocation_step;
  int8_t chosen_index;
  uint8_t candidate_count;
  int8_t motion_x, motion_y;
  uint8_t types[32];
  int16_t parameters[32];
  int32_t costs[32];
  int32_t errors[32];
  int32_t chosen_parameter, chosen_cost, chosen_error, chosen_type;
};

}  // namespace tov::vemomake
