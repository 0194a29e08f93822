// Tests of the player's software blitter: every mode against a per-pixel model, the
// SSE2 kernels against the portable ones, palette intake, tables, modes and names.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "player/player_blitter.h"
#include "player/player_blitter_kernels.h"

namespace tov::test {
namespace {

using Palette = std::array<uint8_t, 768>;  // red, green, blue

// A fixed seed makes the palette repeatable. Components are multiples of 256 / levels: 4 levels
// give 0, 64, 128 and 192. More than 256 levels would make that factor 0 and the palette black.
Palette random_palette(uint32_t seed, int levels = 256) {
  std::mt19937 random(seed);
  Palette p{};
  for (auto &c : p) c = static_cast<uint8_t>(random() % levels * (256 / levels));
  return p;
}

// The palette in the player's layout: blue, green, red, reserved.
std::vector<uint8_t> bgrx(const Palette &p) {
  // The filler stays in the fourth byte of each entry, so a reader that took it for a colour would
  // not match the model.
  std::vector<uint8_t> out(1024, 0xEE);
  for (int i = 0; i < 256; ++i) {
    out[4 * i] = p[3 * i + 2];
    out[4 * i + 1] = p[3 * i + 1];
    out[4 * i + 2] = p[3 * i];
  }
  return out;
}

// Takes 8-bit components and drops their low bits: 255 becomes 31 in five bits. Green keeps six
// bits in 565 only, which moves red up to bit 11.
uint16_t pack(uint32_t r, uint32_t g, uint32_t b, bool is565) {
  return static_cast<uint16_t>(is565 ? (r >> 3) << 11 | (g >> 2) << 5 | b >> 3 : (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
}

// The smoothing entry of two colours, worked out directly: the halved sum for 16-bit
// surfaces, the nearest colour to the midpoint (lowest red, then lowest index among
// equals) for 8-bit ones.
uint32_t model_smooth(const Palette &p, uint32_t a, uint32_t b, uint32_t format) {
  // Each component is halved before the sum, so two odd values lose one: 255 and 1 give 127 + 0 =
  // 127, where the 8-bit midpoint below is 128.
  if (format != 0) {
    return pack((p[3 * a] >> 1) + (p[3 * b] >> 1), (p[3 * a + 1] >> 1) + (p[3 * b + 1] >> 1),
                (p[3 * a + 2] >> 1) + (p[3 * b + 2] >> 1), format == kBlit565);
  }
  // Without this, a colour that occurs twice in the palette would map to its lower index instead
  // of to itself.
  if (a == b) return a;
  int target[3];
  for (int k = 0; k < 3; ++k) target[k] = (p[3 * a + k] + p[3 * b + k]) / 2;
  uint32_t best = 0;
  // Above the largest possible distance, 3 * 255 * 255 = 195075, so entry 0 is taken first.
  int best_d = 1 << 30;
  for (uint32_t e = 0; e < 256; ++e) {
    int d = 0;
    for (int k = 0; k < 3; ++k) d += (target[k] - p[3 * e + k]) * (target[k] - p[3 * e + k]);
    // Among equal distances a lower red replaces the best entry. With equal reds the earlier one
    // stays, since e only rises.
    if (d < best_d || (d == best_d && (p[3 * e] < p[3 * best] || (p[3 * e] == p[3 * best] && e < best)))) {
      best_d = d;
      best = e;
    }
  }
  return best;
}

// A destination that owns its memory. Tests compare the whole storage of two of them, so row
// padding, the bytes before the first row and those after the last count as well as the pixels.
struct Surface {
  uint32_t width, height, bpp;
  int64_t pitch;
  size_t offset;  // of the first pixel in the storage: misaligns the rows
  std::vector<uint8_t> storage;

  // extra is the padding in bytes behind each row, misalign the number of bytes before the first.
  Surface(uint32_t w, uint32_t h, uint32_t bytes, int64_t extra, size_t misalign)
      : width(w), height(h), bpp(bytes), pitch(int64_t{w} * bytes + extra), offset(misalign) {
    // The 16 bytes at the end catch writes that run past the last row.
    storage.resize(offset + static_cast<size_t>(pitch) * h + 16);
    // The pattern depends on the index alone, so two surfaces built with the same arguments start
    // out equal, and a stray write shows unless it happens to repeat the byte.
    for (size_t i = 0; i < storage.size(); ++i) storage[i] = static_cast<uint8_t>(i * 7 + 3);
  }
  // The view points into storage and is good only until the vector is replaced or resized.
  BlitterSurface view() { return {storage.data() + offset, pitch, width, height}; }
  // Does not check its coordinates; the caller must keep them inside the surface.
  void put(uint32_t x, uint32_t y, uint32_t value) {
    uint8_t *at = storage.data() + offset + y * pitch + x * bpp;
    if (bpp == 1) {
      *at = static_cast<uint8_t>(value);
    } else {
      // Copied by memcpy because the offset and an odd pitch can put a 16-bit pixel on an odd
      // address.
      const auto v = static_cast<uint16_t>(value);
      std::memcpy(at, &v, 2);
    }
  }
};

struct Frame {
  uint32_t width, height;
  int64_t pitch;
  std::vector<uint8_t> pixels;
  // The three padding bytes of each row are random too, so a read beyond the width brings in
  // foreign pixels and shows in the result.
  Frame(uint32_t w, uint32_t h, uint32_t seed) : width(w), height(h), pitch(w + 3), pixels(size_t(w + 3) * h) {
    std::mt19937 random(seed);
    for (auto &p : pixels) p = static_cast<uint8_t>(random());
  }
  uint8_t at(uint32_t x, uint32_t y) const { return pixels[y * pitch + x]; }
  BlitterSource view() const { return {pixels.data(), pitch, width, height}; }
};

// What a blit of the rectangle must leave in the surface, pixel by pixel.
void model_blit(Surface &s, uint32_t flags, const Palette &p, const Frame &f, uint32_t sx, uint32_t sy, uint32_t w,
                uint32_t h, uint32_t dx, uint32_t dy) {
  // The rectangle must already be clipped, as nothing below checks it against frame or surface.
  const uint32_t format = flags & kBlitFormatMask;
  // 8-bit surfaces get the palette index itself, 16-bit ones the packed colour.
  auto word = [&](uint32_t i) { return format == 0 ? i : pack(p[3 * i], p[3 * i + 1], p[3 * i + 2], format == kBlit565); };
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t cur = f.at(sx + x, sy + y);
      // At the edge of the rectangle the pixel is its own neighbour, even where the frame has a
      // pixel further left or up. Smoothing therefore depends on the rectangle and not only on the
      // frame.
      const uint32_t left = x == 0 ? cur : f.at(sx + x - 1, sy + y);
      const uint32_t up = y == 0 ? cur : f.at(sx + x, sy + y - 1);
      // For the doubled modes the destination counts in source pixels: dx 3 starts at surface
      // column 6.
      const uint32_t X = 2 * (dx + x), Y = 2 * (dy + y);
      if ((flags & kBlitSmoothing) != 0) {
        // Of the four pixels, the top left mixes left and upper neighbour, the top right the pixel
        // with the upper, the bottom left the pixel with the left; the bottom right stays pure.
        s.put(X, Y, model_smooth(p, left, up, format));
        s.put(X + 1, Y, model_smooth(p, cur, up, format));
        s.put(X, Y + 1, model_smooth(p, cur, left, format));
        s.put(X + 1, Y + 1, word(cur));
      } else if ((flags & (kBlitInterlaced | kBlitDoubled)) != 0) {
        s.put(X, Y, word(cur));
        s.put(X + 1, Y, word(cur));
        // Interlaced output leaves the odd rows as they were, so the surface's fill pattern must
        // survive there.
        if ((flags & kBlitInterlaced) == 0) {
          s.put(X, Y + 1, word(cur));
          s.put(X + 1, Y + 1, word(cur));
        }
      } else {
        s.put(dx + x, dy + y, word(cur));
      }
    }
  }
}

class BlitterTest : public testing::Test {
 protected:
  // The switch belongs to no single blitter, so a test that ended with it off would change the
  // ones after it.
  void TearDown() override { BlitterUseMMX(1); }
};

TEST_F(BlitterTest, EveryModeWritesWhatThePixelModelSays) {
  // Zoom bits may be combined: smoothing outranks interlaced, and interlaced outranks doubled, as
  // the two rows with several bits show.
  struct Case {
    uint32_t flags;
    const char *name;
  } cases[] = {
      {kBlitSingle, "8-bit 1x"},
      {kBlitDoubled, "8-bit 2x"},
      {kBlitInterlaced, "8-bit 2x Interlaced"},
      {kBlitSmoothing, "8-bit 2x Smoothing"},
      {kBlitDoubled | kBlitInterlaced | kBlitSmoothing, "8-bit 2x Smoothing"},
      {kBlitDoubled | kBlitInterlaced, "8-bit 2x Interlaced"},
      {kBlit555 | kBlitSingle, "16-bit 1x"},
      {kBlit565 | kBlitSingle, "16-bit 1x"},
      {kBlit555 | kBlitDoubled, "16-bit 2x"},
      {kBlit565 | kBlitDoubled, "16-bit 2x"},
      {kBlit555 | kBlitInterlaced, "16-bit 2x Interlaced"},
      {kBlit565 | kBlitInterlaced, "16-bit 2x Interlaced"},
      {kBlit555 | kBlitSmoothing, "16-bit 2x Smoothing"},
      {kBlit565 | kBlitSmoothing, "16-bit 2x Smoothing"},
  };
  // Few levels per component make many equally near colours for the 8-bit smoothing.
  const Palette palettes[] = {random_palette(5), random_palette(6, 4)};
  // The rectangle blitted below lies inside this frame, and its doubled form, up to column 72 and
  // row 42, inside the surface. Clipping has its own test.
  const Frame frame(37, 21, 9);
  for (const Case &c : cases) {
    for (const Palette &palette : palettes) {
      for (int simd = 0; simd < 2; ++simd) {
        SCOPED_TRACE(std::string(c.name) + (simd != 0 ? " SSE2" : " plain") + " palette " +
                     std::to_string(&palette - palettes));
        BlitterUseMMX(simd);
        Blitter *b = BlitterOpen(c.flags);
        ASSERT_NE(b, nullptr);
        char name[kBlitterNameSize];
        // The name is compared on the plain path only, because the other one adds a suffix for
        // some modes.
        if (simd == 0) {
          EXPECT_STREQ(BlitterGetName(b, name), c.name);
        }
        const std::vector<uint8_t> entries = bgrx(palette);
        BlitterSetPalette(b, entries.data(), kPaletteLayoutBgrx);
        const uint32_t bpp = (c.flags & kBlitFormatMask) != 0 ? 2 : 1;
        Surface got(90, 50, bpp, 5, 1), want(90, 50, bpp, 5, 1);
        // Mind the argument order: the blit takes the destination before the source rectangle, the
        // model takes the source rectangle first and the destination last.
        BlitterBlit(b, got.view(), 3, 2, frame.view(), 1, 2, 33, 19);
        model_blit(want, c.flags, palette, frame, 1, 2, 33, 19, 3, 2);
        EXPECT_EQ(got.storage, want.storage);
        BlitterClose(b);
      }
    }
  }
}

TEST_F(BlitterTest, SimdKernelsWriteWhatThePortableOnesWrite) {
  std::mt19937 random(77);
  std::vector<uint8_t> src(80);
  std::array<uint16_t, 256> words{};
  for (auto &w : words) w = static_cast<uint16_t>(random());
  const BlitKernels &plain = blit_kernels_plain();
  const BlitKernels &simd = blit_kernels_sse2();
  // Up to 67 pixels covers each remainder of a 16-byte register, with and without full registers
  // before it. The source has room for this: 67 + 3 is below its 80 bytes.
  for (uint32_t width = 1; width <= 67; ++width) {
    for (size_t misalign = 0; misalign < 4; ++misalign) {
      for (auto &p : src) p = static_cast<uint8_t>(random());
      const uint8_t *in = src.data() + misalign;  // misaligned sources too
      // The first pass hands the doubling kernels a null second row, which they must accept and
      // leave unwritten.
      for (int two_rows = 0; two_rows < 2; ++two_rows) {
        SCOPED_TRACE("width " + std::to_string(width) + " offset " + std::to_string(misalign));
        // Two rows of an odd pitch in one block, filled with a pattern.
        const size_t pitch = 4 * width + 3;
        // The widest output is that of double16, two pixels of two bytes, or 4 * width a row; the
        // rest is margin that must keep its 0x5A. The buffers are not refilled between kernels, so
        // a difference in double8 may be reported again under the later names.
        std::vector<uint8_t> a(2 * pitch + misalign + 8, 0x5A), b = a;
        uint8_t *ra = a.data() + misalign, *rb = b.data() + misalign;
        plain.double8(ra, two_rows != 0 ? ra + pitch : nullptr, in, width);
        simd.double8(rb, two_rows != 0 ? rb + pitch : nullptr, in, width);
        EXPECT_EQ(a, b) << "double8";
        plain.double16(ra, two_rows != 0 ? ra + pitch : nullptr, in, width, words.data());
        simd.double16(rb, two_rows != 0 ? rb + pitch : nullptr, in, width, words.data());
        EXPECT_EQ(a, b) << "double16";
        plain.single16(ra, in, width, words.data());
        simd.single16(rb, in, width, words.data());
        EXPECT_EQ(a, b) << "single16";
      }
    }
  }
}

TEST_F(BlitterTest, BothPathsAgreeOverRandomFramesAndPlaces) {
  std::mt19937 engine(31);
  auto random = [&] { return static_cast<uint32_t>(engine()); };
  const uint32_t modes[] = {kBlitDoubled, kBlitInterlaced, kBlit555 | kBlitDoubled, kBlit565 | kBlitInterlaced,
                            kBlit565 | kBlitSingle};
  const std::vector<uint8_t> entries = bgrx(random_palette(12));
  for (uint32_t flags : modes) {
    Blitter *b = BlitterOpen(flags);
    BlitterSetPalette(b, entries.data(), kPaletteLayoutBgrx);
    for (int round = 0; round < 20; ++round) {
      // The order in which the arguments call random() is up to the compiler, so the sizes may
      // differ between builds. The comparison does not depend on it, as both paths get the same
      // frame.
      const Frame frame(1 + random() % 67, 1 + random() % 9, random());
      const uint32_t bpp = (flags & kBlitFormatMask) != 0 ? 2 : 1;
      // simd is copied before either blit, so both surfaces share pitch, offset and starting
      // bytes.
      Surface plain(150, 24, bpp, random() % 7, random() % 4), simd = plain;
      const int32_t dx = static_cast<int32_t>(random() % 9), dy = static_cast<int32_t>(random() % 3);
      BlitterUseMMX(0);
      // Asks for the largest frame size each time, so smaller frames are clipped at the source.
      // The surface has room even for the largest: (8 + 67) * 2 = 150 columns and (2 + 9) * 2 = 22
      // rows.
      BlitterBlit(b, plain.view(), dx, dy, frame.view(), 0, 0, 67, 9);
      // The same open blitter is switched over between the two blits, so the path must not be
      // fixed when it is opened.
      BlitterUseMMX(1);
      BlitterBlit(b, simd.view(), dx, dy, frame.view(), 0, 0, 67, 9);
      EXPECT_EQ(plain.storage, simd.storage) << "flags " << flags << " round " << round;
    }
    BlitterClose(b);
  }
}

TEST_F(BlitterTest, RectanglesAreClippedToSourceAndSurface) {
  const Palette palette = random_palette(3);
  const std::vector<uint8_t> entries = bgrx(palette);
  const Frame frame(20, 10, 4);
  struct Case {
    uint32_t flags;
    // What is cut off on one side moves the start on the other. In the first row, dx -3 and dy -2
    // drop three columns and two rows, so the source starts at 3, 2 and 7 x 3 pixels remain. In
    // the last, sx -4 and sy -1 move the destination to 4, 1, and of 15 x 6 source pixels of room
    // 11 x 5 are left.
    int32_t dx, dy, sx, sy, w, h;
    // The part that stays: source origin, size, destination.
    uint32_t csx, csy, cw, ch, cdx, cdy;
  } cases[] = {
      {kBlitSingle, -3, -2, 0, 0, 10, 5, 3, 2, 7, 3, 0, 0},           // off the surface's top left
      {kBlitSingle, 25, 10, 0, 0, 20, 10, 0, 0, 5, 2, 25, 10},        // past its right and bottom
      {kBlitDoubled, 10, 4, 5, 5, 20, 20, 5, 5, 5, 2, 10, 4},         // doubled: 15 x 6 source pixels of room
      {kBlitInterlaced, 0, 0, 0, 0, 20, 10, 0, 0, 15, 7, 0, 0},       // interlaced: the last odd row is not needed
      {kBlit565 | kBlitSmoothing, 0, 0, -4, -1, 30, 30, 0, 0, 11, 5, 4, 1},  // off the source's top left
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags) + " at " + std::to_string(c.dx) + "," + std::to_string(c.dy));
    Blitter *b = BlitterOpen(c.flags);
    BlitterSetPalette(b, entries.data(), kPaletteLayoutBgrx);
    const uint32_t bpp = (c.flags & kBlitFormatMask) != 0 ? 2 : 1;
    Surface got(30, 12, bpp, 0, 0), want(30, 12, bpp, 0, 0);
    // Thirteen rows hold the even rows 0 to 12, so seven source rows fit; plain doubling would
    // need a fourteenth for the last.
    if (c.flags == kBlitInterlaced) got = want = Surface(30, 13, bpp, 0, 0);
    BlitterBlit(b, got.view(), c.dx, c.dy, frame.view(), c.sx, c.sy, c.w, c.h);
    model_blit(want, c.flags, palette, frame, c.csx, c.csy, c.cw, c.ch, c.cdx, c.cdy);
    EXPECT_EQ(got.storage, want.storage);
    BlitterClose(b);
  }
}

