// Morvel sound packet decoding into a ring, against copying the same PCM with memcpy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "morvel/morvel_sound.h"
#include "support/morvel_sound_writer.h"

namespace {

// Times the decoding of one packet holding a second of sound, with a memcpy of PCM as the
// yardstick. Both benchmarks take their input from a shared cache, filled on first use before the
// timed loop starts. Throughput counts PCM bytes written, not packet bytes, so the two rates
// compare directly.
constexpr uint32_t kFrames = 44100;  // one second of sound

struct Packet {
  std::vector<uint8_t> pcm;
  std::vector<uint8_t> packet;
};

const Packet &packet(bool stereo, bool sixteen) {
  static Packet packets[2][2];
  Packet &p = packets[stereo][sixteen];
  // An empty pcm marks a slot not built yet; each stereo and sample-width pair is made once, then
  // reused.
  if (p.pcm.empty()) {
    p.pcm = tov::test::test_tone(kFrames, stereo, sixteen, 1);
    p.packet = tov::test::sound_packet(p.pcm, {stereo, sixteen});
  }
  return p;
}

void BM_DecodeSoundPacket(benchmark::State &state) {
  const Packet &p = packet(state.range(0) != 0, state.range(1) != 0);
  // Allocated as 32-bit words so that the byte pointer passed below is aligned for uint32_t.
  std::vector<uint32_t> scratch(tov::kMorvSoundScratchSize / 4);
  std::vector<uint8_t> ring(p.pcm.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(tov::MorvDecodeSoundPacket(p.packet, static_cast<uint32_t>(p.pcm.size()),
                                                        reinterpret_cast<uint8_t *>(scratch.data()), ring.data(),
                                                        ring.data() + ring.size(), ring.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.pcm.size()));
  // One iteration decodes one second of sound, so 500 iterations per second means 500 times real
  // time.
  state.counters["x realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeSoundPacket)->ArgNames({"stereo", "16bit"})->Args({0, 0})->Args({1, 1});

// Baseline: the same PCM copied into the ring, as a raw chunk is.
void BM_CopyRawSound(benchmark::State &state) {
  const Packet &p = packet(true, true);
  std::vector<uint8_t> ring(p.pcm.size());
  for (auto _ : state) {
    std::memcpy(ring.data(), p.pcm.data(), p.pcm.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.pcm.size()));
}
BENCHMARK(BM_CopyRawSound);

}  // namespace
