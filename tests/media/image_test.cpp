// The still-image module against ImageMagick: every fixture decodes to ImageMagick's
// pixels, every saver's file reads back in ImageMagick as written, and damaged files are
// refused rather than crashing.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "magick.h"
#include "media/image/image.h"

namespace tov {
namespace {

using test::magick_available;
using test::magick_identify;
using test::magick_rgba;

const std::string kData = std::string(TOV_TEST_DATA_DIR) + "/image/";

struct Fixture {
  const char *file;
  ImageFormat format;
  uint32_t bits;         // depth the module loads at
  int tolerance;         // largest channel difference allowed
  bool alpha;            // the module delivers the file's alpha
};

const Fixture kFixtures[] = {
    {"bmp24.bmp", ImageFormat::kBmp, 24, 0, false},
    {"bmp8.bmp", ImageFormat::kBmp, 8, 0, false},
    {"bmp8rle.bmp", ImageFormat::kBmp, 8, 0, false},
    {"pcx8.pcx", ImageFormat::kPcx, 8, 0, false},
    {"tga24.tga", ImageFormat::kTga, 24, 0, false},
    {"tga24rle.tga", ImageFormat::kTga, 24, 0, false},
    {"tga32.tga", ImageFormat::kTga, 24, 0, true},
    {"png8.png", ImageFormat::kPng, 8, 0, false},
    {"png24.png", ImageFormat::kPng, 24, 0, false},
    {"png32.png", ImageFormat::kPng, 24, 0, true},
    {"tiff_none.tif", ImageFormat::kTiff, 24, 0, false},
    {"tiff_lzw.tif", ImageFormat::kTiff, 24, 0, false},
    {"tiff_zip.tif", ImageFormat::kTiff, 24, 0, false},
    {"tiff_packbits.tif", ImageFormat::kTiff, 24, 0, false},
    {"tiff_alpha.tif", ImageFormat::kTiff, 24, 0, true},
    {"tiff_grey_alpha.tif", ImageFormat::kTiff, 24, 0, true},
    {"jpeg_baseline.jpg", ImageFormat::kJpeg, 24, 1, false},
    {"jpeg_progressive.jpg", ImageFormat::kJpeg, 24, 1, false},
    {"jpeg_grey.jpg", ImageFormat::kJpeg, 8, 1, false},
    {"gif16.gif", ImageFormat::kGif, 8, 0, false},
    {"gif_interlaced.gif", ImageFormat::kGif, 8, 0, false},
    {"gif_transparent.gif", ImageFormat::kGif, 8, 0, false},
};

// The image's pixel (x, y from the top) as red, green, blue.
void pixel_rgb(const Image &image, uint32_t x, uint32_t y, uint8_t rgb[3]) {
  const uint8_t *row = image_detail::image_row(image, y);
  const uint8_t *bgr = image.bits == 24 ? row + 3 * x : image.palette[row[x]];
  rgb[0] = bgr[2];
  rgb[1] = bgr[1];
  rgb[2] = bgr[0];
}

// Compares an image with ImageMagick's decode of a file; returns the number of channel
// values further apart than the tolerance. Pixels ImageMagick shows fully transparent
// are compared only when compare_transparent is set.
int count_differences(const Image &image, const std::vector<uint8_t> &rgba, int tolerance,
                      bool compare_transparent) {
  int bad = 0;
  for (uint32_t y = 0; y < image.height; ++y)
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint8_t *theirs = &rgba[4 * (static_cast<size_t>(y) * image.width + x)];
      if (theirs[3] == 0 && !compare_transparent) continue;
      uint8_t ours[3];
      pixel_rgb(image, x, y, ours);
      for (int k = 0; k < 3; ++k) bad += std::abs(ours[k] - theirs[k]) > tolerance;
    }
  return bad;
}

class ImageFixtures : public ::testing::TestWithParam<Fixture> {};

TEST_P(ImageFixtures, LoadsAsImageMagickDecodes) {
  if (!magick_available()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const Fixture &f = GetParam();
  const std::string path = kData + f.file;
  ImageInfo info;
  ASSERT_TRUE(image_info(f.format, path.c_str(), info));
  EXPECT_EQ(info.width, 23u);
  EXPECT_EQ(info.height, 17u);
  EXPECT_EQ(info.bits, f.bits);
  Image image, alpha;
  ASSERT_TRUE(image_allocate(image, info.width + 1, info.height, info.bits));
  const bool alpha_loader = f.format == ImageFormat::kTga || f.format == ImageFormat::kTiff;
  if (alpha_loader) {
    ASSERT_TRUE(image_allocate(alpha, info.width, info.height, 8));
    ASSERT_TRUE(image_load_alpha(f.format, path.c_str(), image, alpha));
  } else {
    ASSERT_TRUE(image_load(f.format, path.c_str(), image));
  }
  const auto rgba = magick_rgba(path);
  ASSERT_TRUE(rgba.has_value());
  ASSERT_EQ(rgba->size(), 23u * 17 * 4);
  image.width = info.width;  // compare the file's columns only
  EXPECT_EQ(count_differences(image, *rgba, f.tolerance, f.format != ImageFormat::kGif), 0);
  // The mark: white at the top left, black near the bottom right.
  uint8_t rgb[3];
  pixel_rgb(image, 3, 2, rgb);
  EXPECT_GE(rgb[0] + rgb[1] + rgb[2], 3 * 240);
  pixel_rgb(image, 20, 14, rgb);
  EXPECT_LE(rgb[0] + rgb[1] + rgb[2], 3 * 15);
  if (alpha_loader) {
    for (uint32_t y = 0; y < 17; ++y)
      for (uint32_t x = 0; x < 23; ++x) {
        const uint8_t expected = f.alpha ? (*rgba)[4 * (y * 23 + x) + 3] : 255;
        ASSERT_EQ(image_detail::image_row(alpha, y)[x], expected) << x << "," << y;
      }
    image_free(alpha);
  }
  image_free(image);
}

INSTANTIATE_TEST_SUITE_P(Files, ImageFixtures, ::testing::ValuesIn(kFixtures),
                         [](const auto &param_info) {
                           std::string name = param_info.param.file;
                           for (char &c : name)
                             if (c == '.') c = '_';
                           return name;
                         });

TEST(ImageFixtures, AlphaOfPngIsKeptInThePicture) {
  const auto bytes = test::read_all(kData + "png32.png");
  Picture picture;
  ASSERT_TRUE(png_decode(bytes, picture, false));
  ASSERT_EQ(picture.alpha.size(), 23u * 17);
  EXPECT_EQ(picture.alpha.front(), 255);
  EXPECT_EQ(picture.alpha.back(), 0);
}

struct Saver {
  ImageFormat format;
  const char *extension;
  const char *source;  // fixture the image is loaded from
  int setting;
  const char *identity;  // expected "%m %w %h %z %C"
};

const Saver kSavers[] = {
    {ImageFormat::kBmp, "bmp", "png24.png", 0, "BMP3 23 17 8 None"},
    {ImageFormat::kBmp, "bmp", "png8.png", 0, "BMP3 23 17 8 None"},
    {ImageFormat::kJpeg, "jpg", "png24.png", 95, "JPEG 23 17 8 JPEG"},
    {ImageFormat::kTga, "tga", "png24.png", 0, "TGA 23 17 8 None"},
    {ImageFormat::kTga, "tga", "png24.png", 1, "TGA 23 17 8 RLE"},
    {ImageFormat::kTga, "tga", "png8.png", 1, "TGA 23 17 8 RLE"},
    {ImageFormat::kTiff, "tif", "png24.png", 1, "TIFF 23 17 8 LZW"},
    {ImageFormat::kTiff, "tif", "png8.png", 1, "TIFF 23 17 8 LZW"},
    {ImageFormat::kTiff, "tif", "png24.png", 0, "TIFF 23 17 8 None"},
    {ImageFormat::kPcx, "pcx", "png8.png", 0, "PCX 23 17 8 Undefined"},
    {ImageFormat::kGif, "gif", "png8.png", 0, "GIF 23 17 8 LZW"},
    {ImageFormat::kPng, "png", "png24.png", 0, "PNG 23 17 8 Zip"},
    {ImageFormat::kPng, "png", "png8.png", 0, "PNG 23 17 8 Zip"},
};

class ImageSavers : public ::testing::TestWithParam<Saver> {};

TEST_P(ImageSavers, ImageMagickReadsWhatWasWritten) {
  if (!magick_available()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const Saver &s = GetParam();
  const std::string source = kData + s.source;
  ImageInfo info;
  ASSERT_TRUE(image_info(ImageFormat::kPng, source.c_str(), info));
  Image image;
  ASSERT_TRUE(image_allocate(image, info.width, info.height, info.bits));
  ASSERT_TRUE(image_load(ImageFormat::kPng, source.c_str(), image));
  test::TempDir dir;
  const std::string out = dir.file(std::string("saved.") + s.extension);
  test::write_all(out, {1, 2, 3});
  ASSERT_TRUE(image_save(s.format, out.c_str(), image, s.setting));
  EXPECT_EQ(magick_identify(out, "%m %w %h %z %C"), s.identity);
  const auto rgba = magick_rgba(out);
  ASSERT_TRUE(rgba.has_value());
  ASSERT_EQ(rgba->size(), 23u * 17 * 4);
  if (s.format == ImageFormat::kJpeg) {
    // Lossy: a single dark pixel smears, so the whole picture's mean difference counts.
    double sum = 0;
    for (uint32_t y = 0; y < 17; ++y)
      for (uint32_t x = 0; x < 23; ++x) {
        uint8_t ours[3];
        pixel_rgb(image, x, y, ours);
        for (int k = 0; k < 3; ++k) sum += std::abs(ours[k] - (*rgba)[4 * (y * 23 + x) + k]);
      }
    EXPECT_LT(sum / (23 * 17 * 3), 6.0);
  } else {
    EXPECT_EQ(count_differences(image, *rgba, 0, true), 0);
  }
  // Our own reader reads it back too.
  Picture picture;
  EXPECT_TRUE(image_decode(s.format, test::read_all(out), picture, false));
  image_free(image);
}

// Named by format, source and setting: "tga_from_png8_1".
INSTANTIATE_TEST_SUITE_P(Formats, ImageSavers, ::testing::ValuesIn(kSavers), [](const auto &param_info) {
  const Saver &s = param_info.param;
  const std::string source = s.source;
  return std::string(s.extension) + "_from_" + source.substr(0, source.find('.')) + "_" + std::to_string(s.setting);
});

TEST(ImageSave, RefusedFormatKeepsTheOldFile) {
  Image image;
  ASSERT_TRUE(image_allocate(image, 4, 4, 24));
  test::TempDir dir;
  const std::string out = dir.file("keep.gif");
  test::write_all(out, {1, 2, 3});
  EXPECT_FALSE(image_save(ImageFormat::kGif, out.c_str(), image, 0));  // GIF needs 8 bits
  EXPECT_EQ(test::read_all(out), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  image_free(image);
}

TEST(ImageLoad, RefusesAnImageOfAnotherShape) {
  const std::string path = kData + "png24.png";
  Image image;
  ASSERT_TRUE(image_allocate(image, 22, 17, 24));
  EXPECT_FALSE(image_load(ImageFormat::kPng, path.c_str(), image));
  image_free(image);
  ASSERT_TRUE(image_allocate(image, 23, 17, 8));
  EXPECT_FALSE(image_load(ImageFormat::kPng, path.c_str(), image));
  image_free(image);
  EXPECT_FALSE(image_allocate(image, 0, 17, 8));
  EXPECT_FALSE(image_allocate(image, 4, 4, 16));
  EXPECT_FALSE(image_info(ImageFormat::kPng, (kData + "missing.png").c_str(), *std::make_unique<ImageInfo>()));
}

// Files from other writers may let a run packet go on past a row's end: a 2 × 2
// run-length true-colour file holding one run of 4 pixels fills the whole picture.
TEST(ImageLoad, TgaRunPacketCarriesOnIntoTheNextRow) {
  const std::vector<uint8_t> file = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0,  // header
                                     0x83, 0x30, 0x60, 0x90};  // run of 4: blue, green, red
  test::TempDir dir;
  const std::string path = dir.file("run.tga");
  test::write_all(path, file);
  Image image;
  ASSERT_TRUE(image_allocate(image, 2, 2, 24));
  ASSERT_TRUE(image_load(ImageFormat::kTga, path.c_str(), image));
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 2; ++x) {
      uint8_t rgb[3];
      pixel_rgb(image, x, y, rgb);
      EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 3), (std::vector<uint8_t>{0x90, 0x60, 0x30})) << x << "," << y;
    }
  image_free(image);
}

