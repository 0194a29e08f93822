// Speed of whole-frame Vemo decoding plus the blit to 32-bit at 640x480, on clips made by
// the test-only file writer, against the blit alone and memcpy of the frames' bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_timing.h"
#include "vemo_bench_clip.h"
#include "tov_yuv.h"
#include "vemo/vemo_reader.h"

namespace {

using tov::bench::Clip;
using tov::bench::seconds_per_call;

// Frames per second of decode + blit + advance over the clip; blit_fps is the blit alone
// and memcpy_fps a copy of one average frame's compressed bytes, both measured in the same
// run; ratio = decode-and-blit speed / blit speed.
void BM_decode_blit(benchmark::State &state, uint32_t key_interval, uint32_t rate, uint32_t blit_flags) {
  const Clip clip(key_interval, rate);
  tov::VemoReader *r = tov::VemoOpenReader(clip.name.c_str(), 0x8104000);
  if (r == nullptr) {
    state.SkipWithError("open failed");
    return;
  }
  std::vector<uint8_t> dest(size_t{640} * 480 * 4);
  auto frame = [&] {
    tov::VemoDecodeFrame(r);
    tov::VemoBlitFrame(r, dest.data(), 640 * 4, 480, 0, 0, 3 | blit_flags);
    tov::VemoAdvanceFrame(r);
    benchmark::ClobberMemory();
  };
  for (auto _ : state) frame();
  const double blit_seconds = seconds_per_call([&] {
    tov::VemoBlitFrame(r, dest.data(), 640 * 4, 480, 0, 0, 3 | blit_flags);
    benchmark::ClobberMemory();
  });
  const size_t average = clip.fixture.bytes.size() / 30;
  std::vector<uint8_t> copy(average);
  const double memcpy_seconds = seconds_per_call([&] {
    std::memcpy(copy.data(), clip.fixture.bytes.data(), average);
    benchmark::ClobberMemory();
  });
  const double frame_seconds = seconds_per_call(frame);
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["blit_fps"] = 1.0 / blit_seconds;
  state.counters["memcpy_fps"] = 1.0 / memcpy_seconds;
  state.counters["ratio"] = blit_seconds / frame_seconds;
  state.counters["preloaded"] = (r->object_flags & tov::kVemoObjectPreloaded) != 0 ? 1 : 0;
  tov::VemoCloseReader(r);
}

BENCHMARK_CAPTURE(BM_decode_blit, 640x480_key_every_10_ring_sse2, 10u, 1u, 0u);
BENCHMARK_CAPTURE(BM_decode_blit, 640x480_key_every_10_preload_sse2, 10u, 30u, 0u);
BENCHMARK_CAPTURE(BM_decode_blit, 640x480_all_key_ring_sse2, 1u, 1u, 0u);
BENCHMARK_CAPTURE(BM_decode_blit, 640x480_key_every_10_ring_portable, 10u, 1u, TOV_YUV_NO_SIMD);

}  // namespace
