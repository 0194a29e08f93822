// Fuzz target for the reader of the self-play command area: the input is the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "core/self_play.h"
#include "platform/file_calls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const int fd = memfd_create("self-play-fuzz", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  if (size > 0 && !tov::platform::file_write_all(fd, data, size)) std::abort();
  tov::SelfPlayArea area;
  if (tov::find_self_play_area(fd, area) == tov::SelfPlayStatus::kOk) {
    // A found area lies inside the file.
    if (area.command_offset + tov::kSelfPlayCommandSize > size) std::abort();
  }
  close(fd);
  return 0;
}
