// Compressor block arithmetic in blocks per second: the forward DCT kernel and the coding
// of an intra block (transform, quantiser, coefficient writer), portable and SSE2, against
// the decoder's inverse path (coefficient reader and inverse DCT) on the same blocks; and
// the plane writer against the plane decoder on a 640x480 plane of mixed intra blocks.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "vemo/vemo_bitreader.h"
#include "vemo/vemo_idct.h"
#include "vemo/vemo_plane_decoder.h"
#include "vemo/vemo_residue.h"
#include "vemo/vemo_tables.h"
#include "vemomake/vemo_coefficient_writer.h"
#include "vemomake/vemo_fdct.h"
#include "vemomake/vemo_plane_writer.h"

namespace {

using namespace tov;
using namespace tov::vemomake;

// Measures coding work against the decoding that undoes it, first on 256 separate blocks, then on
// a whole plane. Both take their samples from make_picture, whose fixed seed gives the benchmarks
// the same input. In the block tests a portable and an SSE2 entry share one body that takes the
// kernel as a pointer. The plane tests share PlaneJob, which holds the picture, the block choices
// and the output. Input is prepared before the timed loop, and rates count 8x8 blocks.
constexpr size_t kBlocks = 256;
constexpr unsigned kQuantiser = 2;
constexpr uint32_t kWidth = 640, kHeight = 480;

// A picture of gradients, edges and mild noise, as camera material has.
std::vector<uint8_t> make_picture(uint32_t w, uint32_t h) {
  std::mt19937 random(5);
  std::vector<uint8_t> picture(size_t{w} * h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const int edge = (x / 37 + y / 29) % 2 == 0 ? 60 : 0;
      // At (0, 0) this is 40 + 0 + 60 plus noise of 0 to 8. At (37, 0) the edge term drops out and
      // the ramp gives 4, so 44 plus noise. The cast keeps the low eight bits, so a sum of 294
      // near the bottom of the picture is stored as 38.
      picture[size_t{y} * w + x] = static_cast<uint8_t>(40 + (x + 2 * y) / 8 + edge + random() % 9);
    }
  }
  return picture;
}

std::vector<std::array<int32_t, 64>> make_blocks() {
  const std::vector<uint8_t> picture = make_picture(kWidth, kHeight);
  std::vector<std::array<int32_t, 64>> blocks(kBlocks);
  for (size_t b = 0; b < kBlocks; ++b) {
    // 80 blocks fill a row, so 256 take three rows and 16 blocks of a fourth, picture rows 64 to
    // 95. Block 100 lies at x = 800 % 640 = 160 and y = 1 * 8 + 64 = 72.
    const size_t x = (b * 8) % kWidth, y = (b * 8 / kWidth) * 8 + 64;
    for (size_t k = 0; k < 64; ++k) blocks[b][k] = picture[(y + k / 8) * kWidth + x + k % 8];
  }
  return blocks;
}

