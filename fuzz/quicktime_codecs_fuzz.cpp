// Fuzz target: each QuickTime video codec on its own. The first byte picks the codec and
// depth, the next two the picture size; the rest is two samples decoded one after the other.
#include <cstddef>
#include <cstdint>
#include <string>

#include "media/movie/byte_cursor.h"
#include "media/quicktime/qt_video.h"

namespace {

// Turns one input into a codec choice, a small picture and two samples, then decodes both. The
// table entry and size bytes fill a sample description, from which the codec is made. Decode
// results are ignored, so only a crash or a sanitizer report counts as a finding.
struct CodecCase {
  uint32_t format;
  uint16_t depth;
};

// In QuickTime, depths above 32 mean greyscale, so 33, 34, 36 and 40 are 1, 2, 4 and 8 bit grey.
// Reordering or inserting entries changes which codec a saved input reaches.
constexpr CodecCase kCases[] = {
    {tov::media::fourcc_be("raw "), 1},  {tov::media::fourcc_be("raw "), 2},  {tov::media::fourcc_be("raw "), 4},
    {tov::media::fourcc_be("raw "), 8},  {tov::media::fourcc_be("raw "), 16}, {tov::media::fourcc_be("raw "), 24},
    {tov::media::fourcc_be("raw "), 32}, {tov::media::fourcc_be("rle "), 1},  {tov::media::fourcc_be("rle "), 2},
    {tov::media::fourcc_be("rle "), 4},  {tov::media::fourcc_be("rle "), 8},  {tov::media::fourcc_be("rle "), 16},
    {tov::media::fourcc_be("rle "), 24}, {tov::media::fourcc_be("rle "), 32}, {tov::media::fourcc_be("2vuy"), 24},
    {tov::media::fourcc_be("yuv2"), 24}, {tov::media::fourcc_be("yuvs"), 24}, {tov::media::fourcc_be("rpza"), 16},
    {tov::media::fourcc_be("cvid"), 24}, {tov::media::fourcc_be("raw "), 33}, {tov::media::fourcc_be("raw "), 34},
    {tov::media::fourcc_be("raw "), 36}, {tov::media::fourcc_be("raw "), 40}, {tov::media::fourcc_be("smc "), 8},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  const CodecCase &c = kCases[data[0] % std::size(kCases)];
  tov::media::QtSampleDescription d;
  d.format = c.format;
  d.depth = c.depth;
  // Gives 1 to 64, never zero: byte 63 makes 64, byte 64 wraps to 1.
  d.width = static_cast<uint16_t>(1 + data[1] % 64);
  d.height = static_cast<uint16_t>(1 + data[2] % 64);
  std::string error;
  auto codec = tov::media::make_qt_video_codec(d, error);
  tov::media::FrameBuffer picture;
  if (!codec || !picture.reset(d.width, d.height, 32)) return 0;
  const std::span<const uint8_t> samples(data + 3, size - 3);
  // An odd byte goes to the second sample: 5 bytes split into 2 and 3.
  const size_t half = samples.size() / 2;
  codec->decode(samples.first(half), picture, error);
  // Runs even if the first decode failed, on the same codec and picture.
  codec->decode(samples.subspan(half), picture, error);
  return 0;
}
