// Fuzz target of VemoMix's input reading: the input after its first byte is the file to
// mix. Byte 0: bits 0-1 the number of junk bytes (x 5) before the Vemo file, bit 2 a new
// frame rate, bit 3 a delay. The descriptors replace track 1, remove track 2 and add
// track 3, so copied, re-encoded and removed tracks are all exercised. Files whose video
// lasts more than kMostSeconds are skipped: the re-encoded tracks code that much sound,
// which takes time in proportion to it (about a second of work per hundred seconds of
// sound in the sanitizer build; a frame rate of 15/33554433 asks for 77 days). The cap
// lives here; the library itself codes what the file asks for.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "tov_vemomake.h"

namespace {

constexpr uint64_t kMostSeconds = 20;

uint32_t word(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Seconds of video the file's header (at header, 44 bytes) announces under the rate used.
// A rate with a term of 0 counts none: the mixer refuses such a file before any work.
uint64_t video_seconds(const uint8_t *header, bool new_rate) {
  const uint64_t frames = word(header + 8);
  const uint32_t numerator = new_rate ? 25 : word(header + 28), denominator = new_rate ? 2 : word(header + 32);
  return numerator == 0 ? 0 : frames * denominator / numerator;
}

uint32_t noise(void *, uintptr_t user, void *buffer, uint32_t bytes) {
  auto *out = static_cast<uint8_t *>(buffer);
  for (uint32_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(i * 37 + user);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const uint32_t junk = 5u * (mode & 3);
  if (size >= 45 && video_seconds(data + 1, (mode & 4) != 0) > kMostSeconds) return 0;
  std::vector<uint8_t> file(junk, 0x5A);
  file.insert(file.end(), data + 1, data + size);
  if (!fuzz::write_scratch(file.data(), file.size())) return 0;
  const std::string output = fuzz::scratch_name() + ".out";
  VemoMakeTrack tracks[3] = {
      {1, 8000, 16, 1, 30, 1, noise},
      {2, 8000, 16, 1, 30, 0, nullptr},
      {3, 4000, 8, 2, 130, 2, noise},
  };
  VemoMix(fuzz::scratch_name().c_str(), output.c_str(), junk, (mode & 4) ? 25 : 0, (mode & 4) ? 2 : 0,
          (mode & 8) ? 2 : 0, 3, tracks, nullptr);
  unlink(output.c_str());
  return 0;
}
