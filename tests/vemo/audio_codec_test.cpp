// Encoder to decoder round trips of the audio codec, and the encoder's input protocol.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "support/audio_packets.h"
#include "tov_memory.h"
#include "vemo/audio_decoder.h"
#include "vemo/audio_encoder.h"
#include "vemo/audio_packet.h"

namespace tov {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct CodecDeleter {
  void operator()(void *codec) const { VemoFreeAudioCodec(codec); }
};
using EncoderPtr = std::unique_ptr<VemoAudioEncoder, CodecDeleter>;
using DecoderPtr = std::unique_ptr<VemoAudioDecoder, CodecDeleter>;

using Packet = EncodedPacket;

std::vector<Packet> encode_all(VemoAudioEncoder *e, const std::vector<int16_t> &pcm, int level) {
  return encode_all_packets(e, pcm, level);
}

// Decodes the packets laid end to end in one buffer, keeping the bytes each stands for.
std::vector<int16_t> decode_all(VemoAudioDecoder *d, const std::vector<Packet> &packets) {
  std::vector<uint8_t> stream;
  for (const auto &p : packets) stream.insert(stream.end(), p.bytes.begin(), p.bytes.end());
  std::vector<int16_t> out;
  const uint8_t *at = stream.data();
  const uint8_t *end = stream.data() + stream.size();
  for (const auto &p : packets) {
    const int16_t *samples = nullptr;
    uint32_t bytes = 0;
    const uint8_t *next = nullptr;
    EXPECT_TRUE(VemoDecodeAudioPacket(d, &samples, &bytes, at, end, &next));
    EXPECT_EQ(static_cast<size_t>(next - at), p.bytes.size());
    EXPECT_GE(bytes, p.input_used);
    out.insert(out.end(), samples, samples + p.input_used / 2);
    at = next;
  }
  EXPECT_EQ(at, end);
  return out;
}

// Channel 0: a 1 kHz sine at amplitude 12000; channel 1 (stereo): the same tone at half
// the amplitude and a quarter period later, so swapped or mixed channels show.
std::vector<int16_t> sine_1k(uint32_t rate, uint32_t channels, uint32_t frames) {
  std::vector<int16_t> pcm(size_t{frames} * channels);
  for (uint32_t i = 0; i < frames; ++i) {
    const double phase = 2 * kPi * 1000.0 * i / rate;
    pcm[i * channels] = static_cast<int16_t>(std::lround(12000 * std::sin(phase)));
    if (channels == 2) pcm[i * 2 + 1] = static_cast<int16_t>(std::lround(6000 * std::cos(phase)));
  }
  return pcm;
}

double snr_db(const std::vector<int16_t> &ref, const std::vector<int16_t> &got, uint32_t channels, uint32_t channel) {
  double signal = 0, noise = 0;
  for (size_t i = channel; i < ref.size() && i < got.size(); i += channels) {
    signal += double(ref[i]) * ref[i];
    noise += double(got[i] - ref[i]) * (got[i] - ref[i]);
  }
  return 10 * std::log10(signal / std::max(noise, 1e-9));
}

// SNR of the 1 kHz sine measured when the codec was written (channel 1 only in stereo).
// A change that loses more than 1 dB anywhere fails here; the allowance covers libm
// differences between machines. Stereo DFT coding codes the interleaved samples, so the
// channels' difference lands near the top of the spectrum, where the absolute threshold
// drops it: both channels then carry their mean, which the low stereo figures show.
struct Baseline {
  uint32_t flags, rate, channels;
  int level;
  double snr_db[2];
};

const Baseline kBaselines[] = {
    {kAudioFlagDct, 8000, 1, 0, 16.14, 0.00},
    {kAudioFlagDct, 8000, 1, 50, 0.57, 0.00},
    {kAudioFlagDct, 8000, 1, 99, -0.03, 0.00},
    {kAudioFlagDct, 8000, 2, 0, 16.14, 21.42},
    {kAudioFlagDct, 8000, 2, 50, 0.57, 4.70},
    {kAudioFlagDct, 8000, 2, 99, -0.03, -0.00},
    {kAudioFlagDct, 11025, 1, 0, 19.94, 0.00},
    {kAudioFlagDct, 11025, 1, 50, 9.69, 0.00},
    {kAudioFlagDct, 11025, 1, 99, 2.71, 0.00},
    {kAudioFlagDct, 11025, 2, 0, 19.94, 20.23},
    {kAudioFlagDct, 11025, 2, 50, 9.69, 8.57},
    {kAudioFlagDct, 11025, 2, 99, 2.71, -0.04},
    {kAudioFlagDct, 22050, 1, 0, 19.75, 0.00},
    {kAudioFlagDct, 22050, 1, 50, 9.14, 0.00},
    {kAudioFlagDct, 22050, 1, 99, 5.60, 0.00},
    {kAudioFlagDct, 22050, 2, 0, 19.75, 19.51},
    {kAudioFlagDct, 22050, 2, 50, 9.14, 9.00},
    {kAudioFlagDct, 22050, 2, 99, 5.60, 0.50},
    {kAudioFlagDct, 44100, 1, 0, 19.89, 0.00},
    {kAudioFlagDct, 44100, 1, 50, 9.23, 0.00},
    {kAudioFlagDct, 44100, 1, 99, 7.60, 0.00},
    {kAudioFlagDct, 44100, 2, 0, 19.89, 19.79},
    {kAudioFlagDct, 44100, 2, 50, 9.23, 9.60},
    {kAudioFlagDct, 44100, 2, 99, 7.60, 2.45},
    {0, 8000, 1, 0, 25.42, 0.00},
    {0, 8000, 1, 50, 9.82, 0.00},
    {0, 8000, 1, 99, 7.96, 0.00},
    {0, 8000, 2, 0, 46.37, 39.07},
    {0, 8000, 2, 50, 30.99, 21.34},
    {0, 8000, 2, 99, 4.14, -2.49},
    {0, 11025, 1, 0, 19.26, 0.00},
    {0, 11025, 1, 50, 7.36, 0.00},
    {0, 11025, 1, 99, 0.68, 0.00},
    {0, 11025, 2, 0, 25.08, 19.07},
    {0, 11025, 2, 50, 18.45, 12.58},
    {0, 11025, 2, 99, 0.10, -0.11},
    {0, 22050, 1, 0, 19.29, 0.00},
    {0, 22050, 1, 50, 7.11, 0.00},
    {0, 22050, 1, 99, 4.03, 0.00},
    {0, 22050, 2, 0, 23.28, 17.24},
    {0, 22050, 2, 50, 18.30, 11.70},
    {0, 22050, 2, 99, -0.02, -0.07},
    {0, 44100, 1, 0, 19.15, 0.00},
    {0, 44100, 1, 50, 6.87, 0.00},
    {0, 44100, 1, 99, 6.20, 0.00},
    {0, 44100, 2, 0, 5.27, -0.68},
    {0, 44100, 2, 50, 5.15, -0.70},
    {0, 44100, 2, 99, 0.92, -1.66},
};

TEST(AudioCodec, SineRoundTripsKeepLengthAndQuality) {
  for (const auto &b : kBaselines) {
    const uint32_t rate = b.rate, channels = b.channels, flags = b.flags;
    SCOPED_TRACE(testing::Message() << rate << " Hz " << channels << " ch " << (flags ? "DCT" : "DFT") << " level "
                                    << b.level);
    const auto pcm = sine_1k(rate, channels, rate / 2 + 123);  // half a second, ragged end
    EncoderPtr e(VemoOpenAudioEncoder(rate, channels, flags));
    DecoderPtr d(VemoOpenAudioDecoder(rate, channels, flags));
    ASSERT_TRUE(e && d);
    const auto packets = encode_all(e.get(), pcm, b.level);
    for (const auto &p : packets) ASSERT_EQ(p.bytes.size() % 4, 0u);
    const auto out = decode_all(d.get(), packets);
    ASSERT_EQ(out.size(), pcm.size());
    size_t total = 0;
    for (const auto &p : packets) total += p.bytes.size();
    for (uint32_t c = 0; c < channels; ++c) {
      const double snr = snr_db(pcm, out, channels, c);
      std::printf("snr %5u Hz %u ch %s level %2d channel %u: %6.2f dB, %zu packet bytes\n", rate, channels,
                  flags ? "DCT" : "DFT", b.level, c, snr, total);
      EXPECT_GE(snr, b.snr_db[c] - 1.0) << "channel " << c;
    }
  }
}

// The first call wants a whole frame, later ones S − O behind the kept overlap; a packet
// stands for S − O bytes while input lasts, and bytes beyond what was wanted are not
// taken. After the end, packets account for what is left, then for nothing.
TEST(AudioCodec, EncoderInputProtocol) {
  const auto p = audio_codec_params(22050, 1, kAudioFlagDct);  // S = 2048, O = 128
  EncoderPtr e(VemoOpenAudioEncoder(22050, 1, kAudioFlagDct));
  ASSERT_TRUE(e);
  int16_t *input = nullptr;
  uint32_t wanted = 0;
  VemoGetEncoderInput(e.get(), &input, &wanted);
  EXPECT_EQ(input, e->input);
  EXPECT_EQ(wanted, p.frame_bytes);

  const uint8_t *packet = nullptr;
  uint32_t bytes = 0, used = 0;
  // Hands in more than wanted: only the wanted S bytes count.
  VemoEncodeAudioPacket(e.get(), 10, 100000, &packet, &bytes, &used);
  EXPECT_EQ(e->received, p.frame_bytes);
  EXPECT_EQ(used, p.frame_bytes - p.overlap_bytes);
  EXPECT_EQ(bytes % 4, 0u);

  VemoGetEncoderInput(e.get(), &input, &wanted);
  EXPECT_EQ(input, e->input + p.overlap_bytes / 2);
  EXPECT_EQ(wanted, p.frame_bytes - p.overlap_bytes);
  VemoEncodeAudioPacket(e.get(), 10, 1000, &packet, &bytes, &used);
  EXPECT_EQ(used, 1000u + p.overlap_bytes);  // the first frame's held-back tail, then the 1000
  VemoEncodeAudioPacket(e.get(), 10, 0, &packet, &bytes, &used);
  EXPECT_EQ(used, 0u);
  EXPECT_GT(bytes, 0u);
  EXPECT_EQ(e->accounted, e->received);
}

// Packets depend only on the input: not on what memory held before the encoder was
// opened, nor on earlier encoders.
TEST(AudioCodec, PacketsAreDeterministic) {
  static uint8_t filler = 0;
  auto garbage_alloc = [](uint32_t size) -> void * {
    void *block = std::malloc(size);
    if (block != nullptr) std::memset(block, filler, size);
    return block != nullptr ? block : reinterpret_cast<void *>(~uintptr_t{0});
  };
  auto garbage_free = [](void *block) -> int {
    std::free(block);
    return 0;
  };
  const auto pcm = sine_1k(22050, 2, 6000);
  std::vector<std::vector<Packet>> runs;
  for (int fill : {0x00, 0xA5, 0xFF}) {
    for (uint32_t flags : {kAudioFlagDct, 0u}) {
      filler = static_cast<uint8_t>(fill);
      TOVSetMemory(garbage_alloc, garbage_free);
      EncoderPtr e(VemoOpenAudioEncoder(22050, 2, flags));
      TOVSetMemory(nullptr, nullptr);
      ASSERT_TRUE(e);
      runs.push_back(encode_all(e.get(), pcm, 20));
    }
  }
  for (size_t r = 2; r < runs.size(); ++r) {
    ASSERT_EQ(runs[r].size(), runs[r % 2].size());
    for (size_t i = 0; i < runs[r].size(); ++i) ASSERT_EQ(runs[r][i].bytes, runs[r % 2][i].bytes) << r << " " << i;
  }
}

// Silence codes to the smallest packets; a louder, busier signal and a lower level cost
// more bytes.
TEST(AudioCodec, LevelTradesSizeForQuality) {
  const auto pcm = sine_1k(44100, 2, 20000);
  std::vector<int16_t> noise(pcm.size());
  uint32_t seed = 1;
  for (auto &s : noise) {
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) - 32768);
  }
  auto total = [](const std::vector<Packet> &packets) {
    size_t bytes = 0;
    for (const auto &p : packets) bytes += p.bytes.size();
    return bytes;
  };
  size_t previous = SIZE_MAX;
  for (int level : {0, 30, 60, 99}) {
    EncoderPtr e(VemoOpenAudioEncoder(44100, 2, kAudioFlagDct));
    const size_t bytes = total(encode_all(e.get(), noise, level));
    EXPECT_LT(bytes, previous) << level;
    previous = bytes;
  }
  EncoderPtr quiet(VemoOpenAudioEncoder(44100, 2, kAudioFlagDct));
  const size_t silent = total(encode_all(quiet.get(), std::vector<int16_t>(pcm.size(), 0), 0));
  EncoderPtr tone(VemoOpenAudioEncoder(44100, 2, kAudioFlagDct));
  EXPECT_LT(silent, total(encode_all(tone.get(), pcm, 0)));
}

