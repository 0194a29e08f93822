// SSE2 sums of absolute differences: psadbw over 16 bytes at a time.
#include "vemomake/vemo_sad.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <algorithm>

#include "vemomake/vemo_sad_forms.h"

namespace tov::vemomake {
namespace {

// psadbw leaves one sum in each 64-bit half, and only the low 32 bits of each are read. The two
// together must stay below 2^31, as they are added as signed ints.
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

// The search's block stays in registers, two rows in each.
struct Sse2Motion {
  __m128i rows[4];

  // Register i holds block rows 2i and 2i + 1, the same pairing load_rows gives for the reference
  // in sad.
  explicit Sse2Motion(const uint8_t *block) {
    for (size_t i = 0; i < 4; ++i) rows[i] = load16(block + 16 * i);
  }

  // Box sums are at most 64 x 255 and so fit signed 16-bit lanes; a best above that
  // range passes every sum.
  static uint32_t near(const uint16_t *sums, uint32_t sum, uint32_t best, uint16_t distance[32]) {
    const __m128i target = _mm_set1_epi16(static_cast<int16_t>(sum));
    // Without the clamp the initial best of UINT32_MAX would become -1 in a signed lane and no
    // offset would pass. With 32767 they all do, since a distance is at most 16320.
    const __m128i limit = _mm_set1_epi16(static_cast<int16_t>(std::min<uint32_t>(best, 32767)));
    __m128i near[4];
    for (size_t i = 0; i < 4; ++i) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(sums + 8 * i));
      // Larger minus smaller gives the absolute difference, as SSE2 has no 16-bit absolute value
      // instruction.
      const __m128i d = _mm_sub_epi16(_mm_max_epi16(v, target), _mm_min_epi16(v, target));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(distance + 8 * i), d);
      near[i] = _mm_cmplt_epi16(d, limit);
    }
    // Packing narrows each all-ones or zero 16-bit lane to one byte in the same order, so bit i of
    // the result belongs to sums[i]; sums[19], for example, is lane 3 of near[2] and lands on bit
    // 16 + 3.
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(near[0], near[1]))) |
           static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(near[2], near[3]))) << 16;
  }

  uint32_t sad(const uint8_t *reference, size_t pitch, uint32_t best) const {
    __m128i sums = _mm_sad_epu8(rows[0], load_rows(reference, pitch));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(rows[1], load_rows(reference + 2 * pitch, pitch)));
    const uint32_t half = fold(sums);
    // Four rows already above best can only grow, so the partial sum is enough for the scan to
    // reject the offset.
    if (half > best) return half;
    sums = _mm_add_epi64(sums, _mm_sad_epu8(rows[2], load_rows(reference + 4 * pitch, pitch)));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(rows[3], load_rows(reference + 6 * pitch, pitch)));
    return fold(sums);
  }
};

void motion_search_sse2(const VemoMotionWindow &window, int &x, int &y) {
  vemo_motion_scan(Sse2Motion(window.block), window, x, y);
}

uint32_t scaled_sse2(const uint8_t *block, const uint8_t *area) {
  __m128i sums = _mm_setzero_si128();
  for (size_t i = 0; i < 8; ++i) {
    const __m128i row = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(block + i * 8));
    // Interleaving the row with itself turns b0 b1 ... into b0 b0 b1 b1 ..., and the same register
    // then serves two consecutive area rows of 16 bytes.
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
    // Rounding down to 16 keeps the loads inside n: for n = 40 the loop ends at 32 and leaves 8
    // bytes for the portable form. In a full round each half gathers at most 4096 x 8 x 255 =
    // 8355840.
    const size_t end = std::min(n, i + size_t{16} * 4096) & ~size_t{15};
    for (; i < end; i += 16) sums = _mm_add_epi64(sums, _mm_sad_epu8(load16(a + i), load16(b + i)));
    total += fold(sums);
  }
  if (i < n) total += kVemoSadPortable.span(a + i, b + i, n - i);
  return total;
}

inline __m128i widen8(const uint8_t *p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)), _mm_setzero_si128());
}

// Eight 16-bit column sums at a time.
struct Sse2Boxes {
  static void start(const uint8_t *top, size_t width, size_t n, uint16_t *column) {
    // Whole groups of eight columns are read and written, so n must be a multiple of 8, which
    // vemo_box_scan ensures by rounding.
    for (size_t j = 0; j < n; j += 8) {
      __m128i sum = widen8(top + j);
      for (size_t row = 1; row < 8; ++row) sum = _mm_add_epi16(sum, widen8(top + row * width + j));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(column + j), sum);
    }
  }
  static void slide(const uint8_t *gone, const uint8_t *come, size_t n, uint16_t *column) {
    for (size_t j = 0; j < n; j += 8) {
      auto *at = reinterpret_cast<__m128i *>(column + j);
      _mm_storeu_si128(at, _mm_sub_epi16(_mm_add_epi16(_mm_loadu_si128(at), widen8(come + j)), widen8(gone + j)));
    }
  }
  // Adding eight loads, each one column further on, leaves in lane k the sum of column[x + k] to
  // column[x + k + 7]. The last group may write sums past the final whole box: at width 256 there
  // are 249 boxes but 256 values are stored, and vemo_box_scan zeroes the last seven afterwards.
  // The reads reach column[n + 6], within the spare room of its column array.
  static void row(const uint16_t *column, size_t n, uint16_t *sums) {
    for (size_t x = 0; x < n; x += 8) {
      __m128i sum = _mm_loadu_si128(reinterpret_cast<const __m128i *>(column + x));
      for (size_t j = 1; j < 8; ++j) sum = _mm_add_epi16(sum, _mm_loadu_si128(reinterpret_cast<const __m128i *>(column + x + j)));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(sums + x), sum);
    }
  }
};

void box_sums_sse2(const uint8_t *plane, size_t width, uint32_t first, uint32_t end, uint16_t *sums) {
  vemo_box_scan(Sse2Boxes{}, plane, width, first, end, sums);
}

}  // namespace

const VemoSadKernels kVemoSadSse2 = {block_sse2, motion_search_sse2, scaled_sse2, span_sse2, box_sums_sse2, true};

}  // namespace tov::vemomake

#else

namespace tov::vemomake {
// vemo_sad_kernels tests the null block pointer and then takes the portable table instead.
const VemoSadKernels kVemoSadSse2 = {nullptr, nullptr, nullptr, nullptr, nullptr, false};
}  // namespace tov::vemomake

#endif
