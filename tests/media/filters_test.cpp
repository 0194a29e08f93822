// Resampling tables and output, the gradient dither, and the palette builder on pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "media/filters/palette_builder.h"
#include "media/filters/resample.h"

namespace tov {
namespace {

uint32_t get32(const uint8_t *row, uint32_t x, const void *) {
  uint32_t v;
  std::memcpy(&v, row + 4 * x, 4);
  return v;
}

std::vector<uint32_t> resample(ResampleFilter filter, const std::vector<uint32_t> &source, uint32_t sw, uint32_t sh,
                               uint32_t dw, uint32_t dh) {
  Resampler *r = resampler_create(filter, dw, dh, sw, sh);
  EXPECT_NE(r, nullptr);
  std::vector<uint32_t> out(static_cast<size_t>(dw) * dh);
  resampler_apply(*r, out.data(), 4 * static_cast<int64_t>(dw), reinterpret_cast<const uint8_t *>(source.data()),
                  4 * static_cast<int64_t>(sw), get32, nullptr);
  resampler_free(r);
  return out;
}

TEST(Resampler, BilinearTwoToThreeKeepsEndsAndRoundsTheMiddleUp) {
  // (0, 1) → the middle is 0.5 plus 0.4999989867..., nearest integer 1.
  const auto out = resample(ResampleFilter::kBilinear, {0x00000000, 0x01010101}, 2, 1, 3, 1);
  EXPECT_EQ(out, (std::vector<uint32_t>{0x00000000, 0x01010101, 0x01010101}));
  const auto wide = resample(ResampleFilter::kBilinear, {0xFF000000, 0xFF6440C8}, 2, 1, 3, 1);
  EXPECT_EQ(wide, (std::vector<uint32_t>{0xFF000000, 0xFF322064, 0xFF6440C8}));
}

TEST(Resampler, BoxHalvingMirrorsAtTheEdges) {
  const ContributionTable t = contribution_table(ResampleFilter::kBox, 4, 2);
  EXPECT_EQ(t.max_count, 4u);
  ASSERT_EQ(t.counts, (std::vector<uint32_t>{3, 3}));
  EXPECT_EQ(std::vector<uint32_t>(t.positions.begin(), t.positions.begin() + 3), (std::vector<uint32_t>{1, 0, 1}));
  EXPECT_EQ(std::vector<uint32_t>(t.positions.begin() + 4, t.positions.begin() + 7), (std::vector<uint32_t>{2, 3, 2}));
  // (p0 + 2 p1) / 3 and (2 p2 + p3) / 3.
  const auto out = resample(ResampleFilter::kBox, {30, 60, 90, 150}, 4, 1, 2, 1);
  EXPECT_EQ(out, (std::vector<uint32_t>{50, 110}));
}

TEST(Resampler, TablesAndPassThroughCases) {
  EXPECT_EQ(contribution_table(ResampleFilter::kCubic, 10, 20).max_count, 5u);
  EXPECT_EQ(contribution_table(ResampleFilter::kBilinear, 10, 20).max_count, 3u);
  EXPECT_EQ(contribution_table(ResampleFilter::kBox, 10, 20).max_count, 2u);
  // One source pixel repeats across any width.
  for (auto filter : {ResampleFilter::kCubic, ResampleFilter::kBilinear, ResampleFilter::kBox})
    EXPECT_EQ(resample(filter, {0x80FF1020}, 1, 1, 5, 2), std::vector<uint32_t>(10, 0x80FF1020));
  // Bilinear and box at the same size pass the picture through.
  std::vector<uint32_t> picture(12);
  for (uint32_t i = 0; i < 12; ++i) picture[i] = 0x01020304u * i;
  EXPECT_EQ(resample(ResampleFilter::kBilinear, picture, 4, 3, 4, 3), picture);
  EXPECT_EQ(resample(ResampleFilter::kBox, picture, 4, 3, 4, 3), picture);
  EXPECT_EQ(resampler_create(ResampleFilter::kCubic, 0, 1, 1, 1), nullptr);
  // A bottom-up source through a negative pitch.
  std::vector<uint32_t> rows = {1, 2};
  Resampler *r = resampler_create(ResampleFilter::kBox, 1, 2, 1, 2);
  std::vector<uint32_t> out(2);
  resampler_apply(*r, out.data(), 4, reinterpret_cast<const uint8_t *>(&rows[1]), -4, get32, nullptr);
  resampler_free(r);
  EXPECT_EQ(out, (std::vector<uint32_t>{2, 1}));
}

TEST(Dither, PassesFlatEdgesAndDarkAreasAndSteps) {
  const uint32_t w = 6, h = 5;
  auto frame = [&](auto value) {
    std::vector<uint8_t> f(static_cast<size_t>(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) f[(y * w + x) * 3 + static_cast<uint32_t>(c)] = value(x, y);
    return f;
  };
  auto dithered = [&](const std::vector<uint8_t> &f) {
    std::vector<uint8_t> out(f.size());
    dither_24(out.data(), f.data(), w, h, w * 3);
    return out;
  };
  const auto flat = frame([](uint32_t, uint32_t) { return uint8_t{0x85}; });
  EXPECT_EQ(dithered(flat), flat);
  const auto edge = frame([](uint32_t x, uint32_t) { return static_cast<uint8_t>(x < 3 ? 0x40 : 0xC0); });
  EXPECT_EQ(dithered(edge), edge);
  const auto dark = frame([](uint32_t x, uint32_t) { return static_cast<uint8_t>(20 + x); });
  EXPECT_EQ(dithered(dark), dark);
  // A gentle ramp (range sum 6): inner pixels go to a multiple of 16, the border stays.
  const auto ramp = frame([](uint32_t x, uint32_t) { return static_cast<uint8_t>(0x87 + x); });
  const auto out = dithered(ramp);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t v = out[(y * w + x) * 3];
      if (x == 0 || y == 0 || x == w - 1 || y == h - 1)
        EXPECT_EQ(v, ramp[(y * w + x) * 3]);
      else
        EXPECT_TRUE(v == 0x80 || v == 0x90) << x << "," << y;
    }
  // The threshold walk: row 1, pixel 1 uses entry 55 (counter 56 → 64 → 63 → 55):
  // threshold 13, so a low nibble of 14 rounds up and 13 rounds down.
  auto probe = [&](uint8_t centre) {
    auto f = frame([centre](uint32_t x, uint32_t y) { return static_cast<uint8_t>(centre - 4 + (x + y) % 2); });
    for (int c = 0; c < 3; ++c) f[(1 * w + 1) * 3 + static_cast<uint32_t>(c)] = centre;
    return dithered(f)[(1 * w + 1) * 3];
  };
  EXPECT_EQ(probe(0x8E), 0x90);
  EXPECT_EQ(probe(0x8D), 0x80);
  // 0xFF with a low nibble above any threshold stays 255.
  EXPECT_EQ(probe(0xFF) , 0xFF);
}

// The copy rule at each of its edges. A 3 × 3 frame has one inner pixel, which uses
// threshold 13; its channels have low nibble 14, so wherever it is dithered it rounds up.
// Corner (0, 0) sets the neighbourhood's maxima, corner (2, 2) its minima.
TEST(Dither, CopyRuleEdges) {
  struct Case {
    const char *name;
    uint8_t centre;
    uint8_t high[3], low[3];  // blue, green, red
    bool copied;
  } const cases[] = {
      {"range sum 4", 0x8E, {0x90, 0x8F, 0x8F}, {0x8E, 0x8E, 0x8E}, true},
      {"range sum 5", 0x8E, {0x8F, 0x90, 0x90}, {0x8E, 0x8E, 0x8E}, false},
      {"range sum 15", 0x8E, {0x93, 0x93, 0x93}, {0x8E, 0x8E, 0x8E}, false},
      {"range sum 16", 0x8E, {0x93, 0x93, 0x94}, {0x8E, 0x8E, 0x8E}, true},
      {"maxima 31", 0x1E, {31, 31, 31}, {28, 28, 28}, true},
      {"blue maximum 32", 0x1E, {32, 31, 31}, {28, 28, 28}, false},
      {"green maximum 32", 0x1E, {31, 32, 31}, {28, 28, 28}, false},
      {"red maximum 32", 0x1E, {31, 31, 32}, {28, 28, 28}, false},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> frame(27, c.centre);
    std::memcpy(&frame[0], c.high, 3);
    std::memcpy(&frame[24], c.low, 3);
    std::vector<uint8_t> expected = frame;
    if (!c.copied)
      for (uint32_t k = 12; k < 15; ++k) expected[k] = static_cast<uint8_t>((c.centre & 0xF0) + 16);
    std::vector<uint8_t> out(27);
    dither_24(out.data(), frame.data(), 3, 3, 9);
    EXPECT_EQ(out, expected) << c.name;
  }
}

TEST(Dither, SourceFormsAgree) {
  const uint32_t w = 7, h = 6;
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3), rgba(static_cast<size_t>(w) * h * 4), idx(w * h);
  std::vector<uint8_t> palette(1024);
  for (uint32_t i = 0; i < w * h; ++i) {
    const auto v = static_cast<uint8_t>(0x64 + (i % w + i / w) / 2);
    for (int c = 0; c < 3; ++c) rgb[3 * i + static_cast<uint32_t>(c)] = rgba[4 * i + static_cast<uint32_t>(c)] = v;
    idx[i] = static_cast<uint8_t>(i);
    for (int c = 0; c < 3; ++c) palette[4 * i + static_cast<uint32_t>(c)] = v;
  }
  std::vector<uint8_t> a(rgb.size()), b(rgb.size()), c(rgb.size());
  dither_24(a.data(), rgb.data(), w, h, w * 3);
  dither_32(b.data(), rgba.data(), w, h, w * 4);
  dither_8(c.data(), idx.data(), w, h, w, palette.data());
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  EXPECT_NE(a, rgb);
}

// Palette builder helpers: a histogram from a list of colours with counts.
struct Built {
  std::vector<uint8_t> palette = std::vector<uint8_t>(768, 0);
  uint32_t colours = 0;
};

Built build(const std::vector<std::pair<std::array<uint8_t, 3>, uint32_t>> &colours, uint32_t first, uint32_t count,
            uint32_t mode, const std::vector<uint8_t> &start_palette = {}, const uint32_t *usage = nullptr) {
  PaletteHistogram histogram;
  for (const auto &[rgb, n] : colours)
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t bgr[3] = {rgb[2], rgb[1], rgb[0]};
      histogram.add_rgb(bgr, 1, 1, 3, 3);
    }
  Built b;
  if (!start_palette.empty()) b.palette = start_palette;
  uint32_t low = 0, high = 0;
  palette_reserved_counts(first, count, mode, low, high);
  static const uint32_t kNoUsage[256] = {};
  b.colours = palette_build(b.palette.data(), histogram, first, count, low, high, usage ? usage : kNoUsage,
                            nullptr, nullptr);
  return b;
}

