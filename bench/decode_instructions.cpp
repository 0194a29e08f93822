// Runs one decoding case a fixed number of times for callgrind_frames.sh, which counts
// the instructions spent inside measured_run only; the setup and a warm-up call are left
// out. Prints the number of units (frames or pixels) the measured calls covered.
//
// Usage: decode_instructions <case> <repeats>, where case is one of vemo_intra,
// vemo_motion, vemo_reader_key, morvel_every_block, blit.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "morvel/morvel_frame_decoder.h"
#include "morvel/morvel_handle.h"
#include "morvel/morvel_output.h"
#include "morvel_bench_clips.h"
#include "tov_yuv.h"
#include "vemo/vemo_reader.h"
#include "vemo_bench_clip.h"
#include "vemo_bench_frames.h"

namespace {

using namespace tov;

// The only function whose instructions are counted.
[[gnu::noinline]] void measured_run(const std::function<void()> &step, int repeats) {
  for (int i = 0; i < repeats; ++i) step();
}

// Warms up with one step, runs the measured steps and prints the units they covered.
int measure(const std::function<void()> &step, int repeats, long long units_per_step, const char *unit) {
  step();
  measured_run(step, repeats);
  std::printf("%lld %s\n", units_per_step * repeats, unit);
  return 0;
}

int run_vemo_planes(bool intra, int repeats) {
  bench::Frame frame(intra);
  auto step = [&] {
    VemoDecodeFramePlanes(frame.set.data(), frame.ref.data(), nullptr, nullptr, bench::kWidth, bench::kHeight,
                          bench::kWidth, bench::kHeight, frame.video, frame.bundles, 0, 0);
  };
  return measure(step, repeats, 1, "frame");
}

int run_vemo_reader_key(int repeats) {
  // Every frame a key frame; the clip holds 30, so at most 29 are measured.
  const bench::Clip clip(1, 1);
  VemoReader *reader = VemoOpenReader(clip.name.c_str(), 0x8104000);
  if (reader == nullptr) return 1;
  std::vector<uint8_t> dest(size_t{640} * 480 * 4);
  auto step = [&] {
    VemoDecodeFrame(reader);
    VemoBlitFrame(reader, dest.data(), 640 * 4, 480, 0, 0, 3);
    VemoAdvanceFrame(reader);
  };
  measure(step, repeats, 1, "frame");
  VemoCloseReader(reader);
  return 0;
}

int run_morvel_every_block(int repeats) {
  const std::vector<uint8_t> &bytes = bench::morvel::clip(false);
  MorvHandle *h = MorvOpen(MorvSource::memory(bytes.data(), bytes.size()), 0, 0);
  if (h == nullptr) return 1;
  std::vector<uint8_t> buffer(size_t{bench::morvel::kWidth} * bench::morvel::kHeight);
  MorvSetOutputBuffer(h, 0, 0, static_cast<int32_t>(bench::morvel::kWidth), bench::morvel::kHeight,
                      buffer.data(), 0);
  auto step = [&] {
    MorvDecodeFrame(h);
    MorvAdvanceFrame(h);
  };
  measure(step, repeats, 1, "frame");
  MorvClose(h);
  return 0;
}

int run_blit(int repeats) {
  constexpr int kW = 640, kH = 480;
  YUV_init(3);
  std::vector<uint8_t> planes(size_t{kW} * kH * 3 / 2);
  for (size_t i = 0; i < planes.size(); ++i) planes[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  std::vector<uint8_t> dest(size_t{kW} * kH * 4);
  auto step = [&] { YUV_blit_32bpp(dest.data(), 0, 0, kW * 4, planes.data(), 0, 0, kW, kH, kW, kH, 0); };
  return measure(step, repeats, kW * kH, "pixel");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <case> <repeats>\n", argv[0]);
    return 2;
  }
  const std::string name = argv[1];
  const int repeats = std::atoi(argv[2]);
  if (repeats <= 0 || repeats > 29) {
    std::fprintf(stderr, "repeats must be 1 to 29\n");
    return 2;
  }
  if (name == "vemo_intra") return run_vemo_planes(true, repeats);
  if (name == "vemo_motion") return run_vemo_planes(false, repeats);
  if (name == "vemo_reader_key") return run_vemo_reader_key(repeats);
  if (name == "morvel_every_block") return run_morvel_every_block(repeats);
  if (name == "blit") return run_blit(repeats);
  std::fprintf(stderr, "unknown case %s\n", name.c_str());
  return 2;
}
