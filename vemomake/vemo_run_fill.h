// Run-fill blocks: cutting a block's scan into runs of near-equal values, and the walk
// that codes the filled values as runs and literal stretches.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tov::vemomake {

// Cuts u (64 values in scan order) greedily from the left into runs of at most 16
// values whose largest minus smallest value stays within threshold, and writes each run's
// values replaced by their median (even length: the mean of the two middle values,
// rounded down) to filled. Returns the smallest spread that ended a run when its next
// value was taken in, or 256 when no run ended that way.
unsigned VemoRunFill(const uint8_t u[64], unsigned threshold, uint8_t filled[64]);

// Walks u the way the run-fill block is coded: runs of equal values (2 to 16) and literal
// stretches (1 to 16 values; one that reaches position 63 takes it too when it may). Calls
// visit(start, length, is_run) for each, and returns true when the walk ended exactly at
// position 63, which then takes one more colour of its own.
template <class Visit>
bool vemo_run_walk(const uint8_t u[64], Visit &&visit) {
  size_t i = 0;
  while (i < 63) {
    size_t length = 1;
    const bool run = u[i] == u[i + 1];
    if (run) {
      length = 2;
      while (length < 16 && i + length < 64 && u[i + length] == u[i]) ++length;
    } else {
      for (;;) {
        const size_t j = i + length;
        if (length == 16) break;
        if (j == 63) {
          ++length;
          break;
        }
        if (u[j] == u[j + 1]) break;
        ++length;
      }
    }
    visit(i, length, run);
    i += length;
  }
  return i == 63;
}

// Cost of coding u as a run-fill block, with colour cost c and run cost r per run or
// stretch (both in 1/256 bit), the run kind bit included.
int32_t VemoRunCost(int32_t c, const uint8_t u[64], int32_t r);

}  // namespace tov::vemomake
