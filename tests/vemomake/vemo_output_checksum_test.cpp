// Stored checksums of what the compressor writes: the coded planes of a fixed clip at
// three shares, with and without alpha, and whole files with sound. Any change to a
// price, a rule or a formula of the encoder changes them, so a change meant to make the
// encoder faster must leave every one of them as it stands. Each run is made on one and
// on several threads and, in fresh processes, on the portable and on the SIMD paths; ctest
// runs the SIMD test once more with TOV_SIMD=sse2, so that the SSE2 forms are pinned too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/temp_dir.h"
#include "platform/cpu_features.h"
#include "support/synthetic_clip.h"
#include "support/vemo_frame_coder.h"
#include "tov_vemomake.h"
#include "vemomake/vemo_worker_pool.h"

namespace tov {
namespace {

// 64-bit FNV-1a.
class Checksum {
 public:
  void add(const uint8_t *bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) value_ = (value_ ^ bytes[i]) * 0x100000001B3ull;
  }
  void add_word(uint32_t word) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                              static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
    add(bytes, 4);
  }
  uint64_t value() const { return value_; }

 private:
  uint64_t value_ = 0xCBF29CE484222325ull;
};

// The clip: a scroll, a rotation, grain, particles, text, a fade and a cut to a new
// picture at frame 14, which the caller marks as a key frame.
constexpr uint32_t kFrames = 15, kCutFrame = 14, kSeed = 11;

std::vector<uint8_t> clip_frame(uint32_t width, uint32_t height, uint32_t frame) {
  return test::synthetic_clip_frame(width, height, frame, kFrames, kSeed);
}

// Each case runs on the thread count it names: the output does not depend on it, and
// halving the runs keeps the test quick.
struct CodeFrameCase {
  uint32_t share;
  bool alpha;
  uint32_t threads;
  uint64_t checksum;
};

// 64x48 pixels: a share too small for the picture, a middle one, and a generous one.
constexpr CodeFrameCase kCodeFrameCases[] = {
    {90, false, 1, 0xA8643A6D751A5E3Bull},   {90, true, 3, 0x03363D34625799E9ull},
    {700, false, 3, 0x614DCC82F39EA482ull},  {700, true, 1, 0x8205521239D2488Aull},
    {5000, false, 1, 0xB847F9D153DCA999ull}, {5000, true, 3, 0x8AF451BC50F5AC15ull},
};

// The checksum of every coded plane of the clip, with each plane's size.
uint64_t code_clip(const CodeFrameCase &c) {
  constexpr uint32_t kWidth = 64, kHeight = 48;
  test::VemoTestCoder coder(kWidth, kHeight, true, c.alpha);
  Checksum sum;
  std::vector<uint8_t> stream;
  for (uint32_t f = 0; f < kFrames; ++f) {
    uint32_t sizes[4];
    uint64_t errors[4];
    stream.clear();
    if (!coder.code(clip_frame(kWidth, kHeight, f), f == kCutFrame, c.share, stream, sizes, errors)) return 0;
    for (const uint32_t size : sizes) sum.add_word(size);
    sum.add(stream.data(), stream.size());
  }
  return sum.value();
}

struct MakeFileCase {
  uint32_t width, height;
  uint32_t format_code;
  uint32_t key_interval;
  uint32_t look_ahead;
  uint32_t threads;
  uint64_t checksum;
};

// 80x60 with alpha, a key interval and a short look-ahead; 72x40 (not a multiple of 16
// high) without alpha, no key interval and the longest look-ahead of the clip.
constexpr MakeFileCase kMakeFileCases[] = {
    {80, 60, 1000, 6, 3, 3, 0xD71CC7D3BE1C73DFull},
    {72, 40, 0, 0, 12, 1, 0x8535EAE311E47912ull},
};

// A stereo 16-bit track: a rising tone on the left, noise on the right; the counter
// keeps the sample position, so the sound is the same however the compressor asks.
uint32_t stereo_sound(void *, uintptr_t user, void *buffer, uint32_t bytes) {
  auto *position = reinterpret_cast<uint32_t *>(user);
  auto *out = static_cast<int16_t *>(buffer);
  for (uint32_t i = 0; i + 1 < bytes / 2; i += 2, ++*position) {
    const uint32_t n = *position;
    out[i] = static_cast<int16_t>(static_cast<int32_t>((n * (40 + n / 512)) % 4000) * 4 - 8000);
    out[i + 1] = static_cast<int16_t>(static_cast<int32_t>((n * 2654435761u) >> 20) - 2048);
  }
  return bytes & ~3u;
}

