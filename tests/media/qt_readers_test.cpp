// The exported QuickTime readers: frame counts and rates, frame stepping, Goto, reading
// past the end, sound spans and seeks, the silence block, the start-up state word.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "media/image/image.h"
#include "media/quicktime/qt_readers_internal.h"
#include "movie_test_files.h"
#include "quicktime_test_builder.h"
#include "tov_quicktime.h"

namespace tov::media {
namespace {

uint32_t first_pixel(const QTFile &file) {
  uint32_t v;
  std::memcpy(&v, file.pixels, 4);
  return v;
}

// A 2×1 'raw ' 24-bit movie whose samples are solid colours 10, 20, 30, ... in red, of
// the given durations, with optional edits.
std::string write_raw_movie(const test::TempDir &dir, const std::vector<uint32_t> &durations,
                            const std::vector<std::pair<uint32_t, int32_t>> &edits = {}) {
  test::QtMovieSpec spec;
  spec.time_scale = 600;
  test::QtTrackSpec track;
  track.description = test::video_description("raw ", 2, 1, 24);
  track.time_scale = 600;
  track.width = 2;
  track.height = 1;
  track.edits = edits;
  for (size_t i = 0; i < durations.size(); ++i) {
    const auto red = static_cast<uint8_t>(10 * (i + 1));
    track.samples.push_back({red, 0, 0, red, 0, 0});
    spec.duration += durations[i];
  }
  // The builder states one duration for all samples; differing durations need their own
  // table, so the tests use equal ones and vary edits instead.
  track.sample_duration = durations.front();
  spec.tracks.push_back(track);
  if (!edits.empty()) {
    spec.duration = 0;
    for (const auto &e : edits) spec.duration += e.first;
  }
  const std::string path = dir.file("movie.mov");
  test::write_file(path, test::build_mov(spec));
  return path;
}

TEST(QtReaders, GstreamerMovieFramesRateAndStepping) {
  QTFile *file = QTFileOpen(test::data_path("quicktime/gst_rgb.mov").c_str(), 0, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->width, 64);
  EXPECT_EQ(file->height, 48);
  EXPECT_EQ(file->bits, 32);
  EXPECT_EQ(file->pitch, 256);
  EXPECT_EQ(file->frames, 3u);
  EXPECT_EQ(static_cast<double>(file->rate_numerator) / file->rate_denominator, 10.0);
  EXPECT_EQ(file->has_sound, 0);
  EXPECT_EQ(file->has_alpha, 0);
  const auto dump = test::read_file(test::data_path("quicktime/gst_rgb_1.rgb"));
  QTFileGoto(file, 1);
  EXPECT_EQ(QTFileGet(file), 0);
  for (int x = 0; x < 64; x += 7) {
    uint32_t v;
    std::memcpy(&v, file->pixels + 20 * file->pitch + 4 * x, 4);
    const uint8_t *d = &dump[(20 * 64 + x) * 3];
    EXPECT_EQ(v, 0xFF000000u | d[0] << 16 | d[1] << 8 | d[2]) << x;
  }
  EXPECT_GT(file->frame_bytes, 64u * 48 * 3 - 1);
  QTFileClose(file);
  QTFileClose(nullptr);
  QTFile *with_sound = QTFileOpen(test::data_path("quicktime/gst_rgb_s16le.mov").c_str(), 0, 0);
  ASSERT_NE(with_sound, nullptr);
  EXPECT_EQ(with_sound->has_sound, 1);
  QTFileClose(with_sound);
}

TEST(QtReaders, StepsGotoZeroAndPastTheEnd) {
  test::TempDir dir;
  QTFile *file = QTFileOpen(write_raw_movie(dir, {60, 60, 60}).c_str(), 0, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->frames, 3u);
  EXPECT_EQ(file->rate_numerator, 600u * 3);
  EXPECT_EQ(file->rate_denominator, 180u);
  const uint32_t red[3] = {0xFF0A0000u, 0xFF140000u, 0xFF1E0000u};
  for (int n = 0; n < 3; ++n) {
    QTFileGet(file);
    EXPECT_EQ(first_pixel(*file), red[n]) << n;
  }
  EXPECT_EQ(file->current_time, 120u);
  // Past the end: the last step again.
  QTFileGet(file);
  EXPECT_EQ(first_pixel(*file), red[2]);
  QTFileGet(file);
  EXPECT_EQ(first_pixel(*file), red[2]);
  // A frame far past the end (its time at the largest value) ends too.
  QTFileGoto(file, 0xFFFFFFFFu);
  QTFileGet(file);
  EXPECT_EQ(first_pixel(*file), red[2]);
  // Goto(0): time 0, then the first step.
  QTFileGoto(file, 0);
  QTFileGet(file);
  EXPECT_EQ(file->current_time, 0u);
  EXPECT_EQ(first_pixel(*file), red[0]);
  QTFileGet(file);
  EXPECT_EQ(file->current_time, 60u);
  EXPECT_EQ(first_pixel(*file), red[1]);
  QTFileClose(file);
}

TEST(QtReaders, EditListsMapMovieTimeToMedia) {
  test::TempDir dir;
  // Show the media from sample 1 for two sample times, then sample 0 for one.
  QTFile *file = QTFileOpen(write_raw_movie(dir, {60, 60, 60}, {{120, 60}, {60, 0}}).c_str(), 0, 0);
  ASSERT_NE(file, nullptr);
  QTFileGet(file);
  EXPECT_EQ(first_pixel(*file), 0xFF140000u);
  QTFileGet(file);
  EXPECT_EQ(first_pixel(*file), 0xFF1E0000u);
  QTFileGet(file);
  EXPECT_EQ(first_pixel(*file), 0xFF0A0000u);
  QTFileClose(file);
}

TEST(QtReaders, DamagedMatrixShowsTheCodedSize) {
  test::TempDir dir;
  const std::string path = write_raw_movie(dir, {60, 60});
  std::vector<uint8_t> bytes = test::read_file(path);
  // The movie matrix's last entry (first in the file) made nearly zero, which blows the
  // display box up past four billion pixels a side, or exactly zero over an empty box.
  const uint8_t last_entry[4] = {0x40, 0, 0, 0};
  const auto at = std::search(bytes.begin(), bytes.end(), last_entry, last_entry + 4) - bytes.begin();
  ASSERT_LT(static_cast<size_t>(at), bytes.size());
  for (const uint8_t low : {uint8_t{1}, uint8_t{0}}) {
    std::fill_n(bytes.begin() + at, 3, 0);
    bytes[static_cast<size_t>(at) + 3] = low;
    test::write_file(path, bytes);
    QTFile *file = QTFileOpen(path.c_str(), 0, 0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->width, 2);
    EXPECT_EQ(file->height, 1);
    QTFileClose(file);
  }
}

TEST(QtReaders, FrameCountRules) {
  struct Case {
    bool video;
    uint32_t samples, first_step, duration, scale, n, d, frames;
  };
  const Case cases[] = {
      {true, 7, 1, 600, 600, 0, 0, 7},           // a video track counts its samples
      {false, 1, kNoStep, 1200, 600, 0, 0, 30},  // no steps: duration at 15/1
      {false, 1, kNoStep, 1200, 600, 24, 1, 48}, // no steps: duration at the fallback rate
      {false, 1, kNoStep, 1200, 600, 0, 5, 30},  // a zero part means 15/1
      {false, 9, 1, 30000, 30000, 0, 0, 29},     // a first step at 1: 30000/1001
      {false, 9, 50, 30000, 600, 0, 0, 9},       // any other first step: the sample count
  };
  for (const Case &c : cases)
    EXPECT_EQ(qt_frame_count(c.video, c.samples, c.first_step, c.duration, c.scale, c.n, c.d), c.frames)
        << c.samples << " " << c.first_step;
}

TEST(QtReaders, StillPictureBecomesOneFrameMovieWithItsAlpha) {
  const std::string path = test::data_path("image/png32.png");
  Picture picture;
  ASSERT_TRUE(png_decode(test::read_file(path), picture, false));
  ASSERT_EQ(picture.alpha.size(), 23u * 17);

  QTFile *file = QTFileOpen(path.c_str(), 0, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->width, 23);
  EXPECT_EQ(file->height, 17);
  EXPECT_EQ(file->frames, 1u);
  EXPECT_EQ(static_cast<double>(file->rate_numerator) / file->rate_denominator, 15.0);
  EXPECT_EQ(QTFileGet(file), 0);
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 23; ++x) {
      const uint8_t *got = file->pixels + y * file->pitch + 4 * x;
      const size_t i = static_cast<size_t>(y * 23 + x);
      ASSERT_EQ(std::memcmp(got, &picture.pixels[3 * i], 3), 0) << x << "," << y;
      ASSERT_EQ(got[3], picture.alpha[i]) << x << "," << y;
    }
  QTFileClose(file);
  // A file that is neither a movie nor a picture is refused.
  EXPECT_EQ(QTFileOpen(test::data_path("quicktime/gst_s16le.raw").c_str(), 0, 0), nullptr);
}

TEST(QtReaders, SoundSeekSpansAndSilence) {
  const std::string path = test::data_path("quicktime/gst_rgb_s16le.mov");
  QTSFile *sound = QTSFileOpen(path.c_str(), 0);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->rate, 22050u);
  EXPECT_EQ(sound->bits, 16u);
  EXPECT_EQ(sound->channels, 1u);
  EXPECT_EQ(sound->bytes_per_frame, 2u);
  EXPECT_EQ(sound->total_bytes, 26460u * 2);
  // Three frames over the movie's duration (the sound's 1.2 s), in sample-frame units.
  EXPECT_EQ(sound->video_rate_numerator, 3u * 22050);
  EXPECT_EQ(sound->video_rate_denominator, 26460u);
  // Everything from the start, in uneven pieces that cross the one-second spans.
  std::vector<uint8_t> all;
  std::vector<uint8_t> piece(7001);
  while (all.size() < sound->total_bytes) {
    const uint32_t n = QTSFileGet(sound, piece.data(), static_cast<uint32_t>(piece.size()));
    ASSERT_GT(n, 0u);
    all.insert(all.end(), piece.begin(), piece.begin() + n);
  }
  EXPECT_EQ(all.size(), sound->total_bytes);
  // Nothing left: 16 bytes of silence.
  std::memset(piece.data(), 0x55, 32);
  EXPECT_EQ(QTSFileGet(sound, piece.data(), 32), 16u);
  EXPECT_EQ(piece[0], 0);
  EXPECT_EQ(piece[15], 0);
  EXPECT_EQ(piece[16], 0x55);
  // One second at 22,050 Hz: the next read starts at sample frame 22050.
  QTSFileGoto(sound, 1000);
  EXPECT_EQ(sound->position, 22050u);
  ASSERT_EQ(QTSFileGet(sound, piece.data(), 100), 100u);
  EXPECT_EQ(std::memcmp(piece.data(), &all[22050 * 2], 100), 0);
  // Past the end: silence, and no loop.
  QTSFileGoto(sound, 5000);
  EXPECT_EQ(sound->remaining_duration, 0u);
  EXPECT_EQ(QTSFileGet(sound, piece.data(), 100), 16u);
  QTSFileClose(sound);
  QTSFileClose(nullptr);

