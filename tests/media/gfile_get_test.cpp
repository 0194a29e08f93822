// GFileGet: frames from each reader in 32-bit and 8-bit output, rate conversion, windows,
// lists, the filter stages and the once-only warnings for damaged inputs.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "gfile_fixtures.h"
#include "media/filters/resample.h"
#include "media/gfile/gfile_filters.h"
#include "tov_gfile.h"

namespace tov {
namespace {

using test::messages;
using test::record_message;

// Clears the recorded messages first, so a test sees only what its latest file sent. `an` is a
// whole output rate, passed as an/1; 0 passes 0/0, which asks for no rate conversion. `x` and `w`
// are the left edge and width of the window, and the 256 lets 8-bit output use the whole palette.
GFile *open(const std::string &name, uint32_t flags = 0, int32_t an = 0, int32_t x = 0, int32_t w = 0) {
  messages.clear();
  return GFileOpen(name.c_str(), flags, 0, 0, an, an == 0 ? 0 : 1, 0, 0, x, 0, w, 0, 0, 0, 0, 0, 256, 0, 0, 2, nullptr,
                   nullptr, record_message);
}

// Fits 32-bit output only: the pitch counts bytes while x steps by 4. The copy avoids reading the
// byte buffer through a uint32_t pointer. The top byte is returned too, so comparisons with plain
// colours also expect it to be 0.
uint32_t pixel(const GFile *file, uint32_t x, uint32_t y) {
  uint32_t p;
  std::memcpy(&p, file->output_buffer + y * file->output_pitch + x * 4, 4);
  return p;
}

// Takes the next frame with neutral settings: no denoising, smoothing, contrast or black clamp,
// brightness at 100 percent and gamma 1. Tests of those settings call GFileGet themselves.
bool get(GFile *file) { return GFileGet(file, 0, 0, 0, 100, 1.0f, 0) == 1; }

class GFileGetTest : public test::GFileTest {};

TEST_F(GFileGetTest, RateConversionRepeatsAndDrops) {
  // avi_bytes fills frame i with grey i × 40.
  write("two.avi", test::avi_bytes(4, 2, 2, 15, 1));
  GFile *file = open(path("two.avi"), 0, 30);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->output_frames, 4u);
  std::vector<uint32_t> seen;
  // One call more than the 4 output frames. Output k shows source frame k × 15 ÷ 30, so 0, 0, 1,
  // 1, and the fifth call repeats the last picture.
  for (int k = 0; k < 5; ++k) {
    ASSERT_TRUE(get(file));
    seen.push_back(pixel(file, 1, 1));
  }
  EXPECT_EQ(seen, (std::vector<uint32_t>{0, 0, 0x282828, 0x282828, 0x282828}));
  EXPECT_EQ(file->end_reached, 1u);
  GFileClose(file);

