// AVI frames of 640×480 to 32-bit pixels: uncompressed 24-bit beside a memcpy of the same
// bytes, and Motion-JPEG beside the JPEG library's own decode of the same frames.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "avi_bench_clip.h"
#include "media/avi/avi_reader.h"

namespace {

using namespace tov::media;

// Measures how fast stored AVI frames become 32-bit pixels, each path next to a baseline. The
// reader benchmarks share read_frames, which cycles through the clip and converts one frame per
// iteration, so iterations per second is the frame rate. The JPEG baseline bypasses the reader: it
// pulls the compressed frames out of the same file first and times only the library calls.
constexpr int32_t kWidth = tov::bench::kClipWidth;
constexpr int32_t kHeight = tov::bench::kClipHeight;
constexpr uint32_t kFrames = tov::bench::kClipFrames;

const std::string &clip(AviVideoKind kind) { return tov::bench::avi_clip(kind); }

void read_frames(benchmark::State &state, AviVideoKind kind) {
  std::string error;
  // Calling clip here writes the file on first use, before the timed loop begins.
  auto reader = AviReader::open_file(clip(kind).c_str(), error);
  std::vector<uint8_t> out(kWidth * kHeight * 4);
  uint32_t n = 0;
  for (auto _ : state) {
    FrameView view;
    if (!reader->read_frame(n++ % kFrames, view, error)) {
      state.SkipWithError(error.c_str());
      // SkipWithError does not leave the loop by itself, so the break is needed.
      break;
    }
    frame_to_bgra(view, out.data(), kWidth * 4);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Uncompressed24To32(benchmark::State &state) { read_frames(state, AviVideoKind::kUncompressed24); }
void BM_MjpegTo32(benchmark::State &state) { read_frames(state, AviVideoKind::kMjpeg); }

// Baseline for uncompressed frames: a memcpy of one frame's stored bytes.
void BM_MemcpyFrame(benchmark::State &state) {
  // Three bytes per pixel, 921600 in all, to match the 24-bit source and not the 32-bit output.
  std::vector<uint8_t> from(kWidth * kHeight * 3, 1), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Baseline for Motion-JPEG: the JPEG library decoding the same stored frames to BGRA.
void BM_JpegLibraryDecode(benchmark::State &state) {
  std::vector<std::vector<uint8_t>> frames;
  // The stored frames, found by their chunk ids.
  {
    FILE *file = std::fopen(clip(AviVideoKind::kMjpeg).c_str(), "rb");
    std::vector<uint8_t> all;
    // An int keeps EOF distinct from a data byte of 0xFF.
    int c;
    while ((c = std::fgetc(file)) != EOF) all.push_back(static_cast<uint8_t>(c));
    std::fclose(file);
    // Tries every byte offset; the bound keeps the id and the size field inside the buffer.
    for (size_t i = 0; i + 8 < all.size(); ++i)
      if (std::memcmp(&all[i], "00dc", 4) == 0) {
        uint32_t size;
        std::memcpy(&size, &all[i + 4], 4);
        // The id can also turn up outside a frame chunk, for example in an AVI index, so a hit
        // must fit in the file and begin with the JPEG start marker. The size tests come first
        // because they keep the marker reads in bounds.
        if (i + 8 + size <= all.size() && size > 2 && all[i + 8] == 0xFF && all[i + 9] == 0xD8)
          frames.emplace_back(all.begin() + static_cast<ptrdiff_t>(i + 8), all.begin() + static_cast<ptrdiff_t>(i + 8 + size));
      }
  }
  std::vector<uint8_t> out(kWidth * kHeight * 4);
  jpeg_decompress_struct info{};
  jpeg_error_mgr manager{};
  // The error manager must be in place before the decompressor is created. That object then serves
  // all iterations, since finishing a frame makes it ready for a new source.
  info.err = jpeg_std_error(&manager);
  jpeg_create_decompress(&info);
  size_t n = 0;
  for (auto _ : state) {
    const auto &f = frames[n++ % frames.size()];
    jpeg_mem_src(&info, f.data(), static_cast<unsigned long>(f.size()));
    jpeg_read_header(&info, TRUE);
    // Reading the header sets a default colour space, so the override belongs between that call
    // and the start of decompression.
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = out.data() + static_cast<size_t>(info.output_scanline) * kWidth * 4;
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    benchmark::DoNotOptimize(out.data());
  }
  jpeg_destroy_decompress(&info);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Uncompressed24To32);
BENCHMARK(BM_MemcpyFrame);
BENCHMARK(BM_MjpegTo32);
BENCHMARK(BM_JpegLibraryDecode);

}  // namespace