  QTSFile *u8 = QTSFileOpen(test::data_path("quicktime/gst_u8.mov").c_str(), 1);
  ASSERT_NE(u8, nullptr);
  EXPECT_EQ(u8->bits, 8u);
  QTSFileGoto(u8, 60000);
  EXPECT_EQ(QTSFileGet(u8, piece.data(), 100), 16u);
  EXPECT_EQ(piece[0], 0x80);
  EXPECT_EQ(piece[15], 0x80);
  QTSFileClose(u8);
  EXPECT_EQ(QTSFileOpen(path.c_str(), 2), nullptr);  // there is one sound track
  EXPECT_EQ(QTSFileOpen(test::data_path("quicktime/gst_rgb.mov").c_str(), 0), nullptr);
}

TEST(QtReaders, WideSamplesAreDeliveredAndReportedAs16Bit) {
  test::TempDir dir;
  test::QtMovieSpec spec;
  spec.time_scale = 8000;
  spec.duration = 4;
  test::QtTrackSpec track;
  track.handler = "soun";
  track.description = test::sound_description("in24", 1, 24, 8000);
  track.time_scale = 8000;
  track.samples = {{0x12, 0x34, 0x56, 0xFE, 0xDC, 0xBA, 0x7F, 0xFF, 0xFF, 0x80, 0x00, 0x00}};
  track.constant_size = 1;
  track.sample_count = 4;
  spec.tracks.push_back(track);
  const std::string path = dir.file("in24.mov");
  test::write_file(path, test::build_mov(spec));
  QTSFile *sound = QTSFileOpen(path.c_str(), 0);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->bits, 16u);
  EXPECT_EQ(sound->bytes_per_frame, 2u);
  EXPECT_EQ(sound->total_bytes, 8u);
  int16_t pcm[4];
  ASSERT_EQ(QTSFileGet(sound, pcm, 8), 8u);
  EXPECT_EQ(pcm[0], 0x1234);
  EXPECT_EQ(pcm[1], static_cast<int16_t>(0xFEDC));
  EXPECT_EQ(pcm[2], 0x7FFF);
  EXPECT_EQ(pcm[3], -32768);
  QTSFileClose(sound);
}

TEST(QtReaders, FailedStartUpStaysUntilShutdown) {
  const std::string path = test::data_path("quicktime/gst_rgb.mov");
  TOVQTShutdown();
  qt_fail_startup_for_testing(true);
  EXPECT_EQ(QTFileOpen(path.c_str(), 0, 0), nullptr);
  EXPECT_EQ(qt_state_for_testing(), 2u);
  qt_fail_startup_for_testing(false);
  // The module would start now, but the failed state holds until shut-down.
  EXPECT_EQ(QTFileOpen(path.c_str(), 0, 0), nullptr);
  EXPECT_EQ(QTSFileOpen(test::data_path("quicktime/gst_s16le.mov").c_str(), 0), nullptr);
  TOVQTShutdown();
  EXPECT_EQ(qt_state_for_testing(), 0u);
  QTFile *file = QTFileOpen(path.c_str(), 0, 0);
  EXPECT_NE(file, nullptr);
  EXPECT_EQ(qt_state_for_testing(), 1u);
  QTFileClose(file);
  TOVAVIInit();
  TOVAVIInit();
  EXPECT_EQ(TOVVICInit(), 1);
}

}  // namespace
}  // namespace tov::media
