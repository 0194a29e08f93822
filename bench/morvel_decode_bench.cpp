// Morvel frame decoding of 640x480 writer-made clips into 8-bit and 16-bit buffers,
// beside a memcpy of the same output bytes: how close decoding comes to the cost of
// just writing the pixels.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "morvel/morvel_frame_decoder.h"
#include "morvel/morvel_handle.h"
#include "morvel/morvel_output.h"
#include "support/morvel_block_writer.h"
#include "support/morvel_writer.h"

namespace {

using namespace tov::test;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
constexpr uint32_t kFrames = 24;

// 32-bit random numbers.
class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  uint32_t operator()() { return static_cast<uint32_t>(engine_()); }

 private:
  std::mt19937 engine_;
};

// Writes one block of a picture by kind: 0 solid, 1 two-colour, 2 full. Detail colours
// come from 48 palette entries, so the full tree holds about 2300 pairs, the size of a
// compressor-made clip's tree.
void put_block(Picture &picture, uint32_t bx, uint32_t by, uint32_t kind, uint8_t solid, Random &random) {
  const auto c0 = static_cast<uint8_t>(random() % 48);
  const auto c1 = static_cast<uint8_t>(random() % 48);
  const uint32_t mask = static_cast<uint32_t>(random());
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      uint8_t c = solid;
      if (kind == 1) c = (mask >> (4 * y + x) & 1u) != 0 ? c1 : c0;
      if (kind == 2) c = static_cast<uint8_t>(random() % 48);
      picture.pixels[size_t{4 * by + y} * kWidth + 4 * bx + x] = c;
    }
  }
}

// typical: each frame changes stretches of 4 to 33 blocks, started at 1 in 100 blocks
// (about 15% of the picture; 60% of the stretches solid, 20% two-colour, 20% full), and
// skips the rest; otherwise every block changes, a third of each kind.
std::vector<uint8_t> make_clip(bool typical) {
  Random random(typical ? 1 : 2);
  MorvelFile file;
  file.width = kWidth;
  file.height = kHeight;
  std::vector<VideoPlan> plans;
  Picture previous{kWidth, kHeight, std::vector<uint8_t>(size_t{kWidth} * kHeight, 0)};
  for (uint32_t f = 0; f < kFrames; ++f) {
    Picture next = previous;
    for (uint32_t by = 0; by < kHeight / 4; ++by) {
      for (uint32_t bx = 0; bx < kWidth / 4;) {
        if (typical && f > 0) {
          if (random() % 100 >= 1) {
            ++bx;
            continue;
          }
          const uint32_t stretch = 4 + random() % 30;
          const uint32_t pick = random() % 10;
          const uint32_t kind = pick < 6 ? 0 : pick < 8 ? 1 : 2;
          const auto solid = static_cast<uint8_t>(200 + random() % 50);
          for (uint32_t k = 0; k < stretch && bx < kWidth / 4; ++k, ++bx) put_block(next, bx, by, kind, solid, random);
        } else {
          put_block(next, bx, by, random() % 3, static_cast<uint8_t>(200 + random() % 50), random);
          ++bx;
        }
      }
    }
    plans.push_back(plan_from_pictures(f == 0 ? nullptr : &previous, next, true));
    previous = next;
  }
  file.trees = plan_trees(plans);
  for (uint32_t f = 0; f < kFrames; ++f) {
    Frame frame;
    if (f == 0) {
      std::vector<PaletteCommand> commands;
      for (int i = 0; i < 256; ++i) {
        commands.push_back(PaletteCommand::rgb(static_cast<uint8_t>(i % 64), static_cast<uint8_t>(i / 4),
                                               static_cast<uint8_t>((i * 7) % 64)));
      }
      frame.palette = palette_chunk(commands);
    }
    frame.video = write_video(plans[f], file.trees, true);
    file.frames.push_back(frame);
  }
  return write_morvel(file);
}

const std::vector<uint8_t> &clip(bool typical) {
  static const std::vector<uint8_t> clips[2] = {make_clip(false), make_clip(true)};
  return clips[typical ? 1 : 0];
}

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
