// Portable sums of absolute differences and the choice of the kernel form.
#include "vemomake/vemo_sad.h"

#include <cstdlib>
#include <cstring>

#include "platform/cpu_features.h"
#include "vemomake/vemo_sad_forms.h"

namespace tov::vemomake {
namespace {

// The bytes widen to int before the subtraction, so a negative difference keeps its sign for abs.
// 64 bytes add up to at most 64 x 255 = 16320.
uint32_t sad_bytes(const uint8_t *a, const uint8_t *b, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += static_cast<uint32_t>(std::abs(a[i] - b[i]));
  return sum;
}

uint32_t block_portable(const uint8_t *a, const uint8_t *b) { return sad_bytes(a, b, 64); }

struct PortableMotion {
  const uint8_t *block;

  // Reads 32 sums whatever the width of the search; vemo_motion_scan masks off the bits past its
  // last column. While best is still UINT32_MAX every offset passes.
  static uint32_t near(const uint16_t *sums, uint32_t sum, uint32_t best, uint16_t distance[32]) {
    uint32_t mask = 0;
    for (size_t i = 0; i < 32; ++i) {
      distance[i] = static_cast<uint16_t>(std::abs(static_cast<int>(sum) - sums[i]));
      if (distance[i] < best) mask |= 1u << i;
    }
    return mask;
  }

  uint32_t sad(const uint8_t *reference, size_t pitch, uint32_t best) const {
    uint32_t sum = 0;
    // The stop comes only once the sum is above best, so a partial sum is never mistaken for a
    // better match: with best 100 and 130 after three rows, 130 is returned and the scan rejects
    // it.
    for (size_t row = 0; row < 8 && sum <= best; ++row) sum += sad_bytes(block + row * 8, reference + row * pitch, 8);
    return sum;
  }
};

void motion_search_portable(const VemoMotionWindow &window, int &x, int &y) {
  vemo_motion_scan(PortableMotion{window.block}, window, x, y);
}

uint32_t scaled_portable(const uint8_t *block, const uint8_t *area) {
  uint32_t sum = 0;
  for (size_t i = 0; i < 16; ++i) {
    // Halving both indices repeats each block sample over a 2x2 square: area row 5, column 9
    // (index 89) is compared with block row 2, column 4 (index 20).
    for (size_t j = 0; j < 16; ++j) sum += static_cast<uint32_t>(std::abs(block[(i / 2) * 8 + j / 2] - area[i * 16 + j]));
  }
  return sum;
}

uint64_t span_portable(const uint8_t *a, const uint8_t *b, size_t n) {
  uint64_t sum = 0;
  // Each step takes 8 whole bytes, so an n that is not a multiple of 8 would read past the end.
  for (size_t i = 0; i < n; i += 8) sum += sad_bytes(a + i, b + i, 8);
  return sum;
}

struct PortableBoxes {
  static void start(const uint8_t *top, size_t width, size_t n, uint16_t *column) {
    for (size_t j = 0; j < n; ++j) {
      unsigned sum = 0;
      for (size_t row = 0; row < 8; ++row) sum += top[row * width + j];
      column[j] = static_cast<uint16_t>(sum);
    }
  }
  static void slide(const uint8_t *gone, const uint8_t *come, size_t n, uint16_t *column) {
    // The row that leaves was counted earlier, so the result stays within 0 to 8 x 255 = 2040: 800
    // with 10 entering and 30 leaving gives 780.
    for (size_t j = 0; j < n; ++j) column[j] = static_cast<uint16_t>(column[j] + come[j] - gone[j]);
  }
  static void row(const uint16_t *column, size_t n, uint16_t *sums) {
    unsigned sum = 0;
    // Seven columns are summed ahead; each step then adds the eighth, stores the box and drops the
    // leftmost. The reads reach column[n + 6].
    for (size_t j = 0; j < 7; ++j) sum += column[j];
    for (size_t x = 0; x < n; ++x) {
      sum += column[x + 7];
      sums[x] = static_cast<uint16_t>(sum);
      sum -= column[x];
    }
  }
};

void box_sums_portable(const uint8_t *plane, size_t width, uint32_t first, uint32_t end, uint16_t *sums) {
  vemo_box_scan(PortableBoxes{}, plane, width, first, end, sums);
}

}  // namespace

const VemoSadKernels kVemoSadPortable = {block_portable, motion_search_portable, scaled_portable, span_portable,
                                         box_sums_portable, true};

const VemoSadKernels &vemo_sad_kernels() {
  // Chosen once per process; constant afterwards, so threads may share it.
  static const VemoSadKernels chosen = [] {
    VemoSadKernels kernels =
        kVemoSadSse2.block != nullptr && platform::cpu_has_sse2() ? kVemoSadSse2 : kVemoSadPortable;
    // Only the search is replaced, on top of either table. The flag has to change with it, because
    // it tells callers whether the window needs box sums.
    if (kVemoMotionSearchAvx2 != nullptr && platform::cpu_has_avx2()) {
      kernels.motion_search = kVemoMotionSearchAvx2;
      kernels.motion_reads_sums = false;
    }
    return kernels;
  }();
  return chosen;
}

uint32_t VemoSad8(const uint8_t *a, const uint8_t *b) { return sad_bytes(a, b, 8); }

uint64_t VemoPlaneSad(const uint8_t *a, const uint8_t *b, uint32_t width, uint32_t height) {
  // Widening width first keeps the product from wrapping at 32 bits.
  return vemo_sad_kernels().span(a, b, size_t{width} * height);
}

void VemoCopyBlockIn(const uint8_t *plane, size_t pitch, uint8_t block[64]) {
  for (size_t row = 0; row < 8; ++row) std::memcpy(block + row * 8, plane + row * pitch, 8);
}

void VemoCopyBlockOut(const uint8_t block[64], uint8_t *plane, size_t pitch) {
  for (size_t row = 0; row < 8; ++row) std::memcpy(plane + row * pitch, block + row * 8, 8);
}

}  // namespace tov::vemomake