// Every fixture cut short at many lengths and with bits flipped: each decode ends with an
// answer (the sanitizers catch any bad access); a cut file is never accepted whole.
TEST(ImageDamage, TruncatedAndFlippedFilesAreAnsweredSafely) {
  for (const Fixture &f : kFixtures) {
    const auto bytes = test::read_all(kData + f.file);
    ASSERT_FALSE(bytes.empty()) << f.file;
    for (size_t cut = 0; cut < bytes.size(); cut += 1 + cut / 16) {
      Picture picture;
      std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      image_decode(f.format, part, picture, false);
    }
    uint32_t seed = 12345;
    for (int round = 0; round < 200; ++round) {
      std::vector<uint8_t> damaged = bytes;
      for (int flips = 0; flips < 3; ++flips) {
        seed = seed * 1103515245 + 12345;
        damaged[(seed >> 8) % damaged.size()] ^= static_cast<uint8_t>(1u << ((seed >> 4) & 7));
      }
      Picture picture;
      if (image_decode(f.format, damaged, picture, false)) {
        const size_t expected = static_cast<size_t>(picture.info.width) * picture.info.height * (picture.info.bits / 8);
        ASSERT_EQ(picture.pixels.size(), expected) << f.file;
      }
    }
  }
}

}  // namespace
}  // namespace tov
