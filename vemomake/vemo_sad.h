// Sums of absolute differences of the compressor: whole blocks, the motion search's
// displaced blocks, 8x8 blocks drawn doubled against 16x16 areas, and whole planes.
// Portable and SSE2 forms give identical results; one table picks the form in use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tov::vemomake {

struct VemoSadKernels {
  // Two 8x8 blocks of 64 contiguous bytes.
  uint32_t (*block)(const uint8_t *a, const uint8_t *b);
  // A 64-byte block against the 8x8 area at reference (rows pitch apart). May stop as
  // soon as the sum exceeds best; the result then is some value above best.
  uint32_t (*motion)(const uint8_t *block, const uint8_t *reference, size_t pitch, uint32_t best);
  // An 8x8 block drawn doubled (each sample as a 2x2 square) against 256 contiguous bytes.
  uint32_t (*scaled)(const uint8_t *block, const uint8_t *area);
  // n bytes, n a multiple of 8.
  uint64_t (*span)(const uint8_t *a, const uint8_t *b, size_t n);
  // Bit i set for each i < n (n at most 32) with |sum - sums[i]| < best: the 8x8 areas
  // whose box sums leave room for a SAD below best.
  uint32_t (*near_sums)(const uint16_t *sums, size_t n, uint32_t sum, uint32_t best);
};

extern const VemoSadKernels kVemoSadPortable;
// Null members when the build has no SSE2 form.
extern const VemoSadKernels kVemoSadSse2;

// The form in use: SSE2 when the processor has it and TOV_NO_SIMD does not forbid it.
const VemoSadKernels &vemo_sad_kernels();

// Sum of absolute differences of 8 consecutive bytes.
uint32_t VemoSad8(const uint8_t *a, const uint8_t *b);

inline uint32_t VemoBlockSad(const uint8_t *a, const uint8_t *b) { return vemo_sad_kernels().block(a, b); }

// Over a whole plane of width x height samples (width a multiple of 8) stored without gaps.
uint64_t VemoPlaneSad(const uint8_t *a, const uint8_t *b, uint32_t width, uint32_t height);

// Row y of a plane's 8x8 box sums: sums[x] is the sum of the 8x8 area whose top-left
// sample is (x, y), for every x in 0..width-8 (y at most height-8).
void VemoBoxSumRow(const uint8_t *plane, uint32_t width, uint32_t y, uint16_t *sums);

// Copy an 8x8 block between a plane (rows pitch apart) and 64 contiguous bytes.
void VemoCopyBlockIn(const uint8_t *plane, size_t pitch, uint8_t block[64]);
void VemoCopyBlockOut(const uint8_t block[64], uint8_t *plane, size_t pitch);

}  // namespace tov::vemomake
