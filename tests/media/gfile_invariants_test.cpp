// What holds for every GFile output whatever the settings: the number of frames and which
// source frame each one shows under rate conversion, and in 8-bit output the system
// colours and the range of the indices.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfile_fixtures.h"
#include "tov_gfile.h"

namespace tov {
namespace {

using test::record_message;

class GFileInvariantsTest : public test::GFileTest {};

struct Fraction {
  int32_t n = 0, d = 0;
};

TEST_F(GFileInvariantsTest, OutputFramesFollowTheRates) {
  struct Case {
    uint32_t frames;
    uint32_t rate, scale;  // the source's rate
    Fraction f, a;
    uint32_t output_frames;  // frames × A ÷ F, at least 1; A is dropped when that is 0
    uint32_t out_n, out_d;
  } const cases[] = {
      {2, 15, 1, {}, {30, 1}, 4, 30, 1},
      {6, 30, 1, {}, {15, 1}, 3, 15, 1},
      {6, 30000, 1001, {}, {15, 1}, 3, 15, 1},
      {5, 25, 1, {}, {24, 1}, 4, 24, 1},
      {3, 15, 1, {10, 1}, {25, 1}, 7, 25, 1},
      {6, 30, 1, {60, 1}, {7, 1}, 6, 60, 1},      // 6 × 7 ÷ 60 is 0: A is dropped
      {1, 15, 1, {}, {1, 1}, 1, 15, 1},
      {4, 15, 1, {1, 1000}, {}, 4, 1, 1000},
      {3, 12, 4, {}, {0, 5}, 3, 3, 1},  // a zero part: no output rate given
      {1, 15, 1, {}, {1000, 1}, 66, 1000, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.frames << " frames at " << c.rate << "/" << c.scale << ", F " << c.f.n << "/"
                                      << c.f.d << ", A " << c.a.n << "/" << c.a.d);
    // Source frame i is grey i × 40.
    write("clip.avi", test::avi_bytes(4, 2, c.frames, c.rate, c.scale));
    GFile *file = GFileOpen(path("clip.avi").c_str(), 0, c.f.n, c.f.d, c.a.n, c.a.d, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256,
                            0, 0, 2, nullptr, nullptr, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->output_frames, c.output_frames);
    EXPECT_EQ(file->output_rate_numerator, c.out_n);
    EXPECT_EQ(file->output_rate_denominator, c.out_d);
    const uint64_t in_n = file->input_rate_numerator;
    const uint64_t in_d = file->input_rate_denominator;
    for (uint32_t k = 0; k < file->output_frames + 2; ++k) {
      ASSERT_EQ(GFileGet(file, 0, 0, 0, 100, 1.0f, 0), 1) << k;
      EXPECT_EQ(file->end_reached, k + 1 >= file->output_frames ? 1u : 0u) << k;
      // Output frame k shows the source frame at its time, the last one past the end.
      const uint64_t shown = std::min<uint64_t>(k, file->output_frames - 1) * in_n * c.out_d / (in_d * c.out_n);
      const uint32_t expected = static_cast<uint32_t>(std::min<uint64_t>(shown, c.frames - 1) * 40) & 0xFF;
      EXPECT_EQ(file->output_buffer[0], expected) << k;
    }
    GFileClose(file);
  }
}

// A 16 × 8 picture of many colours in 2 frames.
std::vector<uint8_t> colourful_avi() {
  std::vector<test::AviChunkSpec> chunks;
  for (uint32_t f = 0; f < 2; ++f) {
    std::vector<uint8_t> pixels;
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t x = 0; x < 16; ++x) {
        pixels.push_back(static_cast<uint8_t>(x * 16 + f * 7));
        pixels.push_back(static_cast<uint8_t>(y * 32));
        pixels.push_back(static_cast<uint8_t>((x + y) * 9 + f * 40));
      }
    chunks.push_back({"00db", pixels});
  }
  return test::build_avi({{"vids", test::bitmap_format(16, 8, 24, 0), 1, 15}}, chunks);
}

bool has_system_colours(const uint8_t *palette) {
  static const uint8_t kLow[10][3] = {{0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},
                                      {0, 0, 128},   {128, 0, 128},   {0, 128, 128},   {192, 192, 192},
                                      {192, 220, 192}, {166, 202, 240}};
  static const uint8_t kHigh[10][3] = {{255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},
                                       {0, 255, 0},     {255, 255, 0},   {0, 0, 255},     {255, 0, 255},
                                       {0, 255, 255},   {255, 255, 255}};
  return std::memcmp(palette, kLow, 30) == 0 && std::memcmp(palette + 246 * 3, kHigh, 30) == 0;
}

TEST_F(GFileInvariantsTest, EightBitOutputKeepsItsSlots) {
  write("colours.avi", colourful_avi());
  write("grey.raw", test::raw_bytes(2, 16, 8, 4000));  // 8-bit frames with a grey palette
  struct Case {
    const char *name;
    uint32_t flags;  // 1 keep an 8-bit source's palette, 2 and 3 compute palettes
    uint32_t u, i, q, rotation, d;
    bool system;  // slots 0-9 and 246-255 hold the system colours
  } const cases[] = {
      {"colours.avi", 2, 1, 0, 256, 0, 0, true},
      {"colours.avi", 2, 1, 0, 256, 0, 1, true},
      {"colours.avi", 2, 1, 0, 256, 0, 2, false},
      {"colours.avi", 3, 2, 10, 236, 0, 0, true},
      {"colours.avi", 2, 65536, 64, 64, 0, 1, true},
      {"colours.avi", 2, 1, 10, 200, 30, 0, true},
      {"colours.avi", 1, 1, 0, 256, 0, 2, false},
      {"colours.avi", 2, 1, 20, 16, 0, 2, false},
      {"grey.raw", 1, 65536, 0, 256, 0, 1, true},   // kept palette, remapped around the system colours
      {"grey.raw", 1, 65536, 0, 256, 0, 2, false},  // kept palette, indices unchanged
      {"grey.raw", 1, 65536, 100, 50, 0, 0, false},
      {"grey.raw", 2, 1, 10, 236, 0, 0, true},
      {"grey.raw", 3, 1, 10, 236, 0, 2, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " flags " << c.flags << " U " << c.u << " I " << c.i << " Q " << c.q
                                      << " rotation " << c.rotation << " D " << c.d);
    GFile *file = GFileOpen(path(c.name).c_str(), c.flags, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, c.u, c.i, c.q,
                            c.rotation, c.d, 2, nullptr, nullptr, record_message);
    ASSERT_NE(file, nullptr);
    for (uint32_t k = 0; k < file->output_frames; ++k) {
      ASSERT_EQ(GFileGet(file, 0, 0, 0, 100, 1.0f, 0), 1) << k;
      EXPECT_EQ(has_system_colours(file->output_palette), c.system) << k;
      // The picture uses the slots it was given (the whole palette when the source's own
      // indices are kept).
      const bool kept = c.flags == 1 && c.d != 1 && c.i == 0 && c.q == 256;
      for (uint32_t y = 0; y < file->output_height; ++y)
        for (uint32_t x = 0; x < file->output_width; ++x) {
          const uint8_t index = file->output_buffer[y * file->output_pitch + x];
          if (!kept) {
            ASSERT_GE(index, c.i) << x << "," << y << " frame " << k;
            ASSERT_LT(index, c.i + c.q) << x << "," << y << " frame " << k;
          }
        }
    }
    GFileClose(file);
  }
}

}  // namespace
}  // namespace tov
