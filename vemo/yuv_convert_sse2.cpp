// SSE2 YUV to 32-bit main converters, 16 pixels of both rows per step. They compute
// exactly what the portable converters look up in their tables, so either set writes the
// same pixels.
#include <emmintrin.h>

#include <cstring>

#include "vemo/yuv_convert.h"

namespace tov::yuv {
namespace {

// Every chroma term is 0 at the neutral sample 128 (offset == -128 * scale), so with
// d = sample - 128 the term is trunc(scale * d / 32768) = sign(scale * d) * floor(|scale| *
// |d| / 32768), and floor(|scale| * |d| / 32768) is the high half of 2|d| * |scale| in
// unsigned 16-bit lanes (|scale| of 65536 and more adds 2|d| once more).
static_assert(kCbBlueFormula.offset == -128 * kCbBlueFormula.scale);
static_assert(kCrGreenFormula.offset == -128 * kCrGreenFormula.scale);
static_assert(kCbGreenFormula.offset == -128 * kCbGreenFormula.scale);
static_assert(kCrRedFormula.offset == -128 * kCrRedFormula.scale);

struct SampleMagnitudes {
  __m128i twice_abs;  // 2|d| for eight samples
  __m128i sign;       // all ones where d < 0
};

inline SampleMagnitudes sample_magnitudes(const uint8_t *samples) {
  const __m128i s = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(samples)),
                                      _mm_setzero_si128());
  const __m128i d = _mm_sub_epi16(s, _mm_set1_epi16(128));
  const __m128i sign = _mm_srai_epi16(d, 15);
  const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(d, sign), sign);
  return {_mm_add_epi16(magnitude, magnitude), sign};
}

template <int32_t Scale>
inline __m128i chroma_terms(const SampleMagnitudes &m) {
  constexpr int32_t kMagnitude = Scale < 0 ? -Scale : Scale;
  static_assert(kMagnitude < 2 * 65536);
  __m128i q = _mm_mulhi_epu16(m.twice_abs,
                              _mm_set1_epi16(static_cast<short>(static_cast<uint16_t>(kMagnitude))));
  if constexpr (kMagnitude >= 65536) q = _mm_add_epi16(q, m.twice_abs);
  if constexpr (Scale > 0) return _mm_sub_epi16(_mm_xor_si128(q, m.sign), m.sign);
  return _mm_sub_epi16(m.sign, _mm_xor_si128(q, m.sign));
}

// Chroma terms of 16 pixels (8 samples), each sample's term in the lanes of both its
// pixels: index 0 holds pixels 0-7, index 1 pixels 8-15.
struct PixelTerms {
  __m128i blue[2];
  __m128i green[2];
  __m128i red[2];
};

inline PixelTerms pixel_terms(const uint8_t *cb, const uint8_t *cr) {
  const SampleMagnitudes b = sample_magnitudes(cb);
  const SampleMagnitudes r = sample_magnitudes(cr);
  const __m128i blue = chroma_terms<kCbBlueFormula.scale>(b);
  const __m128i green = _mm_add_epi16(chroma_terms<kCbGreenFormula.scale>(b),
                                      chroma_terms<kCrGreenFormula.scale>(r));
  const __m128i red = chroma_terms<kCrRedFormula.scale>(r);
  return {{_mm_unpacklo_epi16(blue, blue), _mm_unpackhi_epi16(blue, blue)},
          {_mm_unpacklo_epi16(green, green), _mm_unpackhi_epi16(green, green)},
          {_mm_unpacklo_epi16(red, red), _mm_unpackhi_epi16(red, red)}};
}

// clamp(Y - 16, 0, 219) in the 16-bit lanes of 16 luma samples.
struct LumaLanes {
  __m128i low;
  __m128i high;
};

inline LumaLanes luma_offsets(const uint8_t *luma) {
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(luma));
  const __m128i y1 = _mm_min_epu8(_mm_subs_epu8(y, _mm_set1_epi8(16)), _mm_set1_epi8(static_cast<char>(static_cast<uint8_t>(kLumaRange))));
  return {_mm_unpacklo_epi8(y1, _mm_setzero_si128()), _mm_unpackhi_epi8(y1, _mm_setzero_si128())};
}

// Luma term: (y1 * 38154) / 32768 == high half of (4 * y1) * 19077.
inline __m128i luma_term(__m128i y1) {
  return _mm_mulhi_epi16(_mm_slli_epi16(y1, 2), _mm_set1_epi16(kLumaScale / 2));
}

