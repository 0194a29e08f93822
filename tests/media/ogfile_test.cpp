// OGFile through the test converter: stills against ImageMagick, palette changes in 8-bit
// AVIs and Flics, still-series names, the AVI sound budget, failed outputs that leave the
// old file alone, and the refusals of OGFileCreate.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gfile_fixtures.h"
#include "magick.h"
#include "support/gfile_converter.h"
#include "tov_ogfile.h"

namespace tov {
namespace {

using test::messages;
using test::record_message;

// Every frame of a file as GFile delivers it in true colour (0x00RRGGBB per pixel).
struct Frames {
  uint32_t width = 0, height = 0;
  uint32_t rate_numerator = 0, rate_denominator = 0;
  std::vector<std::vector<uint32_t>> pixels;
};

Frames read_frames(const std::string &name) {
  Frames frames;
  GFile *file = GFileOpen(name.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256, 0, 2, 2, nullptr, nullptr,
                          nullptr);
  if (file == nullptr) return frames;
  frames.width = file->output_width;
  frames.height = file->output_height;
  frames.rate_numerator = file->output_rate_numerator;
  frames.rate_denominator = file->output_rate_denominator;
  for (uint32_t n = 0; n < file->output_frames && GFileGet(file, 0, 0, 0, 100, 1.0f, 0) == 1; ++n) {
    std::vector<uint32_t> picture(static_cast<size_t>(frames.width) * frames.height);
    for (uint32_t y = 0; y < frames.height; ++y)
      for (uint32_t x = 0; x < frames.width; ++x) {
        uint32_t p;
        std::memcpy(&p, file->output_buffer + y * file->output_pitch + x * 4, 4);
        picture[y * frames.width + x] = p & 0xFFFFFF;
      }
    frames.pixels.push_back(std::move(picture));
  }
  GFileClose(file);
  return frames;
}

// The chunks of an AVI's 'movi' lists in file order, as (id, size).
std::vector<std::pair<std::string, uint32_t>> movi_chunks(const std::vector<uint8_t> &avi) {
  std::vector<std::pair<std::string, uint32_t>> chunks;
  const auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(avi[at]) | static_cast<uint32_t>(avi[at + 1]) << 8 |
           static_cast<uint32_t>(avi[at + 2]) << 16 | static_cast<uint32_t>(avi[at + 3]) << 24;
  };
  const auto id = [&](size_t at) { return std::string(avi.begin() + static_cast<ptrdiff_t>(at), avi.begin() + static_cast<ptrdiff_t>(at) + 4); };
  // Walks chunks from `at` to `end`, descending into RIFF forms and 'movi' lists.
  const auto walk = [&](auto &&self, size_t at, size_t end, bool in_movi) -> void {
    while (at + 8 <= end) {
      const std::string tag = id(at);
      const uint32_t size = u32(at + 4);
      const size_t body = at + 8;
      if (body + size > end) return;
      if ((tag == "RIFF" || tag == "LIST") && size >= 4) {
        const std::string type = id(body);
        if (tag == "RIFF" || type == "movi") self(self, body + 4, body + size, type == "movi");
      } else if (in_movi) {
        chunks.emplace_back(tag, size);
      }
      at = body + size + (size & 1);
    }
  };
  walk(walk, 0, avi.size(), false);
  return chunks;
}

// A raw frame file whose frame f holds palette_of(f) and indices (x + y × width + f) & 7.
std::vector<uint8_t> raw_with_palettes(uint32_t frames, uint32_t width, uint32_t height,
                                       const std::vector<std::vector<uint8_t>> &palettes) {
  test::Bytes b;
  b.text("RAWB").le32(frames).le32(width).le32(height).le32(6667);
  for (uint32_t f = 0; f < frames; ++f) {
    b.le32(0);
    for (uint8_t v : palettes[f]) b.u8(v);
    b.le32(1);
    for (uint32_t i = 0; i < width * height; ++i) b.u8((i + f) & 7);
  }
  return b.data;
}

class OGFileTest : public ::testing::Test {
 protected:
  // The profile is a file of the scratch folder, absent unless a test writes it.
  void SetUp() override { setenv("TOV_PROFILE", path("win.ini").c_str(), 1); }
  void TearDown() override { unsetenv("TOV_PROFILE"); }
  test::GFileScratch dir;
  std::string path(const std::string &name) const { return dir.file(name); }
  void write(const std::string &name, const std::vector<uint8_t> &bytes) const { test::write_file(path(name), bytes); }
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(path("")))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(OGFileTest, StillFixturesConvertToPngAsImageMagickDecodes) {
  if (!test::magick_available()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  struct Case {
    const char *file;
    int tolerance;
  };
  const Case cases[] = {
      {"bmp24.bmp", 0},         {"bmp8.bmp", 0},          {"bmp8rle.bmp", 0},        {"pcx8.pcx", 0},
      {"tga24.tga", 0},         {"tga24rle.tga", 0},      {"tga32.tga", 0},          {"png8.png", 0},
      {"png24.png", 0},         {"png32.png", 0},         {"tiff_none.tif", 0},      {"tiff_zip.tif", 0},
      {"tiff_packbits.tif", 0}, {"tiff_alpha.tif", 0},    {"jpeg_baseline.jpg", 1}, {"jpeg_progressive.jpg", 1},
      {"jpeg_grey.jpg", 1},     {"gif16.gif", 0},         {"gif_interlaced.gif", 0},
  };
  for (const Case &c : cases) {
    const std::string input = std::string(TOV_TEST_DATA_DIR) + "/image/" + c.file;
    const std::string output = path(std::string(c.file) + ".png");
    const test::ConversionResult result = test::gfile_convert(input, output, "", record_message);
    ASSERT_TRUE(result.opened) << c.file;
    EXPECT_EQ(result.frames, 1u) << c.file;
    EXPECT_EQ(result.bytes, std::filesystem::file_size(output)) << c.file;
    const auto theirs = test::magick_rgba(input);
    ASSERT_TRUE(theirs.has_value()) << c.file;
    std::vector<uint8_t> bytes;
    Picture ours;
    ASSERT_TRUE(image_read_file(output.c_str(), bytes) && png_decode(bytes, ours, false)) << c.file;
    ASSERT_EQ(ours.info.bits, 24u) << c.file;
    ASSERT_EQ(theirs->size(), ours.pixels.size() / 3 * 4) << c.file;
    int differences = 0;
    for (size_t i = 0; i < theirs->size() / 4; ++i) {
      if ((*theirs)[i * 4 + 3] == 0) continue;  // colour under full transparency is undefined
      for (size_t k = 0; k < 3; ++k) differences += std::abs((*theirs)[i * 4 + k] - ours.pixels[i * 3 + 2 - k]) > c.tolerance;
    }
    EXPECT_EQ(differences, 0) << c.file;
  }
}

TEST_F(OGFileTest, PaletteChangesSurviveEightBitAviAndFlic) {
  // Three frames, each with its own palette of eight colours; the indices move on by one
  // per frame, so every frame's colours differ from the one before.
  std::vector<std::vector<uint8_t>> palettes;
  for (uint32_t f = 0; f < 3; ++f) {
    std::vector<uint8_t> palette(768, 0);
    for (uint32_t i = 0; i < 8; ++i) {
      palette[i * 3] = static_cast<uint8_t>(i * 32 + f * 4);
      palette[i * 3 + 1] = static_cast<uint8_t>(255 - i * 16 - f * 40);
      palette[i * 3 + 2] = static_cast<uint8_t>((i * 70 + f * 90) & 0xFF);
    }
    palettes.push_back(palette);
  }
  const uint32_t width = 6, height = 3;  // a width the Flic writer pads to 8
  write("colours.raw", raw_with_palettes(3, width, height, palettes));
  for (const char *output : {"out.avi", "out.flc"}) {
    const test::ConversionResult result = test::gfile_convert(path("colours.raw"), path(output), "/Z1 /D2",
                                                              record_message);
    ASSERT_TRUE(result.opened) << output;
    ASSERT_GT(result.bytes, 0u) << output;
    const Frames frames = read_frames(path(output));
    ASSERT_EQ(frames.pixels.size(), 3u) << output;
    ASSERT_GE(frames.width, width);
    for (uint32_t f = 0; f < 3; ++f)
      for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
          const uint8_t *c = palettes[f].data() + ((y * width + x + f) & 7) * 3;
          const uint32_t expected = static_cast<uint32_t>(c[0]) << 16 | static_cast<uint32_t>(c[1]) << 8 | c[2];
          ASSERT_EQ(frames.pixels[f][y * frames.width + x], expected) << output << " frame " << f << " " << x << "," << y;
        }
  }
  // The AVI carries its later palettes as palette-change chunks ahead of frames 2 and 3.
  std::vector<std::string> ids;
  for (const auto &[id, size] : movi_chunks(test::read_file(path("out.avi"))))
    if (id == "00pc" || id == "00db") ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::string>{"00db", "00pc", "00db", "00pc", "00db"}));
}