// A mono track of a slow square wave.
uint32_t mono_sound(void *, uintptr_t user, void *buffer, uint32_t bytes) {
  auto *position = reinterpret_cast<uint32_t *>(user);
  auto *out = static_cast<int16_t *>(buffer);
  for (uint32_t i = 0; i < bytes / 2; ++i, ++*position) out[i] = (*position / 37) % 2 ? 6000 : -6000;
  return bytes & ~1u;
}

int32_t quiet_status(int32_t, void *, const char *) { return 0; }

// The checksum of a whole file made through the exported interface: two sound tracks
// (DCT and real-DFT coding), byte targets that change along the clip and a caller's key
// frame at the cut.
uint64_t make_file(const MakeFileCase &c) {
  test::TempDir dir;
  const std::string name = dir.file("pinned.vmo");
  uint32_t positions[2] = {};
  const VemoMakeTrack tracks[2] = {
      {3, 22050, 16, 2, 55, reinterpret_cast<uintptr_t>(&positions[0]), stereo_sound},
      {4, 11025, 16, 1, 140, reinterpret_cast<uintptr_t>(&positions[1]), mono_sound},
  };
  VemoMakeHandle *handle = VemoMake(name.c_str(), static_cast<int32_t>(c.width * 4), c.width, c.height, kFrames,
                                    c.key_interval, c.format_code, 25, 1, 2, tracks, c.look_ahead, quiet_status);
  if (handle == nullptr) return 0;
  for (uint32_t f = 0; f < kFrames; ++f) {
    const uint32_t target = 300 + 120 * (f % 4);
    VemoMakePutVideo(handle, target, f % 5 == 2 ? target : 4 * target, f == kCutFrame,
                     clip_frame(c.width, c.height, f).data());
  }
  if (VemoMakeClose(handle, 0) == 0) return 0;
  std::ifstream file(name, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  Checksum sum;
  sum.add(bytes.data(), bytes.size());
  return sum.value();
}

// Checks every stored checksum, each case on its thread count; each difference is
// written to standard error. Returns the number of differences.
int check_stored_checksums() {
  int differences = 0;
  const auto check = [&](const std::string &what, uint64_t got, uint64_t stored) {
    if (got == stored) return;
    std::fprintf(stderr, "%s: 0x%016llXull, stored 0x%016llXull\n", what.c_str(), static_cast<unsigned long long>(got),
                 static_cast<unsigned long long>(stored));
    ++differences;
  };
  for (const CodeFrameCase &c : kCodeFrameCases) {
    vemomake::VemoSetThreadCount(c.threads);
    check("coded planes, share " + std::to_string(c.share) + (c.alpha ? " with alpha" : ""), code_clip(c), c.checksum);
  }
  for (const MakeFileCase &c : kMakeFileCases) {
    vemomake::VemoSetThreadCount(c.threads);
    check("file " + std::to_string(c.width) + "x" + std::to_string(c.height), make_file(c), c.checksum);
  }
  return differences;
}

// Runs the check in this (fresh) process with the SIMD paths on or off, and exits with
// 0 when everything matched and the paths were as asked.
[[noreturn]] void exit_with_checked_checksums(bool simd) {
  setenv("TOV_NO_SIMD", simd ? "0" : "1", 1);
  if (platform::cpu_has_sse2() != simd) {
    std::fprintf(stderr, "the SIMD paths did not follow the switch\n");
    std::_Exit(100);
  }
  std::_Exit(std::min(check_stored_checksums(), 99));
}

TEST(VemoOutputChecksums, PortablePathsWriteTheStoredBytes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit_with_checked_checksums(false), testing::ExitedWithCode(0), "");
}

TEST(VemoOutputChecksums, SimdPathsWriteTheStoredBytes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit_with_checked_checksums(true), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tov
