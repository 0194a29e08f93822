// Frame coder speed in frames per second at 320x240, 640x480 and 1280x720, on 1, 2, 4 and
// 8 threads and on all threads: each iteration codes one inter frame of a scrolling,
// slightly noisy picture at a middle rate (a key frame is coded once before timing).
// The speed-up of a thread count is its rate over the one-thread rate of the same size.
// Also the SAD and pricing kernels, SSE2 against portable, in blocks per second.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "support/vemo_frame_coder.h"
#include "vemomake/vemo_fdct.h"
#include "vemomake/vemo_pricing.h"
#include "vemomake/vemo_sad.h"
#include "vemomake/vemo_worker_pool.h"

namespace {

using namespace tov;
using namespace tov::vemomake;

// BGRA frame of a textured picture scrolled by shift pixels, with mild grain.
std::vector<uint8_t> make_frame(uint32_t w, uint32_t h, int shift, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> pixels(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const double u = x + shift, v = y + shift / 2.0;
      const double value = 128 + 60 * std::sin(u * 0.07) * std::cos(v * 0.05) + ((x / 40 + y / 30) % 2) * 30 +
                           static_cast<double>(random() % 9);
      uint8_t *p = &pixels[(size_t{y} * w + x) * 4];
      p[0] = static_cast<uint8_t>(std::min(value, 255.0));
      p[1] = static_cast<uint8_t>(std::min(value * 0.8 + 20, 255.0));
      p[2] = static_cast<uint8_t>(255 - value * 0.7);
      p[3] = 255;
    }
  }
  return pixels;
}

// Arguments: width, height, threads (0: all the process may use).
void BM_CodeFrame(benchmark::State &state) {
  const auto w = static_cast<uint32_t>(state.range(0)), h = static_cast<uint32_t>(state.range(1));
  const auto threads = static_cast<uint32_t>(state.range(2));
  const uint32_t before = VemoSetThreadCount(1);
  VemoSetThreadCount(threads == 0 ? before : threads);
  // About a bit per pixel.
  const uint32_t share = w * h / 8;
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < 4; ++i) frames.push_back(make_frame(w, h, 3 * i, static_cast<unsigned>(i)));
  test::VemoTestCoder coder(w, h, true, false);
  std::vector<uint8_t> stream;
  uint32_t sizes[4];
  uint64_t errors[4];
  coder.code(frames[0], true, share * 3, stream, sizes, errors);
  size_t n = 1;
  for (auto _ : state) {
    stream.clear();
    if (!coder.code(frames[n++ % frames.size()], false, share, stream, sizes, errors)) state.SkipWithError("coding failed");
    benchmark::DoNotOptimize(stream.data());
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["threads"] = VemoThreadCount();
  VemoSetThreadCount(before);
}
BENCHMARK(BM_CodeFrame)
    ->ArgsProduct({{320}, {240}, {1, 2, 4, 8, 0}})
    ->Args({640, 480, 1})->Args({640, 480, 2})->Args({640, 480, 4})->Args({640, 480, 8})->Args({640, 480, 0})
    ->Args({1280, 720, 1})->Args({1280, 720, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// The motion search of one block over a whole range of noise, in blocks per second.
// Arguments: 0 portable, 1 SSE2, 2 the form in use (AVX2 where the processor allows it).
void BM_MotionSearch(benchmark::State &state) {
  const VemoSadKernels &k = state.range(0) == 0   ? kVemoSadPortable
                            : state.range(0) == 1 ? kVemoSadSse2
                                                  : vemo_sad_kernels();
  if (k.motion_search == nullptr) {
    state.SkipWithError("no SSE2 form");
    return;
  }
  std::mt19937 random(1);
  std::vector<uint8_t> plane(64 * 64), block(64);
  for (uint8_t &v : plane) v = static_cast<uint8_t>(random());
  for (uint8_t &v : block) v = static_cast<uint8_t>(random());
  std::vector<uint16_t> sums(plane.size());
  k.box_sums(plane.data(), 64, 0, 64 - 7, sums.data());
  uint32_t block_sum = 0;
  for (const uint8_t v : block) block_sum += v;
  const VemoMotionWindow window{block.data(), block_sum, plane.data(), sums.data(), 64, 16, 16, -15, 15, -15, 15};
  int x = 0, y = 0;
  for (auto _ : state) {
    k.motion_search(window, x, y);
    benchmark::DoNotOptimize(x + y);
  }
  state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MotionSearch)->Arg(0)->Arg(1)->Arg(2);

// The pricing kernels of one 8x8 candidate set: a quantiser row, the sixteen run-scan
// costs and the scan-order levels, in blocks per second. Arguments: 0 portable, 1 SSE2,
// 2 the forms in use (with AVX2 where the processor allows it).
void BM_PricingKernels(benchmark::State &state) {
  const VemoPricingKernels &k = state.range(0) == 0   ? kVemoPricingPortable
                                : state.range(0) == 1 ? kVemoPricingSse2
                                                      : vemo_pricing_kernels();
  if (k.quantise == nullptr) {
    state.SkipWithError("no SSE2 form");
    return;
  }
  std::mt19937 random(1);
  std::vector<std::array<uint8_t, 64>> blocks(256);
  std::vector<std::array<int32_t, 64>> transforms(256);
  for (auto &b : blocks) {
    for (uint8_t &v : b) v = static_cast<uint8_t>(96 + random() % 64);
  }
  for (auto &t : transforms) {
    for (int32_t &v : t) v = static_cast<int32_t>(random() % 400000) - 200000;
  }
  std::array<int16_t, 64> coefficients;
  std::array<uint16_t, 64> magnitudes;
  std::array<uint8_t, 64> levels;
  uint64_t sum = 0;
  size_t n = 0;
  for (auto _ : state) {
    const size_t i = n++ % blocks.size();
    k.quantise(kVemoIntraReciprocal[i % 16].data(), transforms[i].data(), coefficients.data());
    sum += k.scan_levels(coefficients.data(), magnitudes.data(), levels.data());
    uint32_t costs[16];
    k.scan_costs(blocks[i].data(), costs);
    for (uint32_t cost : costs) sum += cost;
  }
  benchmark::DoNotOptimize(sum);
  state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PricingKernels)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