TEST_F(BlitterTest, NothingHappensWithoutABlitterAreaOrRoom) {
  const Frame frame(8, 8, 1);
  Surface s(16, 16, 1, 0, 0);
  const std::vector<uint8_t> before = s.storage;
  Blitter *b = BlitterOpen(kBlitDoubled);
  BlitterBlit(nullptr, s.view(), 0, 0, frame.view(), 0, 0, 8, 8);
  BlitterBlit(b, s.view(), 0, 0, frame.view(), 0, 0, 0, 8);
  BlitterBlit(b, s.view(), 0, 0, frame.view(), 0, 0, 8, -1);
  // Column 8 in source pixels is surface column 16, the first one outside.
  BlitterBlit(b, s.view(), 8, 0, frame.view(), 0, 0, 8, 8);  // wholly right of the surface
  BlitterBlit(b, BlitterSurface{nullptr, 16, 16, 16}, 0, 0, frame.view(), 0, 0, 8, 8);
  BlitterBlit(b, BlitterSurface{s.storage.data(), 15, 16, 16}, 0, 0, frame.view(), 0, 0, 8, 8);  // pitch too short
  // One check after all the calls is enough, since each must leave the surface alone.
  EXPECT_EQ(s.storage, before);
  // Starts non-empty, so handing back the buffer untouched would fail the next check.
  char name[kBlitterNameSize] = "x";
  EXPECT_STREQ(BlitterGetName(nullptr, name), "");
  EXPECT_EQ(BlitterSetMode(nullptr, kBlitSingle), 0);
  // The frame holds only 88 bytes, far fewer than 256 entries, so the call must return before it
  // reads any.
  BlitterSetPalette(nullptr, frame.pixels.data(), kPaletteLayoutBgrx);
  BlitterSetPalette(b, nullptr, kPaletteLayoutBgrx);
  BlitterClose(b);
  BlitterClose(nullptr);
}

