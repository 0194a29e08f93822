// Colour lookup tables shared by the YUV to 32-bit converters.
#pragma once

#include <cstdint>

namespace tov::yuv {

// A chroma term is (scale * sample + offset) / 32768, truncated toward zero.
struct TermFormula {
  int32_t scale;
  int32_t offset;
};

inline constexpr TermFormula kCbBlueFormula{66101, -8460928};
inline constexpr TermFormula kCrGreenFormula{-26639, 3409792};
inline constexpr TermFormula kCbGreenFormula{-12837, 1643136};
inline constexpr TermFormula kCrRedFormula{52299, -6694272};

// Luma scale: (clamp(Y - 16, 0, 219) * kLumaScale) / 32768.
inline constexpr int32_t kLumaScale = 38154;
inline constexpr int32_t kLumaRange = 219;

constexpr int32_t luma_term(int y) {
  const int32_t y1 = y < 16 ? 0 : (y - 16 > kLumaRange ? kLumaRange : y - 16);
  return y1 * kLumaScale / 32768;
}

constexpr int32_t chroma_term(TermFormula formula, int sample) {
  return (formula.scale * sample + formula.offset) / 32768;
}

// Grey level of a luma sample: 0 up to 16, 255 from 235 on, linear between.
constexpr uint32_t grey_level(int y) {
  const int32_t y1 = y < 16 ? 0 : (y - 16 > kLumaRange ? kLumaRange : y - 16);
  return static_cast<uint32_t>(255 * y1 / kLumaRange);
}

// The clamp table covers every sum of a luma term and a chroma term with room to spare;
// entry kClampZero + k is clamp(k, 0, 255).
inline constexpr int kClampZero = 512;
inline constexpr int kClampSize = 1024;

struct YUVTables {
  int32_t luma[256];
  int32_t cb_blue[256];
  int32_t cr_green[256];
  int32_t cb_green[256];
  int32_t cr_red[256];
  // luma_clamp[Y][t] = clamp(luma[Y] + t, 0, 255) for every chroma term t.
  const uint32_t *luma_clamp[256];
  // 32-bit grey pixels (alpha byte 0).
  uint32_t grey[256];
};

// Built at compile time; never changes, so any thread may read it.
extern const YUVTables kYUVTables;

// Whether the processor's time-stamp counter can be read (the alignment and line
// doubling votes need it).
bool timestamp_usable();

// For tests: 1 makes the counter count as usable, -1 as unusable, 0 returns to the probe.
void force_timestamp_state(int state);

}  // namespace tov::yuv