TEST(PaletteBuilder, FiveColoursComeBackExactly) {
  // Channels below 64 in steps of 4 are exact both as box means and as expanded 6-bit values.
  const std::vector<std::pair<std::array<uint8_t, 3>, uint32_t>> five = {
      {{0, 0, 0}, 10}, {{60, 0, 0}, 5}, {{0, 60, 0}, 7}, {{0, 0, 60}, 3}, {{32, 32, 32}, 1}};
  std::vector<uint8_t> start(768, 0xAA);
  const Built b = build(five, 0, 256, 0, start);
  EXPECT_EQ(b.colours, 5u);
  std::vector<std::array<uint8_t, 3>> found;
  for (uint32_t s = 10; s < 246; ++s) {
    const std::array<uint8_t, 3> c = {b.palette[3 * s], b.palette[3 * s + 1], b.palette[3 * s + 2]};
    if (c != std::array<uint8_t, 3>{0xAA, 0xAA, 0xAA}) found.push_back(c);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::array<uint8_t, 3>> expected;
  for (const auto &[rgb, n] : five) expected.push_back(rgb);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
  // Reserved slots 0-9 and 246-255 untouched.
  EXPECT_EQ(b.palette[0], 0xAA);
  EXPECT_EQ(b.palette[3 * 255], 0xAA);
}

// Three colours spaced evenly on the red axis with equal counts: putting the middle one
// on the lower or the upper side costs the same, and the first such cut (the lowest
// threshold) wins, so the middle colour joins the upper box.
TEST(PaletteBuilder, EqualCutsKeepTheFirst) {
  const Built b = build({{{0, 0, 0}, 1}, {{40, 0, 0}, 1}, {{80, 0, 0}, 1}}, 10, 2, 2, std::vector<uint8_t>(768, 0xAA));
  EXPECT_EQ(b.colours, 2u);
  EXPECT_EQ(std::vector<uint8_t>(b.palette.begin() + 30, b.palette.begin() + 36),
            (std::vector<uint8_t>{0, 0, 0, 60, 0, 0}));
}

TEST(PaletteBuilder, OneColourIsItsBoxMean) {
  const Built b = build({{{255, 128, 7}, 40}}, 0, 256, 2);
  EXPECT_EQ(b.colours, 1u);
  // The mean of one colour: its 6-bit value × 4.
  EXPECT_EQ(b.palette[0], 252);
  EXPECT_EQ(b.palette[1], 128);
  EXPECT_EQ(b.palette[2], 4);
}

TEST(PaletteBuilder, ReservedSlotsAndModes) {
  uint32_t low = 0, high = 0;
  palette_reserved_counts(0, 256, 0, low, high);
  EXPECT_EQ(low, 10u);
  EXPECT_EQ(high, 10u);
  palette_reserved_counts(0, 256, 2, low, high);
  EXPECT_EQ(low + high, 0u);
  palette_reserved_counts(20, 100, 1, low, high);
  EXPECT_EQ(low + high, 0u);
  palette_reserved_counts(5, 245, 1, low, high);
  EXPECT_EQ(low, 5u);
  EXPECT_EQ(high, 4u);
  // Many colours: slots 10-245 filled with distinct colours, the rest kept.
  std::vector<std::pair<std::array<uint8_t, 3>, uint32_t>> many;
  for (uint32_t i = 0; i < 300; ++i)
    many.push_back({{static_cast<uint8_t>(i * 37), static_cast<uint8_t>(i * 11), static_cast<uint8_t>(i * 5)}, 1 + i % 7});
  std::vector<uint8_t> start(768, 1);
  const Built b = build(many, 0, 256, 0, start);
  EXPECT_EQ(b.colours, 236u);
  for (uint32_t s : {0u, 9u, 246u, 255u}) EXPECT_EQ(b.palette[3 * s], 1) << s;
  // Mode 2 uses every slot.
  EXPECT_EQ(build(many, 0, 256, 2, start).colours, 256u);
  // The same input twice gives the same slots.
  EXPECT_EQ(build(many, 0, 256, 0, start).palette, b.palette);
  // An empty histogram builds nothing and keeps the palette.
  const Built none = build({}, 0, 256, 0, start);
  EXPECT_EQ(none.colours, 0u);
  EXPECT_EQ(none.palette, start);
}

TEST(PaletteBuilder, MatchingKeepsUsedSlotsAndTiesGoLow) {
  // The previous frame uses slots 12 and 13 (red and blue); slots 10 and 11 are unused.
  // The new colours go where nothing of the previous frame changes: slots 10 and 11.
  std::vector<uint8_t> start(768, 0);
  start[3 * 12] = 252;      // red
  start[3 * 13 + 2] = 252;  // blue
  uint32_t usage[256] = {};
  usage[12] = 100;
  usage[13] = 50;
  const Built b = build({{{0, 0, 255}, 10}, {{255, 0, 0}, 10}}, 10, 4, 2, start, usage);
  EXPECT_EQ(b.colours, 2u);
  EXPECT_EQ(b.palette[3 * 12], 252);
  EXPECT_EQ(b.palette[3 * 13 + 2], 252);
  EXPECT_EQ(b.palette[3 * 10] + b.palette[3 * 11], 255);
  EXPECT_EQ(b.palette[3 * 10 + 2] + b.palette[3 * 11 + 2], 255);
  // With no usage at all, ties on cost, usage and distance go to the smaller |k − s|:
  // colour k lands in slot first + k.
  const Built c = build({{{0, 0, 0}, 5}, {{252, 252, 252}, 5}}, 10, 2, 2, std::vector<uint8_t>(768, 0));
  EXPECT_EQ(c.palette[3 * 10], 0);
  EXPECT_EQ(c.palette[3 * 11], 255);
}

// Palettes from 300 colours over a previous palette, with frame usage full of ties,
// pinned by a hash of all 768 bytes: the box cuts and both matchings keep choosing
// exactly these colours and slots.
TEST(PaletteBuilder, ManyColoursGiveThePinnedPalette) {
  std::vector<std::pair<std::array<uint8_t, 3>, uint32_t>> many;
  for (uint32_t i = 0; i < 300; ++i)
    many.push_back({{static_cast<uint8_t>(i * 37), static_cast<uint8_t>(i * 11), static_cast<uint8_t>(i * 5)}, 1 + i % 7});
  std::vector<uint8_t> start(768);
  for (uint32_t i = 0; i < 768; ++i) start[i] = static_cast<uint8_t>(i * 29);
  uint32_t usage[256];
  for (uint32_t s = 0; s < 256; ++s) usage[s] = s % 3 == 0 ? 0 : (s % 3 == 1 ? 1 : 1000 + s);
  struct Case {
    uint32_t first, count, mode, colours;
    uint64_t hash;
  } const cases[] = {{0, 256, 0, 236, 0x980a274b23cc5e4full}, {20, 100, 2, 100, 0xb0afc6c8177332dcull}};
  for (const Case &c : cases) {
    const Built b = build(many, c.first, c.count, c.mode, start, usage);
    EXPECT_EQ(b.colours, c.colours) << c.first;
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (uint8_t x : b.palette) hash = (hash ^ x) * 1099511628211ull;
    EXPECT_EQ(hash, c.hash) << c.first;
  }
}

TEST(PaletteBuilder, CancelKeepsTheColoursMadeSoFar) {
  PaletteHistogram histogram;
  for (uint32_t i = 0; i < 50; ++i) {
    const uint8_t bgr[3] = {static_cast<uint8_t>(i * 5), static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i * 5)};
    histogram.add_rgb(bgr, 1, 1, 3, 3);
  }
  std::vector<uint8_t> palette(768, 0);
  static const uint32_t usage[256] = {};
  struct Counter {
    int calls = 0;
  } counter;
  auto cancel_third = [](void *context, int, const char *) { return ++static_cast<Counter *>(context)->calls == 3 ? 1 : 0; };
  EXPECT_EQ(palette_build(palette.data(), histogram, 0, 256, 0, 0, usage, cancel_third, &counter), 3u);
}

TEST(PaletteHistogram, MarginsCountExactlyTheUncoveredWindow) {
  PaletteHistogram h;
  h.add_margins(10, 8, 6, 5);
  EXPECT_EQ(h.count(0), 80u - 30u);
  const uint8_t pixel555[2] = {0xFF, 0x7F};  // white in 5-5-5
  h.add_555(pixel555, 1, 1, 2);
  EXPECT_EQ(h.count((62u << 12) | (62u << 6) | 62u), 1u);
}

}  // namespace
}  // namespace tov
