// Fuzz target: GFileOpen on any bytes (every reader of the detection chain sees them),
// then GFileGet over the frames, in true colour and in 8-bit output with scaling.
#include <cstddef>
#include <cstdint>

#include "fuzz_scratch.h"
#include "tov_gfile.h"

namespace {

uint8_t quiet(const char *, int32_t) { return 0; }

void read_all(uint32_t flags, int32_t scale) {
  GFile *file = GFileOpen(fuzz::scratch_name().c_str(), flags, 0, 0, 0, 0, scale, scale, -2, 1, 0, 0, 0, 0, 0, 0,
                          256, 0, 0, 2, nullptr, nullptr, quiet);
  if (file != nullptr) {
    const uint32_t frames = file->output_frames < 40 ? file->output_frames + 2 : 40;
    for (uint32_t k = 0; k < frames; ++k)
      if (GFileGet(file, k & 1, 0x32003200, 20, 120, 1.2f, 8) == 0) break;
    GFileReset(file);
    GFileGet(file, 0, 0, 0, 100, 1.0f, 0);
  }
  GFileClose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!fuzz::write_scratch(data, size)) return 0;
  read_all(0, 0);
  read_all(1 | 0x100, -1500);
  return 0;
}
