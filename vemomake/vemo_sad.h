// Sums of absolute differences of the compressor: whole blocks, the motion search over
// displaced blocks, 8x8 blocks drawn doubled against 16x16 areas, and whole planes; and
// the 8x8 box sums the motion search filters its offsets with. Portable, SSE2 and AVX2 forms
// give identical results; one table picks the form in use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tov::vemomake {

// One block's motion search: the 8x8 block (64 contiguous bytes) and its sum, the
// reference plane and its box sums (box_sums, every row of the plane present, the last
// 7 rows zero), and the offsets the search may take on each axis.
struct VemoMotionWindow {
  const uint8_t *block;
  uint32_t block_sum;
  const uint8_t *reference;
  const uint16_t *sums;
  size_t width;
  uint32_t bx, by;
  int lo_x, hi_x, lo_y, hi_y;
};

struct VemoSadKernels {
  // Two 8x8 blocks of 64 contiguous bytes.
  uint32_t (*block)(const uint8_t *a, const uint8_t *b);
  // The offset (x, y) with the smallest SAD of the window's block against the reference
  // area it points to; the first in the visiting order among equal ones. Offsets run
  // 0, 1, ..., highest, then lowest, ..., -1 on each axis, rows outside.
  void (*motion_search)(const VemoMotionWindow &window, int &x, int &y);
  // An 8x8 block drawn doubled (each sample as a 2x2 square) against 256 contiguous bytes.
  uint32_t (*scaled)(const uint8_t *block, const uint8_t *area);
  // n bytes, n a multiple of 8.
  uint64_t (*span)(const uint8_t *a, const uint8_t *b, size_t n);
  // Rows first to end - 1 of a plane's 8x8 box sums (width a multiple of 8, end at most
  // height - 7): row y at sums + y * width, sums[x] the sum of the 8x8 area whose
  // top-left sample is (x, y) for x up to width - 8, and 0 for the last 7 x.
  void (*box_sums)(const uint8_t *plane, size_t width, uint32_t first, uint32_t end, uint16_t *sums);
  // Whether motion_search reads the window's box sums (it may be given none otherwise).
  bool motion_reads_sums;
};

extern const VemoSadKernels kVemoSadPortable;
// Null members when the build has no SSE2 form.
extern const VemoSadKernels kVemoSadSse2;

// The motion search computing every offset's SAD, eight at a time; null when the build
// has no AVX2 form.
extern void (*const kVemoMotionSearchAvx2)(const VemoMotionWindow &window, int &x, int &y);

// The form in use: SSE2 when the processor has it and TOV_NO_SIMD does not forbid it,
// with the AVX2 motion search where the probe allows AVX2.
const VemoSadKernels &vemo_sad_kernels();

// Sum of absolute differences of 8 consecutive bytes.
uint32_t VemoSad8(const uint8_t *a, const uint8_t *b);

inline uint32_t VemoBlockSad(const uint8_t *a, const uint8_t *b) { return vemo_sad_kernels().block(a, b); }

inline void VemoBoxSums(const uint8_t *plane, size_t width, uint32_t first, uint32_t end, uint16_t *sums) {
  vemo_sad_kernels().box_sums(plane, width, first, end, sums);
}

// Over a whole plane of width x height samples (width a multiple of 8) stored without gaps.
uint64_t VemoPlaneSad(const uint8_t *a, const uint8_t *b, uint32_t width, uint32_t height);

// Copy an 8x8 block between a plane (rows pitch apart) and 64 contiguous bytes.
void VemoCopyBlockIn(const uint8_t *plane, size_t pitch, uint8_t block[64]);
void VemoCopyBlockOut(const uint8_t block[64], uint8_t *plane, size_t pitch);

}  // namespace tov::vemomake
