// Fuzz target: each AVI video codec on its own. The first byte picks the codec, the next
// two the picture size; the rest is two frames decoded one after the other.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "media/avi/avi_codecs.h"
#include "media/movie/byte_cursor.h"

namespace {

// Runs one video codec without an AVI file around it: a case from the table and two size bytes
// become a bitmap header, from which the codec is made. Both frames go through the same codec and
// buffer, so the second decode starts from what the first left behind. Decode results are ignored.
struct CodecCase {
  uint16_t bits;
  uint32_t compression;
};

constexpr CodecCase kCases[] = {
    {1, 0}, {4, 0}, {8, 0}, {16, 0}, {24, 0}, {32, 0}, {8, 1}, {4, 2}, {16, 3},
    {16, tov::media::fourcc_le("YUY2")}, {16, tov::media::fourcc_le("UYVY")}, {12, tov::media::fourcc_le("I420")},
    {12, tov::media::fourcc_le("YV12")}, {8, tov::media::fourcc_le("Y800")}, {8, tov::media::fourcc_le("CRAM")},
    {16, tov::media::fourcc_le("MSVC")}, {24, tov::media::fourcc_le("cvid")},
};

void put32(std::vector<uint8_t> &v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  const CodecCase &c = kCases[data[0] % std::size(kCases)];
  // Each side is 1 to 64, never zero: a byte of 63 gives 64, and 64 wraps to 1.
  const uint32_t width = 1 + data[1] % 64, height = 1 + data[2] % 64;
  std::vector<uint8_t> header;
  put32(header, 40);
  put32(header, width);
  put32(header, height);
  header.push_back(1);
  header.push_back(0);
  header.push_back(static_cast<uint8_t>(c.bits));
  header.push_back(static_cast<uint8_t>(c.bits >> 8));
  put32(header, c.compression);
  // These five zero fields bring the header to the 40 bytes its first field states.
  for (int i = 0; i < 5; ++i) put32(header, 0);
  if (c.compression == 3) {  // 5-6-5 masks
    put32(header, 0xF800);
    put32(header, 0x07E0);
    put32(header, 0x001F);
  }
  // Room for 256 palette entries of four bytes, as an 8-bit picture can use.
  header.resize(header.size() + 1024, 0x40);
  tov::media::FrameBuffer buffer;
  std::string error;
  auto codec = tov::media::make_avi_video_codec(header, buffer, error);
  if (!codec) return 0;
  const std::span<const uint8_t> frames(data + 3, size - 3);
  // An odd byte goes to the second frame; a three-byte input gives two empty frames.
  const size_t half = frames.size() / 2;
  codec->decode(frames.first(half), buffer, error);
  codec->decode(frames.subspan(half), buffer, error);
  return 0;
}
