// Separable resampling: a contribution table per axis, then two passes per destination
// column through one scratch column of channel sums.
#include "media/filters/resample.h"

#include <cmath>
#include <new>

namespace tov {

namespace {

// Weight of a source sample at signed distance x from the wanted position, which
// contribution_table normalises afterwards. The cubic gives 8/9 at 0, 1/18 at 1 where its two
// pieces meet, and 0 at 2; it dips below 0 between 1 and 2.
double kernel(ResampleFilter filter, double x) {
  const double a = std::fabs(x);
  switch (filter) {
    case ResampleFilter::kCubic:
      // The BC-spline with B = C = 1/3.
      if (a < 1) return (7.0 / 6.0) * a * a * a - 2 * a * a + 8.0 / 9.0;
      if (a < 2) return -(7.0 / 18.0) * a * a * a + 2 * a * a - (10.0 / 3.0) * a + 16.0 / 9.0;
      return 0;
    case ResampleFilter::kBilinear: return a < 1 ? 1 - a : 0;
    // Half open, so of two samples lying exactly half a pixel either side only one counts.
    case ResampleFilter::kBox: return x > -0.5 && x <= 0.5 ? 1 : 0;
  }
  return 0;
}

// Half-width beyond which kernel gives 0; it sets how far contribution_table looks on each side.
double support(ResampleFilter filter) {
  return filter == ResampleFilter::kCubic ? 2.0 : filter == ResampleFilter::kBilinear ? 1.0 : 0.5;
}

// Positions outside the source are mirrored back into it.
uint32_t mirror(int64_t j, uint32_t n) {
  // Reflects about the edge pixel without repeating it: with n = 4, -1 becomes 1 and 4 becomes 2.
  // The remainder keeps far positions within 0 to n - 1, even for n = 1.
  if (j < 0) return static_cast<uint32_t>((-j) % n);
  if (j >= n) return static_cast<uint32_t>(n - 1 - ((j - n + 1) % n));
  return static_cast<uint32_t>(j);
}

// The clamps are needed because the cubic's negative weights can push a sum outside 0 to 255. In
// the default rounding mode the added bias takes fractions upward, except within about a millionth
// of a whole number: 10.2 gives 11, 10.0000005 gives 10.
uint8_t to_channel(double v) {
  if (v <= 0) return 0;
  if (v >= 254.5) return 255;
  return static_cast<uint8_t>(std::lrint(v + 0.4999989867210388));
}

}  // namespace

// The scale g maps end pixels onto end pixels: n = 5, m = 3 gives g = 0.5 and centres 0, 2, 4. A
// size of 1 uses m / n, since the other formula would divide by 0 or give a scale of 0. When
// shrinking, the kernel is widened by 1 / g so that skipped pixels still contribute.
ContributionTable contribution_table(ResampleFilter filter, uint32_t n, uint32_t m) {
  ContributionTable table;
  const double g = (n == 1 || m == 1) ? static_cast<double>(m) / n : static_cast<double>(m - 1) / (n - 1);
  const double s = support(filter);
  const bool minify = g < 1;
  const double w = minify ? s / g : s;
  // Row stride of the weight and position arrays. Shrinking 5 to 3 bilinearly gives w = 2 and 5
  // entries; the centre 2 then gets weights 0, 0.25, 0.5, 0.25, 0.
  table.max_count = minify ? static_cast<uint32_t>(std::ceil(2 * w + 1)) : static_cast<uint32_t>(std::lround(2 * s + 1));
  table.counts.assign(m, 0);
  table.weights.assign(static_cast<size_t>(m) * table.max_count, 0.0);
  table.positions.assign(static_cast<size_t>(m) * table.max_count, 0);
  for (uint32_t i = 0; i < m; ++i) {
    const double c = i / g;
    double *weights = &table.weights[static_cast<size_t>(i) * table.max_count];
    uint32_t *positions = &table.positions[static_cast<size_t>(i) * table.max_count];
    uint32_t count = 0;
    double sum = 0;
    for (auto j = static_cast<int64_t>(std::ceil(c - w)); j <= static_cast<int64_t>(std::floor(c + w)); ++j) {
      // Keeps the writes inside this position's row of the table.
      if (count == table.max_count) break;
      const double weight = minify ? g * kernel(filter, g * (c - static_cast<double>(j)))
                                   : kernel(filter, c - static_cast<double>(j));
      weights[count] = weight;
      positions[count] = mirror(j, n);
      sum += weight;
      ++count;
    }
    // Makes the weights add up to 1, so a flat area keeps its level; a zero sum is left undivided.
    if (sum != 0)
      for (uint32_t k = 0; k < count; ++k) weights[k] /= sum;
    table.counts[i] = count;
  }
  return table;
}

Resampler *resampler_create(ResampleFilter filter, uint32_t destination_width, uint32_t destination_height,
                            uint32_t source_width, uint32_t source_height) {
  if (destination_width == 0 || destination_height == 0 || source_width == 0 || source_height == 0) return nullptr;
  try {
    auto *r = new Resampler;
    r->destination_width = destination_width;
    r->destination_height = destination_height;
    r->source_width = source_width;
    r->source_height = source_height;
    r->horizontal = contribution_table(filter, source_width, destination_width);
    r->vertical = contribution_table(filter, source_height, destination_height);
    // Allocated once here and overwritten for every destination column, so one resampler must not
    // serve two calls at the same time.
    r->scratch.assign(static_cast<size_t>(source_height) * 4, 0.0);
    return r;
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

void resampler_free(Resampler *resampler) { delete resampler; }

// Source and destination must not overlap, because later columns read the source again after
// earlier ones are written.
void resampler_apply(Resampler &r, uint32_t *destination, int64_t destination_pitch, const uint8_t *source,
                     int64_t source_pitch, PixelGetter getter, const void *context) {
  double *scratch = r.scratch.data();
  const ContributionTable &h = r.horizontal, &v = r.vertical;
  for (uint32_t x = 0; x < r.destination_width; ++x) {
    const double *hw = &h.weights[static_cast<size_t>(x) * h.max_count];
    const uint32_t *hp = &h.positions[static_cast<size_t>(x) * h.max_count];
    // All source rows are reduced for this column before the vertical pass, which may ask for any
    // of them.
    for (uint32_t y = 0; y < r.source_height; ++y) {
      const uint8_t *row = source + static_cast<int64_t>(y) * source_pitch;
      double a = 0, red = 0, green = 0, blue = 0;
      for (uint32_t k = 0; k < h.counts[x]; ++k) {
        const uint32_t p = getter(row, hp[k], context);
        a += hw[k] * (p >> 24);
        red += hw[k] * ((p >> 16) & 255);
        green += hw[k] * ((p >> 8) & 255);
        blue += hw[k] * (p & 255);
      }
      double *s = scratch + 4 * static_cast<size_t>(y);
      s[0] = a, s[1] = red, s[2] = green, s[3] = blue;
    }
    for (uint32_t y = 0; y < r.destination_height; ++y) {
      const double *vw = &v.weights[static_cast<size_t>(y) * v.max_count];
      const uint32_t *vp = &v.positions[static_cast<size_t>(y) * v.max_count];
      double sums[4] = {0, 0, 0, 0};
      for (uint32_t k = 0; k < v.counts[y]; ++k)
        for (int c = 0; c < 4; ++c) sums[c] += vw[k] * scratch[4 * static_cast<size_t>(vp[k]) + c];
      // The pitch counts bytes, so the row is found through a byte pointer.
      auto *out = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(destination) + static_cast<int64_t>(y) * destination_pitch);
      out[x] = static_cast<uint32_t>(to_channel(sums[0])) << 24 | static_cast<uint32_t>(to_channel(sums[1])) << 16 |
               static_cast<uint32_t>(to_channel(sums[2])) << 8 | to_channel(sums[3]);
    }
  }
}

}  // namespace tov
