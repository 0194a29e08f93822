// Rate-distortion lists and bandwidth allocation: reducing a block's candidates to those
// worth buying, spending a frame's bytes over all blocks by best error saved per bit, and
// letting 16x16 blocks replace groups of four 8x8 blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "vemomake/vemo_block_record.h"
#include "vemomake/vemo_convert.h"

namespace tov::vemomake {

class VemoCrew;

// Reduces the list (at most kVemoCandidateCapacity entries are looked at) to its Pareto
// chain, cheapest first; returns the new count.
size_t VemoPrune(VemoCandidate *list, size_t count);

// Reduces the list (at most kVemoCandidateCapacity entries are looked at) to its lower
// convex hull, cheapest first (costs strictly rise, errors strictly fall); returns the
// new count.
size_t VemoLowerHull(VemoCandidate *list, size_t count);

// Keeps at most limit (at least 2) entries spread evenly, the first and the last among
// them; returns min(count, limit).
size_t VemoSubsample(size_t count, VemoCandidate *list, size_t limit);

// Stores a reduced list into a record, each cost raised by extra_cost.
void VemoStoreList(VemoBlockRecord &record, const VemoCandidate *list, size_t count, int32_t extra_cost);

// A run of consecutive block records.
struct VemoRecordRange {
  VemoBlockRecord *records;
  size_t count;
};

// The working memory of one allocation over the ranges' records, whose candidate counts
// must be final: taken through the memory hooks when made, given back when destroyed.
// The allocation itself calls no hook, so it may run on another thread than the one that
// makes and destroys its memory.
struct VemoAllocationMemory {
  explicit VemoAllocationMemory(std::span<const VemoRecordRange> ranges);
  ~VemoAllocationMemory();
  VemoAllocationMemory(const VemoAllocationMemory &) = delete;
  VemoAllocationMemory &operator=(const VemoAllocationMemory &) = delete;

  size_t blocks = 0, steps = 0;  // the records, and the upgrades their lists offer
  void *block = nullptr;         // null when it could not be allocated
};

// Spends share bytes over the records of the ranges, in order, and sets each record's
// decision, in memory made for the same ranges. Returns false when that memory could not
// be allocated (no decision is then set).
bool VemoAllocate(uint32_t share, std::span<const VemoRecordRange> ranges, VemoAllocationMemory &memory);

// The same in memory of its own.
bool VemoAllocate(uint32_t share, std::span<const VemoRecordRange> ranges);

// The 8x8 and 16x16 records of every plane (8x8 in rows of plane_width / 8 blocks,
// 16x16 in rows of plane_width / 16), by VemoPlaneIndex.
struct VemoPlaneRecords {
  VemoBlockRecord *blocks8[4];
  VemoBlockRecord *blocks16[4];
};

// Offers each 16x16 block the sum of its four 8x8 decisions, allocates the share (less
// the 8x8 blocks outside every 16x16 block) over the 16x16 records of the coded planes
// and turns every 16x16 block that won into a scaled area. Returns false when the
// allocation's memory was not available. With a crew, its threads offer the 16x16 blocks
// their choices.
bool VemoMerge16(const VemoPlaneRecords &records, const VemoFrameGeometry &geometry, uint32_t share,
                 VemoCrew *crew = nullptr);

}  // namespace tov::vemomake
