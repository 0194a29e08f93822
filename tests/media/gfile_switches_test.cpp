// The conversion switches: every switch with its default, the scale, rate and open-flag
// decoding, null outputs, and the removal of what was read.
#include <gtest/gtest.h>

#include <string>

#include "media/gfile/gfile_switches.h"
#include "tov_gfile.h"

namespace tov {
namespace {

// Each numeric field starts at 9 and the palette at "x", values that differ from the defaults
// expected below, so an output the parser forgets to write fails the Defaults test instead of
// passing by luck.
struct Settings {
  uint32_t flags = 9, smoothing = 9, contrast = 9, brightness = 9, black = 9, u = 9, i = 9, q = 9, rotation = 9;
  int32_t fn = 9, fd = 9, an = 9, ad = 9, denoise = 9, sw = 9, sh = 9, x = 9, y = 9, w = 9, h = 9, s = 9, e = 9;
  float gamma = 9;
  uint8_t d = 9, t = 9;
  char palette[256] = "x";
  std::string rest;
};

Settings parse(const std::string &text) {
  Settings r;
  std::string line = text;
  // The parser edits the text in place, so it gets a writable copy; the extra element puts a
  // terminating zero within the string's own length.
  line.resize(line.size() + 1);
  GFileCommandLine(line.data(), &r.flags, &r.fn, &r.fd, &r.an, &r.ad, &r.denoise, &r.smoothing, &r.contrast,
                   &r.brightness, &r.gamma, &r.black, &r.sw, &r.sh, &r.x, &r.y, &r.w, &r.h, &r.s, &r.e, &r.u, &r.i,
                   &r.q, &r.rotation, &r.d, &r.t, r.palette);
  // Going through c_str() stops at the first zero, so rest holds just the text left after the
  // switches were cut out. Copying line itself would bring the trailing zeros along and break the
  // comparisons.
  r.rest = line.c_str();
  return r;
}

TEST(GFileSwitches, Defaults) {
  const Settings r = parse("in.avi out.avi");
  EXPECT_EQ(r.rest, "in.avi out.avi");
  EXPECT_EQ(r.flags, 0u);
  EXPECT_EQ(r.fn, 0);
  EXPECT_EQ(r.fd, 0);
  EXPECT_EQ(r.an, 0);
  EXPECT_EQ(r.ad, 0);
  EXPECT_EQ(r.brightness, 100u);
  EXPECT_EQ(r.gamma, 1.0f);
  EXPECT_EQ(r.q, 256u);
  EXPECT_EQ(r.i, 0u);
  EXPECT_EQ(r.u, 65536u);
  EXPECT_EQ(r.sw, 0);
  EXPECT_EQ(r.sh, 0);
  EXPECT_EQ(r.s + r.e + r.x + r.y + r.w + r.h + r.denoise, 0);
  EXPECT_EQ(r.smoothing + r.contrast + r.black + r.rotation + r.d + r.t, 0u);
  EXPECT_STREQ(r.palette, "");
}

TEST(GFileSwitches, SwitchTable) {
  struct Case {
    const char *line;
    uint32_t Settings::*field;
    uint32_t expected;
  };
  // A flags row compares the whole word, so a stray extra bit fails it. /Z1101 splits into 1000
  // for keeping alpha, 100 for bilinear and a final 1, and /;9 is 8 for blended plus 1 for even
  // lines. The /Q64 rows check i rather than q: 96 is one and a half times 64, /I250 comes down to
  // 192, three times 64, and /I10 stays as given.
  const Case cases[] = {
      {"/Z1101", &Settings::flags, GFILE_KEEP_ALPHA | GFILE_BILINEAR | 1},
      {"/Z2", &Settings::flags, 2},
      {"/Z203", &Settings::flags, GFILE_BOX | 3},
      {"/Z1250", &Settings::flags, GFILE_KEEP_ALPHA | GFILE_BOX | 2},  // 250 mod 200 = 50, & 7
      {"/;1", &Settings::flags, GFILE_EVEN_LINES},
      {"/;2", &Settings::flags, GFILE_ODD_LINES},
      {"/;9", &Settings::flags, GFILE_EVEN_LINES | GFILE_BLENDED},
      {"/;8", &Settings::flags, GFILE_BLENDED},
      {"/Q300", &Settings::q, 256},
      {"/Q0", &Settings::q, 256},
      {"/Q64", &Settings::i, 96},
      {"/Q64 /I250", &Settings::i, 192},
      {"/Q64 /I10", &Settings::i, 10},
      {"/I-5", &Settings::i, 0},
      {"/U0", &Settings::u, 65536},
      {"/U70000", &Settings::u, 65536},
      {"/U300", &Settings::u, 300},
      {"/:12800", &Settings::smoothing, 12800},
      {"/{200", &Settings::contrast, 200},
      {"/}16", &Settings::black, 16},
      {"/[150", &Settings::brightness, 150},
      {"/$8", &Settings::rotation, 8},
  };
  for (const Case &c : cases) {
    const Settings r = parse(c.line);
    // The member pointer picks the one field a row is about; the other fields go unchecked here.
    EXPECT_EQ(r.*(c.field), c.expected) << c.line;
    EXPECT_EQ(r.rest.find('/'), std::string::npos) << c.line;
  }
}

TEST(GFileSwitches, NumbersAndWindow) {
  const Settings r = parse("a /S5 /E20 /X-10 /Y4 /W600 /H400 /~1 /T2 /D1 b");
  EXPECT_EQ(r.rest.find('/'), std::string::npos);
  EXPECT_EQ(r.s, 5);
  EXPECT_EQ(r.e, 20);
  EXPECT_EQ(r.x, -10);
  EXPECT_EQ(r.y, 4);
  EXPECT_EQ(r.w, 600);
  EXPECT_EQ(r.h, 400);
  EXPECT_EQ(r.denoise, 1);
  EXPECT_EQ(r.t, 2);
  EXPECT_EQ(r.d, 1);
}

TEST(GFileSwitches, ScaleTable) {
  struct Case {
    int32_t n, d, expected;
  } const cases[] = {
      {2, 1, 2},           {-1, 1, -1},        {-2, 1, -3000},   {-1, 2, -1500},  {-3, 2, -2500}, {0, 0, 0},
      {320, 1, 320},       {1, -1, -1},         {-5, 0, 0},       {-1000000, 1, -1000001000}, {7, 0, 0},
  };
  // Apart from -1, which stays -1, a negative ratio with a positive divisor becomes -1000 - 1000 ×
  // |n| / d: -3/2 gives -1000 - 1500 = -2500. A zero divisor gives 0.
  for (const auto &c : cases) EXPECT_EQ(scale_setting(c.n, c.d), c.expected) << c.n << "/" << c.d;
  const Settings r = parse("/(2 /)-1");
  EXPECT_EQ(r.sw, 2);
  EXPECT_EQ(r.sh, -1);
  EXPECT_EQ(parse("/(-1.5").sw, -2500);  // 1.5 times the source size
}

TEST(GFileSwitches, RateTable) {
  struct Case {
    const char *line;
    int32_t n, d;
  } const cases[] = {
      {"/F15", 15, 1},
      {"/F29.97", 2997, 100},
      {"/F-66.667", 1000000, 66667},  // a frame time in milliseconds
      {"/F-6667", 100000, 6667},      // in 10 µs units
      {"/F-40", 25, 1},
      {"/F0", 0, 1},
  };
  // Negative rates are frame times and come out as reduced fractions: 40 ms is 1000/40 = 25/1, and
  // 66.667 ms is 1000000/66667. /F0 yields 0/1, which stays distinct from the 0/0 of an absent
  // switch.
  for (const Case &c : cases) {
    const Settings r = parse(c.line);
    EXPECT_EQ(r.fn, c.n) << c.line;
    EXPECT_EQ(r.fd, c.d) << c.line;
  }
  const Settings a = parse("/A30 /F-100");
  EXPECT_EQ(a.an, 30);
  EXPECT_EQ(a.ad, 1);
  EXPECT_EQ(a.fn, 10);
  EXPECT_EQ(a.fd, 1);
  int32_t n = -7;
  int32_t d = 0;
  rate_setting(n, d);  // nothing to divide: left as it is
  EXPECT_EQ(n, -7);
  n = -2000000000;
  // As a frame time in 10 µs units this is 100,000 / 2,000,000,000, which reduces to 1/20000.
  d = 1;
  rate_setting(n, d);  // |d| × 100,000 is worked out in 64 bits
  EXPECT_EQ(n, 1);
  EXPECT_EQ(d, 20000);
}

TEST(GFileSwitches, GammaAndPaletteFile) {
  EXPECT_FLOAT_EQ(parse("/]2.2").gamma, 2.2f);
  // Inside the number the semicolon divides, so 1;2 reads as 1/2.
  EXPECT_FLOAT_EQ(parse("/]1;2").gamma, 0.5f);
  // The quotes let the name contain a space and are dropped from the result. The slashes inside
  // them start no switches, and the spaces on both sides of the switch survive, hence the double
  // space in rest.
  const Settings r = parse("in.avi /&\"/tmp/my colours.png\" out");
  EXPECT_STREQ(r.palette, "/tmp/my colours.png");
  EXPECT_EQ(r.rest, "in.avi  out");
}

TEST(GFileSwitches, NullOutputsLeaveTheirSwitches) {
  char line[] = "/S3 /E4 /Q64 /I2 /& pal.png /F15";
  int32_t s = 0;
  // Only the start output is given, so /S3 alone is read and cut out; the other switches must stay
  // in the text unchanged, including the space that followed /S3.
  GFileCommandLine(line, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &s, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(s, 3);
  EXPECT_STREQ(line, " /E4 /Q64 /I2 /& pal.png /F15");
  // The sized form cuts a palette name to its buffer.
  char with_palette[] = "/&verylongname.png";
  // Eight bytes hold seven characters and the terminating zero, so "verylongname.png" is cut to
  // "verylon".
  char small[8];
  ConversionOutputs out;
  out.palette_file = small;
  out.palette_file_size = sizeof small;
  read_conversion_switches(with_palette, out);
  EXPECT_STREQ(small, "verylon");
}

}  // namespace
}  // namespace tov