TEST_F(BlitterTest, PaletteLayouts) {
  // Entry i of each layout, with red 0x10 + i, green 0x20 + i, blue 0x30 + i.
  struct Case {
    // As the rows show, 2 puts blue first, 4 gives each entry a fourth component, 8 moves that one
    // to the front if there is one, and 1 makes components two bytes wide, of which the first is
    // used. The 9s are second bytes that must be ignored.
    uint32_t layout;
    std::vector<uint8_t> entry0, entry1;
  } cases[] = {
      {0, {0x10, 0x20, 0x30}, {0x11, 0x21, 0x31}},
      {2, {0x30, 0x20, 0x10}, {0x31, 0x21, 0x11}},
      {4, {0x10, 0x20, 0x30, 0}, {0x11, 0x21, 0x31, 0}},
      {6, {0x30, 0x20, 0x10, 0}, {0x31, 0x21, 0x11, 0}},
      {12, {0, 0x10, 0x20, 0x30}, {0, 0x11, 0x21, 0x31}},
      {14, {0, 0x30, 0x20, 0x10}, {0, 0x31, 0x21, 0x11}},
      {8, {0x10, 0x20, 0x30}, {0x11, 0x21, 0x31}},  // a leading byte only with four-byte entries
      {1, {0x10, 0, 0x20, 0, 0x30, 0}, {0x11, 0, 0x21, 0, 0x31, 0}},
      {7, {0x30, 9, 0x20, 9, 0x10, 9, 0, 0}, {0x31, 9, 0x21, 9, 0x11, 9, 0, 0}},
      {13, {0, 0, 0x10, 9, 0x20, 9, 0x30, 9}, {0, 0, 0x11, 9, 0x21, 9, 0x31, 9}},
  };
  for (const Case &c : cases) {
    // The entries stand back to back, so reading entry 1 also checks the entry size: 3, 4, 6 or 8
    // bytes.
    std::vector<uint8_t> entries = c.entry0;
    entries.insert(entries.end(), c.entry1.begin(), c.entry1.end());
    for (uint32_t i = 0; i < 2; ++i) {
      uint8_t rgb[3];
      palette_entry_rgb(entries.data(), c.layout, i, rgb);
      EXPECT_EQ(rgb[0], 0x10 + i) << "layout " << c.layout;
      EXPECT_EQ(rgb[1], 0x20 + i) << "layout " << c.layout;
      EXPECT_EQ(rgb[2], 0x30 + i) << "layout " << c.layout;
    }
  }
}