// Rates far outside the usual ones give empty or single bands; the codec still runs
// them end to end, packets stay whole and the output keeps its length.
TEST(AudioCodec, ExtremeRatesRunEndToEnd) {
  for (uint32_t rate : {1u, 100u, 400000u, 0xFFFFFFFFu}) {
    for (uint32_t flags : {kAudioFlagDct, 0u}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz " << (flags ? "DCT" : "DFT"));
      EncoderPtr e(VemoOpenAudioEncoder(rate, 2, flags));
      DecoderPtr d(VemoOpenAudioDecoder(rate, 2, flags));
      ASSERT_TRUE(e && d);
      const auto pcm = sine_1k(44100, 2, 5000);
      for (int level : {0, 99}) {
        const auto packets = encode_all(e.get(), pcm, level);
        EXPECT_EQ(decode_all(d.get(), packets).size(), pcm.size());
      }
    }
  }
}

TEST(AudioCodec, EncoderRefusesBadRatesAndChannelCounts) {
  EXPECT_EQ(VemoOpenAudioEncoder(0, 2, 0), nullptr);
  EXPECT_EQ(VemoOpenAudioEncoder(44100, 0, 0), nullptr);
  EXPECT_EQ(VemoOpenAudioEncoder(44100, 3, kAudioFlagDct), nullptr);
}

}  // namespace
}  // namespace tov
