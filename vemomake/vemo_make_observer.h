// A test hook into the compressor's rate control: what each coded frame's share was
// made from, reported after the frame is written.
#pragma once

#include <cstdint>

namespace tov::vemomake {

struct VemoRateTrace {
  uint32_t frame;             // number of the coded frame in the file
  uint32_t step;              // its place among the frames coded by one call, from 0
  uint32_t queued;            // frames queued when that call started
  int64_t window;             // window budget before this frame
  uint64_t total_complexity;  // complexity left in the window before this frame
  uint32_t complexity;        // this frame's
  uint64_t sound;             // expected sound bytes
  uint32_t share;             // the bytes the frame was coded against
  uint32_t block_type[4];     // the controllers' block-type estimates it was limited with
  int64_t size;               // the frame's bytes as the budget counts them
  int32_t bank;               // the bank after the frame
  uint32_t remaining;         // the first track's remaining bytes and tallies before the frame
  uint64_t coded_tally, raw_tally;
};

// Called after every coded frame while set; null in normal use.
extern void (*g_vemo_rate_observer)(const VemoRateTrace &trace);

}  // namespace tov::vemomake