TEST_F(BlitterTest, PalettesAreTakenOnceAndTablesBuiltOnlyWhenStale) {
  const std::vector<uint8_t> zeros(1024, 0);
  const std::vector<uint8_t> other = bgrx(random_palette(8));
  Blitter *b = BlitterOpen(kBlit565 | kBlitSmoothing);
  // Mode numbers combine format and zoom: here 9 is 565 with smoothing, 6 is 565 single, and 1 to
  // 3 are the doubled, interlaced and smoothed 8-bit modes.
  EXPECT_EQ(b->mode, 9u);
  EXPECT_EQ(b->table_kind, 0u) << "nothing is built before a palette";
  BlitterSetPalette(b, zeros.data(), kPaletteLayoutBgrx);
  EXPECT_EQ(b->palette_version, 1u) << "the first palette is taken even when it equals the empty copy";
  // The kind is the width of a table entry in bits: 16 for colour words, 8 for palette indices, 0
  // while there is no table.
  EXPECT_EQ(b->table_kind, 16u);
  BlitterSetPalette(b, zeros.data(), kPaletteLayoutBgrx);
  EXPECT_EQ(b->palette_version, 1u) << "the same palette again changes nothing";
  BlitterSetPalette(b, other.data(), kPaletteLayoutBgrx);
  EXPECT_EQ(b->palette_version, 2u);
  // A table is current when its version equals the palette's, so both derived tables must have
  // followed the change.
  EXPECT_EQ(b->table_version, 2u);
  EXPECT_EQ(b->colour_words_version, 2u);

  // Mode 9 to mode 3 rebuilds the table as bytes; back to 9 as words, palette unchanged.
  ASSERT_EQ(BlitterSetMode(b, kBlitSmoothing), 1);
  EXPECT_EQ(b->mode, 3u);
  EXPECT_EQ(b->table_kind, 8u);
  ASSERT_EQ(BlitterSetMode(b, kBlit565 | kBlitSmoothing), 1);
  EXPECT_EQ(b->table_kind, 16u);
  EXPECT_EQ(b->palette_version, 2u);
  // The logo's single size keeps the format.
  ASSERT_EQ(BlitterSetMode(b, ((kBlit565 | kBlitSmoothing) & ~kBlitZoomMask) | kBlitSingle), 1);
  EXPECT_EQ(b->mode, 6u);
  BlitterClose(b);

  // What a blitter can switch to depends on the flags it was opened with. This one has neither
  // colour words nor a smoothing table, so modes that need them are refused and the old mode
  // stays; interlaced needs neither.
  Blitter *eight = BlitterOpen(kBlitDoubled);
  EXPECT_EQ(eight->rgb_palette, nullptr) << "8-bit doubling writes indices as they are";
  EXPECT_EQ(BlitterSetMode(eight, kBlit555 | kBlitDoubled), 0) << "no colour words";
  EXPECT_EQ(BlitterSetMode(eight, kBlitSmoothing), 0) << "no smoothing table";
  EXPECT_EQ(eight->mode, 1u);
  EXPECT_EQ(BlitterSetMode(eight, kBlitInterlaced), 1);
  EXPECT_EQ(eight->mode, 2u);
  BlitterClose(eight);
}

