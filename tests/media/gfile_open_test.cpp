// GFileOpen: the public fields for every input kind, the detection order, ranges, scaled
// sizes, windows, rates, lists and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gfile_fixtures.h"
#include "tov_gfile.h"

namespace tov {
namespace {

using test::messages;
using test::record_message;

// Fields left out of a designated initializer stay 0, which the tests use for "not asked for".
// C++20 wants the names in declaration order, so moving a field breaks tables that write, for
// example, {.flags = ..., .w = ...} or {.fn = ..., .an = ...}.
struct Settings {
  uint32_t flags = 0;
  int32_t fn = 0, fd = 0, an = 0, ad = 0, sw = 0, sh = 0, x = 0, y = 0, w = 0, h = 0, s = 0, e = 0;
};

// Empties the shared message list first, so that afterwards it holds what this open reported and
// nothing of an earlier one; the checks for exactly one message depend on that. The caller owns
// the returned file and ends it with GFileClose.
GFile *open(const std::string &name, const Settings &c = {}) {
  messages.clear();
  return GFileOpen(name.c_str(), c.flags, c.fn, c.fd, c.an, c.ad, c.sw, c.sh, c.x, c.y, c.w, c.h, c.s, c.e, 0, 0, 256,
                   0, 0, 0, nullptr, nullptr, record_message);
}

// GoogleTest builds a new fixture object for every test; write() and path() come from the base
// class.
class GFileOpenTest : public test::GFileTest {};

// Writes one small input per kind, then opens them in turn with default settings, so that the
// output size, frame count and range must equal those of the source.
TEST_F(GFileOpenTest, EveryKindFillsThePublicFields) {
  struct Kind {
    std::string name;
    uint32_t code;
    const char *type;
    // The rate is a fraction in frames per second. It follows from the speed given to the writer:
    // 50 for the Flic file is 1000 / 50 = 20/1, 4000 for the raw file is 100000 / 4000 = 25/1, and
    // -6667 for the Morvel file stays unreduced as 100000/6667, about 15.
    uint32_t width, height, frames, depth, rate_n, rate_d, alpha;
  };
  write("anim.flc", test::flic_bytes(8, 4, 3, 50));
  write("movie.mrv", test::morvel_bytes(64, 32, 4, -6667));
  write("movie.vmo", test::vemo_bytes(24, 16, 4));
  write("clip.avi", test::avi_bytes(8, 6, 5, 25, 1));
  write("image.rla", test::rla_bytes());
  // The frame count comes first here, then width and height: two frames of 5 by 3.
  write("frames.raw", test::raw_bytes(2, 5, 3, 4000));
  test::write_still(path("a.bmp"), ImageFormat::kBmp, 9, 5, 8);
  test::write_still(path("a.pcx"), ImageFormat::kPcx, 9, 5, 8);
  test::write_still(path("a.tga"), ImageFormat::kTga, 9, 5, 24);
  test::write_still(path("a.png"), ImageFormat::kPng, 9, 5, 24);
  test::write_still(path("a.tif"), ImageFormat::kTiff, 9, 5, 8);
  test::write_still(path("a.jpg"), ImageFormat::kJpeg, 9, 5, 24);
  test::write_still(path("a.gif"), ImageFormat::kGif, 9, 5, 8);
  const Kind kinds[] = {
      {"anim.flc", GFILE_FLIC, "Flic", 8, 4, 3, 8, 20, 1, 0},
      {"movie.mrv", GFILE_MORVEL, "Morvel", 64, 32, 4, 8, 100000, 6667, 0},
      {"movie.vmo", GFILE_VEMO, "Vemo", 24, 16, 4, 32, 15, 1, 0},
      {"clip.avi", GFILE_AVI, "AVI", 8, 6, 5, 24, 25, 1, 0},
      {"image.rla", GFILE_RLA, "RLA still image", 4, 2, 1, 32, 15, 1, 1},
      {"frames.raw", GFILE_RAW, "", 5, 3, 2, 8, 25, 1, 0},
      {"a.bmp", GFILE_BMP, "BMP still image", 9, 5, 1, 8, 15, 1, 0},
      {"a.pcx", GFILE_PCX, "PCX still image", 9, 5, 1, 8, 15, 1, 0},
      {"a.tga", GFILE_TGA, "TGA still image", 9, 5, 1, 24, 15, 1, 0},
      {"a.png", GFILE_PNG, "PNG still image", 9, 5, 1, 24, 15, 1, 0},
      {"a.tif", GFILE_TIFF, "TIF still image", 9, 5, 1, 8, 15, 1, 0},
      {"a.jpg", GFILE_JPEG, "JPEG still image", 9, 5, 1, 24, 15, 1, 0},
      // QuickTime comes before GIF in the chain, and our QuickTime reader takes stills.
      {"a.gif", GFILE_QUICKTIME, "QuickTime", 9, 5, 1, 32, 15, 1, 1},
  };
  // The name is streamed into most of the checks because the loop runs them for every row; without
  // it a failure would not tell which kind broke.
  for (const Kind &k : kinds) {
    GFile *file = open(path(k.name));
    ASSERT_NE(file, nullptr) << k.name;
    EXPECT_STREQ(file->name, path(k.name).c_str());
    EXPECT_EQ(file->type_code, k.code) << k.name;
    EXPECT_STREQ(file->type_text, k.type) << k.name;
    EXPECT_EQ(file->source_width, k.width) << k.name;
    EXPECT_EQ(file->source_height, k.height) << k.name;
    EXPECT_EQ(file->output_width, k.width) << k.name;
    EXPECT_EQ(file->frames, k.frames) << k.name;
    EXPECT_EQ(file->output_frames, k.frames) << k.name;
    EXPECT_EQ(file->depth, k.depth) << k.name;
    EXPECT_EQ(file->source_rate_numerator, k.rate_n) << k.name;
    EXPECT_EQ(file->source_rate_denominator, k.rate_d) << k.name;
    EXPECT_EQ(file->has_alpha, k.alpha) << k.name;
    EXPECT_EQ(file->true_colour, 1u);
    // A true-colour row is the width rounded up to a multiple of 4 pixels, at 4 bytes each: a
    // width of 9 becomes 12 pixels and 48 bytes, a width of 5 becomes 8 pixels and 32 bytes.
    EXPECT_EQ(file->output_pitch, ((k.width + 3) & ~3u) * 4) << k.name;
    EXPECT_STREQ(file->message, "Processing");
    EXPECT_GT(file->file_size, 0u) << k.name;
    GFileClose(file);
  }
}

TEST_F(GFileOpenTest, DetectionOrderForNamesWithoutExtension) {
  // clip finds clip.mrv before clip.vmo.
  write("clip.vmo", test::vemo_bytes(24, 16, 2));
  // Written after clip.vmo, so a search that went by age of the files would not pass by chance.
  write("clip.mrv", test::morvel_bytes(64, 32, 2, 40));
  GFile *file = open(path("clip"));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->type_code, GFILE_MORVEL);
  // The record keeps the name that was found, extension included, not the one that was given. The
  // comparison is by text because path() returns a std::string; two char pointers would compare
  // addresses.
  EXPECT_EQ(file->name, path("clip.mrv"));
  GFileClose(file);
  // Without clip.avi the search jumps to QuickTime, past TIFF and JPEG: a JPEG stored
  // as clip.mov is read there, and clip.tif is never looked at.
  test::write_still(path("other.tif"), ImageFormat::kTiff, 4, 4, 24);
  test::write_still(path("other.mov"), ImageFormat::kJpeg, 4, 4, 24);
  file = open(path("other"));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->type_code, GFILE_QUICKTIME);
  GFileClose(file);
  // With the extension given the file must exist.
  EXPECT_EQ(open(path("missing.png")), nullptr);
  // An assertion, not an expectation: the next line reads messages[0], which must exist.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], std::make_pair(TOV_MESSAGE_ERROR, "Error opening: " + path("missing.png")));
}

