// AVI writer: files read back by our reader, checked by gst-discoverer-1.0 and demuxed by
// GStreamer to the same frames and PCM; OpenDML forms; the temporary-file rule.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "media/avi/avi_reader.h"
#include "media/avi/avi_writer.h"
#include "movie_test_files.h"

namespace tov::media {
namespace {

constexpr int32_t kWidth = 36;  // rows of 108 bytes: not a multiple of 4, so row padding shows
constexpr int32_t kHeight = 20;

// A 32-bit picture that differs per frame and is not symmetric.
std::vector<uint8_t> picture(int frame) {
  std::vector<uint8_t> p(kWidth * kHeight * 4);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint8_t *q = &p[(y * kWidth + x) * 4];
      // The three colours climb at different rates along x and y, so a flipped picture, swapped
      // channels or a neighbouring frame fails the comparison. The cast wraps past 255: x 35 in
      // frame 3 gives 245 + 60 = 305, stored as 49.
      q[0] = static_cast<uint8_t>(x * 7 + frame * 20);
      q[1] = static_cast<uint8_t>(y * 11);
      q[2] = static_cast<uint8_t>((x + y) * 3 + frame);
      // A 24-bit file has no room for alpha, yet the read-back test compares all four bytes, so
      // the source has to hold the 255 expected from frame_to_bgra.
      q[3] = 255;
    }
  return p;
}

// The step of 13 shares no factor with 256, so the pattern runs through 256 different bytes before
// it repeats, and the seed shifts it. A block that is lost, moved or written twice therefore
// shows.
std::vector<uint8_t> pcm(size_t bytes, int seed) {
  std::vector<uint8_t> out(bytes);
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(i * 13 + seed);
  return out;
}

// Top-down BGR rows without padding, as GStreamer hands raw BGR frames out.
std::vector<uint8_t> bgr_rows(const std::vector<uint8_t> &bgra) {
  std::vector<uint8_t> out;
  // Takes the first three bytes of each group of four, so the input must be a whole number of
  // 32-bit pixels.
  for (size_t i = 0; i < bgra.size(); i += 4) out.insert(out.end(), &bgra[i], &bgra[i] + 3);
  return out;
}

// What went into the writer, kept as the expected result for both our reader and GStreamer.
struct Written {
  std::vector<std::vector<uint8_t>> frames;  // 32-bit or 8-bit pixels as given
  std::vector<uint8_t> sound;
};

// Runs the writer's whole sequence: create, add the sound stream before any data, then a block of
// sound ahead of each picture, then close. Failures are recorded with EXPECT because a function
// that returns a value can't use ASSERT; the calling test goes on with what was collected.
Written write_movie(const std::string &path, AviWriterSettings settings, int frames, bool sound) {
  std::string error;
  auto writer = AviWriter::create(path.c_str(), settings, error);
  EXPECT_TRUE(writer) << error;
  Written written;
  // The EXPECT above doesn't stop the function, so a null writer has to leave here before it is
  // used.
  if (!writer) return written;
  if (sound) {
    EXPECT_TRUE(writer->add_sound(8000, 16, 2, 6000, error)) << error;
  }
  std::vector<uint32_t> palette(256);
  for (int f = 0; f < frames; ++f) {
    if (sound) {
      const auto bytes = pcm(3200, f);  // 800 sample frames: a tenth of a second
      EXPECT_TRUE(writer->put_sound(bytes, error)) << error;
      written.sound.insert(written.sound.end(), bytes.begin(), bytes.end());
    }
    FrameView view;
    // Declared outside the branches because view only points at the pixels, which must live until
    // put_frame has run.
    std::vector<uint8_t> pixels;
    if (settings.kind == AviVideoKind::kPalette8) {
      pixels.resize(kWidth * kHeight);
      for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i + f);
      // Red equals the index, blue is 0, and green equals the index until frame 2, when the first
      // eight entries turn to full green. Entry 5 is 0x050500 in frames 0 and 1 and 0x05FF00 in
      // frames 2 and 3, which makes one palette change in mid-file.
      for (uint32_t i = 0; i < 256; ++i) palette[i] = 0xFF000000u | i << 16 | (f >= 2 && i < 8 ? 0xFF00 : i << 8);
      view = {kWidth, kHeight, 8, kWidth, pixels.data(), palette.data()};
    } else {
      pixels = picture(f);
      view = {kWidth, kHeight, 32, kWidth * 4, pixels.data(), nullptr};
    }
    EXPECT_GT(writer->put_frame(view, error), 0u) << error;
    written.frames.push_back(pixels);
  }
  EXPECT_TRUE(writer->close(error)) << error;
  return written;
}

