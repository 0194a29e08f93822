// Run filling of a scanned block and the cost of coding the result.
#include "vemomake/vemo_run_fill.h"

#include <algorithm>

namespace tov::vemomake {

unsigned VemoRunFill(const uint8_t u[64], unsigned threshold, uint8_t filled[64]) {
  unsigned smallest_break = 256;
  size_t p = 0;
  while (p < 64) {
    uint8_t lo = u[p], hi = u[p];
    size_t q = p + 1;
    while (q < 64 && q - p < 16) {
      const uint8_t next_lo = std::min(lo, u[q]), next_hi = std::max(hi, u[q]);
      const unsigned spread = static_cast<unsigned>(next_hi - next_lo);
      if (spread > threshold) {
        smallest_break = std::min(smallest_break, spread);
        break;
      }
      lo = next_lo;
      hi = next_hi;
      ++q;
    }
    uint8_t sorted[16];
    const size_t length = q - p;
    std::copy(u + p, u + q, sorted);
    std::sort(sorted, sorted + length);
    const uint8_t median = length % 2 != 0
                               ? sorted[length / 2]
                               : static_cast<uint8_t>((sorted[length / 2 - 1] + sorted[length / 2]) >> 1);
    std::fill(filled + p, filled + q, median);
    p = q;
  }
  return smallest_break;
}

int32_t VemoRunCost(int32_t c, const uint8_t u[64], int32_t r) {
  int32_t cost = 0;
  const bool extra = vemo_run_walk(u, [&](size_t, size_t length, bool run) {
    cost += (run ? c : c * static_cast<int32_t>(length)) + r + 256;
  });
  return extra ? cost + c : cost;
}

}  // namespace tov::vemomake