TEST_F(BlitterTest, SmoothingTablesRoundAsTheirKindSays) {
  // Entry 0 red 255, entry 1 red 1; entries 2 and 3 are candidates for the 8-bit midpoint 128.
  Palette p{};
  p[0] = 255;
  p[3] = 1;
  p[6] = 127;  // distance 1
  p[9] = 129;  // distance 1 too: the lower red wins
  for (int i = 4; i < 256; ++i) p[3 * i + 1] = 200;  // everything else far away
  const std::vector<uint8_t> entries = bgrx(p);
  Blitter *words = BlitterOpen(kBlit555 | kBlitSmoothing);
  BlitterSetPalette(words, entries.data(), kPaletteLayoutBgrx);
  // The element type follows the format, words here and bytes below, so the cast must match the
  // flags. The pointer is used only before BlitterClose.
  const auto *t16 = static_cast<const uint16_t *>(words->smoothing_table);
  // The entry for colours a and b is at a * 256 + b. Here 127 >> 3 is 15; a midpoint of 128 would
  // give 16.
  EXPECT_EQ(t16[0 * 256 + 1], 15 << 10) << "(255 >> 1) + (1 >> 1) = 127";
  EXPECT_EQ(t16[1 * 256 + 0], 15 << 10);
  // a * 257 is a * 256 + a, the diagonal. Halving twice loses only the lowest bit, which packing
  // drops anyway: 255 gives 254, and both become 31.
  for (uint32_t a = 0; a < 256; ++a) EXPECT_EQ(t16[a * 257], words->colour_words[a]);
  BlitterClose(words);

  Blitter *bytes = BlitterOpen(kBlitSmoothing);
  BlitterSetPalette(bytes, entries.data(), kPaletteLayoutBgrx);
  const auto *t8 = static_cast<const uint8_t *>(bytes->smoothing_table);
  EXPECT_EQ(t8[0 * 256 + 1], 2) << "midpoint 128: of 127 and 129 the lower red wins";
  EXPECT_EQ(t8[1 * 256 + 0], 2);
  // Entries 4 to 255 share one colour, so a bare nearest-colour search would return 4 for all of
  // them; the diagonal must still give each index itself.
  for (uint32_t a = 0; a < 256; ++a) EXPECT_EQ(t8[a * 257], a);
  BlitterClose(bytes);
}