// Leaves the pixel kind and frame rate at the writer's defaults, and tests that check a duration
// without setting a rate depend on the default of 15 frames a second.
AviWriterSettings small_settings() {
  AviWriterSettings settings;
  settings.width = kWidth;
  settings.height = kHeight;
  return settings;
}

// Tests call this after the checks with our own reader, so those still run on a machine without
// the tools.
bool have_gstreamer() { return test::have_tool("gst-launch-1.0") && test::have_tool("gst-discoverer-1.0"); }

std::string discover(const std::string &path) { return test::run("gst-discoverer-1.0 -v '" + path + "'"); }

// Demuxes one stream of a file with GStreamer into a raw file and returns its bytes.
std::vector<uint8_t> gst_demux(const std::string &path, const char *pad, const std::string &out) {
  test::run("gst-launch-1.0 -q filesrc location='" + path + "' ! avidemux name=d d." + pad + " ! filesink location='" + out + "'");
  return test::read_file(out);
}

uint32_t le32_at(const std::vector<uint8_t> &bytes, size_t at) {
  // Only the top byte needs the cast: 0x80 or more shifted by 24 doesn't fit a signed int, while
  // the lower three do. The caller makes sure that four bytes are there.
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Walks the file's top-level chunks as any RIFF reader does: the 'hdrl' list, its padding
// and the 'movi' list follow each other by their sizes, and the sound stream's format is
// the 18-byte PCM record (extra size 0).
void expect_riff_layout(const std::vector<uint8_t> &bytes) {
  ASSERT_GT(bytes.size(), 12u);
  std::vector<std::string> order;
  // Starts past the 'RIFF' code, the size and the form type, four bytes each.
  size_t at = 12;
  // Asks for 12 bytes so that a list's type can be read too, and stops after the four names
  // compared below.
  while (at + 12 <= bytes.size() && order.size() < 4) {
    const std::string id(bytes.begin() + static_cast<ptrdiff_t>(at), bytes.begin() + static_cast<ptrdiff_t>(at) + 4);
    order.push_back(id == "LIST" ? std::string(bytes.begin() + static_cast<ptrdiff_t>(at) + 8,
                                               bytes.begin() + static_cast<ptrdiff_t>(at) + 12)
                                 : id);
    // A chunk's size leaves out its 8-byte header and the pad byte after odd data: a size of 5
    // moves on by 8 + 6 = 14.
    at += 8 + ((le32_at(bytes, at + 4) + 1) & ~1u);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"hdrl", "JUNK", "movi", "idx1"}));
  const std::string text(bytes.begin(), bytes.end());
  // The stream header names the type 'auds', and the next 'strf' after it is that stream's format,
  // which skips the video stream's own 'strf'.
  const size_t sound = text.find("strf", text.find("auds"));
  ASSERT_NE(sound, std::string::npos);
  ASSERT_EQ(le32_at(bytes, sound + 4), 18u);
  EXPECT_EQ(bytes[sound + 8], 1);                           // PCM
  // 8 bytes of chunk header and 16 bytes of format fields come before the extra size, hence 24;
  // the 18-byte record then ends at 26.
  EXPECT_EQ(bytes[sound + 24] | bytes[sound + 25] << 8, 0);  // extra size
  EXPECT_EQ(text.substr(sound + 26, 4), "indx");            // the chunk ends where its size says
}

