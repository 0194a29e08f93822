// A scratch file per fuzz process, for targets whose reader opens files by name; removed
// when the process ends.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

// The file is removed by the destructor of the name's owner, so the removal never reads
// a name that has already been destroyed.
inline const std::string &scratch_name() {
  struct Scratch {
    std::string name = "/tmp/tov_fuzz.XXXXXX";
    Scratch() {
      const int fd = mkstemp(name.data());
      if (fd < 0) std::abort();
      close(fd);
    }
    ~Scratch() { unlink(name.c_str()); }
  };
  static const Scratch scratch;
  return scratch.name;
}

// Replaces the scratch file's contents; false when it cannot be written.
inline bool write_scratch(const uint8_t *data, size_t size) {
  FILE *out = std::fopen(scratch_name().c_str(), "wb");
  if (out == nullptr) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, out) == size;
  return std::fclose(out) == 0 && ok;
}

}  // namespace fuzz
