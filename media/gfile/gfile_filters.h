// The filter stages of GFile frames that work on 32-bit pixels: de-interlace, gamma,
// black clamp, contrast, brightness and the 3 × 3 median.
#pragma once

#include <cstdint>

namespace tov {

// A 32-bit frame: width × height pixels, rows pitch pixels apart.
struct Frame32 {
  uint32_t *pixels;
  uint32_t width;
  uint32_t height;
  uint32_t pitch;
};

// Keeps the even (mode 1) or odd (mode 2) lines and fills the others with averages; with
// blended, each kept line is first mixed 3:1 with its partner of the other field.
void deinterlace(const Frame32 &source, const Frame32 &destination, uint32_t mode, bool blended);
// Applies gamma (when not 1), the black clamp, contrast (0 to 128) and brightness (in
// percent) to red, green and blue in place; alpha is kept.
void adjust_colours(const Frame32 &frame, float gamma, uint32_t black_clamp, uint32_t contrast, uint32_t brightness);
// The 3 × 3 median of every inner pixel, per channel, with the five constants 251 to 255
// among the values (edges copied).
void median3(const Frame32 &source, const Frame32 &destination);

}  // namespace tov
