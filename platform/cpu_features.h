// Processor feature probe for the SIMD paths.
#pragma once

namespace tov::platform {

// Two environment switches hold the SIMD paths below what the processor runs, for a
// whole run: TOV_NO_SIMD set to anything but "0" or "" forces the portable paths, and
// TOV_SIMD=sse2 keeps the SSE2 paths but not the AVX2 ones. Other TOV_SIMD values
// ("avx2" among them) leave the choice to the processor. Every dispatch asks these two.

// True when the processor runs the SSE2 paths and TOV_NO_SIMD does not turn SIMD off.
bool cpu_has_sse2();

// True when the AVX2 paths may run: the processor has AVX2, the operating system keeps
// its 256-bit registers, and neither switch holds the paths below AVX2.
bool cpu_has_avx2();

}  // namespace tov::platform