TEST_F(OGFileTest, MotionJpegProfileTakesEightBitFrames) {
  const std::string profile = "[Tov Video Tools]\nAVICodec=MJPG\nJPEGLevel=90\n";
  write("win.ini", std::vector<uint8_t>(profile.begin(), profile.end()));
  write("grey.raw", test::raw_bytes(3, 8, 4, 4000));
  const test::ConversionResult result = test::gfile_convert(path("grey.raw"), path("mj.avi"), "/Z1", record_message);
  ASSERT_GT(result.bytes, 0u);
  std::vector<std::string> ids;
  for (const auto &[id, size] : movi_chunks(test::read_file(path("mj.avi"))))
    if (id.substr(0, 2) == "00") ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::string>{"00dc", "00dc", "00dc"}));
  EXPECT_EQ(read_frames(path("mj.avi")).pixels.size(), 3u);
  OGFile *out = OGFileCreate(0, path("q.avi").c_str(), 1, 15, 1, 8, 4, 8, record_message, OGFILE_NEVER_ASK, 1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->jpeg_quality, 90u);
  EXPECT_EQ(out->output_depth, 24u);
  OGFileClose(out);
}

TEST_F(OGFileTest, StillSeriesNames) {
  write("many.raw", test::raw_bytes(120, 4, 2, 4000));
  test::ConversionResult result = test::gfile_convert(path("many.raw"), path("shot.bmp"), "", record_message);
  ASSERT_TRUE(result.opened);
  EXPECT_EQ(result.frames, 120u);
  std::vector<std::string> expected{"many.raw"};
  for (int i = 0; i < 120; ++i) {
    const std::string number = std::to_string(i);
    expected.push_back("shot" + std::string(3 - number.size(), '0') + number + ".bmp");
  }
  EXPECT_EQ(listing(), expected);
  uint64_t total = 0;
  for (size_t i = 1; i < expected.size(); ++i) total += std::filesystem::file_size(path(expected[i]));
  EXPECT_EQ(result.bytes, total);
  // Frame 37 is the raw file's grey ramp moved on by 37 × 16.
  const Frames shot = read_frames(path("shot037.bmp"));
  ASSERT_EQ(shot.pixels.size(), 1u);
  EXPECT_EQ(shot.pixels[0][5], 0x010101u * ((37 * 16 + 5) & 0xFF));

  // A "%" in the name is part of the name, never a format; the record shows the pattern
  // with it doubled, and the display text names the first and the last still.
  std::filesystem::remove_all(path(""));
  std::filesystem::create_directory(path(""));
  std::vector<uint8_t> frame(4 * 2 * 4, 0x40);
  OGFile *out = OGFileCreate(0, path("50%s %d.PNG").c_str(), 12, 15, 1, 4, 2, 4, record_message, OGFILE_NEVER_ASK, 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->type_code, static_cast<uint32_t>(OGFILE_PNG));
  EXPECT_EQ(std::string(out->name), path("50%%s %%d%02i.PNG"));
  for (int i = 0; i < 12; ++i) OGFilePut(out, frame.data(), nullptr);
  EXPECT_STREQ(out->first_still_name, "50%s %d00.PNG");
  EXPECT_STREQ(out->display_text, "50%s %d00.PNG to 50%s %d11.PNG");
  EXPECT_GT(OGFileClose(out), 0u);
  EXPECT_EQ(listing().size(), 12u);
  EXPECT_TRUE(std::filesystem::exists(path("50%s %d07.PNG")));

  // One frame keeps the name as given.
  out = OGFileCreate(0, path("single.tga").c_str(), 1, 15, 1, 4, 2, 4, record_message, OGFILE_NEVER_ASK, 1);
  ASSERT_NE(out, nullptr);
  std::vector<uint8_t> indices(8, 3), palette(768, 0x7F);
  OGFilePut(out, indices.data(), palette.data());
  EXPECT_STREQ(out->display_text, path("single.tga").c_str());
  EXPECT_GT(OGFileClose(out), 0u);
  ImageInfo info;
  ASSERT_TRUE(image_info(ImageFormat::kTga, path("single.tga").c_str(), info));
  EXPECT_EQ(info.source_bits, 24u);  // TGA stills from 8-bit frames are true colour
}

