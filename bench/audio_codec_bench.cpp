// Speed of the audio encoder and decoder as multiples of real time, on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/audio_packets.h"
#include "vemo/audio_decoder.h"
#include "vemo/audio_encoder.h"
#include "vemo/audio_packet.h"

namespace {

using namespace tov;

// Times encoding and decoding separately on synthetic PCM, with a plain copy of the same samples
// as the floor. The three benchmarks build their input with test_signal before timing starts and
// report through set_counters, so their rates compare directly. Opening and freeing the codec
// happens inside the timed passes and counts towards the result.
constexpr double kPi = 3.14159265358979323846;
constexpr int kLevel = 20;
// Sets both the signal length and the realtime counter, which must agree. At 44100 Hz it gives
// 88200 frames, or 176400 samples in stereo.
constexpr double kSeconds = 2.0;

// Two seconds of a busy signal: a chord of tones with vibrato over low noise, different
// per channel, so every band carries something.
std::vector<int16_t> test_signal(uint32_t rate, uint32_t channels) {
  const auto frames = static_cast<uint32_t>(rate * kSeconds);
  std::vector<int16_t> pcm(size_t{frames} * channels);
  uint32_t seed = 12345;
  for (uint32_t i = 0; i < frames; ++i) {
    const double t = double(i) / rate;
    for (uint32_t c = 0; c < channels; ++c) {
      // Unsigned wraparound and the fixed seed make the noise repeat from run to run. The
      // generator steps once per sample, so the channels get different noise, scaled from 24 bits
      // to the range -300 to 300.
      seed = seed * 1664525u + 1013904223u;
      const double noise = (double(seed >> 8) / double(1u << 24) - 0.5) * 600.0;
      double v = noise;
      const double tones[] = {220.0, 440.0 + c * 3.0, 1250.0, 3100.0 + c * 40.0, 7000.0};
      // Amplitudes fall from 2500 to 500 and add up to about 5708, so even with the noise the sum
      // fits int16_t without clipping.
      for (size_t k = 0; k < 5; ++k) v += 2500.0 / double(k + 1) * std::sin(2 * kPi * tones[k] * t + std::sin(6.0 * t));
      pcm[size_t{i} * channels + c] = static_cast<int16_t>(std::lround(v));
    }
  }
  return pcm;
}

struct Encoded {
  std::vector<uint8_t> stream;
  // The packets lie back to back in stream with no table of boundaries, so the decode loop relies
  // on this count to stop.
  size_t packets = 0;
};

Encoded encode(uint32_t rate, uint32_t channels, uint32_t flags, const std::vector<int16_t> &pcm) {
  Encoded out;
  VemoAudioEncoder *e = VemoOpenAudioEncoder(rate, channels, flags);
  for (const EncodedPacket &packet : encode_all_packets(e, pcm, kLevel)) {
    out.stream.insert(out.stream.end(), packet.bytes.begin(), packet.bytes.end());
    out.packets++;
  }
  VemoFreeAudioCodec(e);
  return out;
}

// The counter multiplies its value by the iterations and divides by the elapsed time: 100 passes
// in 0.5 s give 2.0 * 100 / 0.5 = 400.
void set_counters(benchmark::State &state, uint32_t channels, size_t pcm_bytes) {
  // "realtime" is seconds of sound per second of work: the multiple of real time.
  state.counters["realtime"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pcm_bytes));
  state.SetLabel(channels == 2 ? "stereo" : "mono");
}

void BM_AudioEncode(benchmark::State &state) {
  const auto rate = static_cast<uint32_t>(state.range(0));
  const auto channels = static_cast<uint32_t>(state.range(1));
  const auto flags = static_cast<uint32_t>(state.range(2));
  const auto pcm = test_signal(rate, channels);
  for (auto _ : state) {
    const Encoded out = encode(rate, channels, flags, pcm);
    benchmark::DoNotOptimize(out.stream.data());
  }
  set_counters(state, channels, pcm.size() * 2);
}

void BM_AudioDecode(benchmark::State &state) {
  const auto rate = static_cast<uint32_t>(state.range(0));
  const auto channels = static_cast<uint32_t>(state.range(1));
  const auto flags = static_cast<uint32_t>(state.range(2));
  const auto pcm = test_signal(rate, channels);
  const Encoded encoded = encode(rate, channels, flags, pcm);
  for (auto _ : state) {
    // A new decoder for each pass starts at the first packet with no state carried over from the
    // pass before.
    VemoAudioDecoder *d = VemoOpenAudioDecoder(rate, channels, flags);
    const uint8_t *at = encoded.stream.data();
    const uint8_t *end = at + encoded.stream.size();
    int64_t sum = 0;
    for (size_t i = 0; i < encoded.packets; ++i) {
      const int16_t *samples = nullptr;
      // The last argument updates at, so the end of one packet becomes the start of the next.
      VemoDecodeAudioPacket(d, &samples, nullptr, at, end, &at);
      sum += samples[0];
    }
    benchmark::DoNotOptimize(sum);
    VemoFreeAudioCodec(d);
  }
  set_counters(state, channels, pcm.size() * 2);
}

// Baseline: copying the same PCM bytes once.
void BM_AudioMemcpyBaseline(benchmark::State &state) {
  const auto rate = static_cast<uint32_t>(state.range(0));
  const auto channels = static_cast<uint32_t>(state.range(1));
  const auto pcm = test_signal(rate, channels);
  std::vector<int16_t> copy(pcm.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), pcm.data(), pcm.size() * 2);
    benchmark::ClobberMemory();
  }
  set_counters(state, channels, pcm.size() * 2);
}

void codec_args(benchmark::internal::Benchmark *b) {
  b->ArgNames({"rate", "channels", "dct"});
  // Both values are spelled as int64_t because a braced list in a range-for needs one common type.
  for (const auto flags : {int64_t{kAudioFlagDct}, int64_t{0}}) {
    b->Args({44100, 2, flags});
    b->Args({22050, 1, flags});
  }
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_AudioEncode)->Apply(codec_args);
BENCHMARK(BM_AudioDecode)->Apply(codec_args);
BENCHMARK(BM_AudioMemcpyBaseline)->ArgNames({"rate", "channels"})->Args({44100, 2})->Args({22050, 1});

}  // namespace
