// Tests of the processor probe's SIMD switch. The probe is read once per process, so
// each setting is checked in a fresh child process.
#include "platform/cpu_features.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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
  unsetenv("TOV_SIMD");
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

// One run's switches: null leaves a variable unset.
struct LevelCase {
  const char *no_simd;
  const char *simd;
  bool sse2;
  bool avx2_if_the_processor_has_it;
};

// Exit code: 1 for the SSE2 paths, plus 2 for the AVX2 paths.
[[noreturn]] void exit_with_levels(const LevelCase &c) {
  unsetenv("TOV_NO_SIMD");
  unsetenv("TOV_SIMD");
  if (c.no_simd != nullptr) setenv("TOV_NO_SIMD", c.no_simd, 1);
  if (c.simd != nullptr) setenv("TOV_SIMD", c.simd, 1);
  std::_Exit((tov::platform::cpu_has_sse2() ? 1 : 0) + (tov::platform::cpu_has_avx2() ? 2 : 0));
}

// TOV_SIMD=sse2 holds the paths at SSE2; a value that names no lower level leaves the
// choice to the processor; TOV_NO_SIMD wins over TOV_SIMD.
TEST(CpuFeatures, LevelSwitchHoldsThePathsAtSse2) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2");
  constexpr LevelCase kCases[] = {
      {nullptr, nullptr, true, true}, {nullptr, "sse2", true, false}, {nullptr, "SSE2", true, false},
      {nullptr, "avx2", true, true},  {nullptr, "", true, true},      {nullptr, "sse", true, true},
      {nullptr, "sse2 ", true, true}, {nullptr, "avx512", true, true}, {"1", "avx2", false, false},
      {"1", "sse2", false, false},    {"0", "sse2", true, false},
  };
  for (const LevelCase &c : kCases) {
    SCOPED_TRACE(std::string("TOV_NO_SIMD=") + (c.no_simd ? c.no_simd : "(unset)") +
                 " TOV_SIMD=" + (c.simd ? c.simd : "(unset)"));
    const int expected = (c.sse2 ? 1 : 0) + (c.avx2_if_the_processor_has_it && avx2 ? 2 : 0);
    EXPECT_EXIT(exit_with_levels(c), testing::ExitedWithCode(expected), "");
  }
}

}  // namespace