TEST_F(BlitterTest, OneRowSmoothingUsesThePixelAsItsOwnUpperNeighbour) {
  const Palette palette = random_palette(21);
  const std::vector<uint8_t> entries = bgrx(palette);
  Blitter *b = BlitterOpen(kBlitSmoothing);
  BlitterSetPalette(b, entries.data(), kPaletteLayoutBgrx);
  const auto *t = static_cast<const uint8_t *>(b->smoothing_table);
  const Frame frame(6, 3, 2);
  Surface s(12, 2, 1, 0, 0);
  // The frame has a row above this one, but it is outside the rectangle and must not be mixed in.
  BlitterBlit(b, s.view(), 0, 0, frame.view(), 0, 1, 6, 1);  // the frame's middle row alone
  for (uint32_t x = 0; x < 6; ++x) {
    const uint8_t cur = frame.at(x, 1), left = x == 0 ? cur : frame.at(x - 1, 1);
    // With the pixel as its own upper neighbour, the top left mixes left with cur, and the top
    // right mixes cur with itself, which gives cur.
    EXPECT_EQ(s.storage[2 * x], t[left * 256 + cur]);
    EXPECT_EQ(s.storage[2 * x + 1], cur);
    // The surface is exactly 12 bytes wide with no padding, so its second row starts at byte 12.
    EXPECT_EQ(s.storage[12 + 2 * x], t[cur * 256 + left]);
    EXPECT_EQ(s.storage[12 + 2 * x + 1], cur);
  }
  BlitterClose(b);
}

