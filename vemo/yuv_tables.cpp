// YUV colour tables, built at compile time, and the set-up call of the YUV blits.
#include "vemo/yuv_tables.h"

#include <sys/prctl.h>

#include <array>
#include <atomic>

#include "tov_yuv.h"

namespace tov::yuv {
namespace {

constexpr std::array<uint32_t, kClampSize> make_clamp() {
  std::array<uint32_t, kClampSize> clamp{};
  for (int k = 0; k < kClampSize; ++k) {
    const int value = k - kClampZero;
    clamp[k] = static_cast<uint32_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
  }
  return clamp;
}

constexpr std::array<uint32_t, kClampSize> kClamp = make_clamp();

constexpr YUVTables make_tables(const uint32_t *clamp_zero) {
  YUVTables tables{};
  for (int i = 0; i < 256; ++i) {
    tables.luma[i] = luma_term(i);
    tables.cb_blue[i] = chroma_term(kCbBlueFormula, i);
    tables.cr_green[i] = chroma_term(kCrGreenFormula, i);
    tables.cb_green[i] = chroma_term(kCbGreenFormula, i);
    tables.cr_red[i] = chroma_term(kCrRedFormula, i);
    tables.luma_clamp[i] = clamp_zero + tables.luma[i];
    tables.grey[i] = grey_level(i) * 0x010101u;
  }
  return tables;
}

// Every index the converters form (luma term plus the blue term, the red term or the sum
// of the two green terms) must lie inside the clamp table. Luma and the two chroma samples
// vary independently, so the extremes of a sum are the sums of the extremes.
constexpr bool clamp_covers_every_sum() {
  auto lowest = [](TermFormula f) {
    int low = chroma_term(f, 0);
    for (int c = 1; c < 256; ++c) low = chroma_term(f, c) < low ? chroma_term(f, c) : low;
    return low;
  };
  auto highest = [](TermFormula f) {
    int high = chroma_term(f, 0);
    for (int c = 1; c < 256; ++c) high = chroma_term(f, c) > high ? chroma_term(f, c) : high;
    return high;
  };
  const int terms_low[] = {lowest(kCbBlueFormula), lowest(kCrRedFormula),
                           lowest(kCbGreenFormula) + lowest(kCrGreenFormula)};
  const int terms_high[] = {highest(kCbBlueFormula), highest(kCrRedFormula),
                            highest(kCbGreenFormula) + highest(kCrGreenFormula)};
  for (int t : terms_low) {
    if (luma_term(0) + t < -kClampZero) return false;
  }
  for (int t : terms_high) {
    if (luma_term(255) + t >= kClampSize - kClampZero) return false;
  }
  return true;
}
static_assert(clamp_covers_every_sum());

std::atomic<int> g_forced_timestamp_state{0};

// The counter is readable unless the process asked the kernel to fault on it.
int probe_timestamp() {
  int mode = 0;
  if (prctl(PR_GET_TSC, &mode, 0, 0, 0) != 0) return 1;
  return mode == PR_TSC_SIGSEGV ? -1 : 1;
}

int timestamp_state() {
  static const int probed = probe_timestamp();
  const int forced = g_forced_timestamp_state.load(std::memory_order_relaxed);
  return forced != 0 ? forced : probed;
}

}  // namespace

constexpr YUVTables kYUVTables = make_tables(kClamp.data() + kClampZero);

bool timestamp_usable() { return timestamp_state() == 1; }

void force_timestamp_state(int state) {
  g_forced_timestamp_state.store(state, std::memory_order_relaxed);
}

}  // namespace tov::yuv

// The tables are compile-time constants and the grey table does not depend on the surface
// type, so all that is left to do is the one-time probe of the time-stamp counter.
void YUV_init(uint32_t /*type*/) { tov::yuv::timestamp_usable(); }