TEST_F(GFileOpenTest, JpegAndTiffHandOver) {
  // A JPEG named .mov goes to QuickTime; a JPEG of 1.5 MB or more too (here a large
  // noisy picture), and a TIFF compressed with LZW is not taken as a still.
  test::write_still(path("pic.mov"), ImageFormat::kJpeg, 8, 8, 24);
  GFile *file = open(path("pic.mov"));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->type_code, GFILE_QUICKTIME);
  GFileClose(file);

  Image lzw;
  ASSERT_TRUE(image_allocate(lzw, 6, 6, 24));
  ASSERT_TRUE(image_save(ImageFormat::kTiff, path("lzw.tif").c_str(), lzw, 1));
  image_free(lzw);
  ImageInfo info;
  ASSERT_TRUE(image_info(ImageFormat::kTiff, path("lzw.tif").c_str(), info));
  // Proves that the writer really stored LZW, which is compression 5 in TIFF. With another
  // compression the check below would say nothing about the hand-over.
  ASSERT_EQ(info.tiff_compression, 5u);
  file = open(path("lzw.tif"));
  // Two outcomes pass: the open is refused, or another reader takes the file. Only a file taken as
  // a TIFF still fails.
  if (file != nullptr) {
    EXPECT_NE(file->type_code, GFILE_TIFF);
  }
  GFileClose(file);
}

