// Planar YUV and grey AVI frames: tightly packed planes and planes whose rows are rounded
// up to 4 bytes both decode right (checked on GStreamer-made files at awkward sizes and
// on hand-built frames); a frame whose size fits neither layout is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>

#include "avi_test_builder.h"
#include "media/avi/avi_reader.h"
#include "media/image/image.h"
#include "media/movie/frame_buffer.h"
#include "media/movie/movie_source.h"

namespace tov::media {
namespace {

// Mean channel difference between a decoded frame and a picture GStreamer converted to
// RGB itself. Subsampled chroma is filtered across colour edges by its converter, so a
// right decode is close on average, a wrong layout far off.
double mean_difference(const FrameView &frame, const Picture &picture) {
  const auto w = static_cast<size_t>(frame.width), h = static_cast<size_t>(frame.height);
  std::vector<uint8_t> bgra(w * h * 4);
  frame_to_bgra(frame, bgra.data(), w * 4);
  double sum = 0;
  for (size_t i = 0; i < w * h; ++i)
    for (size_t c = 0; c < 3; ++c) sum += std::abs(bgra[4 * i + c] - picture.pixels[3 * i + c]);
  return sum / static_cast<double>(w * h * 3);
}

TEST(AviPlanarFrames, GstreamerPaddedRowsDecodeLikeGstreamer) {
  for (const char *name : {"i420_854x480", "i420_100x60", "i420_161x121", "gray8_161x121"}) {
    SCOPED_TRACE(name);
    std::string error;
    auto reader = AviReader::open_file(test::data_path(std::string("avi/gst_") + name + ".avi").c_str(), error);
    ASSERT_TRUE(reader) << error;
    FrameView view;
    ASSERT_TRUE(reader->read_frame(0, view, error)) << error;
    Picture picture;
    ASSERT_TRUE(png_decode(test::read_file(test::data_path(std::string("avi/gst_") + name + ".png")), picture, false));
    ASSERT_EQ(picture.info.width, static_cast<uint32_t>(view.width));
    ASSERT_EQ(picture.info.height, static_cast<uint32_t>(view.height));
    EXPECT_LT(mean_difference(view, picture), 2.0);
  }
}

std::unique_ptr<AviReader> open_bytes(std::vector<uint8_t> bytes, std::string &error) {
  static std::deque<std::vector<uint8_t>> kept;  // the reader reads them in place
  kept.push_back(std::move(bytes));
  return AviReader::open(memory_source(kept.back()), error);
}

// A 5 × 3 frame: luma 16 + 10 × (x + 5y), the blue-difference plane 60 + chroma index,
// the red-difference plane 200 - chroma index, stored in the given order with each row
// `stride` (luma) or `chroma_stride` bytes long and `luma_rows` luma rows.
std::vector<uint8_t> planar_frame(bool cb_first, size_t stride, size_t chroma_stride, size_t luma_rows) {
  std::vector<uint8_t> frame(stride * luma_rows + 2 * chroma_stride * 2, 0xEE);  // filler marks padding
  for (size_t y = 0; y < 3; ++y)
    for (size_t x = 0; x < 5; ++x) frame[y * stride + x] = static_cast<uint8_t>(16 + 10 * (x + 5 * y));
  uint8_t *first = frame.data() + stride * luma_rows;
  uint8_t *second = first + chroma_stride * 2;
  for (size_t y = 0; y < 2; ++y) {
    for (size_t x = 0; x < 3; ++x) {
      const auto i = static_cast<uint8_t>(x + 3 * y);
      (cb_first ? first : second)[y * chroma_stride + x] = static_cast<uint8_t>(60 + i);
      (cb_first ? second : first)[y * chroma_stride + x] = static_cast<uint8_t>(200 - i);
    }
  }
  return frame;
}

TEST(AviPlanarFrames, TightAndPaddedPlanesDecodeAlikeAndOtherSizesAreRefused) {
  struct Case {
    char fourcc[5];
    bool cb_first;
  } const cases[] = {{"I420", true}, {"YV12", false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fourcc);
    const std::vector<uint8_t> tight = planar_frame(c.cb_first, 5, 3, 3);
    const std::vector<uint8_t> padded = planar_frame(c.cb_first, 8, 4, 4);
    std::vector<uint8_t> longer = tight;
    longer.push_back(0);
    const std::vector<test::AviStreamSpec> streams = {{"vids", test::bitmap_format(5, 3, 12, test::fourcc(c.fourcc))}};
    std::string error;
    for (const auto &frame : {tight, padded}) {
      auto reader = open_bytes(test::build_avi(streams, {{"00dc", frame}}), error);
      ASSERT_TRUE(reader) << error;
      FrameView view;
      ASSERT_TRUE(reader->read_frame(0, view, error)) << error;
      std::vector<uint32_t> bgra(15);
      frame_to_bgra(view, reinterpret_cast<uint8_t *>(bgra.data()), 20);
      for (uint32_t y = 0; y < 3; ++y) {
        for (uint32_t x = 0; x < 5; ++x) {
          const int i = static_cast<int>(x / 2 + 3 * (y / 2));
          EXPECT_EQ(bgra[y * 5 + x] & 0xFFFFFF,
                    ycbcr_to_bgra(static_cast<int>(16 + 10 * (x + 5 * y)), 60 + i, 200 - i) & 0xFFFFFF)
              << frame.size() << " bytes, pixel " << x << "," << y;
        }
      }
    }
    for (const auto &frame : {longer, std::vector<uint8_t>(tight.begin(), tight.end() - 1)}) {
      auto reader = open_bytes(test::build_avi(streams, {{"00dc", frame}}), error);
      FrameView view;
      EXPECT_FALSE(reader && reader->read_frame(0, view, error)) << frame.size() << " bytes";
    }
  }
}

}  // namespace
}  // namespace tov::media
