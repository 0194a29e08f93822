// Speed of YUV_blit_32bpp (1x, SSE2 and portable) against memset of the same destination.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bench_timing.h"
#include "tov_yuv.h"

namespace {

using tov::bench::seconds_per_call;

// Source planes and a 32-bit destination, allocated and filled once so that the timed loops run
// only the blit.
struct Frame {
  int width;
  int height;
  std::vector<uint8_t> planes;
  std::vector<uint8_t> dest;

  // Widening to size_t comes first, so the products are not computed in int. At 640x480 the planes
  // take 460,800 bytes (1.5 per pixel) and dest 1,228,800.
  Frame(int w, int h)
      : width(w), height(h), planes(size_t(w) * h * 3 / 2), dest(size_t(w) * h * 4) {
    // The fixed seed gives runs of one size identical pixels, so the SSE2 and portable figures
    // compare the same work.
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto &b : planes) b = static_cast<uint8_t>(byte(rng));
  }

  void blit(uint32_t flags) {
    YUV_blit_32bpp(dest.data(), 0, 0, width * 4, planes.data(), 0, 0, width, height, width,
                   height, flags);
  }
};

// Frames per second of the blit, with memset of the same destination bytes measured in
// the same run: memset_fps, and ratio = blit speed / memset speed.
void BM_blit(benchmark::State &state, int width, int height, uint32_t flags) {
  YUV_init(3);
  Frame frame(width, height);
  for (auto _ : state) {
    frame.blit(flags);
    // Makes the compiler treat the written pixels as observed, so it can't drop the stores.
    benchmark::ClobberMemory();
  }
  const double blit_seconds = seconds_per_call([&] {
    frame.blit(flags);
    benchmark::ClobberMemory();
  });
  const double memset_seconds = seconds_per_call([&] {
    // The fill byte comes from the last fill, so it changes on every call; 255 + 1 is stored as 0.
    std::memset(frame.dest.data(), static_cast<int>(frame.dest[7]) + 1, frame.dest.size());
    benchmark::ClobberMemory();
  });
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["memset_fps"] = 1.0 / memset_seconds;
  // Speed is the inverse of time, hence the swapped operands: a 2 ms memset and an 8 ms blit give
  // 0.25.
  state.counters["ratio"] = memset_seconds / blit_seconds;
  // Counts destination bytes only, which keeps the rate comparable with BM_memset.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.dest.size()));
}

void BM_memset(benchmark::State &state, int width, int height) {
  std::vector<uint8_t> dest(size_t(width) * height * 4);
  int value = 0;
  for (auto _ : state) {
    std::memset(dest.data(), ++value & 0xFF, dest.size());
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dest.size()));
}

BENCHMARK_CAPTURE(BM_blit, 640x480_sse2, 640, 480, 0u);
BENCHMARK_CAPTURE(BM_blit, 640x480_portable, 640, 480, TOV_YUV_NO_SIMD);
BENCHMARK_CAPTURE(BM_memset, 640x480, 640, 480);
BENCHMARK_CAPTURE(BM_blit, 1280x720_sse2, 1280, 720, 0u);
BENCHMARK_CAPTURE(BM_blit, 1280x720_portable, 1280, 720, TOV_YUV_NO_SIMD);
BENCHMARK_CAPTURE(BM_memset, 1280x720, 1280, 720);

}  // namespace
