// Tests of the processor probe's SIMD switch. The probe is read once per process, so
// each setting is checked in a fresh child process.
#include "platform/cpu_features.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Exit code 1 when the SIMD paths are on, 0 when they are off.
[[noreturn]] void exit_with_probe(const char *no_simd) {
  if (no_simd == nullptr) {
    unsetenv("TOV_NO_SIMD");
  } else {
    setenv("TOV_NO_SIMD", no_simd, 1);
  }
  std::_Exit(tov::platform::cpu_has_sse2() ? 1 : 0);
}

// Exit code 1 when the AVX2 paths are on, 0 when they are off.
[[noreturn]] void exit_with_avx2_probe(const char *no_simd) {
  setenv("TOV_NO_SIMD", no_simd, 1);
  std::_Exit(tov::platform::cpu_has_avx2() ? 1 : 0);
}

TEST(CpuFeatures, NoSimdSwitchTurnsTheSse2PathsOff) {
  // A re-executed child starts with a probe that has not been read yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Every x86-64 processor has SSE2.
  EXPECT_EXIT(exit_with_probe(nullptr), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(exit_with_probe(""), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(exit_with_probe("0"), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(exit_with_probe("1"), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(exit_with_probe("yes"), testing::ExitedWithCode(0), "");
}

// The AVX2 probe follows the processor (its own cpuid answer, read here independently)
// and is turned off by the same switch.
TEST(CpuFeatures, Avx2ProbeFollowsTheProcessorAndTheSwitch) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  __builtin_cpu_init();
  const int expected = __builtin_cpu_supports("avx2") ? 1 : 0;
  EXPECT_EXIT(exit_with_avx2_probe("0"), testing::ExitedWithCode(expected), "");
  EXPECT_EXIT(exit_with_avx2_probe("1"), testing::ExitedWithCode(0), "");
}

}  // namespace
