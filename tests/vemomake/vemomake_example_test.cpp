// The road a user of the compressor takes, start to end: a short synthetic clip with a
// sound track compressed through the exported interface, then played back through the
// Vemo reader, picture by picture with its sound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/temp_dir.h"
#include "tov_vemomake.h"
#include "vemo/vemo_reader.h"

namespace {

constexpr uint32_t kWidth = 64, kHeight = 48, kFrames = 24, kRate = 22050;

// The caller's status callback: prints errors, never cancels.
int32_t show_status(int32_t code, void *, const char *text) {
  if (code == 2) std::fprintf(stderr, "vemomake: %s\n", text);
  return 0;
}

// The sound: a rising tone, delivered as 16-bit mono samples whenever the compressor asks.
uint32_t read_sound(void *, uintptr_t user, void *buffer, uint32_t bytes) {
  auto *sample = reinterpret_cast<uint32_t *>(user);
  auto *out = static_cast<int16_t *>(buffer);
  for (uint32_t i = 0; i < bytes / 2; ++i, ++*sample)
    out[i] = static_cast<int16_t>(6000 * std::sin(*sample * (0.05 + *sample * 1e-7)));
  return bytes;
}

// One BGRA picture: a ball crossing a gradient.
std::vector<uint8_t> picture(uint32_t n) {
  std::vector<uint8_t> px(size_t{kWidth} * kHeight * 4);
  const int bx = static_cast<int>(n * 2), by = 20;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint8_t *p = &px[(size_t{y} * kWidth + x) * 4];
      const int dx = static_cast<int>(x) - bx, dy = static_cast<int>(y) - by;
      const bool ball = dx * dx + dy * dy < 64;
      p[0] = ball ? 40 : static_cast<uint8_t>(x * 3);
      p[1] = ball ? 200 : static_cast<uint8_t>(y * 4);
      p[2] = ball ? 240 : 90;
      p[3] = 255;
    }
  return px;
}

TEST(VemoMakeExample, CompressAClipWithSoundThenPlayItBack) {
  tov::test::TempDir dir;
  const std::string name = dir.file("example.vmo");

  // 1. Compress: one mono 16-bit DCT-coded track at quality 50, 24 frames at 24 fps.
  uint32_t sample = 0;
  const VemoMakeTrack sound{1, kRate, 16, 1, 50, reinterpret_cast<uintptr_t>(&sample), read_sound};
  VemoMakeHandle *maker = VemoMake(name.c_str(), kWidth * 4, kWidth, kHeight, kFrames, 12, 0, 24, 1, 1, &sound, 8,
                                   show_status);
  ASSERT_NE(maker, nullptr);
  for (uint32_t n = 0; n < kFrames; ++n) VemoMakePutVideo(maker, 1500, 6000, n == 0, picture(n).data());
  const uint64_t size = VemoMakeClose(maker, 0);
  ASSERT_GT(size, 0u);

  // 2. Play back: decode each frame into a 32-bit picture and its sound.
  tov::VemoReader *player = tov::VemoOpenReader(name.c_str(), tov::kVemoOpenCallerThread);
  ASSERT_NE(player, nullptr);
  tov::VemoTrackDecoder *speaker = tov::VemoCreateTrackDecoder(player, 0);
  ASSERT_NE(speaker, nullptr);
  std::vector<uint8_t> screen(size_t{kWidth} * kHeight * 4), pcm(speaker->largest_output);
  uint64_t sound_bytes = 0;
  double error = 0;
  for (uint32_t n = 0; n < player->frame_count; ++n) {
    ASSERT_EQ(tov::VemoDecodeFrame(player), 0u);
    tov::VemoBlitFrame(player, screen.data(), kWidth * 4, kHeight, 0, 0, tov::kVemoSurface32);
    sound_bytes += tov::VemoDecodeTrackAudio(speaker, pcm.data());
    const std::vector<uint8_t> want = picture(n);
    for (size_t i = 0; i < screen.size(); i += 4) error += std::abs(screen[i + 1] - want[i + 1]);
    tov::VemoAdvanceFrame(player);
  }
  EXPECT_EQ(player->frame_count, kFrames);
  // One second of sound for one second of video.
  EXPECT_EQ(sound_bytes, kRate * 2u);
  // The pictures look like what went in: the green channel is off by a few levels at most.
  EXPECT_LT(error / (kWidth * kHeight * kFrames), 6.0);
  tov::VemoDestroyTrackDecoder(speaker);
  tov::VemoCloseReader(player);
}

}  // namespace
