// Conversion switches: frame range, window, scaling, filters, palette settings and rates
// read from a command line into GFileOpen's and GFileGet's settings.
#include "gfile_switches.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>

#include "core/text.h"
#include "tov_gfile.h"
#include "tov_text.h"

namespace tov {

namespace {

// Widens to 64 bits before taking the absolute value, so INT32_MIN gives 2147483648 instead of
// overflowing.
uint64_t magnitude(int32_t value) { return static_cast<uint64_t>(std::llabs(static_cast<int64_t>(value))); }

// Reduces a 64-bit fraction until it fits 32 bits.
void store_reduced(uint64_t numerator, uint64_t denominator, int32_t &out_numerator, int32_t &out_denominator) {
  // The divisor is 0 only when both parts are 0, and the test below then keeps the division from
  // running.
  const uint64_t divisor = std::gcd(numerator, denominator);
  if (divisor > 1) {
    numerator /= divisor;
    denominator /= divisor;
  }
  // A fraction that cannot be reduced far enough loses low bits from both parts, which keeps the
  // ratio only roughly. The denominator stops at 1, so it can't be shifted down to zero.
  while (numerator > 0x7FFFFFFF || denominator > 0x7FFFFFFF) {
    numerator >>= 1;
    denominator = std::max<uint64_t>(denominator >> 1, 1);
  }
  out_numerator = static_cast<int32_t>(numerator);
  out_denominator = static_cast<int32_t>(denominator);
}

int32_t clamp32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Splits the decimal 'Z' value from the top down: thousands for alpha, then 200 or 100 for the
// filter, and the rest for the low bits. With 1203 it sets GFILE_KEEP_ALPHA, leaves 203, sets
// GFILE_BOX and keeps 3.
uint32_t open_flags(char *line) {
  int32_t z = GetSwitchNum(line, 'Z', 0);
  const int32_t v = GetSwitchNum(line, ';', 0);
  uint32_t flags = 0;
  if (z >= 1000) {
    flags |= GFILE_KEEP_ALPHA;
    z %= 1000;
  }
  if (z >= 200) {
    flags |= GFILE_BOX;
    z %= 200;
  } else if (z >= 100) {
    flags |= GFILE_BILINEAR;
    z -= 100;
  }
  flags |= static_cast<uint32_t>(z) & 7u;
  // The low three bits are one choice, while 8 is a bit of its own: 9 gives even lines and
  // blending together.
  if ((v & 7) == 1) flags |= GFILE_EVEN_LINES;
  if ((v & 7) == 2) flags |= GFILE_ODD_LINES;
  if ((v & 8) != 0) flags |= GFILE_BLENDED;
  return flags;
}

void read_number(char *line, int character, int32_t default_value, int32_t *out) {
  if (out != nullptr) *out = GetSwitchNum(line, character, default_value);
}

// Negative numbers are not refused but wrap, so -1 is stored as 4294967295.
void read_unsigned(char *line, int character, int32_t default_value, uint32_t *out) {
  if (out != nullptr) *out = static_cast<uint32_t>(GetSwitchNum(line, character, default_value));
}

void read_scale(char *line, int character, int32_t *out) {
  if (out == nullptr) return;
  int32_t numerator = 0;
  int32_t denominator = 0;
  GetSwitchFractional(line, character, &numerator, &denominator, 0, 0);
  *out = scale_setting(numerator, denominator);
}

// Both outputs are needed: if either is null, the switch is not read and the other stays
// untouched.
void read_rate(char *line, int character, int32_t *numerator, int32_t *denominator) {
  if (numerator == nullptr || denominator == nullptr) return;
  GetSwitchFractional(line, character, numerator, denominator, 0, 0);
  rate_setting(*numerator, *denominator);
}

// The count q is settled first because both the default and the upper limit of i depend on it.
// With q at 200, i defaults to 28 and is cut to 56 at most. When out.q is null, q counts as 256
// and i can only be 0.
void read_palette_settings(char *line, const ConversionOutputs &out) {
  uint32_t q = 256;
  if (out.q != nullptr) {
    q = static_cast<uint32_t>(GetSwitchNum(line, 'Q', 256));
    if (q == 0 || q > 256) q = 256;
    *out.q = q;
  }
  if (out.i != nullptr) {
    uint32_t i = static_cast<uint32_t>(GetSwitchNum(line, 'I', static_cast<int32_t>((256 - q) / 2)));
    // The sum is made in 64 bits so that a negative number, now a huge unsigned one, cannot wrap
    // round and pass the test.
    if (static_cast<uint64_t>(i) + q > 256) i = 256 - q;
    *out.i = i;
  }
  if (out.u != nullptr) {
    const auto u = static_cast<uint32_t>(GetSwitchNum(line, 'U', 0));
    *out.u = (u == 0 || u > 65536) ? 65536 : u;
  }
}

}  // namespace

// Opposite values such as -1/1 skip the first branch and divide to -1, the keep-aspect setting. A
// fraction such as -1/2 goes through it: -1000 / 2 - 1000 gives -1500, a factor of one half.
// Positive fractions divide with truncation, so 640/3 gives 213.
int32_t scale_setting(int32_t numerator, int32_t denominator) {
  if ((numerator < 0 || denominator < 0) && static_cast<int64_t>(numerator) + denominator != 0) {
    if (denominator == 0) return 0;  // no size can be made of n/0
    return clamp32(static_cast<int64_t>(numerator) * 1000 / denominator - 1000);
  }
  if (numerator != 0 && denominator != 0) return clamp32(static_cast<int64_t>(numerator) / denominator);
  return 0;
}

// The truncated quotient picks the unit: -40/1 is 40 ms and becomes 1000/40, stored as 25/1, while
// -4000/1 becomes 100000/4000, also 25/1. Exactly -1500 still counts as milliseconds, and -1/2
// truncates to 0 and stays as read.
void rate_setting(int32_t &numerator, int32_t &denominator) {
  if (denominator == 0) return;
  const int64_t q = static_cast<int64_t>(numerator) / denominator;
  if (q < -1500) {
    // Both magnitudes are passed by value, so they are computed before store_reduced overwrites
    // the two references they come from.
    store_reduced(magnitude(denominator) * 100000, magnitude(numerator), numerator, denominator);
  } else if (q < 0) {
    store_reduced(magnitude(denominator) * 1000, magnitude(numerator), numerator, denominator);
  }
}

void read_conversion_switches(char *line, const ConversionOutputs &out) {
  read_number(line, 'S', 0, out.s);
  read_number(line, 'E', 0, out.e);
  read_number(line, 'X', 0, out.x);
  read_number(line, 'Y', 0, out.y);
  read_number(line, 'W', 0, out.w);
  read_number(line, 'H', 0, out.h);
  read_scale(line, '(', out.scale_width);
  read_scale(line, ')', out.scale_height);
  read_unsigned(line, ':', 0, out.smoothing);
  read_unsigned(line, '{', 0, out.contrast);
  read_unsigned(line, '}', 0, out.black_clamp);
  read_unsigned(line, '[', 100, out.brightness);
  read_number(line, '~', 0, out.denoise);
  if (out.gamma != nullptr) {
    int32_t numerator = 1;
    int32_t denominator = 1;
    GetSwitchFractional(line, ']', &numerator, &denominator, 1, 1);
    // A gamma of n/0 means nothing: keep the neutral 1.0.
    *out.gamma = denominator == 0 ? 1.0f
                                  : static_cast<float>(static_cast<double>(numerator) / denominator);
  }
  if (out.open_flags != nullptr) *out.open_flags = open_flags(line);
  read_palette_settings(line, out);
  read_rate(line, 'F', out.f_numerator, out.f_denominator);
  read_rate(line, 'A', out.a_numerator, out.a_denominator);
  read_unsigned(line, '$', 0, out.rotation);
  // Only the low byte is kept, so 256 is stored as 0.
  if (out.t != nullptr) *out.t = static_cast<uint8_t>(GetSwitchNum(line, 'T', 0));
  if (out.d != nullptr) *out.d = static_cast<uint8_t>(GetSwitchNum(line, 'D', 0));
  // The size test also protects the subtraction below, which would wrap for a size of 0.
  if (out.palette_file != nullptr && out.palette_file_size > 0) {
    // As long as the whole line with its NUL, so a name taken from it fits here before being cut
    // to the caller's size.
    std::string value(std::strlen(line) + 1, '\0');
    get_switch_str(line, '&', value.data(), value.size(), "");
    const size_t length = std::min(std::strlen(value.c_str()), out.palette_file_size - 1);
    std::memcpy(out.palette_file, value.c_str(), length);
    out.palette_file[length] = 0;
  }
}

}  // namespace tov

