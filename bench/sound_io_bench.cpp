// Sound input and compressed sound output: SFile converting 44.1 kHz to 22.05 kHz and
// CSFile coding at delta levels 0, 5, 9 and as Vemo packets, in multiples of real time,
// against reading the same wave file unconverted in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/morvel_sound_writer.h"
#include "tov_sound.h"

namespace {

constexpr uint32_t kSeconds = 4;

// A 16-bit stereo wave file of kSeconds at rate, written once per process.
std::string wave_file(uint32_t rate) {
  const std::string name = "/tmp/tov_sound_bench_" + std::to_string(getpid()) + "_" + std::to_string(rate) + ".wav";
  static std::vector<std::string> made;
  for (const std::string &m : made) {
    if (m == name) return name;
  }
  const std::vector<uint8_t> pcm = tov::test::test_tone(rate * kSeconds, true, true, 1);
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0};
  const auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  u32(rate);
  u32(rate * 4);
  b.insert(b.end(), {4, 0, 16, 0, 'd', 'a', 't', 'a'});
  u32(static_cast<uint32_t>(pcm.size()));
  b.insert(b.end(), pcm.begin(), pcm.end());
  FILE *out = std::fopen(name.c_str(), "wb");
  std::fwrite(b.data(), 1, b.size(), out);
  std::fclose(out);
  made.push_back(name);
  static const bool cleanup = [] {
    std::atexit([] {
      for (const std::string &m : made) unlink(m.c_str());
    });
    return true;
  }();
  (void)cleanup;
  return name;
}

void read_all(SFile *sfile) {
  static std::vector<uint8_t> buffer(65536);
  while (SFileGet(sfile, buffer.data(), static_cast<uint32_t>(buffer.size())) != 0) {
  }
}

void realtime(benchmark::State &state) {
  state.counters["x realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}

// The 44.1 kHz file read at output rate 0 (its own: the baseline) or converted.
void BM_SFileRead(benchmark::State &state) {
  const auto rate = static_cast<uint32_t>(state.range(0));
  SFile *sfile = SFileOpen(wave_file(44100).c_str(), rate, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
  for (auto _ : state) {
    SFileReset(sfile);
    read_all(sfile);
  }
  SFileClose(sfile);
  realtime(state);
}
BENCHMARK(BM_SFileRead)->ArgName("rate")->Arg(0)->Arg(22050);

// One chunk per 25 fps video frame of 22,050 Hz 16-bit stereo until the sound ends.
void BM_CSFile(benchmark::State &state) {
  const auto level = static_cast<int32_t>(state.range(0));
  const std::string out_name = "/tmp/tov_sound_bench_" + std::to_string(getpid()) + ".out";
  for (auto _ : state) {
    CSFile *cs = CSFileOpen(wave_file(22050).c_str(), level, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    TOVFile *out = TOVFileCreate(65536, out_name.c_str());
    CSFileSetOutput(cs, out);
    do {
      CSFilePut(cs, 22050 * 4 / 25);
    } while (cs->last_chunk_bytes != 0);
    TOVFileClose(out);
    CSFileClose(cs);
  }
  unlink(out_name.c_str());
  realtime(state);
}
BENCHMARK(BM_CSFile)->ArgName("level")->Arg(0)->Arg(5)->Arg(9)->Arg(55)->Arg(95)->Arg(104)->Unit(benchmark::kMillisecond);

}  // namespace
