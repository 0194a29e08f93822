// Processor feature probe, read once per process.
#include "platform/cpu_features.h"

#include <cstdlib>
#include <cstring>

namespace tov::platform {
namespace {

bool simd_disabled_by_environment() {
  const char *value = std::getenv("TOV_NO_SIMD");
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

}  // namespace

bool cpu_has_sse2() {
  static const bool has_sse2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2") && !simd_disabled_by_environment();
  }();
  return has_sse2;
}

}  // namespace tov::platform
