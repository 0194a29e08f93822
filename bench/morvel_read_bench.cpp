// Frame reading of Morvel files: the read-ahead ring and the whole read at open, against
// plain sequential reads of the same file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "morvel/morvel_handle.h"

namespace {

// Builds one synthetic file of 2000 equal frames and times four ways of reading it. The three
// Morvel variants share one play loop and differ in the I/O size given to open and in whether
// blocks are read ahead before each advance. The fourth reads the same path with bare system
// calls. All report throughput over the same 6,000,000 frame bytes, so their rates compare
// directly.
constexpr uint32_t kFrames = 2000;
constexpr uint32_t kFrameBytes = 3000;

void put32(std::vector<uint8_t> &out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A file of kFrames frames of kFrameBytes bytes, with one-leaf map tree and three absent
// trees, written once into the temporary folder.
const std::string &bench_file() {
  // The initialiser runs on the first call only, which callers make before their timed loop, so
  // writing the file is not measured.
  static const std::string path = [] {
    std::vector<uint8_t> bytes = {'M', 'R', 'V', '4'};
    put32(bytes, 320);
    put32(bytes, 200);
    put32(bytes, kFrames);
    put32(bytes, 40);
    // The magic and four 32-bit fields end at offset 20; zeros up to 52 put the tree size at its
    // offset.
    bytes.resize(52, 0);
    const std::vector<uint8_t> trees = {0xA3, 0x91, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00};
    put32(bytes, static_cast<uint32_t>(trees.size()));
    put32(bytes, 16);
    // Zeros end the header at 104, where the table of 2000 frame sizes starts.
    bytes.resize(104, 0);
    for (uint32_t i = 0; i < kFrames; ++i) put32(bytes, kFrameBytes);
    bytes.resize(bytes.size() + kFrames, 0);
    bytes.insert(bytes.end(), trees.begin(), trees.end());
    for (uint32_t i = 0; i < kFrames * kFrameBytes; ++i) bytes.push_back(static_cast<uint8_t>(i * 31));
    const char *folder = std::getenv("TMPDIR");
    std::string name = std::string(folder != nullptr ? folder : "/tmp") + "/morvel_read_bench.mrv";
    FILE *file = std::fopen(name.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return name;
  }();
  return path;
}

void play_file(benchmark::State &state, int32_t io_size, bool read_ahead) {
  const std::string &path = bench_file();
  for (auto _ : state) {
    tov::MorvHandle *h = tov::MorvOpen(tov::MorvSource::file(path.c_str()), 0, io_size);
    if (h == nullptr) {
      state.SkipWithError("open failed");
      return;
    }
    // Starting at 1 gives 1999 advances for the 2000 frames.
    for (uint32_t i = 1; i < kFrames; ++i) {
      if (read_ahead) {
        // Repeats until a call returns 0, so read-ahead has nothing more to do before the advance.
        while (tov::MorvReadAheadBlock(h) != 0) {
        }
      }
      tov::MorvAdvanceFrame(h);
      benchmark::DoNotOptimize(h->frame_data[0]);
    }
    tov::MorvClose(h);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrames * kFrameBytes);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                                             benchmark::Counter::kIsRate);
}

void BM_MorvRing(benchmark::State &state) { play_file(state, 0, false); }
void BM_MorvRingReadAhead(benchmark::State &state) { play_file(state, 65536, true); }
// 1 << 24 is 16,777,216 bytes, more than the whole file of 6,010,114.
void BM_MorvReadAll(benchmark::State &state) { play_file(state, 1 << 24, false); }

// Baseline: the same file read front to back in 16384-byte blocks.
void BM_PlainRead(benchmark::State &state) {
  const std::string &path = bench_file();
  std::vector<uint8_t> buffer(16384);
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    while (::read(fd, buffer.data(), buffer.size()) > 0) benchmark::DoNotOptimize(buffer[0]);
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrames * kFrameBytes);
}

BENCHMARK(BM_PlainRead);
BENCHMARK(BM_MorvRing);
BENCHMARK(BM_MorvRingReadAhead);
BENCHMARK(BM_MorvReadAll);

}  // namespace
