// Sequence detection over a folder of 10,000 numbered frames, against the floor of
// opening each frame name once.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "frontend/sequence.h"

namespace {

constexpr int kFrames = 10000;

// A scratch folder of empty frames, made once and removed at exit.
const std::string &frame_folder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovseq.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    char name[64];
    for (int i = 1; i <= kFrames; ++i) {
      std::snprintf(name, sizeof name, "/frame%05d.bmp", i);
      std::ofstream(pattern + name);
    }
    std::atexit([] { std::filesystem::remove_all(frame_folder()); });
    return pattern;
  }();
  return folder;
}

void BM_FindNumberedSequence(benchmark::State &state) {
  const std::string name = frame_folder() + "/frame05000.bmp";
  for (auto _ : state) {
    const auto found = tov::frontend::FindNumberedSequence(name);
    if (!found || found->last != kFrames) state.SkipWithError("no sequence");
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_FindNumberedSequence)->Unit(benchmark::kMillisecond);

void BM_OpenEachFrame(benchmark::State &state) {
  char name[64];
  for (auto _ : state) {
    int found = 0;
    for (int i = 1; i <= kFrames + 1; ++i) {
      std::snprintf(name, sizeof name, "/frame%05d.bmp", i);
      found += tov::frontend::file_exists(frame_folder() + name);
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_OpenEachFrame)->Unit(benchmark::kMillisecond);

}  // namespace
