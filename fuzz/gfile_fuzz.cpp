// Fuzz target: GFileOpen on any bytes (every reader of the detection chain sees them),
// then GFileGet over the frames, in true colour and in 8-bit output with scaling.
#include <cstddef>
#include <cstdint>

#include "fuzz_scratch.h"
#include "tov_gfile.h"

namespace {

uint8_t quiet(const char *, int32_t) { return 0; }

// Frames of a picture this large are not read: the open has seen every header by then,
// and clearing and filtering pictures of many megapixels would slow each run a
// thousandfold. The cap lives here; the library itself reads what its limits allow.
constexpr uint64_t kMostPixels = 1u << 16;

bool small_enough(const GFile &file) {
  return uint64_t{file.source_width} * file.source_height <= kMostPixels &&
         uint64_t{file.scaled_width} * file.scaled_height <= kMostPixels &&
         uint64_t{file.output_width} * file.output_height <= kMostPixels;
}

// Opens the scratch file over frames 1 to last_frame (0: all of them) and reads up to
// most_frames frames.
void read_all(uint32_t flags, int32_t scale, uint32_t most_frames, int32_t last_frame) {
  GFile *file = GFileOpen(fuzz::scratch_name().c_str(), flags, 0, 0, 0, 0, scale, scale, -2, 1, 0, 0, 1, last_frame,
                          0, 0, 256, 0, 0, 2, nullptr, nullptr, quiet);
  if (file != nullptr && small_enough(*file)) {
    const uint32_t frames = file->output_frames < most_frames ? file->output_frames + 2 : most_frames;
    for (uint32_t k = 0; k < frames; ++k)
      if (GFileGet(file, k & 1, 0x32003200, 20, 120, 1.2f, 8) == 0) break;
    if (most_frames > 1) {
      GFileReset(file);
      GFileGet(file, 0, 0, 0, 100, 1.0f, 0);
    }
  }
  GFileClose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!fuzz::write_scratch(data, size)) return 0;
  read_all(0, 0, 16, 0);
  // 8-bit output builds its palette from every frame of the range, the costliest step by
  // far: one frame covers it, so the range is that frame (a file that declares thousands
  // of frames is not read through for a palette), and the reset is left to the first pass.
  read_all(1 | 0x100, -1500, 1, 1);
  return 0;
}
