// AVI reader: GStreamer-made files against GStreamer's own dumps, hand-built RLE files
// with palette changes, zero-size frames and seeks, refused codecs and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <cstring>

#include "avi_test_builder.h"
#include "media/avi/avi_reader.h"
#include "media/movie/frame_buffer.h"
#include "media/movie/movie_source.h"

namespace tov::media {
namespace {

using test::AviChunkSpec;
using test::AviStreamSpec;
using test::Bytes;

// Opens bytes in memory; they are kept for the rest of the run, as the reader reads
// them in place.
std::unique_ptr<AviReader> open_bytes(std::vector<uint8_t> bytes, std::string &error) {
  static std::deque<std::vector<uint8_t>> kept;
  kept.push_back(std::move(bytes));
  return AviReader::open(memory_source(kept.back()), error);
}

// Largest channel difference between a decoded frame and an RGB dump. With
// interior_only, pixels next to a colour edge in the dump are left out: the dumps'
// converter filters subsampled chroma across edges, which is not part of the format.
int max_difference(const FrameView &frame, const std::vector<uint8_t> &rgb, bool interior_only = false) {
  const int w = frame.width, h = frame.height;
  std::vector<uint8_t> bgra(static_cast<size_t>(w) * h * 4);
  frame_to_bgra(frame, bgra.data(), static_cast<size_t>(w) * 4);
  if (rgb.size() != static_cast<size_t>(w) * h * 3) return 256;
  const auto same = [&](int x, int y, int dx, int dy) {
    const int nx = std::clamp(x + dx, 0, w - 1), ny = std::clamp(y + dy, 0, h - 1);
    return std::memcmp(&rgb[3 * (y * w + x)], &rgb[3 * (ny * w + nx)], 3) == 0;
  };
  int worst = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (interior_only && !(same(x, y, -2, 0) && same(x, y, 2, 0) && same(x, y, 0, -2) && same(x, y, 0, 2))) continue;
      const size_t i = static_cast<size_t>(y * w + x);
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(bgra[4 * i + 2 - c] - rgb[3 * i + c]));
    }
  }
  return worst;
}

struct GstCase {
  const char *name;
  int tolerance;  // raw RGB and grey are exact; YUV: our BT.601 matrix and the dumps differ by up to 5
  bool interior_only = false;
};

class AviGstreamerFrames : public testing::TestWithParam<GstCase> {};

