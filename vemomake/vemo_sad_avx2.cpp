// AVX2 form of the motion search: the SAD of every offset, eight neighbouring offsets of
// two block rows at once (vmpsadbw, one block row in each lane), and each row of offsets
// reduced to its smallest SAD; the box sums are not needed. Only the functions marked for
// AVX2 use its instructions; they run when the probe allows it.
#include "vemomake/vemo_sad.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <bit>
#include <cstring>

#include "vemomake/vemo_block_analysis.h"

#define TOV_AVX2 __attribute__((target("avx2")))

namespace tov::vemomake {
namespace {

// The bytes a row of the search window may read: four groups of eight offsets, each
// reading 16 bytes.
constexpr size_t kWindowPitch = 48;
constexpr size_t kWindowRows = 2 * kVemoMostMotion + 8;

// 16 bytes of two rows in the two lanes.
TOV_AVX2 inline __m256i load_pair(const uint8_t *even, const uint8_t *odd) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(even))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(odd)), 1);
}

// Block bytes 0-3 against the reference from each of 8 offsets, bytes 4-7 against it
// from each offset + 4, in both lanes.
TOV_AVX2 inline __m256i pair_sads(__m256i area, __m256i block) {
  return _mm256_add_epi16(_mm256_mpsadbw_epu8(area, block, 0x00), _mm256_mpsadbw_epu8(area, block, 0x2D));
}

// The SADs (16-bit) of the block against the 8 areas starting at reference + 0 ... 7.
TOV_AVX2 inline __m128i eight_sads(const __m256i block[4], const uint8_t *reference, size_t pitch) {
  const uint8_t *lower = reference + 4 * pitch;
  const size_t pitch3 = 3 * pitch;
  __m256i sum = pair_sads(load_pair(reference, reference + pitch), block[0]);
  sum = _mm256_add_epi16(sum, pair_sads(load_pair(reference + 2 * pitch, reference + pitch3), block[1]));
  sum = _mm256_add_epi16(sum, pair_sads(load_pair(lower, lower + pitch), block[2]));
  sum = _mm256_add_epi16(sum, pair_sads(load_pair(lower + 2 * pitch, lower + pitch3), block[3]));
  return _mm_add_epi16(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
}

TOV_AVX2 void motion_search_avx2(const VemoMotionWindow &w, int &best_x, int &best_y) {
  __m256i block[4];
  for (size_t pair = 0; pair < 4; ++pair) {
    const __m128i even = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(w.block + 16 * pair));
    const __m128i odd = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(w.block + 16 * pair + 8));
    block[pair] = _mm256_inserti128_si256(_mm256_castsi128_si256(even), odd, 1);
  }
  const size_t columns = static_cast<size_t>(w.hi_x - w.lo_x + 1);
  // Offsets past the last column take the largest SAD, so that they never win.
  __m128i outside[4];
  for (size_t g = 0; g < 4; ++g) {
    const __m128i column = _mm_add_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), _mm_set1_epi16(static_cast<int16_t>(8 * g)));
    outside[g] = _mm_cmpgt_epi16(column, _mm_set1_epi16(static_cast<int16_t>(columns - 1)));
  }
  // Bits of the row's offsets from lowest on: those from 0 are visited first.
  const uint32_t from_zero = ~0u << -w.lo_x;
  const size_t x0 = w.bx + static_cast<size_t>(w.lo_x);
  const uint8_t *origin = w.reference + static_cast<size_t>(static_cast<int>(w.by) + w.lo_y) * w.width + x0;
  size_t pitch = w.width;
  // Near the right edge the 16-byte reads would pass the plane: the window is copied.
  alignas(32) uint8_t copy[kWindowRows * kWindowPitch];
  if (x0 + kWindowPitch - 8 > w.width) {
    const size_t rows = static_cast<size_t>(w.hi_y - w.lo_y + 8);
    for (size_t r = 0; r < rows; ++r) {
      std::memcpy(copy + r * kWindowPitch, origin + r * w.width, columns + 7);
      std::memset(copy + r * kWindowPitch + columns + 7, 0, kWindowPitch - columns - 7);
    }
    origin = copy;
    pitch = kWindowPitch;
  }
  uint32_t best = UINT32_MAX;
  best_x = best_y = 0;
  for (int i = 0; i <= w.hi_y - w.lo_y && best != 0; ++i) {
    // Offsets 0, 1, ..., highest, then lowest, ..., -1.
    const int dy = i <= w.hi_y ? i : w.lo_y + (i - w.hi_y - 1);
    const uint8_t *row = origin + static_cast<size_t>(dy - w.lo_y) * pitch;
    const __m128i sads[4] = {_mm_or_si128(eight_sads(block, row, pitch), outside[0]),
                             _mm_or_si128(eight_sads(block, row + 8, pitch), outside[1]),
                             _mm_or_si128(eight_sads(block, row + 16, pitch), outside[2]),
                             _mm_or_si128(eight_sads(block, row + 24, pitch), outside[3])};
    const __m128i least = _mm_min_epu16(_mm_min_epu16(sads[0], sads[1]), _mm_min_epu16(sads[2], sads[3]));
    const auto row_best = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(least)) & 0xFFFF);
    // A new best must be strictly smaller; within the row, the first in visiting order
    // of the offsets with the row's smallest SAD.
    if (row_best >= best) continue;
    const __m128i target = _mm_set1_epi16(static_cast<int16_t>(row_best));
    const __m128i low = _mm_packs_epi16(_mm_cmpeq_epi16(sads[0], target), _mm_cmpeq_epi16(sads[1], target));
    const __m128i high = _mm_packs_epi16(_mm_cmpeq_epi16(sads[2], target), _mm_cmpeq_epi16(sads[3], target));
    const uint32_t at = static_cast<uint32_t>(_mm_movemask_epi8(low)) | static_cast<uint32_t>(_mm_movemask_epi8(high)) << 16;
    const uint32_t first = (at & from_zero) != 0 ? at & from_zero : at;
    best = row_best;
    best_x = w.lo_x + std::countr_zero(first);
    best_y = dy;
  }
}

}  // namespace

void (*const kVemoMotionSearchAvx2)(const VemoMotionWindow &window, int &x, int &y) = motion_search_avx2;

}  // namespace tov::vemomake

#else

namespace tov::vemomake {
void (*const kVemoMotionSearchAvx2)(const VemoMotionWindow &window, int &x, int &y) = nullptr;
}  // namespace tov::vemomake

#endif