TEST_F(OGFileTest, AviSoundLeadsByThreeQuartersOfASecond) {
  // 20 frames at 15 per second with sound; output sound 22,050 Hz, 16 bits, stereo.
  write("talk.avi", test::avi_bytes(4, 2, 20, 15, 1, 20000, 0));
  const test::ConversionResult result = test::gfile_convert(path("talk.avi"), path("out.avi"), "", record_message,
                                                            {22050, 16, 2});
  ASSERT_TRUE(result.opened);
  ASSERT_GT(result.bytes, 0u);
  std::vector<uint32_t> sound;
  for (const auto &[id, size] : movi_chunks(test::read_file(path("out.avi"))))
    if (id == "01wb") sound.push_back(size);
  // The lead is 16,540 samples × 4 bytes; each frame then adds 88,200 ÷ 15 bytes until
  // the whole video's 20 × 5,880 bytes are written.
  const std::vector<uint32_t> expected{66160, 5880, 5880, 5880, 5880, 5880, 5880, 5880, 5880, 4400};
  EXPECT_EQ(sound, expected);
  EXPECT_EQ(result.sound_bytes, 20u * 5880);
  // Our own AVI reads back with its sound.
  GFile *file = GFileOpen(path("out.avi").c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256, 0, 0, 0, nullptr,
                          nullptr, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->has_sound, 1u);
  EXPECT_EQ(file->output_frames, 20u);
  GFileClose(file);
}