TEST_F(BlitterTest, NamesCarryTheSimdSuffixOnlyOnTheirPaths) {
  struct Case {
    uint32_t flags;
    const char *plain;
    bool suffix;
  } cases[] = {
      {kBlitSingle, "8-bit 1x", false},
      {kBlitDoubled, "8-bit 2x", true},
      {kBlitInterlaced, "8-bit 2x Interlaced", true},
      {kBlitSmoothing, "8-bit 2x Smoothing", false},
      {kBlit555 | kBlitSingle, "16-bit 1x", false},
      {kBlit555 | kBlitDoubled, "16-bit 2x", true},
      {kBlit565 | kBlitInterlaced, "16-bit 2x Interlaced", true},
      {kBlit565 | kBlitSmoothing, "16-bit 2x Smoothing", false},
  };
  for (const Case &c : cases) {
    Blitter *b = BlitterOpen(c.flags);
    char name[kBlitterNameSize];
    EXPECT_EQ(BlitterUseMMX(0), 0);
    EXPECT_STREQ(BlitterGetName(b, name), c.plain);
    // The suffix is checked only if switching on is reported as 1. The blitter stays open across
    // the switch, so the name must follow the current setting.
    if (BlitterUseMMX(1) == 1) {
      EXPECT_EQ(std::string(BlitterGetName(b, name)), std::string(c.plain) + (c.suffix ? " using MMX" : ""));
      // The longest name, "16-bit 2x Interlaced using MMX", has 30 characters, and the buffer
      // needs one more for the terminator.
      EXPECT_LT(std::strlen(name), kBlitterNameSize);
    }
    BlitterClose(b);
  }
}

}  // namespace
}  // namespace tov::test
