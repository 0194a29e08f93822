// A writer-made 640x480 Vemo clip in a temporary file, shared by the reader benchmark and
// the instruction counter.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/vemo_file_writer.h"

namespace tov::bench {

// A 640x480 clip of 30 frames in a temporary file, removed afterwards.
struct Clip {
  std::string name;
  tov::test::VemoFixture fixture;
  explicit Clip(uint32_t key_interval, uint32_t rate) {
    tov::test::VemoFixturePlan plan;
    plan.width = 640;
    plan.height = 480;
    plan.frames = 30;
    plan.key_interval = key_interval;
    plan.rate_numerator = rate;
    fixture = tov::test::vemo_write_fixture(plan);
    char pattern[] = "/tmp/vemo_bench.XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) std::abort();
    close(fd);
    name = pattern;
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char *>(fixture.bytes.data()), static_cast<std::streamsize>(fixture.bytes.size()));
  }
  ~Clip() { std::remove(name.c_str()); }
};

}  // namespace tov::bench
