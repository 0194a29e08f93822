// Packed 4:2:2 YUV pictures (two pixels in four bytes), shared by the AVI codecs and the
// QuickTime ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "media/movie/frame_buffer.h"

namespace tov::media {

enum class Packed422 {
  kUyvy,              // U Y0 V Y1 (AVI 'UYVY', QuickTime '2vuy')
  kYuyv,              // Y0 U Y1 V (AVI 'YUY2', QuickTime 'yuvs')
  kYuyvSignedChroma,  // Y0 U Y1 V with chroma stored signed (QuickTime 'yuv2')
};

// Bytes of one unpadded row.
inline size_t packed_422_row_bytes(int32_t width) { return ((static_cast<size_t>(width) + 1) / 2) * 4; }

// Converts rows of row_bytes each into the 32-bit buffer; false when bytes is shorter
// than the picture.
bool decode_packed_422(std::span<const uint8_t> bytes, size_t row_bytes, Packed422 layout, FrameBuffer &out);

}  // namespace tov::media
