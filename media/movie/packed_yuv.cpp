// Packed 4:2:2 YUV to 32-bit pixels.
#include "media/movie/packed_yuv.h"

namespace tov::media {

bool decode_packed_422(std::span<const uint8_t> bytes, size_t row_bytes, Packed422 layout, FrameBuffer &out) {
  const auto height = static_cast<size_t>(out.height());
  // Odd widths round up to a whole pair, so 5 pixels need 12 bytes.
  if (row_bytes < packed_422_row_bytes(out.width()) || bytes.size() / row_bytes < height) return false;
  // Flipping the top bit turns signed chroma into the form centred on 128: 0 becomes 128 and -128
  // becomes 0.
  const int chroma_flip = layout == Packed422::kYuyvSignedChroma ? 0x80 : 0;
  for (size_t y = 0; y < height; ++y) {
    const uint8_t *src = bytes.data() + y * row_bytes;
    uint8_t *dst = out.row(static_cast<int32_t>(y));
    for (size_t x = 0; x < static_cast<size_t>(out.width()); ++x) {
      // Two pixels share one chroma pair: x = 5 uses the group at byte 8 and its second luma.
      const uint8_t *pair = src + (x / 2) * 4;
      uint32_t pixel;
      if (layout == Packed422::kUyvy) pixel = ycbcr_to_bgra(pair[1 + (x & 1) * 2], pair[0], pair[2]);
      else pixel = ycbcr_to_bgra(pair[(x & 1) * 2], pair[1] ^ chroma_flip, pair[3] ^ chroma_flip);
      store32(dst + 4 * x, pixel);
    }
  }
  return true;
}

}  // namespace tov::media
