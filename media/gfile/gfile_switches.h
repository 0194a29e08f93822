// The conversion switches shared by every program that reads pictures through GFile.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tov {

// Where each switch goes; a null output leaves its switch in the line.
struct ConversionOutputs {
  uint32_t *open_flags = nullptr;
  int32_t *f_numerator = nullptr, *f_denominator = nullptr;
  int32_t *a_numerator = nullptr, *a_denominator = nullptr;
  int32_t *denoise = nullptr;
  uint32_t *smoothing = nullptr, *contrast = nullptr, *brightness = nullptr;
  float *gamma = nullptr;
  uint32_t *black_clamp = nullptr;
  int32_t *scale_width = nullptr, *scale_height = nullptr;
  int32_t *x = nullptr, *y = nullptr, *w = nullptr, *h = nullptr, *s = nullptr, *e = nullptr;
  uint32_t *u = nullptr, *i = nullptr, *q = nullptr, *rotation = nullptr;
  uint8_t *d = nullptr, *t = nullptr;
  char *palette_file = nullptr;
  size_t palette_file_size = 0;  // bytes of palette_file; a longer name is cut to fit
};

// Reads and removes the switches of line into the outputs.
void read_conversion_switches(char *line, const ConversionOutputs &out);

// A scale switch's fraction as GFileOpen's scale setting: 0 the source size, a positive
// size, −1 keep the aspect, below −1000 a factor in thousandths (−1000 − factor × 1000).
int32_t scale_setting(int32_t numerator, int32_t denominator);

// A rate switch's fraction: a negative value is a frame time (milliseconds, or 10 µs units
// below −1500) turned into a reduced rate; a value of 0 or more stays as read.
void rate_setting(int32_t &numerator, int32_t &denominator);

}  // namespace tov
