// Fuzz target: reads a sound file (wave, Morvel, Vemo or movie, found by its contents) or a
// list file through the sound reader. The first byte picks the kind, the output format and
// the track; in a list, "@" stands for a small valid wave file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "tov_sound.h"

namespace {

bool write_file(const std::string &name, const void *data, size_t size) {
  FILE *out = std::fopen(name.c_str(), "wb");
  if (out == nullptr) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, out) == size;
  return std::fclose(out) == 0 && ok;
}

// The scratch name with a suffix; the files are removed at exit (plain arrays, which stay
// valid while exit handlers run).
const char *scratch_with(int which) {
  static char names[3][256];
  static const bool made = [] {
    const char *suffixes[3] = {".wav", ".lst", "m.wav"};
    for (int i = 0; i < 3; ++i) std::snprintf(names[i], sizeof names[i], "%s%s", fuzz::scratch_name().c_str(), suffixes[i]);
    std::atexit([] {
      for (const char *name : names) unlink(name);
    });
    return true;
  }();
  (void)made;
  return names[which];
}

// 8 sample frames of 8-bit mono at 8000 Hz.
const uint8_t kMemberWave[] = {'R', 'I', 'F', 'F', 44, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                               1,   0,   1,   0,   0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0, 'd', 'a', 't', 'a',
                               8,   0,   0,   0,   1,   2,   3,   4,   5,   6,   7,   8};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const std::string wave = scratch_with(0);
  std::string opened;
  if ((mode & 1) == 0) {
    if (!write_file(wave, data + 1, size - 1)) return 0;
    opened = wave;
  } else {
    const std::string member = scratch_with(2);
    if (!write_file(member, kMemberWave, sizeof kMemberWave)) return 0;
    std::string text;
    for (size_t i = 1; i < size; ++i) {
      if (data[i] == '@') {
        text += member;
      } else {
        text += static_cast<char>(data[i]);
      }
    }
    opened = scratch_with(1);
    if (!write_file(opened, text.data(), text.size())) return 0;
  }
  static const uint32_t kRates[] = {0, 8000, 22050, 44100};
  const uint32_t rate = kRates[(mode >> 1) & 3];
  const uint32_t bits = (mode & 8) != 0 ? 8 : 16;
  const uint32_t channels = (mode & 16) != 0 ? 1 : 2;
  const int32_t start = (mode & 32) != 0 ? 3 : 0;
  const int32_t end = (mode & 64) != 0 ? 9 : 0;
  const uint32_t track = (mode & 128) != 0 ? 2 : 0;
  SFile *sfile = SFileOpen(opened.c_str(), rate, bits, channels, start, end, track, 0, 0, 0, nullptr);
  if (sfile == nullptr) return 0;
  std::vector<uint8_t> buffer(4096);
  size_t total = 0;
  // A list read gives one member's play per call, so the calls are bounded as well as the
  // bytes: a short member repeated endlessly would otherwise cost a million calls that
  // take the same path, where whole reads stop at the byte bound first.
  constexpr int kMostReads = 4096;
  for (int pass = 0; pass < 2; ++pass) {
    for (int reads = 0; reads < kMostReads; ++reads) {
      const uint32_t got = SFileGet(sfile, buffer.data(), static_cast<uint32_t>(buffer.size()));
      total += got;
      if (got == 0 || total > (8u << 20)) break;
    }
    SFileReset(sfile);
  }
  SFileClose(sfile);
  return 0;
}
