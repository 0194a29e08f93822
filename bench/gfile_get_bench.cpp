// GFileGet on a 640×480 uncompressed AVI: 32-bit output, cubic scaling to 320×240, and
// 8-bit output with a palette computed for every frame, beside the AVI reader reading the
// same frames alone (the baseline, in the same run).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "avi_bench_clip.h"
#include "media/avi/avi_reader.h"
#include "tov_gfile.h"

namespace {

using namespace tov::media;

constexpr uint32_t kFrames = tov::bench::kClipFrames;

const std::string &clip() { return tov::bench::avi_clip(AviVideoKind::kUncompressed24); }

void count_frames(benchmark::State &state) {
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Baseline: the AVI reader alone gives each stored frame (no conversion).
void BM_AviFrameRead(benchmark::State &state) {
  std::string error;
  auto reader = AviReader::open_file(clip().c_str(), error);
  uint32_t n = 0;
  for (auto _ : state) {
    FrameView view;
    if (!reader->read_frame(n++ % kFrames, view, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    benchmark::DoNotOptimize(view.top_row);
  }
  count_frames(state);
}

// GFileGet over the clip again and again: flags, the scaled size (0: the source's) and U.
void get_frames(benchmark::State &state, uint32_t flags, int32_t width, int32_t height, uint32_t u) {
  GFile *file = GFileOpen(clip().c_str(), flags, 0, 0, 0, 0, width, height, 0, 0, 0, 0, 0, 0, u, 0, 256, 0, 0, 2,
                          nullptr, nullptr, nullptr);
  if (file == nullptr) {
    state.SkipWithError("the clip did not open");
    return;
  }
  for (auto _ : state) {
    if (file->end_reached != 0) GFileReset(file);
    if (GFileGet(file, 0, 0, 0, 100, 1.0f, 0) != 1) {
      state.SkipWithError("no frame");
      break;
    }
    benchmark::DoNotOptimize(file->output_buffer);
  }
  GFileClose(file);
  count_frames(state);
}

void BM_GFileGet32(benchmark::State &state) { get_frames(state, 0, 0, 0, 65536); }
void BM_GFileGetCubic320x240(benchmark::State &state) { get_frames(state, 0, 320, 240, 65536); }
// 8-bit mode 1 with U 1: a palette is computed from every frame before it is delivered.
void BM_GFileGet8BitPaletteEveryFrame(benchmark::State &state) { get_frames(state, 2, 0, 0, 1); }

BENCHMARK(BM_AviFrameRead);
BENCHMARK(BM_GFileGet32);
BENCHMARK(BM_GFileGetCubic320x240);
BENCHMARK(BM_GFileGet8BitPaletteEveryFrame);

}  // namespace