TEST_F(OGFileTest, SoundBudgetCountsWholeSampleFrames) {
  OGFile *out = OGFileCreate(0, path("s.avi").c_str(), 3, 15, 1, 4, 2, 4, record_message, OGFILE_NEVER_ASK, 0);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(OGFilePutSoundAmount(out, 22050, 16, 2), 17640u);  // the whole budget is below the lead
  EXPECT_EQ(out->sound_lead, 66160u);
  EXPECT_EQ(out->sound_format.block_align, 4u);
  std::vector<uint8_t> pcm(17640, 0);
  OGFilePutSound(out, pcm.data(), 4003);  // three bytes past a whole sample frame
  EXPECT_EQ(out->sound_written, 4000u);
  EXPECT_EQ(out->sound_position, 1000u);
  EXPECT_EQ(out->sound_allowed, 13640u);
  EXPECT_EQ(OGFilePutSoundAmount(out, 22050, 16, 2), 13640u);
  std::vector<uint32_t> frame(8, 0x123456);
  OGFilePut(out, reinterpret_cast<uint8_t *>(frame.data()), nullptr);
  EXPECT_GT(OGFileClose(out), 0u);
  // Other outputs take no sound.
  out = OGFileCreate(0, path("s.png").c_str(), 3, 15, 1, 4, 2, 4, record_message, OGFILE_NEVER_ASK, 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(OGFilePutSoundAmount(out, 22050, 16, 2), 0u);
  OGFileClose(out);
}

// Runs fn with the file-size limit set to limit bytes and SIGXFSZ ignored, so writes past
// it fail with an error instead of ending the process.
template <typename Fn>
void with_file_size_limit(rlim_t limit, Fn fn) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit small = before;
  small.rlim_cur = limit;
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  fn();
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, old_handler);
}