void fdct_kernel(benchmark::State &state, VemoFdctKernel kernel) {
  if (kernel == nullptr) {
    state.SkipWithError("no SSE2 form in this build");
    return;
  }
  const auto blocks = make_blocks();
  VemoTransformBlock out;
  for (auto _ : state) {
    for (const auto &block : blocks) {
      kernel(block.data(), out);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBlocks);
}

void BM_FdctPortable(benchmark::State &state) { fdct_kernel(state, vemo_fdct_portable); }
void BM_FdctSse2(benchmark::State &state) { fdct_kernel(state, kVemoFdctSse2); }

// Transform, quantiser and coefficient writer of every block, as an intra block is coded.
void code_blocks(benchmark::State &state, VemoFdctKernel kernel) {
  if (kernel == nullptr) {
    state.SkipWithError("no SSE2 form in this build");
    return;
  }
  const auto blocks = make_blocks();
  std::vector<uint8_t> memory(kBlocks * 512);
  VemoTransformBlock transform;
  VemoCoefficients coefficients;
  for (auto _ : state) {
    // A new writer for each pass starts again at the front of memory, so the 512 bytes per block
    // have to hold one pass only.
    VemoBitWriter writer(memory);
    for (const auto &block : blocks) {
      kernel(block.data(), transform);
      VemoQuantiseIntra(kQuantiser, transform, coefficients);
      VemoWriteCoefficients(coefficients, writer);
    }
    benchmark::DoNotOptimize(writer.finish());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBlocks);
}

void BM_CodeBlocksPortable(benchmark::State &state) { code_blocks(state, vemo_fdct_portable); }
void BM_CodeBlocksSse2(benchmark::State &state) { code_blocks(state, kVemoFdctSse2); }

// Baseline: the decoder reading the same blocks' coefficients and transforming them back.
void BM_DecodeBlocks(benchmark::State &state) {
  const auto blocks = make_blocks();
  std::vector<uint8_t> memory(kBlocks * 512);
  VemoBitWriter writer(memory);
  std::vector<int16_t> dc;
  for (const auto &block : blocks) {
    VemoTransformBlock transform;
    VemoCoefficients coefficients;
    vemo_fdct_portable(block.data(), transform);
    VemoQuantiseIntra(kQuantiser, transform, coefficients);
    VemoWriteCoefficients(coefficients, writer);
    // The first coefficient travels beside the bit stream: the timed loop puts dc[b] in place
    // before VemoReadCoefficients. Stream and dc advance together, so blocks must be read in the
    // order they were written.
    dc.push_back(coefficients[0]);
  }
  memory.resize(writer.finish());
  uint8_t out[64];
  for (auto _ : state) {
    VemoBitReader reader(memory);
    for (size_t b = 0; b < kBlocks; ++b) {
      VemoCoefficients coefficients;
      coefficients[0] = dc[b];
      VemoReadCoefficients(reader, coefficients);
      // The table row has to belong to the quantiser used when coding, or the coefficients would
      // be scaled back by the wrong steps.
      VemoIdctPut(out, 8, coefficients, kVemoIntraDequant[kQuantiser]);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBlocks);
}

// A 640x480 key plane of intra blocks (quantisers 1 to 4) with fills, two-colour, run-fill
// and a few raw blocks, written with the dispatched transform.
struct PlaneJob {
  std::vector<uint8_t> source = make_picture(kWidth, kHeight);
  std::vector<VemoBlockRecord> records = std::vector<VemoBlockRecord>(size_t{kWidth / 8} * (kHeight / 8));
  std::vector<uint8_t> output = std::vector<uint8_t>(VemoCodedPlaneCapacity(kWidth, kHeight));
  std::vector<uint8_t> scratch = std::vector<uint8_t>(size_t{kWidth} * kHeight * 2 + 131072);
  std::vector<uint8_t> reconstruction = std::vector<uint8_t>(size_t{kWidth} * kHeight);
  PlaneJob() {
    std::mt19937 random(8);
    for (VemoBlockRecord &record : records) {
      const auto pick = random() % 100;
      // Out of 100 picks, 70 give type 5, 10 type 6, 10 type 8, 7 type 3 and 3 type 9.
      record.chosen_type = pick < 70 ? 5 : pick < 80 ? 6 : pick < 90 ? 8 : pick < 97 ? 3 : 9;
      // Types 8 and 3 pack two numbers into one parameter, one of them in the low byte: 60 + 256 *
      // 130 = 33,340 holds 60 and 130, and type 3 holds 6 below a value from 0 to 15. Types 5 and
      // 3 draw a second random number here, so a change to the shares above also shifts the picks
      // that follow.
      record.chosen_parameter = record.chosen_type == 5   ? static_cast<int32_t>(1 + random() % 4)
                                : record.chosen_type == 6 ? 90
                                : record.chosen_type == 8 ? 60 + 256 * 130
                                : record.chosen_type == 3 ? static_cast<int32_t>(256 * (random() % 16) + 6)
                                                          : 0;
    }
  }
  // Returns how many bytes of output are in use. The vector keeps its full capacity, so a decoder
  // must be given this length and not output.size().
  size_t write() {
    return VemoWritePlane(reconstruction.data(), nullptr, output, scratch, records.data(), source.data(), kWidth,
                          kHeight, nullptr);
  }
};

void BM_WritePlane(benchmark::State &state) {
  PlaneJob job;
  size_t size = 0;
  for (auto _ : state) benchmark::DoNotOptimize(size = job.write());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (kWidth / 8) * (kHeight / 8));
  state.counters["bytes"] = static_cast<double>(size);
}

void BM_DecodeWrittenPlane(benchmark::State &state) {
  PlaneJob job;
  const size_t size = job.write();
  VemoBundleSizeArray sizes;
  VemoBundleSizes(sizes, kWidth);
  std::vector<std::vector<uint8_t>> memory(kVemoBundleCount);
  VemoBundleBuffers bundles;
  for (size_t b = 0; b < kVemoBundleCount; ++b) {
    memory[b].resize(sizes[b]);
    bundles.buffers[b] = memory[b];
  }
  std::vector<uint8_t> plane(size_t{kWidth} * kHeight);
  for (auto _ : state) {
    VemoDecodePlane(plane.data(), job.source.data(), kWidth, kHeight, kWidth,
                    std::span<const uint8_t>(job.output.data(), size), bundles, 0);
    benchmark::DoNotOptimize(plane.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (kWidth / 8) * (kHeight / 8));
}

// In a build without the SSE2 kernel the two Sse2 entries still register and report themselves as
// skipped, while the others run, since the decoding baseline prepares its blocks with the portable
// transform.
BENCHMARK(BM_FdctPortable);
BENCHMARK(BM_FdctSse2);
BENCHMARK(BM_CodeBlocksPortable);
BENCHMARK(BM_CodeBlocksSse2);
BENCHMARK(BM_DecodeBlocks);
BENCHMARK(BM_WritePlane);
BENCHMARK(BM_DecodeWrittenPlane);

}  // namespace
