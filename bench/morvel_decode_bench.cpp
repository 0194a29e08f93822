// Morvel frame decoding of 640x480 writer-made clips into 8-bit and 16-bit buffers,
// beside a memcpy of the same output bytes: how close decoding comes to the cost of
// just writing the pixels.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "morvel/morvel_frame_decoder.h"
#include "morvel/morvel_handle.h"
#include "morvel/morvel_output.h"
#include "morvel_bench_clips.h"

namespace {

using namespace tov::bench::morvel;

// Seconds per memcpy of one frame's output bytes, measured here.
double memcpy_seconds(size_t bytes) {
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  const int rounds = 400;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    from[i % bytes] = static_cast<uint8_t>(i);
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

// Arguments: clip (1 typical, 0 every block changes), bytes per pixel, wide reader.
void BM_Decode(benchmark::State &state) {
  const bool typical = state.range(0) != 0;
  const uint32_t bytes_per_pixel = static_cast<uint32_t>(state.range(1));
  tov::MorvSwitchMMX(state.range(2) != 0 ? 1 : 0);
  const std::vector<uint8_t> &bytes = clip(typical);
  tov::MorvHandle *h = tov::MorvOpen(tov::MorvSource::memory(bytes.data(), bytes.size()), 0, 0);
  if (h == nullptr) {
    state.SkipWithError("the clip did not open");
    return;
  }
  const size_t frame_bytes = size_t{kWidth} * kHeight * bytes_per_pixel;
  std::vector<uint8_t> buffer(frame_bytes);
  tov::MorvSetOutputBuffer(h, 0, 0, static_cast<int32_t>(kWidth * bytes_per_pixel), kHeight, buffer.data(),
                           bytes_per_pixel == 2 ? tov::kMorvOutput565 : 0);
  const double copy = memcpy_seconds(frame_bytes);
  for (auto _ : state) {
    tov::MorvDecodeFrame(h);
    benchmark::ClobberMemory();
    tov::MorvAdvanceFrame(h);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame_bytes));
  state.counters["memcpy_fps"] = 1.0 / copy;
  state.counters["vs_memcpy"] =
      benchmark::Counter(copy * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["clip_kB_per_frame"] = static_cast<double>(bytes.size()) / kFrames / 1000.0;
  tov::MorvClose(h);
  tov::MorvSwitchMMX(1);
}
BENCHMARK(BM_Decode)
    ->ArgNames({"typical", "bpp", "wide"})
    ->Args({1, 1, 1})
    ->Args({1, 1, 0})
    ->Args({1, 2, 1})
    ->Args({1, 2, 0})
    ->Args({0, 1, 1})
    ->Args({0, 1, 0})
    ->Args({0, 2, 1})
    ->Args({0, 2, 0});

// The baseline on its own: a memcpy of one frame's output bytes.
void BM_Memcpy(benchmark::State &state) {
  const size_t bytes = size_t{kWidth} * kHeight * static_cast<size_t>(state.range(0));
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Memcpy)->ArgName("bpp")->Arg(1)->Arg(2);

}  // namespace