TEST_F(OGFileTest, FailedConversionKeepsTheOldFileAndLeavesNoTemporary) {
  // Frames of 128 × 128 need more than the 32 KB any one file may take here.
  write("big.raw", test::raw_bytes(8, 128, 128, 4000));
  const std::vector<uint8_t> old{'o', 'l', 'd'};
  struct Case {
    const char *output, *switches;
  };
  for (const Case &c : {Case{"keep.avi", ""}, Case{"keep.flc", "/Z1"}, Case{"keep.bmp", "/E1"}}) {
    write(c.output, old);
    test::ConversionResult result;
    with_file_size_limit(32 * 1024, [&] {
      result = test::gfile_convert(path("big.raw"), path(c.output), c.switches, record_message);
    });
    EXPECT_TRUE(result.opened) << c.output;
    EXPECT_EQ(result.bytes, 0u) << c.output;
    EXPECT_EQ(test::read_file(path(c.output)), old) << c.output;
    EXPECT_EQ(listing(), (std::vector<std::string>{"big.raw", c.output})) << c.output;
    std::filesystem::remove(path(c.output));
  }
}

TEST_F(OGFileTest, CreateRefusesWhatItCannotWrite) {
  struct Case {
    const char *name;
    uint32_t output_flags;
    uint32_t ask_flags;
    const char *message;  // null: created
  };
  const char *const unsupported = "Unsupported output file type or color depth.";
  const Case cases[] = {
      {"clip", 1, OGFILE_NEVER_ASK, nullptr},            // 8-bit frames, no extension: Flic
      {"clip", 0, OGFILE_NEVER_ASK, unsupported},        // true colour cannot be a Flic
      {"clip.flc", 0, OGFILE_NEVER_ASK, unsupported},
      {"clip.gif", 0, OGFILE_NEVER_ASK, unsupported},    // GIF and PCX take 8-bit frames only
      {"clip.pcx", 0, OGFILE_NEVER_ASK, unsupported},
      {"clip.gif", 2, OGFILE_NEVER_ASK, nullptr},
      {"clip.xyz", 1, OGFILE_NEVER_ASK, unsupported},
      {"clip.xyz", 1, OGFILE_NEVER_ASK | OGFILE_ASK_IN_DIALOG, ""},  // refused without a message
      {"no/such/folder/clip.avi", 0, OGFILE_NEVER_ASK, "Error creating the output AVI file."},
      {"no/such/folder/clip.flc", 1, OGFILE_NEVER_ASK, "Error creating the output flic."},
  };
  for (const Case &c : cases) {
    messages.clear();
    OGFile *out = OGFileCreate(0, path(c.name).c_str(), 2, 15, 1, 8, 4, 8, record_message, c.ask_flags, c.output_flags);
    if (c.message == nullptr) {
      ASSERT_NE(out, nullptr) << c.name;
      EXPECT_TRUE(messages.empty()) << c.name;
      OGFileClose(out);
      continue;
    }
    EXPECT_EQ(out, nullptr) << c.name;
    if (c.message[0] == 0)
      EXPECT_TRUE(messages.empty()) << c.name;
    else
      EXPECT_EQ(messages, (std::vector<std::pair<int32_t, std::string>>{{TOV_MESSAGE_ERROR, c.message}})) << c.name;
  }
  EXPECT_TRUE(std::filesystem::exists(path("clip.flc")));

  // An existing output is only overwritten when the question is answered; with no one to
  // answer it (standard input not a terminal) it is declined, reported with kind 3.
  const int saved_input = dup(0);
  FILE *null_input = std::fopen("/dev/null", "r");
  ASSERT_NE(null_input, nullptr);
  dup2(fileno(null_input), 0);
  messages.clear();
  const OGFile *declined = OGFileCreate(0, path("clip.flc").c_str(), 2, 15, 1, 8, 4, 8, record_message, 0, 1);
  dup2(saved_input, 0);
  close(saved_input);
  std::fclose(null_input);
  EXPECT_EQ(declined, nullptr);
  EXPECT_EQ(messages, (std::vector<std::pair<int32_t, std::string>>{{TOV_MESSAGE_DECLINED, ""}}));
}