TEST_P(AviGstreamerFrames, DecodeEqualsGstreamerDumps) {
  const GstCase &c = GetParam();
  std::string error;
  auto reader = AviReader::open_file(test::data_path(std::string("avi/gst_") + c.name + ".avi").c_str(), error);
  ASSERT_TRUE(reader) << error;
  ASSERT_EQ(reader->frame_count(), 3u);
  EXPECT_EQ(reader->width(), 64);
  EXPECT_EQ(reader->height(), 48);
  EXPECT_EQ(reader->video_header().rate, 10u);
  EXPECT_EQ(reader->video_header().scale, 1u);
  for (uint32_t n : {2u, 0u, 1u}) {  // out of order: every frame stands alone
    FrameView view;
    ASSERT_TRUE(reader->read_frame(n, view, error)) << error;
    const auto dump = test::read_file(test::data_path("avi/gst_" + std::string(c.name) + "_" + std::to_string(n) + ".rgb"));
    EXPECT_LE(max_difference(view, dump, c.interior_only), c.tolerance) << c.name << " frame " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, AviGstreamerFrames,
                         testing::Values(GstCase{"bgr", 0}, GstCase{"gray8", 0}, GstCase{"i420", 6, true}, GstCase{"yuy2", 6, true},
                                         GstCase{"mjpeg", 6, true}),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST(AviReader, SoundEqualsGstreamerPcm) {
  struct Case {
    const char *avi;
    const char *raw;
    uint16_t channels, bits;
  };
  for (const Case &c : {Case{"avi/gst_bgr_s16.avi", "avi/gst_s16.raw", 2, 16}, Case{"avi/gst_bgr_u8.avi", "avi/gst_u8.raw", 1, 8}}) {
    std::string error;
    auto reader = AviReader::open_file(test::data_path(c.avi).c_str(), error);
    ASSERT_TRUE(reader) << error;
    ASSERT_EQ(reader->sound_stream_count(), 1u);
    const AviSoundFormat &f = *reader->sound_format(0);
    EXPECT_EQ(f.tag, 1);
    EXPECT_EQ(f.channels, c.channels);
    EXPECT_EQ(f.bits, c.bits);
    EXPECT_EQ(f.rate, 8000u);
    const auto expected = test::read_file(test::data_path(c.raw));
    ASSERT_EQ(reader->sound_length(0) * f.block_align, expected.size());
    // Read in odd pieces so reads cross chunk boundaries.
    std::vector<uint8_t> got(expected.size());
    size_t done = 0;
    for (uint64_t block = 0; done < got.size();) {
      const size_t n = reader->read_sound(0, block, 333, got.data() + done, got.size() - done);
      ASSERT_GT(n, 0u);
      done += n;
      block += n / f.block_align;
    }
    EXPECT_EQ(got, expected) << c.avi;
    uint8_t extra[4];
    EXPECT_EQ(reader->read_sound(0, reader->sound_length(0), 1, extra, sizeof extra), 0u);
  }
}

// RLE8 frame: a run, a literal, an end of line, a delta, end of picture.
std::vector<uint8_t> rle8_key(uint8_t colour) {
  std::vector<uint8_t> f;
  for (int y = 0; y < 4; ++y) f.insert(f.end(), {8, colour, 0, 0});
  f.insert(f.end(), {0, 1});
  return f;
}

TEST(AviReader, Rle8DeltaFramesPaletteChangesZeroSizeAndSeeks) {
  const std::vector<AviStreamSpec> streams = {{"vids", test::bitmap_format(8, 4, 8, 1, 256)}};
  const std::vector<uint8_t> delta = {0, 2, 2, 1, 3, 9, 0, 1};  // move to (2, row 1 from bottom), paint 3 pixels of 9
  Bytes change;
  change.u8(9).u8(1).le16(0).u8(0x11).u8(0x22).u8(0x33).u8(0);  // entry 9 becomes 0x112233
  const std::vector<AviChunkSpec> chunks = {
      {"00dc", rle8_key(5), true},  {"00dc", delta, false},       {"00dc", {}, false},
      {"00pc", change.data, false}, {"00dc", {0, 1}, false},     {"00dc", rle8_key(7), true},
  };
  for (bool indexed : {true, false}) {
    std::string error;
    auto reader = open_bytes(test::build_avi(streams, chunks, indexed), error);
    ASSERT_TRUE(reader) << error;
    ASSERT_EQ(reader->frame_count(), 5u);
    EXPECT_EQ(reader->frame_bytes(2), 0u);
    FrameView view;
    // Frame 3 first: decoded from the key frame 0 through the deltas; the palette
    // change before it applies.
    ASSERT_TRUE(reader->read_frame(3, view, error)) << error;
    ASSERT_EQ(view.bits, 8);
    const uint8_t *row2 = view.top_row + 2 * view.pitch;  // second row from the bottom
    EXPECT_EQ(row2[1], 5);
    EXPECT_EQ(row2[2], 9);
    EXPECT_EQ(row2[4], 9);
    EXPECT_EQ(row2[5], 5);
    EXPECT_EQ(view.palette[9] & 0xFFFFFF, 0x112233u);
    // Back to frame 1: same picture, the original palette.
    ASSERT_TRUE(reader->read_frame(1, view, error)) << error;
    EXPECT_EQ(view.top_row[2 * view.pitch + 3], 9);
    EXPECT_EQ(view.palette[9] & 0xFFFFFF, (9u << 16 | 246u << 8 | 4u));
    // Frame 2 has no data: frame 1 again.
    ASSERT_TRUE(reader->read_frame(2, view, error)) << error;
    EXPECT_EQ(view.top_row[2 * view.pitch + 3], 9);
    // Frame 4 is a key frame: a seek there starts from it.
    ASSERT_TRUE(reader->read_frame(4, view, error)) << error;
    EXPECT_EQ(view.top_row[2 * view.pitch + 3], 7);
    EXPECT_FALSE(reader->read_frame(5, view, error));
  }
}

// A clip whose only index is an OpenDML one, with the key flag on frame 0 alone: a seek
// to frame 3 decodes from frame 0 through every change.
TEST(AviReader, OpenDmlKeyFlagsPickTheFrameASeekStartsFrom) {
  const std::vector<AviStreamSpec> streams = {{"vids", test::bitmap_format(8, 4, 8, 1, 256)}};
  // Frame n paints the first two pixels of row n from the bottom in colour 8 + n.
  auto change = [](uint8_t n) { return std::vector<uint8_t>{0, 2, 0, n, 2, static_cast<uint8_t>(8 + n), 0, 1}; };
  const std::vector<AviChunkSpec> chunks = {
      {"00dc", rle8_key(5), true}, {"00dc", change(1), false}, {"00dc", change(2), false}, {"00dc", change(3), false}};
  const std::vector<uint8_t> file = test::build_avi(streams, chunks, test::AviIndex::kOpenDml);
  ASSERT_EQ(std::search(file.begin(), file.end(), std::begin("idx1"), std::end("idx1") - 1), file.end());
  std::string error;
  auto reader = open_bytes(file, error);
  ASSERT_TRUE(reader) << error;
  ASSERT_EQ(reader->frame_count(), 4u);
  FrameView view;
  ASSERT_TRUE(reader->read_frame(3, view, error)) << error;
  ASSERT_EQ(view.bits, 8);
  for (int y = 0; y < 4; ++y) {
    const uint8_t *row = view.top_row + y * view.pitch;
    const int from_bottom = 3 - y;
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(row[x], from_bottom > 0 && x < 2 ? 8 + from_bottom : 5) << "row " << y << ", pixel " << x;
  }
}

TEST(AviReader, Rle4AndUncompressedDepths) {
  std::string error;
  // RLE4: a run alternating colours 1 and 2, then a literal 3,4,5 (padded to 16 bits).
  const std::vector<uint8_t> rle4 = {4, 0x12, 0, 3, 0x34, 0x50, 0, 0, 0, 1};
  auto reader = open_bytes(test::build_avi({{"vids", test::bitmap_format(8, 1, 4, 2, 16)}}, {{"00dc", rle4}}), error);
  ASSERT_TRUE(reader) << error;
  FrameView view;
  ASSERT_TRUE(reader->read_frame(0, view, error)) << error;
  const uint8_t expected[8] = {1, 2, 1, 2, 3, 4, 5, 0};
  EXPECT_EQ(std::memcmp(view.top_row, expected, 8), 0);

  // 16-bit 5-5-5 bottom-up and 32-bit top-down.
  Bytes pixels16;
  pixels16.le16(0x7C00).le16(0x001F).le16(0x03E0).le16(0x7FFF);  // bottom row: red, blue; top: green, white
  reader = open_bytes(test::build_avi({{"vids", test::bitmap_format(2, 2, 16, 0)}}, {{"00db", pixels16.data}}), error);
  ASSERT_TRUE(reader) << error;
  ASSERT_TRUE(reader->read_frame(0, view, error)) << error;
  ASSERT_EQ(view.bits, 32);
  uint32_t top_left;
  std::memcpy(&top_left, view.top_row, 4);
  EXPECT_EQ(top_left, 0xFF00FF00u);
  Bytes pixels32;
  pixels32.le32(0x80112233).le32(0).le32(0).le32(0);
  reader = open_bytes(test::build_avi({{"vids", test::bitmap_format(2, -2, 32, 0)}}, {{"00db", pixels32.data}}), error);
  ASSERT_TRUE(reader) << error;
  ASSERT_TRUE(reader->read_frame(0, view, error)) << error;
  std::memcpy(&top_left, view.top_row, 4);
  EXPECT_EQ(top_left, 0x80112233u);
}

TEST(AviReader, RefusedCodecNamesItAndKeepsTheSound) {
  std::string error;
  const std::vector<AviStreamSpec> streams = {{"vids", test::bitmap_format(16, 16, 24, 0x30355649 /* IV50 */)},
                                              {"auds", test::pcm_format(1, 8000, 16)}};
  auto reader = open_bytes(test::build_avi(streams, {{"00dc", {1, 2, 3}}, {"01wb", {10, 0, 20, 0}}}), error);
  ASSERT_TRUE(reader) << error;
  FrameView view;
  EXPECT_FALSE(reader->read_frame(0, view, error));
  EXPECT_EQ(error, "unsupported video codec 'IV50' (Indeo)");
  uint8_t pcm[4];
  EXPECT_EQ(reader->read_sound(0, 0, 2, pcm, sizeof pcm), 4u);
  EXPECT_EQ(pcm[2], 20);
}

TEST(AviReader, LiesAboutSizesAreRefused) {
  const std::vector<AviStreamSpec> streams = {{"vids", test::bitmap_format(4, 4, 8, 0, 256)}};
  const std::vector<uint8_t> good = test::build_avi(streams, {{"00db", std::vector<uint8_t>(16, 1)}});
  std::string error;
  ASSERT_TRUE(open_bytes(good, error)) << error;
  // The idx1 entry's size grows past the file.
  std::vector<uint8_t> bad = good;
  bad[bad.size() - 4] = 0xFF;
  bad[bad.size() - 1] = 0x7F;
  EXPECT_FALSE(open_bytes(bad, error));
  EXPECT_EQ(error, "index entry points past the end of the file");
  // Not an AVI at all, and a RIFF of another form.
  EXPECT_FALSE(open_bytes({'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, error));
  EXPECT_EQ(error, "not an AVI file");
  // A frame shorter than its picture is a frame error, not a crash.
  auto reader = open_bytes(test::build_avi(streams, {{"00db", std::vector<uint8_t>(3, 1)}}), error);
  ASSERT_TRUE(reader) << error;
  FrameView view;
  EXPECT_FALSE(reader->read_frame(0, view, error));
  // A header that claims a giant picture.
  EXPECT_TRUE(open_bytes(test::build_avi({{"vids", test::bitmap_format(100000, 100000, 24, 0)}}, {}), error));
  reader = open_bytes(test::build_avi({{"vids", test::bitmap_format(100000, 100000, 24, 0)}}, {{"00db", {1}}}), error);
  ASSERT_TRUE(reader);
  EXPECT_FALSE(reader->read_frame(0, view, error));
  EXPECT_NE(reader->video_error().find("out of range"), std::string::npos);
}

// A chunk of odd length (8-bit mono sound) is followed by a pad byte: the frames and the
// sound after it are found where they are, by the index and by the walk over 'movi'.
TEST(AviReader, OddChunksArePaddedOver) {
  const std::vector<AviStreamSpec> streams = {{"vids", test::bitmap_format(4, 4, 8, 0, 256)},
                                              {"auds", test::pcm_format(1, 8000, 8)}};
  const std::vector<AviChunkSpec> chunks = {{"01wb", {1, 2, 3}},
                                            {"00db", std::vector<uint8_t>(16, 7)},
                                            {"01wb", {4, 5, 6, 7, 8}},
                                            {"00db", std::vector<uint8_t>(16, 9)}};
  for (bool indexed : {true, false}) {
    SCOPED_TRACE(indexed ? "with an index" : "without an index");
    std::string error;
    auto reader = open_bytes(test::build_avi(streams, chunks, indexed), error);
    ASSERT_TRUE(reader) << error;
    ASSERT_EQ(reader->frame_count(), 2u);
    FrameView view;
    ASSERT_TRUE(reader->read_frame(1, view, error)) << error;
    EXPECT_EQ(view.top_row[0], 9);
    ASSERT_EQ(reader->sound_stream_count(), 1u);
    ASSERT_EQ(reader->sound_length(0), 8u);
    std::vector<uint8_t> sound(8);
    EXPECT_EQ(reader->read_sound(0, 0, 8, sound.data(), sound.size()), 8u);
    EXPECT_EQ(sound, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  }
}

TEST(AviReader, ChunkIndexTruncatedRecordingKeepsWholeFrames) {
  const std::vector<AviStreamSpec> streams = {{"vids", test::bitmap_format(4, 4, 8, 0, 256)}};
  std::vector<uint8_t> file = test::build_avi(
      streams, {{"00db", std::vector<uint8_t>(16, 1)}, {"00db", std::vector<uint8_t>(16, 2)}}, false);
  file.erase(file.end() - 10, file.end());  // cut inside the second frame
  std::string error;
  auto reader = open_bytes(file, error);
  ASSERT_TRUE(reader) << error;
  EXPECT_EQ(reader->frame_count(), 1u);
}

}  // namespace
}  // namespace tov::media

namespace tov::media {
namespace {

TEST(AviCodecs, CramBlocksAndCinepakVectors) {
  std::string error;
  FrameBuffer buffer;
  // 'CRAM' 8-bit, 8×4: a fill block of colour 5, then a two-colour block whose mask
  // sets only the bottom-left pixel (colour A = 1; the rest colour B = 2), then the end.
  auto cram = make_avi_video_codec(test::bitmap_format(8, 4, 8, test::fourcc("CRAM"), 256), buffer, error);
  ASSERT_TRUE(cram) << error;
  ASSERT_TRUE(cram->decode(std::vector<uint8_t>{0x05, 0x80, 0x01, 0x00, 1, 2, 0, 0}, buffer, error)) << error;
  EXPECT_EQ(buffer.row(0)[0], 5);
  EXPECT_EQ(buffer.row(3)[3], 5);
  EXPECT_EQ(buffer.row(3)[4], 1);
  EXPECT_EQ(buffer.row(3)[5], 2);
  EXPECT_EQ(buffer.row(0)[4], 2);

  // 'cvid', 8×4 in one strip: a V1 codebook of two entries, then V1-only vectors 0, 1.
  const std::vector<uint8_t> frame = {
      0x00, 0x00, 0x00, 0x30, 0x00, 0x08, 0x00, 0x04, 0x00, 0x01,  // frame header, one strip
      0x10, 0x00, 0x00, 0x22, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x08,  // strip header
      0x22, 0x00, 0x00, 0x10, 10, 20, 30, 40, 5, 250, 200, 150, 100, 50, 0, 0,  // V1 codebook
      0x32, 0x00, 0x00, 0x06, 0, 1};                                         // vectors
  auto cvid = make_avi_video_codec(test::bitmap_format(8, 4, 24, test::fourcc("cvid")), buffer, error);
  ASSERT_TRUE(cvid) << error;
  ASSERT_TRUE(cvid->decode(frame, buffer, error)) << error;
  uint32_t p;
  std::memcpy(&p, buffer.row(0), 4);
  EXPECT_EQ(p, 0xFF000E14u);  // y 10, u 5, v -6: red 10 - 12 (0), green 10 - 2 + 6, blue 10 + 10
  std::memcpy(&p, buffer.row(3) + 12, 4);
  EXPECT_EQ(p, 0xFF1C2C32u);  // entry 0's fourth luma (40) covers the bottom-right quadrant
  std::memcpy(&p, buffer.row(0) + 16, 4);
  EXPECT_EQ(p, 0xFFC8C8C8u);  // the second block: entry 1, luma 200, no chroma
}

}  // namespace
}  // namespace tov::media