// Grey level: 255 * y1 / 219 == y1 + (y1 * 43104) / 2^18 for y1 in 0..219.
inline __m128i grey_term(__m128i y1) {
  return _mm_add_epi16(y1, _mm_srli_epi16(_mm_mulhi_epu16(y1, _mm_set1_epi16(static_cast<short>(43104 - 65536))), 2));
}

// Stores four pixels, each twice side by side when Wide.
template <bool Wide>
inline void store4(__m128i *out, __m128i pixels) {
  if constexpr (Wide) {
    _mm_storeu_si128(out, _mm_unpacklo_epi32(pixels, pixels));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi32(pixels, pixels));
  } else {
    _mm_storeu_si128(out, pixels);
  }
}

// Interleaves 16 blue, green, red and fourth bytes into 16 pixels and stores them (each
// twice side by side when Wide).
template <bool Wide>
inline void store_pixels(uint8_t *dst, __m128i b, __m128i g, __m128i r, __m128i a) {
  const __m128i bg0 = _mm_unpacklo_epi8(b, g);
  const __m128i bg1 = _mm_unpackhi_epi8(b, g);
  const __m128i ra0 = _mm_unpacklo_epi8(r, a);
  const __m128i ra1 = _mm_unpackhi_epi8(r, a);
  auto *out = reinterpret_cast<__m128i *>(dst);
  store4<Wide>(out, _mm_unpacklo_epi16(bg0, ra0));
  store4<Wide>(out + (Wide ? 2 : 1), _mm_unpackhi_epi16(bg0, ra0));
  store4<Wide>(out + (Wide ? 4 : 2), _mm_unpacklo_epi16(bg1, ra1));
  store4<Wide>(out + (Wide ? 6 : 3), _mm_unpackhi_epi16(bg1, ra1));
}

template <bool Alpha>
inline __m128i alpha_bytes(const uint8_t *alpha) {
  if constexpr (Alpha) return _mm_loadu_si128(reinterpret_cast<const __m128i *>(alpha));
  return _mm_setzero_si128();
}

// Exchange: blue and red bytes trade places (the terms are always those of the real Cb
// and Cr planes).
template <bool Alpha, bool Wide, bool Exchange>
inline void colour_row16(const uint8_t *luma, const uint8_t *alpha, uint8_t *dst,
                         const PixelTerms &t) {
  const LumaLanes y1 = luma_offsets(luma);
  const __m128i l0 = luma_term(y1.low);
  const __m128i l1 = luma_term(y1.high);
  const __m128i b = _mm_packus_epi16(_mm_add_epi16(l0, t.blue[0]), _mm_add_epi16(l1, t.blue[1]));
  const __m128i g =
      _mm_packus_epi16(_mm_add_epi16(l0, t.green[0]), _mm_add_epi16(l1, t.green[1]));
  const __m128i r = _mm_packus_epi16(_mm_add_epi16(l0, t.red[0]), _mm_add_epi16(l1, t.red[1]));
  if constexpr (Exchange) {
    store_pixels<Wide>(dst, r, g, b, alpha_bytes<Alpha>(alpha));
  } else {
    store_pixels<Wide>(dst, b, g, r, alpha_bytes<Alpha>(alpha));
  }
}

template <bool Alpha, bool Wide>
inline void grey_row16(const uint8_t *luma, const uint8_t *alpha, uint8_t *dst) {
  const LumaLanes y1 = luma_offsets(luma);
  const __m128i g = _mm_packus_epi16(grey_term(y1.low), grey_term(y1.high));
  store_pixels<Wide>(dst, g, g, g, alpha_bytes<Alpha>(alpha));
}

// Converts one block of 16 pixels of both rows (chroma: 8 samples of the real Cb and Cr
// planes).
template <bool Alpha, bool Grey, bool Wide, bool Exchange>
inline void block16(const uint8_t *const luma[2], const uint8_t *const alpha[2],
                    uint8_t *const dst[2], const uint8_t *cb, const uint8_t *cr) {
  if constexpr (Grey) {
    grey_row16<Alpha, Wide>(luma[0], alpha[0], dst[0]);
    grey_row16<Alpha, Wide>(luma[1], alpha[1], dst[1]);
  } else {
    const PixelTerms t = pixel_terms(cb, cr);
    colour_row16<Alpha, Wide, Exchange>(luma[0], alpha[0], dst[0], t);
    colour_row16<Alpha, Wide, Exchange>(luma[1], alpha[1], dst[1], t);
  }
}

