// SSE2 sums of absolute differences: psadbw over 16 bytes at a time.
#include "vemomake/vemo_sad.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <algorithm>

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

}  // namespace

const VemoSadKernels kVemoSadSse2 = {block_sse2, motion_sse2, scaled_sse2, span_sse2};

}  // namespace tov::vemomake

#else

namespace tov::vemomake {
const VemoSadKernels kVemoSadSse2 = {nullptr, nullptr, nullptr, nullptr};
}  // namespace tov::vemomake

#endif
