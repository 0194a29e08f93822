// Loops shared by the forms of the SAD kernels: each form brings only its arithmetic, so
// that the visiting order of the motion search and the layout of the box sums have one
// place.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "vemomake/vemo_sad.h"

namespace tov::vemomake {

// The motion search. Form gives near(sums, sum, best, distance), which stores the 32
// distances |sum - sums[i]| and returns the bits of those below best, and sad(reference,
// pitch, best), the block against one reference area, which may stop once above best.
template <class Form>
void vemo_motion_scan(const Form &form, const VemoMotionWindow &w, int &best_x, int &best_y) {
  uint32_t best = UINT32_MAX;
  best_x = best_y = 0;
  const size_t columns = static_cast<size_t>(w.hi_x - w.lo_x + 1);
  // Bits of the row's offsets from lowest on: those from 0 are visited first.
  const auto all = static_cast<uint32_t>((uint64_t{1} << columns) - 1);
  const uint32_t from_zero = all & (~0u << -w.lo_x);
  for (int i = 0; i <= w.hi_y - w.lo_y && best != 0; ++i) {
    // Offsets 0, 1, ..., highest, then lowest, ..., -1.
    const int dy = i <= w.hi_y ? i : w.lo_y + (i - w.hi_y - 1);
    const size_t row_start = static_cast<size_t>(static_cast<int>(w.by) + dy) * w.width + w.bx + w.lo_x;
    // The difference of the two box sums never exceeds the SAD, and a new best must be
    // strictly smaller than the old one, so an offset whose sums differ by best or more
    // is passed. best only falls along the row, so each offset left is checked again.
    uint16_t distance[32];
    const uint32_t near = form.near(w.sums + row_start, w.block_sum, best, distance);
    for (uint32_t bits : {near & from_zero, near & all & ~from_zero}) {
      for (; bits != 0 && best != 0; bits &= bits - 1) {
        const int c = std::countr_zero(bits);
        if (distance[c] >= best) continue;
        const uint32_t sum = form.sad(w.reference + row_start + static_cast<size_t>(c), w.width, best);
        if (sum < best) {
          best = sum;
          best_x = w.lo_x + c;
          best_y = dy;
        }
      }
    }
  }
}

// The box sums: the sums of 8 samples down each column slide from row to row, and each
// row's box sums add 8 neighbouring column sums. The plane is taken in strips of
// kBoxStrip columns, so that the column sums stay on the stack. Form gives
// start(top, width, n, column) (the column sums of the 8 rows from top), slide(gone,
// come, n, column) (one row down: the row gone leaves, the row come enters) and row(column,
// n, sums) (n box sums, n a multiple of 8); n is always a multiple of 8.
inline constexpr size_t kBoxStrip = 256;

template <class Form>
void vemo_box_scan(const Form &form, const uint8_t *plane, size_t width, uint32_t first, uint32_t end,
                   uint16_t *sums) {
  // Room for the last group of 8 box sums to read 15 column sums on.
  uint16_t column[kBoxStrip + 16] = {};
  for (size_t x0 = 0; x0 + 8 <= width; x0 += kBoxStrip) {
    const size_t outputs = std::min(kBoxStrip, width - 7 - x0);
    const size_t n = (outputs + 14) & ~size_t{7};
    const uint8_t *top = plane + size_t{first} * width + x0;
    form.start(top, width, n, column);
    for (uint32_t y = first; y < end; ++y) {
      const uint8_t *row = plane + size_t{y} * width + x0;
      if (y > first) form.slide(row - width, row + 7 * width, n, column);
      form.row(column, (outputs + 7) & ~size_t{7}, sums + size_t{y} * width + x0);
    }
  }
  for (uint32_t y = first; y < end && width >= 8; ++y) std::fill_n(sums + size_t{y} * width + width - 7, 7, 0);
}

}  // namespace tov::vemomake