  write("ten.avi", test::avi_bytes(4, 2, 10, 30, 1));
  file = open(path("ten.avi"), 0, 15);
  ASSERT_EQ(file->output_frames, 5u);
  seen.clear();
  for (int k = 0; k < 5; ++k) {
    ASSERT_TRUE(get(file));
    seen.push_back(pixel(file, 0, 0) & 0xFF);
  }
  EXPECT_EQ(seen, (std::vector<uint32_t>{0, 80, 160, 240, 64}));  // frames 0, 2, 4, 6, 8 (8 × 40 wraps)
  // The last picture delivered was grey 64, so reading 0 next shows that the reset went back to
  // the first frame.
  GFileReset(file);
  ASSERT_TRUE(get(file));
  EXPECT_EQ(pixel(file, 0, 0), 0u);
  GFileClose(file);
}

TEST_F(GFileGetTest, WindowMarginsStayBlack) {
  write("one.avi", test::avi_bytes(8, 2, 2, 15, 1));
  // The window starts 2 columns left of the 8-wide picture and is 12 wide, so the picture covers
  // columns 2 to 9 and two columns on either side lie outside it.
  GFile *file = open(path("one.avi"), 0, 0, -2, 12);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(get(file));
  // The check needs the second frame: the first is grey 0 and could not be told from the black
  // margins.
  ASSERT_TRUE(get(file));
  EXPECT_EQ(file->output_pitch, 48u);
  for (uint32_t x = 0; x < 12; ++x) EXPECT_EQ(pixel(file, x, 0), x >= 2 && x < 10 ? 0x282828u : 0u) << x;
  GFileClose(file);
}

TEST_F(GFileGetTest, EightBitSourceKeepsItsPalette) {
  write("frames.raw", test::raw_bytes(2, 5, 3, 4000));
  // Flag 1 gives 8-bit output that keeps the palette of an 8-bit source, so the buffer holds the
  // file's own indices.
  GFile *file = open(path("frames.raw"), 1);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(get(file));
  EXPECT_EQ(file->palette_changed, 1u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(file->output_palette[i * 3 + 1], i);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(file->output_buffer[i], i);
  ASSERT_TRUE(get(file));
  // Row 1, column 1 is pixel 1 × 5 + 1 = 6 of the picture, and the indices of the second frame
  // start at 16.
  EXPECT_EQ(file->output_buffer[file->output_pitch + 1], 16 + 6);
  GFileClose(file);
}

TEST_F(GFileGetTest, EveryReaderDeliversFrames) {
  write("anim.flc", test::flic_bytes(8, 4, 3, 50));
  write("movie.mrv", test::morvel_bytes(64, 32, 3, 40));
  write("movie.vmo", test::vemo_bytes(24, 16, 3));
  write("image.rla", test::rla_bytes());
  test::write_still(path("a.png"), ImageFormat::kPng, 9, 5, 24);
  test::write_still(path("a.bmp"), ImageFormat::kBmp, 9, 5, 8);
  test::write_still(path("a.tga"), ImageFormat::kTga, 9, 5, 24);
  for (const char *name : {"anim.flc", "movie.mrv", "movie.vmo", "image.rla", "a.png", "a.bmp", "a.tga"}) {
    // 0 is 32-bit output, 1 is 8-bit output keeping the palette of an 8-bit source, and 2 is 8-bit
    // output with computed palettes. Both true-colour and 8-bit sources go through all three.
    for (uint32_t flags : {0u, 1u, 2u}) {
      GFile *file = open(path(name), flags);
      ASSERT_NE(file, nullptr) << name;
      for (uint32_t k = 0; k < file->output_frames; ++k) EXPECT_TRUE(get(file)) << name << " " << flags;
      GFileClose(file);
    }
  }
}

TEST_F(GFileGetTest, ListsReadTheirMembersInTurn) {
  write("a.avi", test::avi_bytes(4, 2, 2, 15, 1));
  write("b.avi", test::avi_bytes(4, 2, 3, 15, 1));
  // /S2 applies to its own line and starts that member at its second frame, so b.avi gives greys
  // 40 and 80 and the list has 2 + 2 = 4 frames.
  const std::string list = path("a.avi") + "\n" + path("b.avi") + " /S2\n";
  write("ab.lst", std::vector<uint8_t>(list.begin(), list.end()));
  GFile *file = open(path("ab.lst"));
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->output_frames, 4u);
  std::vector<uint32_t> seen;
  // Two calls more than the list has frames; both repeat grey 80, the last picture of the last
  // member.
  for (int k = 0; k < 6; ++k) {
    ASSERT_TRUE(get(file));
    seen.push_back(pixel(file, 0, 0) & 0xFF);
  }
  EXPECT_EQ(seen, (std::vector<uint32_t>{0, 40, 40, 80, 80, 80}));
  GFileClose(file);
}

TEST_F(GFileGetTest, DamagedFramesWarnOnceAndRepeat) {
  std::vector<uint8_t> bytes = test::avi_bytes(4, 2, 3, 15, 1);
  // The index gives the second frame 4 bytes: it can no longer be decoded.
  const std::string text(bytes.begin(), bytes.end());
  // Searching from idx1 passes over the same "00db" tags in front of the frame data. The second
  // match after it is the index entry of the second frame.
  size_t at = text.find("idx1");
  at = text.find("00db", at);
  at = text.find("00db", at + 1);
  // An index entry is tag, flags, offset and size, 4 bytes each, so the size starts at byte 12. A
  // frame here takes 2 rows of 12 bytes, 24 in all, so changing the low byte alone turns the size
  // into 4.
  bytes[at + 12] = 4;
  write("bad.avi", bytes);
  // The second round opens the file afresh in the same process: the warning must stay away while
  // the crash message comes again. Round 0 therefore needs a process in which this warning has not
  // been sent yet.
  for (int round = 0; round < 2; ++round) {
    GFile *file = open(path("bad.avi"));
    ASSERT_NE(file, nullptr);
    std::vector<uint32_t> seen;
    for (int k = 0; k < 3; ++k) {
      ASSERT_TRUE(get(file));
      seen.push_back(pixel(file, 0, 0) & 0xFF);
    }
    // The frame that fails is still delivered, showing the picture before it.
    EXPECT_EQ(seen[1], seen[0]);
    int warnings = 0;
    int crashes = 0;
    for (const auto &m : messages) {
      warnings += m.first == TOV_MESSAGE_WARNING ? 1 : 0;
      crashes += m.second == "Crash while reading input file..." ? 1 : 0;
    }
    EXPECT_EQ(warnings, round == 0 ? 1 : 0);  // once per process
    EXPECT_EQ(crashes, 1);
    GFileClose(file);
  }
}

TEST(GFileFilters, ColourStages) {
  uint32_t p = 0xFFC8640A;  // (200, 100, 10)
  // The arguments after the surface are gamma, black clamp, contrast and brightness in percent. At
  // 200 percent the channels double and stop at 255, and a gamma this close to 1 must not disturb
  // the exact 200 and 20. The top byte passes through unchanged.
  adjust_colours({&p, 1, 1, 1}, 1.00005f, 0, 0, 200);
  EXPECT_EQ(p, 0xFFFFC814u);  // (255, 200, 20)
  p = 0x10080808;
  // A level equal to the black clamp is cleared as well, not just those below it.
  adjust_colours({&p, 1, 1, 1}, 1.0f, 8, 0, 100);
  EXPECT_EQ(p, 0x10000000u);
  p = 0x00108040;
  // Contrast 32 cuts 32 levels off both ends and stretches the 191 left between them to 255,
  // rounding down: 32 × 255 ÷ 191 is 42.7 and gives 42.
  adjust_colours({&p, 1, 1, 1}, 1.0f, 0, 32, 100);
  EXPECT_EQ(p, 0x0000802Au);  // 16 → 0, 128 → 96 × 255 ÷ 191, 64 → 32 × 255 ÷ 191
  p = 0x00808080;
  // Gamma is the exponent itself, so values above 1 darken: 255 × (128 ÷ 255)² is 64.25, which
  // gives 64.
  adjust_colours({&p, 1, 1, 1}, 2.0f, 0, 0, 100);
  EXPECT_EQ(p, 0x00404040u);
}

TEST(GFileFilters, MedianWithTheConstants) {
  std::vector<uint32_t> in = {0, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0};
  std::vector<uint32_t> out(9, 7);
  // The last number of a surface is its pitch in pixels, unlike the byte pitch of a GFile's
  // output. The output starts filled with 7s, so the 0 expected in the corner shows that border
  // pixels are written too.
  median3({in.data(), 3, 3, 3}, {out.data(), 3, 3, 3});
  EXPECT_EQ(out[4], 0xFBFBFBFBu);  // four 0s and five 255s give 251
  EXPECT_EQ(out[0], 0u);
}

TEST(GFileFilters, DeinterlaceTable) {
  // Lines of one pixel: 0, 100, 200, 40, 80 in every channel; the first `height` are used.
  // On an odd height the odd field has no line for the last row, which repeats the one
  // above (the output starts filled with 7s, so a row left unwritten shows).
  const uint32_t lines[5] = {0, 0x64646464, 0xC8C8C8C8, 0x28282828, 0x50505050};
  struct Case {
    // 1 keeps the even lines and 2 the odd ones. The kept lines go to rows 0, 2 and so on, and a
    // row between two of them is their mean: at height 4, mode 2 keeps 100 and 40, giving 100, 70,
    // 40 and a repeated 40.
    uint32_t mode;
    bool blended;
    uint32_t height;
    std::vector<uint32_t> expected;
  } const cases[] = {
      {1, false, 4, {0, 0x64646464, 0xC8C8C8C8, 0xC8C8C8C8}},
      {2, false, 4, {0x64646464, 0x46464646, 0x28282828, 0x28282828}},
      {1, true, 4, {0x19191919, 0x5C5C5C5C, 0xA0A0A0A0, 0xA0A0A0A0}},
      {1, false, 5, {0, 0x64646464, 0xC8C8C8C8, 0x8C8C8C8C, 0x50505050}},
      {2, false, 5, {0x64646464, 0x46464646, 0x28282828, 0x28282828, 0x28282828}},
      {2, true, 5, {0x4B4B4B4B, 0x4D4D4D4D, 0x50505050, 0x50505050, 0x50505050}},
      {2, false, 3, {0x64646464, 0x64646464, 0x64646464}},
  };
  for (const Case &c : cases) {
    std::vector<uint32_t> in(lines, lines + c.height);
    std::vector<uint32_t> out(c.height, 7);
    deinterlace({in.data(), 1, c.height, 1}, {out.data(), 1, c.height, 1}, c.mode, c.blended);
    EXPECT_EQ(out, c.expected) << c.mode << c.blended << c.height;
  }
}

}  // namespace
}  // namespace tov

