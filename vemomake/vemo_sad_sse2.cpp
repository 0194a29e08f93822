// SSE2 sums of absolute differences: psadbw over 16 bytes at a time.
#include "vemomake/vemo_sad.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace tov::vemomake {
namespace {

inline uint32_t fold(__m128i sums) {
  return static_cast<uint32_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}

inline __m128i load16(const uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }

// Two 8-byte rows, pitch apart, in one register.
inline __m128i load_rows(const uint8_t *p, size_t pitch) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + pitch)));
}

uint32_t block_sse2(const uint8_t *a, const uint8_t *b) {
  __m128i sums = _mm_setzero_si128();
  for (size_t i = 0; i < 64; i += 16) sums = _mm_add_epi64(sums, _mm_sad_epu8(load16(a + i), load16(b + i)));
  return fold(sums);
}

uint32_t motion_sse2(const uint8_t *block, const uint8_t *reference, size_t pitch, uint32_t best) {
  __m128i sums = _mm_sad_epu8(load16(block), load_rows(reference, pitch));
  sums = _mm_add_epi64(sums, _mm_sad_epu8(load16(block + 16), load_rows(reference + 2 * pitch, pitch)));
  const uint32_t half = fold(sums);
  if (half > best) return half;
  sums = _mm_add_epi64(sums, _mm_sad_epu8(load16(block + 32), load_rows(reference + 4 * pitch, pitch)));
  sums = _mm_add_epi64(sums, _mm_sad_epu8(load16(block + 48), load_rows(reference + 6 * pitch, pitch)));
  return fold(sums);
}

uint32_t scaled_sse2(const uint8_t *block, const uint8_t *area) {
  __m128i sums = _mm_setzero_si128();
  for (size_t i = 0; i < 8; ++i) {
    const __m128i row = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(block + i * 8));
    const __m128i doubled = _mm_unpacklo_epi8(row, row);
    sums = _mm_add_epi64(sums, _mm_sad_epu8(doubled, load16(area + i * 32)));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(doubled, load16(area + i * 32 + 16)));
  }
  return fold(sums);
}

uint64_t span_sse2(const uint8_t *a, const uint8_t *b, size_t n) {
  uint64_t total = 0;
  size_t i = 0;
  // Lanes are folded every 64 KB, so that their 32-bit reads stay exact.
  while (i + 16 <= n) {
    __m128i sums = _mm_setzero_si128();
    const size_t end = std::min(n, i + size_t{16} * 4096) & ~size_t{15};
    for (; i < end; i += 16) sums = _mm_add_epi64(sums, _mm_sad_epu8(load16(a + i), load16(b + i)));
    total += fold(sums);
  }
  if (i < n) total += kVemoSadPortable.span(a + i, b + i, n - i);
  return total;
}

// Box sums are at most 64 x 255 and so fit signed 16-bit lanes; a best above that range
// passes every sum.
uint32_t near_sums_sse2(const uint16_t *sums, size_t n, uint32_t sum, uint32_t best) {
  uint16_t padded[32] = {};
  std::memcpy(padded, sums, n * 2);
  const __m128i target = _mm_set1_epi16(static_cast<int16_t>(sum));
  const __m128i limit = _mm_set1_epi16(static_cast<int16_t>(std::min<uint32_t>(best, 32767)));
  uint32_t mask = 0;
  for (size_t i = 0; i < n; i += 16) {
    auto near = [&](size_t at) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(padded + at));
      const __m128i difference = _mm_sub_epi16(_mm_max_epi16(v, target), _mm_min_epi16(v, target));
      return _mm_cmplt_epi16(difference, limit);
    };
    const __m128i bytes = _mm_packs_epi16(near(i), near(i + 8));
    mask |= static_cast<uint32_t>(_mm_movemask_epi8(bytes)) << i;
  }
  return n == 32 ? mask : mask & ((1u << n) - 1);
}

}  // namespace

const VemoSadKernels kVemoSadSse2 = {block_sse2, motion_sse2, scaled_sse2, span_sse2, near_sums_sse2};

}  // namespace tov::vemomake

#else

namespace tov::vemomake {
const VemoSadKernels kVemoSadSse2 = {nullptr, nullptr, nullptr, nullptr, nullptr};
}  // namespace tov::vemomake

#endif
