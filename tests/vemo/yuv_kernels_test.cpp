// The SIMD main converters of the YUV blit against the portable ones, called directly so
// that every set is checked whichever one the blit picks on this machine: random samples,
// run lengths, start offsets (alignments), odd starts, 1x and 2x wide, colour, grey,
// alpha and the red/blue exchange.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/cpu_features.h"
#include "vemo/yuv_convert.h"

namespace tov::yuv {
namespace {

struct Converters {
  MainConverter colour[2];  // even, odd start
  MainConverter grey;
};

template <bool Alpha, bool Wide>
Converters portable_set() {
  return {{portable_colour_run<Alpha, Wide, false>, portable_colour_run<Alpha, Wide, true>},
          portable_grey_run<Alpha, Wide>};
}
template <bool Alpha, bool Wide>
Converters sse2_set() {
  return {{sse2_colour_run<Alpha, Wide, false>, sse2_colour_run<Alpha, Wide, true>}, sse2_grey_run<Alpha, Wide>};
}
template <bool Alpha, bool Wide>
Converters avx2_set() {
  return {{avx2_colour_run<Alpha, Wide, false>, avx2_colour_run<Alpha, Wide, true>}, avx2_grey_run<Alpha, Wide>};
}

// Source rows with a random start offset and a destination with sentinel bytes around
// the run, so that writes outside it show.
struct Run {
  std::vector<uint8_t> luma[2], alpha[2], cb, cr, dst[2];
  size_t offset;
};

BlitRows rows_for(Run &run, bool exchanged, bool odd) {
  BlitRows rows{};
  for (int r = 0; r < 2; ++r) {
    rows.luma[r] = run.luma[r].data() + run.offset + (odd ? 1 : 0);
    rows.alpha[r] = run.alpha[r].data() + run.offset + (odd ? 1 : 0);
    rows.dst[r] = run.dst[r].data() + 64;
  }
  rows.cb = run.cb.data() + run.offset / 2;
  rows.cr = run.cr.data() + run.offset / 2;
  rows.chroma = exchanged ? &kChromaExchanged : &kChromaNormal;
  rows.line_distance = 0;
  return rows;
}

template <bool Alpha, bool Wide>
void compare_sets(const char *name, const Converters &simd, std::mt19937 &random) {
  const Converters portable = portable_set<Alpha, Wide>();
  constexpr int kStep = Wide ? 8 : 4;
  for (int trial = 0; trial < 300; ++trial) {
    const bool grey = trial % 5 == 4;
    const bool odd = !grey && trial % 2 == 1;
    const bool exchanged = trial % 3 == 1;
    // Grey SIMD converters take an even number of units.
    int units = 1 + static_cast<int>(random() % 48);
    if (grey) units += units % 2;
    Run run;
    run.offset = random() % 40;
    const size_t pixels = run.offset + 4 * static_cast<size_t>(units) + 2;
    for (int r = 0; r < 2; ++r) {
      run.luma[r].resize(pixels);
      run.alpha[r].resize(pixels);
      for (auto &v : run.luma[r]) v = static_cast<uint8_t>(random());
      for (auto &v : run.alpha[r]) v = static_cast<uint8_t>(random());
    }
    run.cb.resize(pixels / 2 + 2);
    run.cr.resize(pixels / 2 + 2);
    for (auto &v : run.cb) v = static_cast<uint8_t>(random());
    for (auto &v : run.cr) v = static_cast<uint8_t>(random());
    Run expected = run;
    for (Run *r : {&run, &expected}) {
      for (auto &d : r->dst) d.assign(64 + kStep * 4 * static_cast<size_t>(units) + 64, 0xA5);
    }
    BlitRows got_rows = rows_for(run, exchanged, odd);
    BlitRows want_rows = rows_for(expected, exchanged, odd);
    MainConverter got = grey ? simd.grey : simd.colour[odd ? 1 : 0];
    MainConverter want = grey ? portable.grey : portable.colour[odd ? 1 : 0];
    got(got_rows, units);
    want(want_rows, units);
    for (int r = 0; r < 2; ++r) {
      ASSERT_EQ(run.dst[r], expected.dst[r]) << name << " trial " << trial << " row " << r << " units " << units
                                             << " offset " << run.offset << " odd " << odd << " grey " << grey
                                             << " exchanged " << exchanged;
      EXPECT_EQ(got_rows.luma[r] - run.luma[r].data(), want_rows.luma[r] - expected.luma[r].data());
      EXPECT_EQ(got_rows.dst[r] - run.dst[r].data(), want_rows.dst[r] - expected.dst[r].data());
    }
    EXPECT_EQ(got_rows.cb - run.cb.data(), want_rows.cb - expected.cb.data());
  }
}

template <bool Alpha, bool Wide>
void compare_all(std::mt19937 &random) {
  compare_sets<Alpha, Wide>("SSE2", sse2_set<Alpha, Wide>(), random);
  if (platform::cpu_has_avx2()) compare_sets<Alpha, Wide>("AVX2", avx2_set<Alpha, Wide>(), random);
}

TEST(YuvKernels, SimdConvertersMatchPortable) {
  if (!platform::cpu_has_sse2()) GTEST_SKIP() << "SIMD turned off";
  std::mt19937 random(3);
  compare_all<false, false>(random);
  compare_all<false, true>(random);
  compare_all<true, false>(random);
  compare_all<true, true>(random);
}

}  // namespace
}  // namespace tov::yuv
