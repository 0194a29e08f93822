// Row converters of the YUV to 32-bit blits: the state they share and their entry points.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vemo/yuv_tables.h"

namespace tov::yuv {

// Which term table and formula serve each role. The red/blue exchange swaps the blue and
// red roles (and the two green ones) together with the chroma planes, so the blue byte of
// every pixel gets the value red would have had and the other way round.
struct ChromaRoles {
  const int32_t *blue;     // indexed by the sample of the plane in the Cb role
  const int32_t *green_b;  // Cb role
  const int32_t *green_r;  // Cr role
  const int32_t *red;      // Cr role
  TermFormula blue_formula;
  TermFormula green_b_formula;
  TermFormula green_r_formula;
  TermFormula red_formula;
};

extern const ChromaRoles kChromaNormal;
extern const ChromaRoles kChromaExchanged;

// State of the row pair being converted. Every routine moves the pointers past what it
// converted: luma, alpha and destination by the pixels it wrote, the chroma pointers by
// one sample after each pixel at an odd source x.
struct BlitRows {
  uint8_t *dst[2];          // upper and lower destination row
  const uint8_t *luma[2];   // upper and lower Y row
  const uint8_t *alpha[2];  // upper and lower alpha row (alpha converters only)
  const uint8_t *cb;        // chroma row in the Cb role
  const uint8_t *cr;        // chroma row in the Cr role
  ptrdiff_t line_distance;  // bytes to the second copy of a line (2x-high edge handlers)
  const ChromaRoles *chroma;
};

// Main converter: 4 * units pixels of both rows (units >= 1; even for the SIMD grey ones).
using MainConverter = void (*)(BlitRows &rows, int units);
// Single-row handler: n >= 0 pixels of the upper row only, starting at source x.
using SingleRowHandler = void (*)(BlitRows &rows, int x, int n);
// Partial-pair handler: n >= 1 pixels of both rows starting at source x; returns x + n.
using PartialPairHandler = int (*)(BlitRows &rows, int n, int x);

// Portable main converters. Odd: the run starts at an odd source x, on the second pixel of
// a chroma pair. Wide: each pixel written twice side by side.
template <bool Alpha, bool Wide, bool Odd>
void portable_colour_run(BlitRows &rows, int units);
template <bool Alpha, bool Wide>
void portable_grey_run(BlitRows &rows, int units);

// SSE2 main converters; they write exactly the pixels of the portable ones.
template <bool Alpha, bool Wide, bool Odd>
void sse2_colour_run(BlitRows &rows, int units);
template <bool Alpha, bool Wide>
void sse2_grey_run(BlitRows &rows, int units);
// SSE2 colour converter of n >= 0 pixels from an even source x (any n).
template <bool Alpha, bool Wide>
void sse2_even_colour_run(BlitRows &rows, int n);

// AVX2 main converters: 32-pixel steps, the rest through the SSE2 ones; run them only
// when platform::cpu_has_avx2(). They write exactly the pixels of the portable ones.
template <bool Alpha, bool Wide, bool Odd>
void avx2_colour_run(BlitRows &rows, int units);
template <bool Alpha, bool Wide>
void avx2_grey_run(BlitRows &rows, int units);

// The SIMD main converters of the blit tables: AVX2 when the probe allows it, else SSE2.
template <bool Alpha, bool Wide, bool Odd>
void simd_colour_run(BlitRows &rows, int units);
template <bool Alpha, bool Wide>
void simd_grey_run(BlitRows &rows, int units);

// Edge handlers (portable in every set). High: each line written again one line distance
// lower.
template <bool Alpha, bool Grey, bool Wide, bool High>
void portable_single_row(BlitRows &rows, int x, int n);
template <bool Alpha, bool Grey, bool Wide, bool High>
int portable_partial_pair(BlitRows &rows, int n, int x);

}  // namespace tov::yuv