TEST_F(OGFileTest, ConvertedOutputsKeepRatesAndSizes) {
  // The conversion settings reach the output: frame counts and rates after /A, the scaled
  // size, and the window; each output is read back by GFile.
  write("two.avi", test::avi_bytes(8, 6, 2, 15, 1));
  write("wide.avi", test::avi_bytes(640, 2, 1, 15, 1));
  struct Case {
    const char *input, *switches, *output;
    size_t frames;
    uint32_t width, height, rate_numerator, rate_denominator;
  };
  const Case cases[] = {
      {"two.avi", "/A30", "a.avi", 4, 8, 6, 30, 1},
      {"two.avi", "/A30 /Z1", "a.flc", 4, 8, 6, 100000, 3333},  // a Flic keeps its frame time
      {"two.avi", "/(-1.5 /)-1.5", "b.avi", 2, 12, 9, 15, 1},
      {"wide.avi", "/X-10 /W600", "c.avi", 1, 600, 2, 15, 1},
  };
  for (const Case &c : cases) {
    const test::ConversionResult result = test::gfile_convert(path(c.input), path(c.output), c.switches, record_message);
    ASSERT_GT(result.bytes, 0u) << c.switches;
    const Frames frames = read_frames(path(c.output));
    EXPECT_EQ(frames.pixels.size(), c.frames) << c.switches;
    EXPECT_EQ(frames.width, c.width) << c.switches;
    EXPECT_EQ(frames.height, c.height) << c.switches;
    EXPECT_EQ(frames.rate_numerator, c.rate_numerator) << c.switches;
    EXPECT_EQ(frames.rate_denominator, c.rate_denominator) << c.switches;
  }
}

}  // namespace
}  // namespace tov

namespace tov {
namespace {

// Every output kind counts its bytes as it goes: each frame adds to the count, and the
// count after the last frame is no more than what the close reports.
TEST_F(OGFileTest, BytesWrittenGrowWithEveryFrame) {
  std::vector<uint8_t> palette(768);
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 7);
  for (const char *output : {"count.flc", "count.avi", "count.bmp"}) {
    OGFile *out = OGFileCreate(0, path(output).c_str(), 3, 15, 1, 8, 4, 8, record_message, OGFILE_NEVER_ASK, 1);
    ASSERT_NE(out, nullptr) << output;
    uint64_t before = 0;
    for (uint8_t f = 0; f < 3; ++f) {
      std::vector<uint8_t> pixels(32);
      for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * (f + 1));
      OGFilePut(out, pixels.data(), palette.data());
      EXPECT_GT(out->bytes_written, before) << output << " frame " << int{f};
      before = out->bytes_written;
    }
    EXPECT_GE(OGFileClose(out), before) << output;
  }
}

}  // namespace
}  // namespace tov
