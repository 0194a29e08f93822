// Plane decoding speed on writer-made 640x480 frames (a mostly-intra and a mostly-motion
// frame), in pixels per second, against a memcpy of the same plane set as baseline.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/cpu_features.h"
#include "vemo_bench_frames.h"
#include "vemo/vemo_idct_dsp.h"
#include "vemo/vemo_tables.h"

namespace {

using namespace tov;
using namespace tov::bench;

void decode_frame(benchmark::State &state, bool intra) {
  Frame frame(intra);
  for (auto _ : state) {
    VemoDecodeFramePlanes(frame.set.data(), frame.ref.data(), nullptr, nullptr, kWidth, kHeight, kWidth, kHeight,
                          frame.video, frame.bundles, 0, 0);
    benchmark::DoNotOptimize(frame.set.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
  state.counters["bytes_per_frame"] = static_cast<double>(frame.video.size());
}

void BM_DecodeIntraFrame(benchmark::State &state) { decode_frame(state, true); }
void BM_DecodeMotionFrame(benchmark::State &state) { decode_frame(state, false); }

// Baseline: copying the decoded plane set once.
void BM_MemcpyPlaneSet(benchmark::State &state) {
  Frame frame(false);
  for (auto _ : state) {
    std::memcpy(frame.set.data(), frame.ref.data(), frame.set.size());
    benchmark::DoNotOptimize(frame.set.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}

// The inverse DCT kernel alone, portable, SSE2 and AVX2, over 256 blocks of the intra mix.
void idct_kernel(benchmark::State &state, VemoIdctTransform kernel) {
  if (kernel == nullptr) {
    state.SkipWithError("no such form runs here");
    return;
  }
  Random random(11);
  std::vector<VemoCoefficients> blocks(256);
  for (auto &block : blocks) {
    const auto c = random_coefficients(random, 6, 40);
    std::copy(c.begin(), c.end(), block.begin());
  }
  uint32_t out[64];
  for (auto _ : state) {
    for (const auto &block : blocks) {
      kernel(block, kVemoIntraDequant[3], out);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 256 * 64);
}

void BM_IdctPortable(benchmark::State &state) { idct_kernel(state, vemo_idct_transform_portable); }
void BM_IdctSse2(benchmark::State &state) { idct_kernel(state, kVemoIdctTransformSse2); }
void BM_IdctAvx2(benchmark::State &state) {
  idct_kernel(state, platform::cpu_has_avx2() ? kVemoIdctTransformAvx2 : nullptr);
}

BENCHMARK(BM_IdctPortable);
BENCHMARK(BM_IdctSse2);
BENCHMARK(BM_IdctAvx2);
BENCHMARK(BM_DecodeIntraFrame);
BENCHMARK(BM_DecodeMotionFrame);
BENCHMARK(BM_MemcpyPlaneSet);

}  // namespace
