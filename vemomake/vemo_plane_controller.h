// A plane's controller: the running estimates of what one symbol of each kind of coded
// data costs, with the measurement histories that the plane writer feeds.
#pragma once

#include <cstdint>

namespace tov::vemomake {

// Floor and ceiling of one estimate and its last four measurements (bits and symbol
// counts; entry 0 the newest).
struct VemoEstimateHistory {
  uint32_t floor, ceiling;
  uint32_t bits[4];
  uint32_t counts[4];
};

struct VemoColourEstimateState {
  int32_t floor;
  uint32_t ceiling;
  int32_t correction;  // receives the measured bits while a plane is coded
  int32_t offset;
  uint32_t measured_count;
};

enum VemoEstimateKind : unsigned {
  kVemoEstimateBlockType = 0,
  kVemoEstimateSubBlockType = 1,
  kVemoEstimateColour = 2,
  kVemoEstimatePattern = 3,
  kVemoEstimateMotion = 4,
  kVemoEstimateIntraDc = 5,
  kVemoEstimateInterDc = 6,
  kVemoEstimateRun = 7,
};

struct VemoPlaneController {
  uint32_t estimates[8];  // in 1/256 bit per symbol, by VemoEstimateKind
  VemoEstimateHistory block_type, sub_block_type;
  VemoColourEstimateState colour;
  VemoEstimateHistory pattern, motion, intra_dc, inter_dc, run;
};

}  // namespace tov::vemomake
