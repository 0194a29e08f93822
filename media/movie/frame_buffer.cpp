// Frame buffer geometry, conversion of any frame view to 32-bit pixels, and the YCbCr
// conversion the YUV codecs share.
#include "media/movie/frame_buffer.h"

#include <algorithm>
#include <cstring>

namespace tov::media {

// A refused size leaves the previous geometry and pixels untouched.
bool FrameBuffer::reset(int32_t width, int32_t height, int32_t bits) {
  constexpr int32_t kMaxSide = 32768;
  constexpr uint64_t kMaxBytes = 256u << 20;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
  if (bits != 8 && bits != 24 && bits != 32) return false;
  // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits take 9 bytes and get a pitch of
  // 12.
  const uint64_t pitch = (static_cast<uint64_t>(width) * static_cast<uint64_t>(bits) / 8 + 3) & ~uint64_t{3};
  if (pitch * static_cast<uint64_t>(height) > kMaxBytes) return false;
  width_ = width;
  height_ = height;
  bits_ = bits;
  pitch_ = static_cast<size_t>(pitch);
  // The pixels must be emptied because allocate() acts only on an empty buffer and would otherwise
  // keep the old size.
  pixels_ = {};
  return true;
}

// The view borrows the buffer's memory and doesn't allocate, so top_row refers to real pixels only
// after a first write.
FrameView FrameBuffer::view() const {
  return FrameView{width_, height_, bits_, static_cast<int32_t>(pitch_), pixels_.data(), palette_.data()};
}

void frame_to_bgra(const FrameView &frame, uint8_t *destination, size_t dest_pitch) {
  for (int32_t y = 0; y < frame.height; ++y) {
    // The signed product lets a negative pitch walk upwards: pitch -12 puts row 2 at top_row - 24.
    const uint8_t *src = frame.top_row + static_cast<ptrdiff_t>(y) * frame.pitch;
    uint8_t *out = destination + static_cast<size_t>(y) * dest_pitch;
    switch (frame.bits) {
      case 32:
        std::memcpy(out, src, static_cast<size_t>(frame.width) * 4);
        break;
      case 24:
        for (int32_t x = 0; x < frame.width; ++x, src += 3, out += 4) {
          out[0] = src[0];
          out[1] = src[1];
          out[2] = src[2];
          out[3] = 255;
        }
        break;
      default:
        for (int32_t x = 0; x < frame.width; ++x, out += 4) store32(out, frame.palette[src[x]] | 0xFF000000u);
        break;
    }
  }
}

uint32_t ycbcr_to_bgra(int y, int cb, int cr) {
  // Fixed point with 16 fraction bits: R = 1.164(Y-16) + 1.596(Cr-128), and so on.
  const int c = (y - 16) * 76309;
  const int d = cb - 128;
  const int e = cr - 128;
  // Adding 32768 rounds to nearest before the fraction is dropped. With neutral chroma, y = 16
  // gives 0 and y = 235 gives 255.
  const auto clamp = [](int v) { return static_cast<uint32_t>(std::clamp((v + 32768) >> 16, 0, 255)); };
  const uint32_t r = clamp(c + 104597 * e);
  const uint32_t g = clamp(c - 25675 * d - 53279 * e);
  const uint32_t b = clamp(c + 132201 * d);
  return 0xFF000000u | r << 16 | g << 8 | b;
}

}  // namespace tov::media
