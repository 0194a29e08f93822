// RLA reader on hand-built files: panel layout of the G-buffer channels, line order,
// float mapping, header checks, and damaged offsets and runs.
#include <gtest/gtest.h>

#include <cstring>

#include "../core/temp_dir.h"
#include "media/rla/rla_file.h"
#include "support/flic_rla_builders.h"

namespace tov {
namespace {

using test::build_rla;
using test::rla_plane;
using test::RlaHeader;

std::vector<uint8_t> bytes_of(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}

// Planes of 32-bit values, most significant byte first, one value per pixel.
std::vector<uint8_t> word_planes(const std::vector<uint32_t> &values) {
  std::vector<uint8_t> out;
  for (int plane = 0; plane < 4; ++plane) {
    std::vector<uint8_t> bytes;
    for (uint32_t v : values) bytes.push_back(bytes_of(v)[static_cast<size_t>(plane)]);
    const auto coded = rla_plane(bytes);
    out.insert(out.end(), coded.begin(), coded.end());
  }
  return out;
}

std::vector<uint32_t> floats(std::initializer_list<float> values) {
  std::vector<uint32_t> out;
  for (float f : values) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    out.push_back(bits);
  }
  return out;
}

void append(std::vector<uint8_t> &a, const std::vector<uint8_t> &b) { a.insert(a.end(), b.begin(), b.end()); }

// A line of width 2: colour (r, g, b given per pixel), matte, then the extra data.
std::vector<uint8_t> colour_line(uint8_t base, bool matte, const std::vector<uint8_t> &extra = {}) {
  std::vector<uint8_t> line;
  append(line, rla_plane({base, static_cast<uint8_t>(base + 1)}));
  append(line, rla_plane({static_cast<uint8_t>(base + 2), static_cast<uint8_t>(base + 3)}));
  append(line, rla_plane({static_cast<uint8_t>(base + 4), static_cast<uint8_t>(base + 5)}));
  if (matte) append(line, rla_plane({200, 201}));
  append(line, extra);
  return line;
}

struct Decoded {
  RLAFile *rla = nullptr;
  std::vector<uint8_t> pixels;
  test::TempDir dir;
  explicit Decoded(const std::vector<uint8_t> &file) {
    test::write_all(dir.file("a.rla"), file);
    rla = RLAFileOpen(dir.file("a.rla").c_str());
    if (rla == nullptr) return;
    pixels.assign(static_cast<size_t>(rla->output_width) * rla->height * 4, 0xEE);
    RLAFileGet(rla, pixels.data(), static_cast<int64_t>(rla->output_width) * 4);
  }
  ~Decoded() { RLAFileClose(rla); }
  const uint8_t *pixel(uint32_t panel, uint32_t x, uint32_t y) const {
    return &pixels[(static_cast<size_t>(y) * rla->output_width + panel * rla->width + x) * 4];
  }
};

TEST(RlaReader, PanelsFromTheProgramText) {
  struct Case {
    const char *program;
    uint32_t panels;
  };
  const Case cases[] = {{"no channels", 1}, {"tool (Z)", 2}, {"tool (U)", 3}, {"tool (N)", 4},
                        {"tool (ZU)", 4},   {"tool (NZU)", 4}, {"tool (zu)", 1}, {"tool )Z(", 1}};
  for (const Case &c : cases) {
    RlaHeader h;
    h.right = 1;
    h.top = 0;
    h.program = c.program;
    Decoded d(build_rla(h, {colour_line(10, true)}));
    ASSERT_NE(d.rla, nullptr) << c.program;
    EXPECT_EQ(d.rla->output_width, 2 * c.panels) << c.program;
  }
}

TEST(RlaReader, DepthAndTextureCoordinatePanels) {
  RlaHeader h;
  h.right = 1;
  h.top = 0;
  h.program = "render (ZU)";
  std::vector<uint8_t> extra = word_planes(floats({-500.0f, -2000.0f}));   // depth
  append(extra, word_planes(floats({0.25f, 1.0f})));                       // first coordinate
  append(extra, word_planes(floats({0.5f, -1.0f})));                       // second coordinate
  Decoded d(build_rla(h, {colour_line(10, true, extra)}));
  ASSERT_NE(d.rla, nullptr);
  ASSERT_EQ(d.rla->output_width, 8u);
  // Colour panel: blue, green, red, matte.
  EXPECT_EQ(std::vector<uint8_t>(d.pixel(0, 0, 0), d.pixel(0, 0, 0) + 4), (std::vector<uint8_t>{14, 12, 10, 200}));
  EXPECT_EQ(std::vector<uint8_t>(d.pixel(1, 0, 0), d.pixel(1, 0, 0) + 4), (std::vector<uint8_t>{0, 0, 0, 128}));
  EXPECT_EQ(d.pixel(1, 1, 0)[3], 255);  // deeper than -1000
  EXPECT_EQ(d.pixel(2, 0, 0)[3], 128);  // second coordinate 0.5 in the earlier panel
  EXPECT_EQ(d.pixel(2, 1, 0)[3], 0);
  EXPECT_EQ(d.pixel(3, 0, 0)[3], 64);   // first coordinate 0.25 in the later one
  EXPECT_EQ(d.pixel(3, 1, 0)[3], 255);
}

TEST(RlaReader, NormalsAndSkippedChannels) {
  RlaHeader h;
  h.right = 1;
  h.top = 0;
  h.matte_channels = 0;
  h.program = "x (EN)";
  const uint32_t normal = (200u << 22) | (100u << 12) | (50u << 2);
  std::vector<uint8_t> extra = rla_plane({1, 2});  // E: one plane, skipped
  append(extra, word_planes({normal, 0}));
  Decoded d(build_rla(h, {colour_line(10, false, extra)}));
  ASSERT_NE(d.rla, nullptr);
  EXPECT_EQ(d.pixel(0, 0, 0)[3], 0);  // no matte: alpha 0
  EXPECT_EQ(d.pixel(1, 0, 0)[0], 200);
  EXPECT_EQ(d.pixel(2, 0, 0)[1], 100);
  EXPECT_EQ(d.pixel(3, 0, 0)[2], 50);
  EXPECT_EQ(d.pixel(1, 0, 0)[3], 0);
}

TEST(RlaReader, LineOrderFollowsTheActiveWindow) {
  // Bottom 0, top 1: the offsets run from the bottom line up, so the last stored line is
  // delivered first. Top 0, bottom 1: stored top first.
  RlaHeader up;
  up.right = 1;
  Decoded a(build_rla(up, {colour_line(10, true), colour_line(50, true)}));
  ASSERT_NE(a.rla, nullptr);
  EXPECT_EQ(a.pixel(0, 0, 0)[2], 50);
  EXPECT_EQ(a.pixel(0, 0, 1)[2], 10);
  RlaHeader down = up;
  down.bottom = 1;
  down.top = 0;
  Decoded b(build_rla(down, {colour_line(10, true), colour_line(50, true)}));
  ASSERT_NE(b.rla, nullptr);
  EXPECT_EQ(b.pixel(0, 0, 0)[2], 10);
}

TEST(RlaReader, HeaderChecks) {
  auto opens = [](RlaHeader h, uint32_t lines = 1) {
    std::vector<std::vector<uint8_t>> stored(lines, colour_line(1, h.matte_channels != 0));
    Decoded d(build_rla(h, stored));
    return d.rla != nullptr;
  };
  RlaHeader h;
  h.right = 1;
  h.top = 0;
  EXPECT_TRUE(opens(h));
  RlaHeader wide = h;
  wide.right = 4095;
  EXPECT_TRUE(opens(wide));
  wide.right = 4096;
  EXPECT_FALSE(opens(wide));
  RlaHeader tall = h;
  tall.top = 4096;
  EXPECT_FALSE(opens(tall, 1));
  for (auto change : {+[](RlaHeader &x) { x.colour_channels = 4; }, +[](RlaHeader &x) { x.colour_bits = 16; },
                      +[](RlaHeader &x) { x.matte_bits = 0; }, +[](RlaHeader &x) { x.revision = -1; }}) {
    RlaHeader bad = h;
    change(bad);
    EXPECT_FALSE(opens(bad));
  }
  h.revision = -3;
  EXPECT_TRUE(opens(h));
}

TEST(RlaReader, DamagedFilesAreRefusedOrDecodedInBounds) {
  RlaHeader h;
  h.right = 3;
  h.top = 0;
  const auto good = build_rla(h, {colour_line(10, true)});
  test::TempDir dir;
  auto open_bytes = [&](const std::vector<uint8_t> &bytes) {
    test::write_all(dir.file("d.rla"), bytes);
    return RLAFileOpen(dir.file("d.rla").c_str());
  };
  // Shorter than its header and offset table: refused (the data size would underflow).
  EXPECT_EQ(open_bytes(std::vector<uint8_t>(good.begin(), good.begin() + 742)), nullptr);
  // An offset before the data area or beyond it: refused.
  auto bad_offset = good;
  bad_offset[740 + 3] = 10;
  EXPECT_EQ(open_bytes(bad_offset), nullptr);
  bad_offset[740] = 0x7F;
  EXPECT_EQ(open_bytes(bad_offset), nullptr);
  // Runs longer than the line and byte counts beyond the data: decoded inside the line.
  auto long_runs = good;
  long_runs.resize(744);
  append(long_runs, {0xFF, 0xFF, 100, 7, static_cast<uint8_t>(-120), 1, 2});
  RLAFile *rla = open_bytes(long_runs);
  ASSERT_NE(rla, nullptr);
  std::vector<uint8_t> out(4 * 4 + 8, 0xAB);
  RLAFileGet(rla, out.data(), 16);
  EXPECT_EQ(out[2], 7);
  EXPECT_EQ(out[14], 7);
  EXPECT_EQ(out[16], 0xAB);  // nothing written past the line
  RLAFileGet(nullptr, out.data(), 16);
  RLAFileGet(rla, nullptr, 16);
  RLAFileClose(rla);
  RLAFileClose(nullptr);
}

TEST(RlaReader, TruncatedAndFlippedFiles) {
  RlaHeader h;
  h.right = 2;
  h.program = "r (ZUNE)";  // colour planes of 2 values for a width of 3: damaged from the start
  std::vector<uint8_t> extra = word_planes(floats({-5.0f, -50.0f, -500.0f}));
  append(extra, word_planes(floats({0.1f, 0.2f, 0.3f})));
  append(extra, word_planes(floats({0.4f, 0.5f, 0.6f})));
  append(extra, word_planes({1, 2, 3}));
  append(extra, rla_plane({1, 2, 3}));
  const auto good = build_rla(h, {colour_line(10, true, extra), colour_line(90, true, extra)});
  uint32_t seed = 99;
  for (size_t cut = 0; cut <= good.size(); cut += 5) Decoded d({good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)});
  for (int round = 0; round < 100; ++round) {
    auto damaged = good;
    for (int i = 0; i < 3; ++i) {
      seed = seed * 1103515245 + 12345;
      damaged[(seed >> 8) % damaged.size()] ^= static_cast<uint8_t>(1u << ((seed >> 4) & 7));
    }
    Decoded d(damaged);
  }
}

}  // namespace
}  // namespace tov
