// Processor feature probe, read once per process.
#include "platform/cpu_features.h"

#include <cpuid.h>
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tov::platform {
namespace {

enum class SimdLevel { kPortable, kSse2, kAvx2 };

// The highest level the environment lets the paths use: TOV_NO_SIMD set to anything but
// "0" or "" allows none; TOV_SIMD=sse2 stops below AVX2; any other TOV_SIMD is ignored.
SimdLevel simd_level_allowed_by_environment() {
  const char *no_simd = std::getenv("TOV_NO_SIMD");
  if (no_simd != nullptr && no_simd[0] != '\0' && std::strcmp(no_simd, "0") != 0) return SimdLevel::kPortable;
  const char *level = std::getenv("TOV_SIMD");
  if (level != nullptr && strcasecmp(level, "sse2") == 0) return SimdLevel::kSse2;
  return SimdLevel::kAvx2;
}

// The processor has AVX2 and the operating system saves and restores the full 256-bit
// registers on a task switch (XSAVE enabled, and both the SSE and AVX state in XCR0).
bool avx2_usable() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid(1, eax, ebx, ecx, edx);
  constexpr unsigned kOsXsave = 1u << 27, kAvx = 1u << 28;
  if ((ecx & (kOsXsave | kAvx)) != (kOsXsave | kAvx)) return false;
  uint32_t xcr0_low = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  constexpr uint32_t kSseAndAvxState = 0x6;
  if ((xcr0_low & kSseAndAvxState) != kSseAndAvxState) return false;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  constexpr unsigned kAvx2 = 1u << 5;
  return (ebx & kAvx2) != 0;
}

}  // namespace

bool cpu_has_sse2() {
  static const bool has_sse2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2") && simd_level_allowed_by_environment() >= SimdLevel::kSse2;
  }();
  return has_sse2;
}

bool cpu_has_avx2() {
  static const bool has_avx2 =
      cpu_has_sse2() && simd_level_allowed_by_environment() >= SimdLevel::kAvx2 && avx2_usable();
  return has_avx2;
}

}  // namespace tov::platform
