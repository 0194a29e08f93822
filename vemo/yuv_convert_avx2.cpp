// AVX2 YUV to 32-bit main converters, 32 pixels of both rows per step, with the same
// arithmetic as the SSE2 ones (see there); a shorter rest of a run goes to the SSE2 ones.
// Only the functions marked for AVX2 use its instructions; the blit driver calls them only
// when the probe allows it.
#include <immintrin.h>

#include "vemo/yuv_convert.h"

#define TOV_AVX2 __attribute__((target("avx2")))

namespace tov::yuv {
namespace {

struct SampleMagnitudes {
  __m256i twice_abs;  // 2|d| for 16 samples, d = sample - 128
  __m256i sign;       // all ones where d < 0
};

TOV_AVX2 inline SampleMagnitudes sample_magnitudes(const uint8_t *samples) {
  const __m256i s = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(samples)));
  const __m256i d = _mm256_sub_epi16(s, _mm256_set1_epi16(128));
  const __m256i sign = _mm256_srai_epi16(d, 15);
  const __m256i magnitude = _mm256_sub_epi16(_mm256_xor_si256(d, sign), sign);
  return {_mm256_add_epi16(magnitude, magnitude), sign};
}

template <int32_t Scale>
TOV_AVX2 inline __m256i chroma_terms(const SampleMagnitudes &m) {
  constexpr int32_t kMagnitude = Scale < 0 ? -Scale : Scale;
  static_assert(kMagnitude < 2 * 65536);
  __m256i q = _mm256_mulhi_epu16(m.twice_abs,
                                 _mm256_set1_epi16(static_cast<short>(static_cast<uint16_t>(kMagnitude))));
  if constexpr (kMagnitude >= 65536) q = _mm256_add_epi16(q, m.twice_abs);
  if constexpr (Scale > 0) return _mm256_sub_epi16(_mm256_xor_si256(q, m.sign), m.sign);
  return _mm256_sub_epi16(m.sign, _mm256_xor_si256(q, m.sign));
}

// Chroma terms of 32 pixels (16 samples), each sample's term in the lanes of both its
// pixels, laid out as the luma lanes are: index 0 holds pixels 0-7 and 16-23, index 1
// pixels 8-15 and 24-31 (the unpacks work within 128-bit halves).
struct PixelTerms {
  __m256i blue[2];
  __m256i green[2];
  __m256i red[2];
};

TOV_AVX2 inline PixelTerms pixel_terms(const uint8_t *cb, const uint8_t *cr) {
  const SampleMagnitudes b = sample_magnitudes(cb);
  const SampleMagnitudes r = sample_magnitudes(cr);
  const __m256i blue = chroma_terms<kCbBlueFormula.scale>(b);
  const __m256i green = _mm256_add_epi16(chroma_terms<kCbGreenFormula.scale>(b),
                                         chroma_terms<kCrGreenFormula.scale>(r));
  const __m256i red = chroma_terms<kCrRedFormula.scale>(r);
  return {{_mm256_unpacklo_epi16(blue, blue), _mm256_unpackhi_epi16(blue, blue)},
          {_mm256_unpacklo_epi16(green, green), _mm256_unpackhi_epi16(green, green)},
          {_mm256_unpacklo_epi16(red, red), _mm256_unpackhi_epi16(red, red)}};
}

// clamp(Y - 16, 0, 219) of 32 luma samples in 16-bit lanes: low holds pixels 0-7 and
// 16-23, high pixels 8-15 and 24-31, so that packing them gives pixels 0-31 in order.
struct LumaLanes {
  __m256i low;
  __m256i high;
};

TOV_AVX2 inline LumaLanes luma_offsets(const uint8_t *luma) {
  const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(luma));
  const __m256i y1 = _mm256_min_epu8(_mm256_subs_epu8(y, _mm256_set1_epi8(16)),
                                     _mm256_set1_epi8(static_cast<char>(static_cast<uint8_t>(kLumaRange))));
  return {_mm256_unpacklo_epi8(y1, _mm256_setzero_si256()), _mm256_unpackhi_epi8(y1, _mm256_setzero_si256())};
}

TOV_AVX2 inline __m256i luma_term(__m256i y1) {
  return _mm256_mulhi_epi16(_mm256_slli_epi16(y1, 2), _mm256_set1_epi16(kLumaScale / 2));
}

TOV_AVX2 inline __m256i grey_term(__m256i y1) {
  return _mm256_add_epi16(
      y1, _mm256_srli_epi16(_mm256_mulhi_epu16(y1, _mm256_set1_epi16(static_cast<short>(43104 - 65536))), 2));
}

// Stores the four pixels of each 128-bit half of q: the low half's at out, the high
// half's 16 pixels further on; each pixel twice side by side when Wide.
template <bool Wide>
TOV_AVX2 inline void store_halves(uint8_t *out, __m256i q) {
  if constexpr (Wide) {
    const __m256i first = _mm256_unpacklo_epi32(q, q), second = _mm256_unpackhi_epi32(q, q);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_permute2x128_si256(first, second, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 16 * 8), _mm256_permute2x128_si256(first, second, 0x31));
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(q));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16 * 4), _mm256_extracti128_si256(q, 1));
  }
}