// Converts n pixels of both rows that start at an even source x and moves the pointers
// on. Whole blocks go straight from the planes to the destination; a shorter last block
// goes through local buffers so that nothing outside the run is read or written. With the
// red/blue exchange the driver hands over the chroma planes in exchanged roles; they are
// swapped back here and the exchange is done on the output bytes, which gives the same
// pixels.
template <bool Alpha, bool Grey, bool Wide, bool Exchange>
void even_run(BlitRows &rows, int n) {
  constexpr int kStep = Wide ? 8 : 4;
  const uint8_t *luma[2] = {rows.luma[0], rows.luma[1]};
  const uint8_t *alpha[2] = {rows.alpha[0], rows.alpha[1]};
  uint8_t *dst[2] = {rows.dst[0], rows.dst[1]};
  const uint8_t *cb = rows.cb;
  const uint8_t *cr = rows.cr;

  int left = n;
  for (; left >= 16; left -= 16) {
    block16<Alpha, Grey, Wide, Exchange>(luma, alpha, dst, Exchange ? cr : cb, Exchange ? cb : cr);
    for (int r = 0; r < 2; ++r) {
      luma[r] += 16;
      if constexpr (Alpha) alpha[r] += 16;
      dst[r] += 16 * kStep;
    }
    cb += 8;
    cr += 8;
  }
  if (left > 0) {
    alignas(16) uint8_t luma_buffer[2][16] = {};
    alignas(16) uint8_t alpha_buffer[2][16] = {};
    alignas(16) uint8_t out_buffer[2][16 * kStep];
    uint8_t cb_buffer[8] = {};
    uint8_t cr_buffer[8] = {};
    const size_t count = static_cast<size_t>(left);
    for (int r = 0; r < 2; ++r) {
      std::memcpy(luma_buffer[r], luma[r], count);
      if constexpr (Alpha) std::memcpy(alpha_buffer[r], alpha[r], count);
    }
    if constexpr (!Grey) {
      std::memcpy(cb_buffer, cb, (count + 1) / 2);
      std::memcpy(cr_buffer, cr, (count + 1) / 2);
    }
    const uint8_t *const luma_in[2] = {luma_buffer[0], luma_buffer[1]};
    const uint8_t *const alpha_in[2] = {alpha_buffer[0], alpha_buffer[1]};
    uint8_t *const out[2] = {out_buffer[0], out_buffer[1]};
    block16<Alpha, Grey, Wide, Exchange>(luma_in, alpha_in, out, Exchange ? cr_buffer : cb_buffer,
                                         Exchange ? cb_buffer : cr_buffer);
    for (int r = 0; r < 2; ++r) {
      std::memcpy(dst[r], out_buffer[r], count * kStep);
      luma[r] += left;
      if constexpr (Alpha) alpha[r] += left;
      dst[r] += left * kStep;
    }
    cb += left / 2;
    cr += left / 2;
  }

  for (int r = 0; r < 2; ++r) {
    rows.luma[r] = luma[r];
    rows.alpha[r] = alpha[r];
    rows.dst[r] = dst[r];
  }
  rows.cb = cb;
  rows.cr = cr;
}

}  // namespace

template <bool Alpha, bool Wide>
void sse2_even_colour_run(BlitRows &rows, int n) {
  if (rows.chroma == &kChromaExchanged) {
    even_run<Alpha, false, Wide, true>(rows, n);
  } else {
    even_run<Alpha, false, Wide, false>(rows, n);
  }
}

template <bool Alpha, bool Wide, bool Odd>
void sse2_colour_run(BlitRows &rows, int units) {
  int n = 4 * units;
  if constexpr (Odd) {
    // The first pixel shares its chroma sample with the pixel before the run; after it the
    // run is chroma-pair aligned.
    portable_partial_pair<Alpha, false, Wide, false>(rows, 1, 1);
    --n;
  }
  sse2_even_colour_run<Alpha, Wide>(rows, n);
}

template <bool Alpha, bool Wide>
void sse2_grey_run(BlitRows &rows, int units) {
  even_run<Alpha, true, Wide, false>(rows, 4 * units);
}

#define TOV_YUV_MAIN(alpha, wide)                                  \
  template void sse2_even_colour_run<alpha, wide>(BlitRows &, int);   \
  template void sse2_colour_run<alpha, wide, false>(BlitRows &, int); \
  template void sse2_colour_run<alpha, wide, true>(BlitRows &, int);  \
  template void sse2_grey_run<alpha, wide>(BlitRows &, int);
TOV_YUV_MAIN(false, false)
TOV_YUV_MAIN(false, true)
TOV_YUV_MAIN(true, false)
TOV_YUV_MAIN(true, true)
#undef TOV_YUV_MAIN

}  // namespace tov::yuv