// Output frames are the chosen frames times the output rate over the source rate, rounded down.
// Two frames at 15 give 4 at 30; ten frames at 30000/1001 give 10 * 15 * 1001 / 30000 = 5.005, so
// 5, at 15. A forced rate replaces the source rate first: two frames at 30 give 1 at 15. Where the
// result would be 0, the source rate and count stay.
TEST_F(GFileOpenTest, RangesAndRates) {
  write("two.avi", test::avi_bytes(4, 4, 2, 15, 1));
  write("ten.avi", test::avi_bytes(4, 4, 10, 30000, 1001));
  struct Case {
    const char *name;
    Settings settings;
    // first counts from 0, while S and E count from 1 and both belong to the range: S 3 and E 6
    // give first 2 and 4 frames. An E before S leaves the single frame at S, so S 5 and E 3 give
    // first 4 and 1 frame.
    uint32_t frames, first, output_frames, out_n, out_d;
  } const cases[] = {
      {"two.avi", {.an = 30, .ad = 1}, 2, 0, 4, 30, 1},
      {"two.avi", {.an = 1, .ad = 1000}, 2, 0, 2, 15, 1},  // the product rounds to 0
      {"two.avi", {.fn = 30, .fd = 1, .an = 15, .ad = 1}, 2, 0, 1, 15, 1},
      {"ten.avi", {.s = 40}, 1, 9, 1, 30000, 1001},  // S past the end: the last frame
      {"ten.avi", {.s = 5, .e = 3}, 1, 4, 1, 30000, 1001},
      {"ten.avi", {.s = 3, .e = 6}, 4, 2, 4, 30000, 1001},
      {"ten.avi", {.an = 15, .ad = 1}, 10, 0, 5, 15, 1},
  };
  for (const Case &c : cases) {
    GFile *file = open(path(c.name), c.settings);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->frames, c.frames) << c.name;
    EXPECT_EQ(file->first_frame_index, c.first) << c.name;
    EXPECT_EQ(file->output_frames, c.output_frames) << c.name;
    EXPECT_EQ(file->output_rate_numerator, c.out_n) << c.name;
    EXPECT_EQ(file->output_rate_denominator, c.out_d) << c.name;
    // The frame time is negative, in units of 1/100000 second, with the fraction cut off: 30/1
    // gives -3333 and 30000/1001 gives -3336. The cast comes before the minus, since the quotient
    // is unsigned.
    EXPECT_EQ(file->output_frame_time, -static_cast<int32_t>(100000ull * c.out_d / c.out_n));
    GFileClose(file);
  }
}