namespace tov {
namespace {

TEST_F(GFileGetTest, ComputedPalettesKeepSystemColours) {
  write("grey.avi", test::avi_bytes(6, 4, 4, 15, 1));
  // With all 256 slots open to the palette, D values 0 and 1 keep the system colours and 2 gives
  // their slots to the picture.
  struct Case {
    uint32_t d;
    uint32_t u;
    bool system;
  } const cases[] = {{0, 65536, true}, {1, 1, true}, {2, 2, false}};
  for (const Case &c : cases) {
    messages.clear();
    GFile *file = GFileOpen(path("grey.avi").c_str(), 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, c.u, 0, 256, 0, c.d, 2,
                            nullptr, nullptr, record_message);
    ASSERT_NE(file, nullptr);
    for (uint32_t k = 0; k < file->output_frames; ++k) {
      ASSERT_TRUE(get(file)) << c.d;
      // The frame is one flat grey, so the index of the first pixel stands for the whole picture.
      const uint8_t index = file->output_buffer[0];
      const uint8_t *colour = file->output_palette + index * 3;
      // The frame's grey is in the palette (6 bits a channel, widened back to 8).
      EXPECT_NEAR(colour[0], (k * 40) & 0xFF, 1) << "D " << c.d << " frame " << k;
      EXPECT_EQ(colour[0], colour[2]);
    }
    EXPECT_EQ(file->palette_changed, 1u);
    // Samples the system colours at both ends of the palette: grey 192 in slot 7, the 220 green of
    // slot 8, and white in slot 255.
    const bool white_last = file->output_palette[255 * 3] == 255 && file->output_palette[255 * 3 + 1] == 255;
    const bool system = file->output_palette[7 * 3] == 192 && file->output_palette[8 * 3 + 1] == 220 && white_last;
    EXPECT_EQ(system, c.system) << c.d;
    GFileClose(file);
  }
}

// 8-bit output of a true-colour movie with a palette for every frame, built into slots 20
// to 119 with rotation, so that the frames' working slots alternate between the two
// halves: each pixel takes the nearest colour of its own frame's slots (the first of
// equals from the range's start), also for colours that the frame before looked up.
TEST_F(GFileGetTest, EveryPixelTakesTheNearestSlotOfItsFramesPalette) {
  constexpr uint32_t kWidth = 32, kHeight = 16;
  // Both frames hold a ramp of 512 colours; in the second the lower half turns blue, while
  // the upper half's colours come back.
  const auto colour = [](uint32_t frame, uint32_t x, uint32_t y) {
    const bool blue = frame == 1 && y >= kHeight / 2;
    return std::array<uint8_t, 3>{static_cast<uint8_t>(x * 8), static_cast<uint8_t>(y * 16),
                                  static_cast<uint8_t>(blue ? 200 + x : 0)};  // red, green, blue
  };
  std::vector<test::AviChunkSpec> chunks;
  for (uint32_t f = 0; f < 2; ++f) {
    // A row is 32 × 3 = 96 bytes, already a multiple of 4, so no padding is added. Another width
    // may need it.
    std::vector<uint8_t> pixels;
    // The test comes before the decrement, so y runs from 15 down to 0 and the unsigned counter
    // never wraps inside the loop.
    for (uint32_t y = kHeight; y-- > 0;)  // bottom-up rows of blue, green, red
      for (uint32_t x = 0; x < kWidth; ++x) {
        const std::array<uint8_t, 3> c = colour(f, x, y);
        pixels.insert(pixels.end(), {c[2], c[1], c[0]});
      }
    chunks.push_back({"00db", pixels});
  }
  write("ramp.avi", test::build_avi({{"vids", test::bitmap_format(kWidth, kHeight, 24, 0), 1, 15}}, chunks));
  // U 1 asks for a palette per frame, followed by first slot 20, 100 slots, rotation 100 and D 2,
  // which leaves the system colours out.
  GFile *file = GFileOpen(path("ramp.avi").c_str(), 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 20, 100, 100, 2, 2, nullptr,
                          nullptr, record_message);
  ASSERT_NE(file, nullptr);
  for (uint32_t f = 0; f < 2; ++f) {
    ASSERT_TRUE(get(file)) << f;
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) {
        const std::array<uint8_t, 3> c = colour(f, x, y);
        uint32_t best = UINT32_MAX, nearest = 0;
        // Searches just the slots the current frame works with, read anew after each GFileGet
        // because they move between frames. The order matters: it starts at the working range's
        // first slot and wraps at 256.
        for (uint32_t k = 0; k < file->working_slot_count; ++k) {
          const uint32_t slot = (file->working_first_slot + k) % 256;
          uint32_t sum = 0;
          for (int i = 0; i < 3; ++i) {
            // Colours are compared with 6 bits a channel, so levels 200 and 203 count as equal.
            // Comparing all 8 bits would choose other slots.
            const int d = (c[i] >> 2) - (file->output_palette[slot * 3 + i] >> 2);
            sum += static_cast<uint32_t>(d * d);
          }
          // The strict comparison keeps the first of equally near slots; accepting equals would
          // pick the last and count correct pixels as wrong.
          if (sum < best) best = sum, nearest = slot;
        }
        if (file->output_buffer[y * file->output_pitch + x] != nearest) ++wrong;
      }
    EXPECT_EQ(wrong, 0u) << "frame " << f;
  }
  GFileClose(file);
}

TEST_F(GFileGetTest, MissingPaletteFileIsAnError) {
  write("grey.avi", test::avi_bytes(6, 4, 2, 15, 1));
  // GFileOpen is called directly here, so the messages of earlier tests have to be cleared by
  // hand.
  messages.clear();
  GFile *file = GFileOpen(path("grey.avi").c_str(), 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256, 0, 0, 2,
                          path("none.png").c_str(), nullptr, record_message);
  ASSERT_NE(file, nullptr);
  // A missing palette file does not stop the file from opening; the failure shows when a frame is
  // asked for.
  EXPECT_FALSE(get(file));
  ASSERT_FALSE(messages.empty());
  // Only the last message is compared, because an error naming the file that could not be opened
  // comes before this one.
  EXPECT_EQ(messages.back(), std::make_pair(TOV_MESSAGE_ERROR, std::string("Error opening palette graphics file.")));
  GFileClose(file);
}

}  // namespace
}  // namespace tov

