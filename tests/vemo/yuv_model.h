// Straightforward model of the YUV blits for the tests: plane layout, pixel formula and
// destination geometry written out pixel by pixel, independent of the converters.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "tov_yuv.h"

namespace yuv_model {

inline int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Black and below give 0 and anything above 235 counts as 235. The division drops the fraction, so
// the top value is 219 * 38154 / 32768 = 254, not 255.
inline int luma(int y) { return clamp(y - 16, 0, 219) * 38154 / 32768; }
// Each chroma term is zero at 128, as 66101 * 128 = 8460928. The division truncates towards zero,
// which a right shift would not do for negative sums: c = 127 gives -66101 / 32768 = -2, where a
// shift gives -3.
inline int cb_blue(int c) { return (66101 * c - 8460928) / 32768; }
inline int cr_green(int c) { return (3409792 - 26639 * c) / 32768; }
inline int cb_green(int c) { return (1643136 - 12837 * c) / 32768; }
inline int cr_red(int c) { return (52299 * c - 6694272) / 32768; }

inline uint32_t colour(int y, int cb, int cr) {
  const int l = luma(y);
  const auto blue = static_cast<uint32_t>(clamp(l + cb_blue(cb), 0, 255));
  // The two green terms are truncated separately before they are added. With cb = cr = 127 both
  // are 0, while one division of their sum, 39476 / 32768, would give 1.
  const auto green = static_cast<uint32_t>(clamp(l + cb_green(cb) + cr_green(cr), 0, 255));
  const auto red = static_cast<uint32_t>(clamp(l + cr_red(cr), 0, 255));
  return blue | green << 8 | red << 16;
}

inline uint32_t grey(int y) {
  if (y <= 16) return 0;
  if (y >= 235) return 0x00FFFFFF;
  // The multiplication copies the grey level into all three colour bytes, so exchanging red and
  // blue leaves it unchanged: y = 89 gives 255 * 73 / 219 = 85, or 0x555555.
  return static_cast<uint32_t>(255 * (y - 16) / 219) * 0x010101u;
}

inline uint32_t pixel(int y, int cb, int cr, int alpha, uint32_t flags) {
  uint32_t p = (flags & TOV_YUV_GREY) ? grey(y) : colour(y, cb, cr);
  // The exchange must come before alpha is merged in, because its masks clear the top byte.
  if (flags & TOV_YUV_EXCHANGE_RED_BLUE) p = (p & 0x00FF00) | (p & 0xFF) << 16 | (p >> 16 & 0xFF);
  return p | static_cast<uint32_t>(alpha) << 24;
}

// Y plane followed by the two chroma planes, and a separate alpha plane.
struct Planes {
  int pitch;
  int height;
  std::vector<uint8_t> data;
  std::vector<uint8_t> alpha;

  Planes(int pitch_, int height_)
      : pitch(pitch_),
        height(height_),
        data(size_t(pitch_) * height_ + 2 * size_t(pitch_ / 2) * (height_ / 2)),
        alpha(size_t(pitch_) * height_) {}

  void randomise(std::mt19937 &rng) {
    // The distribution draws int because the standard does not allow uint8_t as its result type.
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto &b : data) b = static_cast<uint8_t>(byte(rng));
    for (auto &b : alpha) b = static_cast<uint8_t>(byte(rng));
  }
};

struct Blit {
  int dx, dy, dpitch;  // dpitch in bytes
  int sx, sy, w, h;
  uint32_t flags;
  bool with_alpha;
};

inline void put(std::vector<uint8_t> &dest, long offset, uint32_t value) {
  // The copy puts no alignment demand on offset, which need not be a multiple of 4 when dpitch is
  // not.
  std::memcpy(dest.data() + offset, &value, 4);
}

// Writes into dest what the blit should write there, leaving every other byte alone.
inline void render(std::vector<uint8_t> &dest, const Planes &planes, const Blit &b) {
  const int mode = static_cast<int>(b.flags >> TOV_YUV_MODE_SHIFT) & 7;
  const uint8_t *y_plane = planes.data.data();
  const uint8_t *cr_plane = y_plane + long(planes.pitch) * planes.height;
  const uint8_t *cb_plane = cr_plane + long(planes.pitch / 2) * (planes.height / 2);
  long pitch = planes.pitch;
  int sy = b.sy;
  int h = b.h;
  if (mode == 6) {  // every other source row: all planes seen with twice the pitch
    // The plane starts above must use the undoubled pitch. With sy = 4 and h = 8, rows 2 to 5 read
    // luma rows 4, 6, 8 and 10, and chroma rows 2, 2, 4 and 4, since pitch / 2 now spans two
    // chroma rows.
    pitch *= 2;
    sy /= 2;
    h /= 2;
  }
  const bool wide = mode >= 3 && mode <= 5;
  const bool twice_high = mode == 1 || mode == 4;
  // Modes 2, 5 and 6 also advance two lines but write just the first, so the lines between keep
  // their old bytes.
  const long line_step = (mode == 0 || mode == 3 || mode == 7) ? b.dpitch : 2L * b.dpitch;
  const long origin = long(b.dy) * b.dpitch + 4L * b.dx;
  for (int r = 0; r < h && b.w > 0; ++r) {
    const int row = sy + r;
    for (int i = 0; i < b.w; ++i) {
      const int x = b.sx + i;
      const int alpha = b.with_alpha ? planes.alpha[size_t(row * pitch + x)] : 0;
      const uint32_t p = pixel(y_plane[row * pitch + x], cb_plane[(row / 2) * (pitch / 2) + x / 2],
                               cr_plane[(row / 2) * (pitch / 2) + x / 2], alpha, b.flags);
      // Only the offset within the run is doubled for wide modes; dx stays in destination pixels.
      // Source pixel i fills destination pixels dx + 2i and dx + 2i + 1.
      const long at = origin + r * line_step + 4L * (wide ? 2 * i : i);
      for (int copy = 0; copy < (twice_high ? 2 : 1); ++copy) {
        put(dest, at + copy * long(b.dpitch), p);
        if (wide) put(dest, at + copy * long(b.dpitch) + 4, p);
      }
    }
  }
}

inline void run(std::vector<uint8_t> &dest, const Planes &planes, const Blit &b) {
  if (b.with_alpha) {
    YUV_blit_32abpp(dest.data(), b.dx, b.dy, b.dpitch, planes.data.data(), b.sx, b.sy, b.w, b.h,
                    planes.pitch, planes.height, planes.alpha.data(), b.flags);
  } else {
    YUV_blit_32bpp(dest.data(), b.dx, b.dy, b.dpitch, planes.data.data(), b.sx, b.sy, b.w, b.h,
                   planes.pitch, planes.height, b.flags);
  }
}

}  // namespace yuv_model
