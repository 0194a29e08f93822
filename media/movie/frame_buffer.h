// Decoded picture shared by the movie readers: an owned top-down pixel buffer of 8, 24
// or 32 bits per pixel with a 256-entry palette, and the view handed to callers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tov::media {

// What a reader hands back for one frame. Rows are pitch bytes apart from top_row (a
// negative pitch walks up through memory); palette entries are 0xAARRGGBB values
// (blue, green, red, alpha bytes) and matter for 8-bit frames only.
struct FrameView {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bits = 0;
  int32_t pitch = 0;
  const uint8_t *top_row = nullptr;
  const uint32_t *palette = nullptr;
};

class FrameBuffer {
 public:
  // Sets the geometry and gives the pixels back; false when the size is out of range
  // (either side above 32768, or more than 256 MB of pixels). The pixels come into being
  // on the first write, so a header's claim alone costs no memory, nor does a frame that
  // a codec refuses before drawing.
  bool reset(int32_t width, int32_t height, int32_t bits);
  // Makes the pixels of the set geometry exist, cleared to zero when they did not before.
  void allocate() {
    if (pixels_.empty()) pixels_.assign(pitch_ * static_cast<size_t>(height_), 0);
  }

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t bits() const { return bits_; }
  size_t pitch() const { return pitch_; }
  // Writing access makes the pixels exist first.
  uint8_t *row(int32_t y) {
    allocate();
    return pixels_.data() + static_cast<size_t>(y) * pitch_;
  }
  const uint8_t *row(int32_t y) const { return pixels_.data() + static_cast<size_t>(y) * pitch_; }
  std::span<uint8_t> pixels() {
    allocate();
    return pixels_;
  }
  std::array<uint32_t, 256> &palette() { return palette_; }
  const std::array<uint32_t, 256> &palette() const { return palette_; }
  FrameView view() const;

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t bits_ = 0;
  size_t pitch_ = 0;
  std::vector<uint8_t> pixels_;
  std::array<uint32_t, 256> palette_{};
};

// Converts any frame view into top-down 32-bit pixels (alpha 255 for 8 and 24 bits,
// kept for 32) in a caller's buffer of height rows of dest_pitch bytes.
void frame_to_bgra(const FrameView &frame, uint8_t *destination, size_t dest_pitch);

// The two colour conversions the codecs share: BT.601 studio-range YCbCr to a 32-bit
// pixel, and 5-bit or 6-bit channel expansion.
uint32_t ycbcr_to_bgra(int y, int cb, int cr);
inline uint32_t expand5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t expand6(uint32_t v) { return (v << 2) | (v >> 4); }
inline uint32_t rgb555_to_bgra(uint32_t v) {
  return 0xFF000000u | expand5((v >> 10) & 31) << 16 | expand5((v >> 5) & 31) << 8 | expand5(v & 31);
}
inline uint32_t rgb565_to_bgra(uint32_t v) {
  return 0xFF000000u | expand5((v >> 11) & 31) << 16 | expand6((v >> 5) & 63) << 8 | expand5(v & 31);
}
inline void store32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace tov::media