TEST_F(GFileOpenTest, ScaledSizesAndWindows) {
  write("wide.avi", test::avi_bytes(640, 4, 1, 15, 1));
  write("small.avi", test::avi_bytes(40, 30, 1, 15, 1));
  struct Case {
    const char *name;
    // In the sizes, -2500 gives one and a half times the source (40 by 30 becomes 60 by 45) and -3
    // three times. A height of 0 keeps the source's 30, and -1 beside a width of 80 follows the
    // proportions: 30 * 80 / 40 = 60.
    Settings settings;
    uint32_t scaled_w, scaled_h, out_w, copied_w, crop_x;
    // The left margin is negative or 0, the right one positive or 0. While the window meets the
    // picture, both margins and the copied width add up to the window: X -10 and W 700 give 10 +
    // 640 + 50. A window wholly outside copies nothing, and its margin is then the picture width,
    // 640, even for a window of 100.
    int32_t left, right;
  } const cases[] = {
      {"small.avi", {.sw = -2500, .sh = -2500}, 60, 45, 60, 60, 0, 0, 0},
      {"small.avi", {.sw = -3, .sh = 0}, 120, 30, 120, 120, 0, 0, 0},
      {"small.avi", {.sw = 80, .sh = -1}, 80, 60, 80, 80, 0, 0, 0},
      {"small.avi", {.sw = -1, .sh = -1}, 40, 30, 40, 40, 0, 0, 0},
      {"small.avi", {.flags = GFILE_HALVE_WIDTH | GFILE_HALVE_HEIGHT}, 20, 15, 20, 20, 0, 0, 0},
      {"wide.avi", {.x = -10, .w = 600}, 640, 4, 600, 590, 0, -10, 0},
      {"wide.avi", {.x = -10, .w = 700}, 640, 4, 700, 640, 0, -10, 50},
      {"wide.avi", {.x = -800, .w = 100}, 640, 4, 100, 0, 0, -640, 0},
      {"wide.avi", {.x = 600, .w = 100}, 640, 4, 100, 40, 600, 0, 60},
      {"wide.avi", {.x = 700, .w = 100}, 640, 4, 100, 0, 700, 0, 640},
      {"wide.avi", {.x = 20, .w = 100}, 640, 4, 100, 100, 20, 0, 0},
  };
  for (const Case &c : cases) {
    GFile *file = open(path(c.name), c.settings);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->scaled_width, c.scaled_w) << c.settings.sw << " " << c.settings.x;
    EXPECT_EQ(file->scaled_height, c.scaled_h) << c.settings.sw << " " << c.settings.x;
    EXPECT_EQ(file->output_width, c.out_w) << c.settings.x;
    EXPECT_EQ(file->copied_width, c.copied_w) << c.settings.x;
    EXPECT_EQ(file->crop_x, c.crop_x) << c.settings.x;
    EXPECT_EQ(file->left_margin, c.left) << c.settings.x;
    EXPECT_EQ(file->right_margin, c.right) << c.settings.x;
    // Scaling raises the 24-bit source to depth 32. Sizes of -1 by -1 come out as 40 by 30 again,
    // so that row stays at 24, as do the windows, which only crop.
    EXPECT_EQ(file->depth, c.scaled_w != file->source_width || c.scaled_h != file->source_height ? 32u : 24u);
    GFileClose(file);
  }
  // 8-bit output: the pitch is the window width rounded up to 4.
  GFile *file = open(path("small.avi"), {.flags = 1, .w = 37});
  ASSERT_NE(file, nullptr);
  // 37 becomes 40. With one byte a pixel, the factor 4 of the true-colour pitch falls away.
  EXPECT_EQ(file->output_pitch, 40u);
  EXPECT_EQ(file->true_colour, 0u);
  GFileClose(file);
}

// Each refusal must leave exactly one message, and it must quote the name as it was given, whether
// the cause is a size, the length of the name or a file that does not exist.
TEST_F(GFileOpenTest, RefusedSizesAndNames) {
  write("small.avi", test::avi_bytes(40, 30, 1, 15, 1));
  write("huge.raw", test::raw_bytes(0, 100000, 100000, 10));
  write("zero.raw", test::raw_bytes(1, 2, 2, 0));
  const std::string long_name = path(std::string(130, 'x') + ".avi");
  const struct {
    std::string name;
    Settings settings;
  } refused[] = {
      {path("small.avi"), {.sw = -1000000}},  // 1,000 times the source
      {path("small.avi"), {.w = 20000}},
      {path("huge.raw"), {}},
      {long_name, {}},
      {path("nothing"), {}},
  };
  for (const auto &c : refused) {
    EXPECT_EQ(open(c.name, c.settings), nullptr) << c.name;
    ASSERT_EQ(messages.size(), 1u) << c.name;
    EXPECT_EQ(messages[0].second, "Error opening: " + c.name);
  }
  // A raw file with speed 0 plays at 15 frames per second.
  GFile *file = open(path("zero.raw"));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->output_rate_numerator, 15u);
  EXPECT_EQ(file->output_rate_denominator, 1u);
  GFileClose(file);
}