// Interleaves 32 blue, green, red and fourth bytes (pixels 0-31 in order) into pixels
// and stores them.
template <bool Wide>
TOV_AVX2 inline void store_pixels(uint8_t *dst, __m256i b, __m256i g, __m256i r, __m256i a) {
  constexpr int kStep = Wide ? 8 : 4;
  const __m256i bg0 = _mm256_unpacklo_epi8(b, g);  // pixels 0-7 | 16-23
  const __m256i bg1 = _mm256_unpackhi_epi8(b, g);  // pixels 8-15 | 24-31
  const __m256i ra0 = _mm256_unpacklo_epi8(r, a);
  const __m256i ra1 = _mm256_unpackhi_epi8(r, a);
  store_halves<Wide>(dst, _mm256_unpacklo_epi16(bg0, ra0));               // 0-3 | 16-19
  store_halves<Wide>(dst + 4 * kStep, _mm256_unpackhi_epi16(bg0, ra0));   // 4-7 | 20-23
  store_halves<Wide>(dst + 8 * kStep, _mm256_unpacklo_epi16(bg1, ra1));   // 8-11 | 24-27
  store_halves<Wide>(dst + 12 * kStep, _mm256_unpackhi_epi16(bg1, ra1));  // 12-15 | 28-31
}

template <bool Alpha>
TOV_AVX2 inline __m256i alpha_bytes(const uint8_t *alpha) {
  if constexpr (Alpha) return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(alpha));
  return _mm256_setzero_si256();
}

template <bool Alpha, bool Wide, bool Exchange>
TOV_AVX2 inline void colour_row32(const uint8_t *luma, const uint8_t *alpha, uint8_t *dst, const PixelTerms &t) {
  const LumaLanes y1 = luma_offsets(luma);
  const __m256i l0 = luma_term(y1.low);
  const __m256i l1 = luma_term(y1.high);
  const __m256i b = _mm256_packus_epi16(_mm256_add_epi16(l0, t.blue[0]), _mm256_add_epi16(l1, t.blue[1]));
  const __m256i g = _mm256_packus_epi16(_mm256_add_epi16(l0, t.green[0]), _mm256_add_epi16(l1, t.green[1]));
  const __m256i r = _mm256_packus_epi16(_mm256_add_epi16(l0, t.red[0]), _mm256_add_epi16(l1, t.red[1]));
  if constexpr (Exchange) {
    store_pixels<Wide>(dst, r, g, b, alpha_bytes<Alpha>(alpha));
  } else {
    store_pixels<Wide>(dst, b, g, r, alpha_bytes<Alpha>(alpha));
  }
}

template <bool Alpha, bool Wide>
TOV_AVX2 inline void grey_row32(const uint8_t *luma, const uint8_t *alpha, uint8_t *dst) {
  const LumaLanes y1 = luma_offsets(luma);
  const __m256i g = _mm256_packus_epi16(grey_term(y1.low), grey_term(y1.high));
  store_pixels<Wide>(dst, g, g, g, alpha_bytes<Alpha>(alpha));
}

// Converts whole blocks of 32 pixels of both rows from an even source x and moves the
// pointers on; with the exchange the chroma roles are swapped back as in the SSE2 form.
template <bool Alpha, bool Grey, bool Wide, bool Exchange>
TOV_AVX2 void blocks32(BlitRows &rows, int blocks) {
  constexpr int kStep = Wide ? 8 : 4;
  for (int k = 0; k < blocks; ++k) {
    if constexpr (Grey) {
      for (int r = 0; r < 2; ++r) grey_row32<Alpha, Wide>(rows.luma[r], rows.alpha[r], rows.dst[r]);
    } else {
      const PixelTerms t = pixel_terms(Exchange ? rows.cr : rows.cb, Exchange ? rows.cb : rows.cr);
      for (int r = 0; r < 2; ++r) colour_row32<Alpha, Wide, Exchange>(rows.luma[r], rows.alpha[r], rows.dst[r], t);
    }
    // The chroma pointers move on in grey runs too, as in the other sets.
    rows.cb += 16;
    rows.cr += 16;
    for (int r = 0; r < 2; ++r) {
      rows.luma[r] += 32;
      if constexpr (Alpha) rows.alpha[r] += 32;
      rows.dst[r] += 32 * kStep;
    }
  }
}

}  // namespace

template <bool Alpha, bool Wide, bool Odd>
void avx2_colour_run(BlitRows &rows, int units) {
  int n = 4 * units;
  if constexpr (Odd) {
    portable_partial_pair<Alpha, false, Wide, false>(rows, 1, 1);
    --n;
  }
  if (rows.chroma == &kChromaExchanged) {
    blocks32<Alpha, false, Wide, true>(rows, n / 32);
  } else {
    blocks32<Alpha, false, Wide, false>(rows, n / 32);
  }
  sse2_even_colour_run<Alpha, Wide>(rows, n % 32);
}

template <bool Alpha, bool Wide>
void avx2_grey_run(BlitRows &rows, int units) {
  const int n = 4 * units;
  blocks32<Alpha, true, Wide, false>(rows, n / 32);
  sse2_grey_run<Alpha, Wide>(rows, (n % 32) / 4);
}

#define TOV_YUV_MAIN(alpha, wide)                                      \
  template void avx2_colour_run<alpha, wide, false>(BlitRows &, int); \
  template void avx2_colour_run<alpha, wide, true>(BlitRows &, int);  \
  template void avx2_grey_run<alpha, wide>(BlitRows &, int);
TOV_YUV_MAIN(false, false)
TOV_YUV_MAIN(false, true)
TOV_YUV_MAIN(true, false)
TOV_YUV_MAIN(true, true)
#undef TOV_YUV_MAIN

}  // namespace tov::yuv