namespace tov {
namespace {

TEST_F(GFileGetTest, SmoothingIsDroppedWhereScalingSmoothsAlready) {
  struct Case {
    int32_t source_w, source_h, scaled_w, scaled_h;
    // Smoothing holds the amount across in its low 16 bits and the amount down in its high 16,
    // with 256 to the percent: 6400 is 25 percent. The first pass shrinks the source by that
    // share, 100 to 75, and the second brings it to the scaled size. A full 100 percent would
    // leave nothing, so 1 pixel remains.
    uint32_t flags, smoothing;
    // The sizes of the passes that ran: from → to; 0 for none.
    uint32_t first_to_w, first_to_h, second_to_w, second_to_h;
  } const cases[] = {
      {320, 240, 640, 480, 0, 12800, 640, 480, 0, 0},                    // 50 % ≤ the 100 % change
      {640, 480, 320, 240, 0, 12800 | 12800u << 16, 320, 240, 0, 0},     // 50 % ≤ the 50 % change
      {640, 480, 640, 480, GFILE_BLENDED, 0, 640, 240, 640, 480},        // blended alone: 50 % down and up
      {640, 480, 640, 480, GFILE_BLENDED | GFILE_EVEN_LINES, 0, 0, 0, 0, 0},  // a field kept: no smoothing
      {100, 100, 100, 100, 0, 6400, 75, 100, 100, 100},                  // 25 % across
      {100, 100, 200, 100, 0, 30000, 200, 100, 0, 0},                    // above 100 % is 100 %: dropped
      {100, 100, 150, 100, 0, 25600, 1, 100, 150, 100},                  // 100 % over a 50 % change
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.source_w << "x" << c.source_h << " to " << c.scaled_w << "x" << c.scaled_h
                                      << " flags " << c.flags << " smoothing " << c.smoothing);
    write("frame.avi", test::avi_bytes(c.source_w, c.source_h, 1, 15, 1));
    GFile *file = GFileOpen(path("frame.avi").c_str(), c.flags, 0, 0, 0, 0, c.scaled_w, c.scaled_h, 0, 0, 0, 0, 0,
                            0, 0, 0, 256, 0, 0, 2, nullptr, nullptr, nullptr);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(GFileGet(file, 0, c.smoothing, 0, 100, 1.0f, 0), 1);
    const auto *first = static_cast<const Resampler *>(file->resample_passes[0]);
    const auto *second = static_cast<const Resampler *>(file->resample_passes[1]);
    EXPECT_EQ(first != nullptr ? first->destination_width : 0, c.first_to_w);
    EXPECT_EQ(first != nullptr ? first->destination_height : 0, c.first_to_h);
    EXPECT_EQ(second != nullptr ? second->destination_width : 0, c.second_to_w);
    EXPECT_EQ(second != nullptr ? second->destination_height : 0, c.second_to_h);
    // The passes form a chain: the second has to read exactly the size that the first wrote.
    if (second != nullptr) {
      EXPECT_EQ(second->source_width, c.first_to_w);
      EXPECT_EQ(second->source_height, c.first_to_h);
    }
    // A flat frame stays flat through any passes.
    EXPECT_EQ(pixel(file, static_cast<uint32_t>(c.scaled_w) / 2, static_cast<uint32_t>(c.scaled_h) / 2), 0u);
    GFileClose(file);
  }
}

TEST_F(GFileGetTest, FilterSettingsReachThePicture) {
  // 5 × 5 of grey 40 with one white pixel in the middle.
  std::vector<uint8_t> pixels(16 * 5, 40);  // rows of 15 bytes padded to 16
  // Row 2, column 2 starts at byte 2 × 16 + 2 × 3 = 38. The dot is in the exact middle, so the
  // bottom-up order of the rows makes no difference.
  std::fill_n(pixels.begin() + 2 * 16 + 2 * 3, 3, 255);
  write("dot.avi", test::build_avi({{"vids", test::bitmap_format(5, 5, 24, 0), 1, 15}}, {{"00db", pixels}}));
  struct Case {
    const char *what;
    int32_t denoise;
    uint32_t contrast, brightness;
    float gamma;
    uint32_t black_clamp;
    // Corner values follow from grey 40: contrast 20 gives (40 − 20) × 255 ÷ 215 = 23, and gamma 2
    // gives 40² ÷ 255 = 6, both rounded down. The median removes the dot because it is one white
    // pixel among nine.
    uint32_t corner, middle;  // grey levels delivered
  } const cases[] = {
      {"none", 0, 0, 100, 1.0f, 0, 40, 255},
      {"median", 1, 0, 100, 1.0f, 0, 40, 40},
      {"brightness 200", 0, 0, 200, 1.0f, 0, 80, 255},
      {"contrast 20 (above 128 is 128)", 0, 20, 100, 1.0f, 0, 23, 255},
      {"contrast 500", 0, 500, 100, 1.0f, 0, 0, 255},
      {"gamma 2", 0, 0, 100, 2.0f, 0, 6, 255},
      {"black clamp 40", 0, 0, 100, 1.0f, 40, 0, 255},
  };
  for (const Case &c : cases) {
    GFile *file = open(path("dot.avi"));
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(GFileGet(file, c.denoise, 0, c.contrast, c.brightness, c.gamma, c.black_clamp), 1);
    // The multiplication copies the grey level into all three colour channels and leaves the top
    // byte 0.
    EXPECT_EQ(pixel(file, 0, 0), c.corner * 0x010101u) << c.what;
    EXPECT_EQ(pixel(file, 2, 2), c.middle * 0x010101u) << c.what;
    GFileClose(file);
  }
}

}  // namespace
}  // namespace tov