TEST_F(GFileOpenTest, RawFramesWithoutPixelsKeepTheirFrameCountButNotAFileWithoutPixels) {
  // A frame ends at a tag other than 0; only tag 1 brings pixels. Frames without pixels
  // take just their tag, so their count stands as the header gives it; a count beyond the
  // tags, a first pixel record the file cannot hold, or frames without any pixel record
  // (whose picture nothing in the file bounds) are refused.
  const auto raw = [](uint32_t frames, uint32_t width, uint32_t height, const std::function<void(test::Bytes &)> &body) {
    test::Bytes b;
    b.text("RAWB").le32(frames).le32(width).le32(height).le32(4000);
    body(b);
    return b.data;
  };
  // A palette record: tag 0 and 768 bytes, which is 256 entries of 3. It does not end a frame, so
  // it may stand before the pixels without changing the count.
  const auto palette = [](test::Bytes &b) { b.le32(0).zeros(768); };
  struct Raw {
    const char *name;
    std::vector<uint8_t> bytes;
    // With 4 by 4 pixels a pixel record holds 16 bytes, so 15 are too few. The 36 bytes behind the
    // record in the two longest cases have room for nine 4-byte tags, ten frames with the first: a
    // count of 10 is taken, 15 is refused. In pixels_past_frames.raw the one counted frame ends at
    // tag 2, so the pixels behind it lie outside the count.
    uint32_t frames;  // 0: refused
  } const cases[] = {
      {"tags.raw", raw(3, 4, 2, [](test::Bytes &b) { b.le32(1).zeros(8).le32(2).le32(7); }), 3},
      {"late_pixels.raw", raw(3, 4, 2, [&](test::Bytes &b) { b.le32(2), palette(b), b.le32(1).zeros(8).le32(7); }), 3},
      {"palette.raw", raw(2, 64, 64, [&](test::Bytes &b) { palette(b), b.le32(2).le32(2); }), 0},
      {"no_pixels.raw", raw(1, 16384, 16384, [](test::Bytes &b) { b.le32(2); }), 0},
      {"pixels_past_frames.raw", raw(1, 4, 4, [](test::Bytes &b) { b.le32(2).le32(1).zeros(16); }), 0},
      {"repeats.raw", raw(10, 4, 4, [](test::Bytes &b) { b.le32(1).zeros(16).zeros(9 * 4); }), 10},
      {"more_frames.raw", raw(15, 4, 4, [](test::Bytes &b) { b.le32(1).zeros(16).zeros(9 * 4); }), 0},
      {"short_pixels.raw", raw(1, 4, 4, [&](test::Bytes &b) { palette(b), b.le32(1).zeros(15); }), 0},
      {"huge_picture.raw", raw(1, 16384, 16384, [](test::Bytes &b) { b.le32(1).zeros(20); }), 0},
  };
  for (const Raw &c : cases) {
    write(c.name, c.bytes);
    GFile *file = open(path(c.name));
    if (c.frames == 0) {
      EXPECT_EQ(file, nullptr) << c.name;
      // Matters when the expectation above failed and a file did open: it is closed before the
      // next case starts.
      GFileClose(file);
      continue;
    }
    ASSERT_NE(file, nullptr) << c.name;
    EXPECT_EQ(file->type_code, GFILE_RAW) << c.name;
    EXPECT_EQ(file->frames, c.frames) << c.name;
    EXPECT_EQ(file->output_frames, c.frames) << c.name;
    // The count must also hold when reading: frames that bring no pixels still have to be
    // delivered with 1.
    for (uint32_t k = 0; k < c.frames; ++k) ASSERT_EQ(GFileGet(file, 0, 0, 0, 100, 1.0f, 0), 1) << c.name << " " << k;
    GFileClose(file);
  }
}

