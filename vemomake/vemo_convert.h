// Input conversion of the compressor: 32-bit BGRA frames to the padded Y, Cr, Cb and
// alpha planes the coder works on, and the plane geometry of a compressed file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tov::vemomake {

class VemoCrew;

// Plane indices, in the order the coder handles the planes.
enum VemoPlaneIndex : unsigned { kVemoPlaneY = 0, kVemoPlaneCr = 1, kVemoPlaneCb = 2, kVemoPlaneAlpha = 3 };

// Sizes of the four planes of a picture: Y and alpha padded to multiples of 8, chroma
// half the picture (rounded up), then padded to multiples of 8.
struct VemoFrameGeometry {
  uint32_t width, height;
  uint32_t padded_width, padded_height;
  uint32_t chroma_width, chroma_height;
  bool has_chroma, has_alpha;

  uint32_t plane_width(unsigned plane) const {
    return plane == kVemoPlaneCr || plane == kVemoPlaneCb ? chroma_width : padded_width;
  }
  uint32_t plane_height(unsigned plane) const {
    return plane == kVemoPlaneCr || plane == kVemoPlaneCb ? chroma_height : padded_height;
  }
  size_t plane_bytes(unsigned plane) const { return size_t{plane_width(plane)} * plane_height(plane); }
  // Whether the file carries the plane (Y always).
  bool coded(unsigned plane) const {
    return plane == kVemoPlaneY || (plane == kVemoPlaneAlpha ? has_alpha : has_chroma);
  }
};

// Geometry of a width x height picture (both at least 1).
VemoFrameGeometry VemoMakeGeometry(uint32_t width, uint32_t height, bool has_chroma, bool has_alpha);

// Converts width x height pixels (bytes B, G, R, A; rows pitch bytes apart) into the four
// planes of the geometry's sizes. Samples outside the picture repeat the nearest sample of
// their row, then of their column.
// Bands of rows are converted on crew's threads, or on a crew of the call's own when crew
// is null.
void VemoConvertFrame(uint8_t *alpha, uint8_t *y, uint8_t *cr, uint8_t *cb, const uint8_t *pixels,
                      ptrdiff_t pitch, uint32_t width, uint32_t height, VemoCrew *crew = nullptr);

}  // namespace tov::vemomake
