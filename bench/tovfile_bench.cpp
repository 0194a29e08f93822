// Read throughput of the file layer (bit reads and byte reads from a cached file) against a
// plain memcpy of the same number of bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "tov_file.h"

namespace {

// Times whole passes over one 8 MiB file of pseudo-random bytes, read a byte or a few bits at a
// time, beside a memory copy of equal length. The two read benchmarks share the file that
// bench_file() makes on its first call. Both open it once, go back to position 0 at the start of a
// pass and report bytes per second, so the rates compare directly with the copy.
constexpr size_t kFileBytes = 8 << 20;
constexpr int32_t kBufferBytes = 64000;

// A file of pseudo-random bytes, written once and removed at exit.
const std::string &bench_file() {
  static const std::string name = [] {
    std::string pattern = "/tmp/tovfile_bench.XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) std::abort();
    std::vector<uint8_t> bytes(kFileBytes);
    uint32_t x = 12345;
    for (auto &b : bytes) {
      x = x * 1664525u + 1013904223u;
      // The top byte is kept because the low bits of such a generator repeat quickly: the lowest
      // one just alternates between 0 and 1.
      b = static_cast<uint8_t>(x >> 24);
    }
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    close(fd);
    std::atexit([] { unlink(bench_file().c_str()); });
    return pattern;
  }();
  return name;
}

void BM_Memcpy(benchmark::State &state) {
  std::vector<uint8_t> source(kFileBytes, 1), destination(kFileBytes);
  for (auto _ : state) {
    std::memcpy(destination.data(), source.data(), kFileBytes);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_Memcpy);

void BM_Get8(benchmark::State &state) {
  TOVFile *f = TOVFileOpen(kBufferBytes, bench_file().c_str(), TOVFILE_READ);
  for (auto _ : state) {
    TOVFileSetPos(f, 0);
    uint32_t sum = 0;
    for (size_t i = 0; i < kFileBytes; ++i) sum += TOVFileGet8(f);
    benchmark::DoNotOptimize(sum);
  }
  TOVFileClose(f);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_Get8);

void BM_GetBits(benchmark::State &state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  // Rounded down to whole reads, so a pass stops before it would need bits past the end. With n =
  // 13 that is 67,108,864 / 13 = 5,162,220 reads, which leaves 4 bits unread. n must not be 0.
  const size_t reads = kFileBytes * 8 / n;
  TOVFile *f = TOVFileOpen(kBufferBytes, bench_file().c_str(), TOVFILE_READ);
  for (auto _ : state) {
    TOVFileSetPos(f, 0);
    uint32_t sum = 0;
    for (size_t i = 0; i < reads; ++i) sum += TOVFileGetBits(f, n);
    benchmark::DoNotOptimize(sum);
  }
  TOVFileClose(f);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reads * n / 8));
}
BENCHMARK(BM_GetBits)->Arg(1)->Arg(5)->Arg(8)->Arg(13)->Arg(32);

}  // namespace
