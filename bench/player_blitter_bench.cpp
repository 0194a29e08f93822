// Speed of the player's software blitter per mode (SSE2 and portable paths) against
// memcpy of the same output bytes, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bench_timing.h"
#include "player/player_blitter.h"

namespace {

using tov::bench::seconds_per_call;

// Mpixel/s of source pixels through the blit; memcpy_ratio = blit speed / memcpy speed
// over the bytes the blit writes. Frames of 640 x 480 keep every buffer in the caches,
// where memcpy runs far faster than any table lookup; 1920 x 1080 frames write more
// than the caches hold, as a display surface is.
void BM_blit(benchmark::State &state, uint32_t flags, int simd) {
  const auto width = static_cast<uint32_t>(state.range(0));
  const auto height = static_cast<uint32_t>(state.range(1));
  tov::BlitterUseMMX(simd);
  std::mt19937 random(3);
  std::vector<uint8_t> frame(size_t{width} * height), palette(1024);
  for (auto &p : frame) p = static_cast<uint8_t>(random());
  for (auto &p : palette) p = static_cast<uint8_t>(random());
  tov::Blitter *blitter = tov::BlitterOpen(flags);
  tov::BlitterSetPalette(blitter, palette.data(), tov::kPaletteLayoutBgrx);
  const uint32_t scale = (flags & tov::kBlitZoomMask) != 0 ? 2 : 1;
  const uint32_t bpp = (flags & tov::kBlitFormatMask) != 0 ? 2 : 1;
  const tov::BlitterSurface surface_shape{nullptr, int64_t{width} * scale * bpp, width * scale, height * scale};
  std::vector<uint8_t> surface(static_cast<size_t>(surface_shape.pitch) * surface_shape.height);
  tov::BlitterSurface dest = surface_shape;
  dest.pixels = surface.data();
  const tov::BlitterSource src{frame.data(), width, width, height};
  auto blit = [&] {
    tov::BlitterBlit(blitter, dest, 0, 0, src, 0, 0, width, height);
    benchmark::ClobberMemory();
  };
  for (auto _ : state) blit();
  // Interlaced blits write every other row.
  const size_t written = (flags & tov::kBlitInterlaced) != 0 && (flags & tov::kBlitSmoothing) == 0
                             ? surface.size() / 2
                             : surface.size();
  std::vector<uint8_t> copy_source(written, 1);
  const double blit_seconds = seconds_per_call(blit);
  const double copy_seconds = seconds_per_call([&] {
    std::memcpy(surface.data(), copy_source.data(), written);
    benchmark::ClobberMemory();
  });
  state.counters["Mpixel/s"] = static_cast<double>(width) * height / blit_seconds / 1e6;
  state.counters["memcpy_ratio"] = copy_seconds / blit_seconds;
  tov::BlitterClose(blitter);
  tov::BlitterUseMMX(1);
}

BENCHMARK_CAPTURE(BM_blit, 8bit_1x, tov::kBlitSingle, 1)->Args({640, 480})->Args({1920, 1080});
BENCHMARK_CAPTURE(BM_blit, 8bit_2x_sse2, tov::kBlitDoubled, 1)->Args({640, 480})->Args({1920, 1080});
BENCHMARK_CAPTURE(BM_blit, 8bit_2x_plain, tov::kBlitDoubled, 0)->Args({640, 480})->Args({1920, 1080});
BENCHMARK_CAPTURE(BM_blit, 8bit_2x_interlaced_sse2, tov::kBlitInterlaced, 1)->Args({640, 480})->Args({1920, 1080});
BENCHMARK_CAPTURE(BM_blit, 8bit_2x_interlaced_plain, tov::kBlitInterlaced, 0)->Args({640, 480})->Args({1920, 1080});
BENCHMARK_CAPTURE(BM_blit, 8bit_2x_smoothing, tov::kBlitSmoothing, 1)->Args({640, 480})->Args({1920, 1080});
BENCHMARK_CAPTURE(BM_blit, 16bit_1x_sse2, tov::kBlit565 | tov::kBlitSingle, 1)->Args({640, 480})->Args({1920, 1080});
BENCHMARK_CAPTURE(BM_blit, 16bit_1x_plain, tov::kBlit565 | tov::kBlitSingle, 0)->Args({640, 480})->Args({1920, 1080});
BENCHMARK_CAPTURE(BM_blit, 16bit_2x_sse2, tov::kBlit565 | tov::kBlitDoubled, 1)->Args({640, 480})->Args({1920, 1080});
BENCHMARK_CAPTURE(BM_blit, 16bit_2x_plain, tov::kBlit565 | tov::kBlitDoubled, 0)->Args({640, 480})->Args({1920, 1080});
BENCHMARK_CAPTURE(BM_blit, 16bit_2x_interlaced_sse2, tov::kBlit565 | tov::kBlitInterlaced, 1)->Args({640, 480})->Args({1920, 1080});
BENCHMARK_CAPTURE(BM_blit, 16bit_2x_interlaced_plain, tov::kBlit565 | tov::kBlitInterlaced, 0)->Args({640, 480})->Args({1920, 1080});
BENCHMARK_CAPTURE(BM_blit, 16bit_2x_smoothing, tov::kBlit565 | tov::kBlitSmoothing, 1)->Args({640, 480})->Args({1920, 1080});

}  // namespace
