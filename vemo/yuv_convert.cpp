// Portable YUV to 32-bit converters: main row-pair runs and the row-edge handlers.
#include "vemo/yuv_convert.h"

#include <cstring>

namespace tov::yuv {

constinit const ChromaRoles kChromaNormal{kYUVTables.cb_blue,  kYUVTables.cb_green, kYUVTables.cr_green,
                                kYUVTables.cr_red,   kCbBlueFormula,      kCbGreenFormula,
                                kCrGreenFormula,     kCrRedFormula};
// Works only together with the plane swap in blit, which puts the first chroma plane in the Cb
// role. The AVX2 run recognises the exchange by this object's address, so a copy of it would be
// taken for the normal roles.
constinit const ChromaRoles kChromaExchanged{kYUVTables.cr_red,  kYUVTables.cr_green, kYUVTables.cb_green,
                                   kYUVTables.cb_blue, kCrRedFormula,       kCrGreenFormula,
                                   kCbGreenFormula,    kCbBlueFormula};

namespace {

// The three chroma terms of one sample, read once and used for every pixel that shares it.
struct Terms {
  int32_t blue;
  int32_t green;
  int32_t red;
};

inline Terms read_terms(const ChromaRoles &chroma, uint8_t cb, uint8_t cr) {
  return {chroma.blue[cb], chroma.green_b[cb] + chroma.green_r[cr], chroma.red[cr]};
}

// Clamping is done by lookup: each term, which may be negative, is an offset from the entry point
// for y, so changed term tables must stay within the clamp table's reach. Entries of 10, 20 and 30
// for blue, green and red give 0x1E140A.
inline uint32_t colour_pixel(uint8_t y, const Terms &terms) {
  const uint32_t *p = kYUVTables.luma_clamp[y];
  return p[terms.blue] | p[terms.green] << 8 | p[terms.red] << 16;
}

template <bool Wide, bool High>
inline void put(uint8_t *dst, ptrdiff_t line_distance, uint32_t pixel) {
  std::memcpy(dst, &pixel, 4);
  if constexpr (Wide) std::memcpy(dst + 4, &pixel, 4);
  if constexpr (High) {
    std::memcpy(dst + line_distance, &pixel, 4);
    if constexpr (Wide) std::memcpy(dst + line_distance + 4, &pixel, 4);
  }
}

// Converts n pixels of the first Rows rows starting at a source x of the given parity and
// moves every pointer on.
template <int Rows, bool Alpha, bool Grey, bool Wide, bool High>
void convert_columns(BlitRows &rows, bool odd_start, int n) {
  constexpr int kStep = Wide ? 8 : 4;
  const ChromaRoles &chroma = *rows.chroma;
  const ptrdiff_t line_distance = rows.line_distance;
  const uint8_t *cb = rows.cb;
  const uint8_t *cr = rows.cr;
  Terms terms{};

  // Sees terms by reference, so the chroma must be read before the call for the first pixel of
  // each pair.
  auto column = [&](int i) {
    for (int r = 0; r < Rows; ++r) {
      const uint8_t y = rows.luma[r][i];
      uint32_t pixel = Grey ? kYUVTables.grey[y] : colour_pixel(y, terms);
      if constexpr (Alpha) pixel |= static_cast<uint32_t>(rows.alpha[r][i]) << 24;
      put<Wide, High>(rows.dst[r] + ptrdiff_t{kStep} * i, line_distance, pixel);
    }
  };

  int i = 0;
  // An odd start is the second pixel of a pair and uses up its chroma sample. From x = 3 with n =
  // 4, pixel 3 takes sample 1, pixels 4 and 5 sample 2, and pixel 6 sample 3.
  if (odd_start && n > 0) {
    if constexpr (!Grey) terms = read_terms(chroma, *cb, *cr);
    column(0);
    ++cb;
    ++cr;
    i = 1;
  }
  for (; i + 2 <= n; i += 2) {
    if constexpr (!Grey) terms = read_terms(chroma, *cb, *cr);
    column(i);
    column(i + 1);
    ++cb;
    ++cr;
  }
  // The chroma pointers stay put here, because the other pixel of this pair is left to the next
  // call, which starts at an odd x and reads the same sample.
  if (i < n) {
    if constexpr (!Grey) terms = read_terms(chroma, *cb, *cr);
    column(i);
  }

  rows.cb = cb;
  rows.cr = cr;
  for (int r = 0; r < Rows; ++r) {
    rows.luma[r] += n;
    if constexpr (Alpha) rows.alpha[r] += n;
    rows.dst[r] += ptrdiff_t{kStep} * n;
  }
}

}  // namespace

template <bool Alpha, bool Wide, bool Odd>
void portable_colour_run(BlitRows &rows, int units) {
  convert_columns<2, Alpha, false, Wide, false>(rows, Odd, 4 * units);
}

// Both parities move the chroma pointers by 2 * units: 4 pixels from an odd x pass the samples of
// the first pixel and of one whole pair, from an even x those of two pairs.
template <bool Alpha, bool Wide>
void portable_grey_run(BlitRows &rows, int units) {
  // Runs are a whole number of chroma pairs long, so the start parity does not matter.
  convert_columns<2, Alpha, true, Wide, false>(rows, false, 4 * units);
}

// Touches row 0 alone, so blit may leave the pointers of row 1 unset for it.
template <bool Alpha, bool Grey, bool Wide, bool High>
void portable_single_row(BlitRows &rows, int x, int n) {
  convert_columns<1, Alpha, Grey, Wide, High>(rows, (x & 1) != 0, n);
}

// The returned x tells row_pair the parity at which the main run starts.
template <bool Alpha, bool Grey, bool Wide, bool High>
int portable_partial_pair(BlitRows &rows, int n, int x) {
  convert_columns<2, Alpha, Grey, Wide, High>(rows, (x & 1) != 0, n);
  return x + n;
}

// The template bodies are visible in this file alone, so a combination that the tables or the AVX2
// runs name must be instantiated here to link.
#define TOV_YUV_MAIN(alpha, wide)                                    \
  template void portable_colour_run<alpha, wide, false>(BlitRows &, int); \
  template void portable_colour_run<alpha, wide, true>(BlitRows &, int);  \
  template void portable_grey_run<alpha, wide>(BlitRows &, int);
TOV_YUV_MAIN(false, false)
TOV_YUV_MAIN(false, true)
TOV_YUV_MAIN(true, false)
TOV_YUV_MAIN(true, true)
#undef TOV_YUV_MAIN

#define TOV_YUV_EDGES(alpha, grey)                                                \
  template void portable_single_row<alpha, grey, false, false>(BlitRows &, int, int); \
  template void portable_single_row<alpha, grey, true, false>(BlitRows &, int, int);  \
  template void portable_single_row<alpha, grey, false, true>(BlitRows &, int, int);  \
  template void portable_single_row<alpha, grey, true, true>(BlitRows &, int, int);   \
  template int portable_partial_pair<alpha, grey, false, false>(BlitRows &, int, int); \
  template int portable_partial_pair<alpha, grey, true, false>(BlitRows &, int, int);  \
  template int portable_partial_pair<alpha, grey, false, true>(BlitRows &, int, int);  \
  template int portable_partial_pair<alpha, grey, true, true>(BlitRows &, int, int);
TOV_YUV_EDGES(false, false)
TOV_YUV_EDGES(false, true)
TOV_YUV_EDGES(true, false)
TOV_YUV_EDGES(true, true)
#undef TOV_YUV_EDGES

}  // namespace tov::yuv