// Gathers the separate pointers into a ConversionOutputs, where a null one means that its switch
// is skipped. A null command_line leaves all outputs as they were.
void GFileCommandLine(char *command_line, uint32_t *open_flags, int32_t *f_numerator, int32_t *f_denominator,
                      int32_t *a_numerator, int32_t *a_denominator, int32_t *denoise, uint32_t *smoothing,
                      uint32_t *contrast, uint32_t *brightness, float *gamma, uint32_t *black_clamp,
                      int32_t *scale_width, int32_t *scale_height, int32_t *x, int32_t *y, int32_t *w, int32_t *h,
                      int32_t *s, int32_t *e, uint32_t *u, uint32_t *i, uint32_t *q, uint32_t *rotation, uint8_t *d,
                      uint8_t *t, char *palette_file) {
  if (command_line == nullptr) return;
  tov::ConversionOutputs out;
  out.open_flags = open_flags;
  out.f_numerator = f_numerator;
  out.f_denominator = f_denominator;
  out.a_numerator = a_numerator;
  out.a_denominator = a_denominator;
  out.denoise = denoise;
  out.smoothing = smoothing;
  out.contrast = contrast;
  out.brightness = brightness;
  out.gamma = gamma;
  out.black_clamp = black_clamp;
  out.scale_width = scale_width;
  out.scale_height = scale_height;
  out.x = x;
  out.y = y;
  out.w = w;
  out.h = h;
  out.s = s;
  out.e = e;
  out.u = u;
  out.i = i;
  out.q = q;
  out.rotation = rotation;
  out.d = d;
  out.t = t;
  out.palette_file = palette_file;
  // Measured before the switches are taken out of the line: palette_file must have room for the
  // full original length and its NUL.
  out.palette_file_size = std::strlen(command_line) + 1;  // the caller's promise
  tov::read_conversion_switches(command_line, out);
}