TEST(AviWriter, Uncompressed24WithSoundReadsBackAndPassesGstreamer) {
  test::TempDir dir;
  const std::string path = dir.file("out.avi");
  AviWriterSettings settings = small_settings();
  settings.rate_numerator = 10;
  settings.rate_denominator = 1;
  const Written written = write_movie(path, settings, 4, true);

  std::string error;
  auto reader = AviReader::open_file(path.c_str(), error);
  ASSERT_TRUE(reader) << error;
  ASSERT_EQ(reader->frame_count(), 4u);
  EXPECT_EQ(reader->sound_format(0)->format_bytes, 18u);
  expect_riff_layout(test::read_file(path));
  for (uint32_t f = 0; f < 4; ++f) {
    FrameView view;
    ASSERT_TRUE(reader->read_frame(f, view, error)) << error;
    std::vector<uint8_t> bgra(kWidth * kHeight * 4);
    // Brings the reader's frame to top-down 32-bit rows without gaps, the form picture() made, so
    // that whole buffers can be compared.
    frame_to_bgra(view, bgra.data(), kWidth * 4);
    EXPECT_EQ(bgra, written.frames[f]) << "frame " << f;
  }
  std::vector<uint8_t> sound(written.sound.size());
  // Asks for the full length the reader reports into a buffer of the size written; the returned
  // byte count shows a short read.
  EXPECT_EQ(reader->read_sound(0, 0, reader->sound_length(0), sound.data(), sound.size()), sound.size());
  EXPECT_EQ(sound, written.sound);

  if (!have_gstreamer()) GTEST_SKIP() << "GStreamer tools are not installed";
  const std::string info = discover(path);
  EXPECT_NE(info.find("Width: 36"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 20"), std::string::npos) << info;
  EXPECT_NE(info.find("Frame rate: 10/1"), std::string::npos) << info;
  // Four frames at 10 a second, the same 0.4 s as four sound blocks of 800 sample frames at 8000
  // Hz.
  EXPECT_NE(info.find("Duration: 0:00:00.400000000"), std::string::npos) << info;
  EXPECT_NE(info.find("Sample rate: 8000"), std::string::npos) << info;
  EXPECT_NE(info.find("Channels: 2"), std::string::npos) << info;
  EXPECT_NE(info.find("format=(string)S16LE"), std::string::npos) << info;
  std::vector<uint8_t> frames;
  for (const auto &f : written.frames) {
    const auto rows = bgr_rows(f);
    frames.insert(frames.end(), rows.begin(), rows.end());
  }
  EXPECT_EQ(gst_demux(path, "video_0", dir.file("v.raw")), frames);
  EXPECT_EQ(gst_demux(path, "audio_0", dir.file("a.raw")), written.sound);
}

TEST(AviWriter, EightBitWithPaletteChanges) {
  test::TempDir dir;
  const std::string path = dir.file("pal.avi");
  AviWriterSettings settings = small_settings();
  settings.kind = AviVideoKind::kPalette8;
  const Written written = write_movie(path, settings, 4, false);
  std::string error;
  auto reader = AviReader::open_file(path.c_str(), error);
  ASSERT_TRUE(reader) << error;
  ASSERT_EQ(reader->frame_count(), 4u);
  // Reads out of order: going from frame 3 back to frame 1 must bring the old palette back, and
  // frame 2 must pick up the new one without a read of the frames in sequence.
  for (uint32_t f : {3u, 1u, 2u}) {
    FrameView view;
    ASSERT_TRUE(reader->read_frame(f, view, error)) << error;
    ASSERT_EQ(view.bits, 8);
    // Compares row by row through the pitch, because the reader's rows needn't be adjacent or
    // stored in top-down order.
    for (int y = 0; y < kHeight; ++y)
      EXPECT_EQ(std::memcmp(view.top_row + y * view.pitch, &written.frames[f][y * kWidth], kWidth), 0);
    // Leaves the top byte out, so only the colour counts.
    EXPECT_EQ(view.palette[5] & 0xFFFFFF, f >= 2 ? 0x05FF00u : 0x050500u) << "frame " << f;
  }
  if (!have_gstreamer()) GTEST_SKIP() << "GStreamer tools are not installed";
  const std::string info = discover(path);
  EXPECT_NE(info.find("Width: 36"), std::string::npos) << info;
  // Four frames at the default 15 a second.
  EXPECT_NE(info.find("Duration: 0:00:00.266666666"), std::string::npos) << info;
  // GStreamer hands out the index rows (padded to 4 bytes) of each frame, then its palette.
  const auto demuxed = gst_demux(path, "video_0", dir.file("v.raw"));
  // 20 rows of 36 bytes plus 256 palette entries of 4 bytes: 1744 bytes a frame.
  constexpr size_t kFrameBytes = kHeight * 36 + 1024;
  ASSERT_EQ(demuxed.size(), 4u * kFrameBytes);
  for (size_t f = 0; f < 4; ++f)
    for (int y = 0; y < kHeight; ++y)
      EXPECT_EQ(std::memcmp(&demuxed[f * kFrameBytes + y * 36], &written.frames[f][y * kWidth], kWidth), 0);
}

TEST(AviWriter, MotionJpegPassesGstreamer) {
  test::TempDir dir;
  const std::string path = dir.file("mjpg.avi");
  AviWriterSettings settings;
  settings.width = 64;
  settings.height = 48;
  settings.kind = AviVideoKind::kMjpeg;
  settings.jpeg_quality = 95;
  std::string error;
  auto writer = AviWriter::create(path.c_str(), settings, error);
  ASSERT_TRUE(writer) << error;
  std::vector<uint8_t> pixels(64 * 48 * 4);
  // A row is 64 * 4 = 256 bytes, so i / 256 is the row number and each row is one even grey. Rows
  // step by 9 and wrap: row 28 is 252 and row 29 is 261 - 256 = 5, a hard edge for the JPEG coder.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : (i / 256) * 9);
  const FrameView view{64, 48, 32, 64 * 4, pixels.data(), nullptr};
  for (int f = 0; f < 3; ++f) {
    ASSERT_GT(writer->put_frame(view, error), 0u) << error;
  }
  ASSERT_TRUE(writer->close(error)) << error;
  auto reader = AviReader::open_file(path.c_str(), error);
  ASSERT_TRUE(reader) << error;
  EXPECT_EQ(reader->frame_count(), 3u);
  if (!have_gstreamer()) GTEST_SKIP() << "GStreamer tools are not installed";
  const std::string info = discover(path);
  EXPECT_NE(info.find("image/jpeg"), std::string::npos) << info;
  EXPECT_NE(info.find("Width: 64"), std::string::npos) << info;
  EXPECT_NE(info.find("Frame rate: 15/1"), std::string::npos) << info;
  // GStreamer decodes our frames to within a few levels of the picture.
  test::run("gst-launch-1.0 -q filesrc location='" + path + "' ! avidemux ! jpegdec ! videoconvert ! video/x-raw,format=BGRA ! filesink location='" +
            dir.file("d.raw") + "'");
  const auto decoded = test::read_file(dir.file("d.raw"));
  ASSERT_EQ(decoded.size(), 3u * pixels.size());
  int worst = 0;
  // Looks at the first of the three frames only, as the same picture was put each time, and passes
  // over alpha, which JPEG doesn't store.
  for (size_t i = 0; i < pixels.size(); ++i)
    if (i % 4 != 3) worst = std::max(worst, std::abs(decoded[i] - pixels[i]));
  EXPECT_LE(worst, 16);
}

TEST(AviWriter, OpenDmlFormsPastTheLimit) {
  test::TempDir dir;
  const std::string path = dir.file("big.avi");
  AviWriterSettings settings = small_settings();
  // Each frame brings 36 * 20 * 3 = 2160 bytes of picture and 3200 of sound, so twelve make 64320
  // bytes. Two forms of 30000 can't hold that, which is why at least two 'AVIX' forms are expected
  // after the first.
  settings.form_limit = 30000;  // a few frames per RIFF form
  const Written written = write_movie(path, settings, 12, true);
  std::string error;
  auto reader = AviReader::open_file(path.c_str(), error);
  ASSERT_TRUE(reader) << error;
  ASSERT_EQ(reader->frame_count(), 12u);
  FrameView view;
  // The last frame lies beyond the first form, so the reader has to follow the index into a later
  // one.
  ASSERT_TRUE(reader->read_frame(11, view, error)) << error;
  std::vector<uint8_t> bgra(kWidth * kHeight * 4);
  frame_to_bgra(view, bgra.data(), kWidth * 4);
  EXPECT_EQ(bgra, written.frames[11]);
  std::vector<uint8_t> sound(written.sound.size());
  EXPECT_EQ(reader->read_sound(0, 0, reader->sound_length(0), sound.data(), sound.size()), sound.size());
  EXPECT_EQ(sound, written.sound);
  const auto bytes = test::read_file(path);
  size_t forms = 0;
  // Searches at every byte offset instead of walking the chunks; the bound keeps the four-byte
  // compare inside the file.
  for (size_t i = 0; i + 12 <= bytes.size(); ++i) forms += std::memcmp(&bytes[i], "AVIX", 4) == 0;
  EXPECT_GE(forms, 2u);
  if (!have_gstreamer()) GTEST_SKIP() << "GStreamer tools are not installed";
  // The sound sets this duration: 12 blocks of a tenth of a second are 1.2 s, while 12 pictures at
  // 15 a second take only 0.8 s.
  EXPECT_NE(discover(path).find("Duration: 0:00:01.200000000"), std::string::npos);
  EXPECT_EQ(gst_demux(path, "audio_0", dir.file("a.raw")), written.sound);
  EXPECT_EQ(gst_demux(path, "video_0", dir.file("v.raw")).size(), 12u * kWidth * kHeight * 3);
}

TEST(AviWriter, TargetChangesOnlyWhenCloseSucceeds) {
  test::TempDir dir;
  const std::string path = dir.file("keep.avi");
  test::write_file(path, {'o', 'l', 'd'});
  AviWriterSettings settings = small_settings();
  std::string error;
  {
    auto writer = AviWriter::create(path.c_str(), settings, error);
    ASSERT_TRUE(writer) << error;
    const auto pixels = picture(0);
    // One column too wide for the settings. The view claims 37 * 20 * 4 = 2960 bytes over a buffer
    // of 2880, so the writer has to refuse it by its size before it reads pixels.
    const FrameView wrong{kWidth + 1, kHeight, 32, (kWidth + 1) * 4, pixels.data(), nullptr};
    EXPECT_EQ(writer->put_frame(wrong, error), 0u);
    // The error sticks: a refused frame also makes the later close fail, which leaves the target
    // alone.
    EXPECT_TRUE(writer->write_error());
    EXPECT_FALSE(writer->close(error));
  }
  {
    auto writer = AviWriter::create(path.c_str(), settings, error);
    ASSERT_TRUE(writer);
    // Abandoned without close: the temporary file goes, the old file stays.
  }
  EXPECT_EQ(test::read_file(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
  // Both writers are destroyed by now, so the one entry left must be the old file, with no
  // temporary file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()),
                          std::filesystem::directory_iterator{}),
            1);
}

}  // namespace
}  // namespace tov::media