TEST_F(GFileOpenTest, AviSoundOfOurOwnWriter) {
  // An 18-byte PCM format (as our writer stores it) counts as sound.
  write("sound.avi", test::avi_bytes(4, 4, 3, 15, 1, 6000, 2));
  GFile *file = open(path("sound.avi"));
  ASSERT_NE(file, nullptr);
  // Checked right after the open, so the flag has to be known before a frame is read.
  EXPECT_EQ(file->has_sound, 1u);
  GFileClose(file);
}

TEST_F(GFileOpenTest, ListsAndSequences) {
  for (int i = 0; i < 4; ++i) test::write_still(path("f0" + std::to_string(i) + ".png"), ImageFormat::kPng, 6, 4, 24);
  write("clip.avi", test::avi_bytes(10, 8, 3, 15, 1));
  const std::string list = "# members\r\n" + path("clip.avi") + " /L2\r\n" + path("f??.png") + "*1-2\r\n";
  write("all.lst", std::vector<uint8_t>(list.begin(), list.end()));
  GFile *file = open(path("all.lst"));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->type_code, GFILE_LIST);
  EXPECT_STREQ(file->type_text, "List");
  EXPECT_EQ(file->frames, 8u);  // 3 + 3 + 1 + 1
  // The list takes the 10 by 8 of the clip, not the 6 by 4 of the stills.
  EXPECT_EQ(file->source_width, 10u);
  EXPECT_EQ(file->source_height, 8u);
  EXPECT_EQ(file->source_rate_numerator, 15u);
  EXPECT_EQ(file->depth, 24u);
  EXPECT_STREQ(file->name, path("all.lst").c_str());
  int opening = 0;
  // rfind with position 0 can match only at the start of the text, so this counts messages by
  // their prefix.
  for (const auto &m : messages) opening += m.second.rfind("Opening ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(opening, 4);
  GFileClose(file);

  // The same pattern works as the name itself, without a list file.
  file = open(path("f??.png*0-3"));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->frames, 4u);
  GFileClose(file);

  // A missing member fails the whole list; an empty list has no files.
  file = open(path("f??.png*0-4"));
  // Only f00.png to f03.png were written, so number 4 is the one missing.
  EXPECT_EQ(file, nullptr);
  write("empty.lst", {});
  EXPECT_EQ(open(path("empty.lst")), nullptr);
  // back() on an empty vector is undefined, hence the assertion before it. Only the last message
  // is compared; others may come before it.
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), std::make_pair(TOV_MESSAGE_ERROR, std::string("No files in the list file.")));
  // A list that names itself stops at the nesting limit with an error.
  const std::string self = path("self.lst") + "\n";
  write("self.lst", std::vector<uint8_t>(self.begin(), self.end()));
  // The open has to return at all, with null and at least one message. Wording and number of the
  // messages are left open, since the nesting may report more than once.
  EXPECT_EQ(open(path("self.lst")), nullptr);
  EXPECT_FALSE(messages.empty());
}

TEST_F(GFileOpenTest, ListRatesAreConvertedOnce) {
  // F and A together: the members convert to A, and the list keeps their frames.
  write("two.avi", test::avi_bytes(4, 4, 2, 15, 1));
  const std::string list = path("two.avi") + "\n" + path("two.avi") + "\n";
  write("two.lst", std::vector<uint8_t>(list.begin(), list.end()));
  // F replaces the clip's own 15 frames per second. Were it ignored, each member would give 4
  // frames instead of 6.
  GFile *file = open(path("two.lst"), {.fn = 10, .fd = 1, .an = 30, .ad = 1});
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->frames, 12u);  // each member: 2 frames at 10/1 give 6 at 30/1
  // Equal to frames because the members are already at the output rate. Converting the list's 12
  // frames from 10 to 30 again would give 36.
  EXPECT_EQ(file->output_frames, 12u);
  EXPECT_EQ(file->output_rate_numerator, 30u);
  GFileClose(file);
}

}  // namespace
}  // namespace tov
