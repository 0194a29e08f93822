// Processor feature probe for the SIMD paths.
#pragma once

namespace tov::platform {

// True when the processor runs the SSE2 paths and the environment does not turn SIMD
// off: TOV_NO_SIMD set to anything but "0" or "" forces the portable paths for a run.
bool cpu_has_sse2();

// True when the AVX2 paths may run: the processor has AVX2, the operating system keeps
// its 256-bit registers, and TOV_NO_SIMD does not turn SIMD off.
bool cpu_has_avx2();

}  // namespace tov::platform
