// Processor feature probe for the SIMD paths.
#pragma once

namespace tov::platform {

// True when the processor runs the SSE2 paths and the environment does not turn SIMD
// off: TOV_NO_SIMD set to anything but "0" or "" forces the portable paths for a run.
bool cpu_has_sse2();

}  // namespace tov::platform
