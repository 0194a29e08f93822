// Fuzz target for the INI profile: the input is the profile file; a few keys are read,
// one is written and read back.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/profile.h"

namespace {

// One private folder per run, removed when the process ends. A memory file system keeps
// the writer's fsync calls cheap when there is one.
const std::string &profile_file() {
  static const std::string path = [] {
    std::error_code error;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0
            ? std::filesystem::path("/dev/shm")
            : std::filesystem::temp_directory_path();
    std::string pattern = (base / "tov-profile-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    static const std::string folder = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    return pattern + "/win.ini";
  }();
  return path;
}

std::string read_string(const char *section, const char *key) {
  char buffer[300];
  tov::platform::profile_get_string(section, key, "<absent>", buffer, sizeof buffer);
  return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string &path = profile_file();
  FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  if (size > 0) std::fwrite(data, 1, size, file);
  std::fclose(file);
  setenv("TOV_PROFILE", path.c_str(), 1);

  using namespace tov::platform;
  const int debug = profile_get_int("Morvel", "Debug", 0);
  const std::string quick_play = read_string("Tov Video Tools", "MorvQuickPlay");
  (void)profile_get_int("Tov Video Tools", "JPEGLevel", 100);

  // Writing one key must read back exactly and leave keys of other sections alone.
  if (profile_set_string("Tov Video Tools", "JPEGLevel", "73")) {
    if (profile_get_int("Tov Video Tools", "JPEGLevel", 100) != 73) std::abort();
    if (profile_get_int("Morvel", "Debug", 0) != debug) std::abort();
    if (read_string("Tov Video Tools", "MorvQuickPlay") != quick_play) std::abort();
  }
  if (profile_set_string("Tov Video Tools", "MorvQuickPlay", nullptr)) {
    if (read_string("Tov Video Tools", "MorvQuickPlay") != "<absent>") std::abort();
    if (profile_get_int("Morvel", "Debug", 0) != debug) std::abort();
  }
  return 0;
}
