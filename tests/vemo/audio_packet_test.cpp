// Tests of the audio packet layout and the decoder on hand-built packets.
#include "vemo/audio_packet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "vemo/audio_decoder.h"

namespace tov {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct DecoderDeleter {
  void operator()(VemoAudioDecoder *d) const { VemoFreeAudioCodec(d); }
};
using DecoderPtr = std::unique_ptr<VemoAudioDecoder, DecoderDeleter>;

// Builds packets field by field, in the order the decoder reads them.
class PacketBuilder {
 public:
  PacketBuilder() : bytes_(16384), writer_(bytes_.data(), bytes_.size()) {}
  PacketBuilder &bits(uint32_t value, unsigned count) {
    writer_.write(value, count);
    used_ += count;
    return *this;
  }
  PacketBuilder &float29(float value) { return bits(pack_float29(value), 29); }
  PacketBuilder &quantisers(uint32_t bands, uint32_t q = 0) {
    for (uint32_t j = 0; j < bands; ++j) bits(q, 8);
    return *this;
  }
  // A run of zero coefficients: run index i (8 × table[i] coefficients), width 0.
  PacketBuilder &zero_run(uint32_t index) { return bits(1, 1).bits(index, 4).bits(0, 4); }
  // Zero runs from coefficient `from` to the end of a spectrum of n coefficients.
  PacketBuilder &zeros_to_end(uint32_t from, uint32_t n) {
    while (from < n) {
      zero_run(15);
      from += 512;
    }
    return *this;
  }
  std::vector<uint8_t> finish() {
    const size_t size = writer_.finish();
    EXPECT_EQ(size, (used_ + 31) / 32 * 4);
    return {bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(size)};
  }

 private:
  std::vector<uint8_t> bytes_;
  AudioBitWriter writer_;
  size_t used_ = 0;
};

struct Decoded {
  bool ok;
  std::vector<int16_t> samples;
  size_t consumed;
};

// Decodes from an exactly sized heap copy, so the sanitizers see any read past the end.
Decoded decode(VemoAudioDecoder *d, const std::vector<uint8_t> &packet, size_t length) {
  auto copy = std::make_unique<uint8_t[]>(length == 0 ? 1 : length);
  if (length > 0) std::memcpy(copy.get(), packet.data(), length);
  const int16_t *samples = nullptr;
  uint32_t bytes = 0;
  const uint8_t *next = nullptr;
  const bool ok = VemoDecodeAudioPacket(d, &samples, &bytes, copy.get(), copy.get() + length, &next);
  Decoded out{ok, std::vector<int16_t>(samples, samples + bytes / 2), static_cast<size_t>(next - copy.get())};
  return out;
}

Decoded decode(VemoAudioDecoder *d, const std::vector<uint8_t> &packet) { return decode(d, packet, packet.size()); }

// A DFT-coded packet whose only coefficient is the DC value dc.
std::vector<uint8_t> dc_packet(const AudioCodecParams &p, float dc) {
  return PacketBuilder().float29(dc).float29(0).quantisers(p.bands).zeros_to_end(2, p.transform).finish();
}

TEST(AudioPacket, Float29PackingRoundTrips) {
  struct Case {
    float value;
    uint32_t word;
  } cases[] = {
      {0.0f, 0},
      {1.0f, 1u | (1u << 22) << 5},  // e = 1, m = 2^22
      {-1.0f, 1u | (1u << 22) << 5 | 1u << 28},
      {0.25f, 0u | (1u << 21) << 5},  // rounds to 0: e = 0, m = 0.25 × 2^23
      {3.5f, 3u | (7u << 19) << 5},   // rounds to 4 (even): e = 3
      {1000.0f, 10u | (1000u << 13) << 5},
      {2097152.0f, 22u | (1u << 22) << 5},  // 2^21, the largest a 16-bit frame gives
  };
  for (const auto &c : cases) {
    EXPECT_EQ(pack_float29(c.value), c.word) << c.value;
    EXPECT_EQ(unpack_float29(c.word), c.value) << c.value;
  }
  // Any value the coder meets comes back within half a unit of its 23-bit mantissa.
  for (float x = 1e-6f; x < 0.5f; x *= 3.1f) EXPECT_LE(std::fabs(unpack_float29(pack_float29(x)) - x), 0x1p-24f) << x;
  for (float x = 0.6f; x < 4e6f; x *= 1.9f) {
    EXPECT_LE(std::fabs(unpack_float29(pack_float29(x)) - x), x * 0x1p-22f) << x;
    EXPECT_LE(std::fabs(unpack_float29(pack_float29(-x)) + x), x * 0x1p-22f) << x;
  }
}

TEST(AudioPacket, BitStreamIsLittleEndianWordsLowBitsFirst) {
  std::vector<uint8_t> bytes(8);
  AudioBitWriter writer(bytes.data(), bytes.size());
  writer.write(0x3, 2);
  writer.write(0x1ABCDEF, 29);
  writer.write(0x5, 3);
  EXPECT_EQ(writer.finish(), 8u);
  // 34 bits: 0b11 | 0x1ABCDEF << 2 | 0b101 << 31, then zero padding.
  const uint64_t expect = 0x3ull | 0x1ABCDEFull << 2 | 0x5ull << 31;
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], uint8_t(expect >> (8 * i))) << i;

  AudioBitReader reader(bytes.data(), bytes.data() + 8);
  EXPECT_EQ(reader.read(2), 0x3u);
  EXPECT_EQ(reader.words_fetched(), 1u);
  EXPECT_EQ(reader.read(29), 0x1ABCDEFu);
  EXPECT_EQ(reader.read(3), 0x5u);
  EXPECT_EQ(reader.words_fetched(), 2u);
  EXPECT_FALSE(reader.overrun());
  EXPECT_EQ(reader.read(30), 0u);  // the padding of the second word
  EXPECT_FALSE(reader.overrun());
  reader.read(1);
  EXPECT_TRUE(reader.overrun());
}

// The worked parameters for each rate, channel count and coding.
TEST(AudioPacket, CodecParametersPerRateAndChannels) {
  struct Case {
    uint32_t rate, channels, flags;
    uint32_t frame, transform, passes, bands, frame_bytes, overlap_bytes;
  } cases[] = {
      {22050, 1, kAudioFlagDct, 1024, 1024, 1, 23, 2048, 128},
      {44100, 2, 0, 2048, 4096, 1, 25, 8192, 512},
      {44100, 1, kAudioFlagDct, 2048, 2048, 1, 25, 4096, 256},
      {44100, 2, kAudioFlagDct, 2048, 2048, 2, 25, 8192, 512},
      {22050, 2, 0, 1024, 2048, 1, 25, 4096, 256},
      {22050, 1, 0, 1024, 1024, 1, 23, 2048, 128},
      {11025, 1, kAudioFlagDct, 512, 512, 1, 20, 1024, 64},
      {11025, 2, 0, 512, 1024, 1, 23, 2048, 128},
      {8000, 1, kAudioFlagDct, 512, 512, 1, 18, 1024, 64},
      {8000, 2, kAudioFlagDct, 512, 512, 2, 18, 2048, 128},
      {48000, 2, kAudioFlagDct, 2048, 2048, 2, 25, 8192, 512},
      {22049, 1, kAudioFlagDct, 512, 512, 1, 23, 1024, 64},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, flags " << c.flags);
    const auto p = audio_codec_params(c.rate, c.channels, c.flags);
    EXPECT_EQ(p.frame, c.frame);
    EXPECT_EQ(p.transform, c.transform);
    EXPECT_EQ(p.passes, c.passes);
    EXPECT_EQ(p.bands, c.bands);
    EXPECT_EQ(p.frame_bytes, c.frame_bytes);
    EXPECT_EQ(p.overlap_bytes, c.overlap_bytes);

    DecoderPtr d(VemoOpenAudioDecoder(c.rate, c.channels, c.flags));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->transform, c.transform);
    EXPECT_EQ(d->frame_bytes, c.frame_bytes);
    EXPECT_EQ(d->overlap_bytes, c.overlap_bytes);
    EXPECT_EQ(d->bands, c.bands);
    EXPECT_EQ(d->bins[0], 1u);  // band 0 starts after the two float coefficients
    EXPECT_EQ(d->bins[c.bands], c.transform / 2);
  }
  // Band start bins of 22050 Hz mono: edge × 512 / 11025.
  const auto p = audio_codec_params(22050, 1, kAudioFlagDct);
  const uint32_t bins[] = {0,  4,  9,   13,  18,  23,  29,  35,  42,  50,  58,  68,
                           79, 92, 107, 125, 146, 171, 204, 246, 297, 357, 441, 512};
  for (uint32_t j = 0; j <= p.bands; ++j) EXPECT_EQ(p.bins[j], bins[j]) << j;
}

TEST(AudioPacket, OpenRefusesBadRatesAndChannelCounts) {
  EXPECT_EQ(VemoOpenAudioDecoder(0, 1, 0), nullptr);
  EXPECT_EQ(VemoOpenAudioDecoder(22050, 0, 0), nullptr);
  EXPECT_EQ(VemoOpenAudioDecoder(22050, 3, kAudioFlagDct), nullptr);
  DecoderPtr d(VemoOpenAudioDecoder(1, 2, kAudioFlagDct));
  EXPECT_TRUE(d);
}

// 22050 Hz mono DFT: N = 1024, so the output scale is 1/16 and a DC coefficient c gives
// samples of c/32. The first packet has no fade; each packet yields 1920 bytes.
TEST(AudioPacket, DecodesDcPacketsAndCrossFadesExactly) {
  const auto p = audio_codec_params(22050, 1, 0);
  DecoderPtr d(VemoOpenAudioDecoder(22050, 1, 0));
  ASSERT_TRUE(d);
  const auto first = dc_packet(p, 32000.0f);
  // 58 bits of floats, 23 quantisers, two 9-bit zero runs (the second ends at N): 9 words.
  ASSERT_EQ(first.size(), 36u);

  const auto a = decode(d.get(), first);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.consumed, 36u);
  ASSERT_EQ(a.samples.size(), 960u);
  for (int16_t s : a.samples) ASSERT_EQ(s, 1000);

  const auto b = decode(d.get(), dc_packet(p, -32000.0f));
  ASSERT_TRUE(b.ok);
  ASSERT_EQ(b.samples.size(), 960u);
  const int fade = 64;
  for (int i = 0; i < fade; ++i) EXPECT_EQ(b.samples[i], (1000 * (fade - i) + i * -1000) / fade) << i;
  for (size_t i = fade; i < b.samples.size(); ++i) ASSERT_EQ(b.samples[i], -1000) << i;
  EXPECT_EQ(b.samples[1], 968);   // (64000 − 2000) / 64 = 968.75, truncated
  EXPECT_EQ(b.samples[33], -31);  // (31000 − 33000) / 64 = −31.25, truncated toward zero
}

TEST(AudioPacket, SamplesSaturate) {
  const auto p = audio_codec_params(22050, 1, 0);
  for (float sign : {1.0f, -1.0f}) {
    DecoderPtr d(VemoOpenAudioDecoder(22050, 1, 0));
    // The largest 29-bit float: about 2^31, far beyond the 16-bit range after scaling.
    const auto packet = PacketBuilder()
                            .bits(31u | 0x7FFFFFu << 5 | (sign < 0 ? 1u : 0u) << 28, 29)
                            .float29(0)
                            .quantisers(p.bands)
                            .zeros_to_end(2, p.transform)
                            .finish();
    const auto out = decode(d.get(), packet);
    ASSERT_TRUE(out.ok);
    for (int16_t s : out.samples) ASSERT_EQ(s, sign > 0 ? 32767 : -32768);
  }
}

// 22050 Hz stereo DCT: two passes of N = 1024, interleaved sample by sample; the two
// leading bits are ignored whatever they hold.
TEST(AudioPacket, DctStereoInterleavesChannels) {
  const auto p = audio_codec_params(22050, 2, kAudioFlagDct);
  PacketBuilder b;
  b.bits(3, 2);
  b.float29(16000.0f).float29(0).quantisers(p.bands).zeros_to_end(2, p.transform);
  b.float29(-8000.0f).float29(0).quantisers(p.bands).zeros_to_end(2, p.transform);
  DecoderPtr d(VemoOpenAudioDecoder(22050, 2, kAudioFlagDct));
  const auto out = decode(d.get(), b.finish());
  ASSERT_TRUE(out.ok);
  ASSERT_EQ(out.samples.size(), (4096u - 256u) / 2);
  for (size_t i = 0; i < out.samples.size(); i += 2) {
    ASSERT_EQ(out.samples[i], 1000) << i;
    ASSERT_EQ(out.samples[i + 1], -500) << i;
  }
}

// Coefficient runs with widths, signs only behind non-zero magnitudes, band steps, and a
// run that crosses a band edge; checked against a direct inverse DFT of the coefficients
// the packet describes. A second packet follows in the same buffer at the reported
// address, so a bit read too many or too few shows there too.
TEST(AudioPacket, CoefficientRunsDecodeAgainstDirectInverse) {
  const uint32_t rate = 8000;
  const auto p = audio_codec_params(rate, 1, 0);  // N = 512, 18 bands, band 0 = 2..11
  ASSERT_EQ(p.transform, 512u);
  ASSERT_EQ(p.bins[1], 6u);
  ASSERT_EQ(p.bins[2], 12u);
  std::vector<double> coefficients(p.transform, 0.0);
  const uint32_t q0 = 30, q1 = 45;
  const double step0 = std::pow(10.0, 0.0664 * q0), step1 = std::pow(10.0, 0.0664 * q1);

  PacketBuilder b;
  b.float29(640.0f).float29(-320.0f);
  coefficients[0] = 640.0;
  coefficients[1] = -320.0;
  b.bits(q0, 8).bits(q1, 8).quantisers(p.bands - 2);
  // One group of 8 at width 2 (coefficients 2..9): magnitudes 0 1 0 2 0 0 3 0.
  b.bits(0, 1).bits(2, 4);
  const int group[8] = {0, -1, 0, 2, 0, 0, -3, 0};
  for (int i = 0; i < 8; ++i) {
    b.bits(static_cast<uint32_t>(std::abs(group[i])), 2);
    if (group[i] != 0) b.bits(group[i] < 0 ? 1 : 0, 1);
    coefficients[2 + i] = group[i] * step0;
  }
  // Run index 0 (2 groups, coefficients 10..25) at width 4, across bands 0, 1 and 2.
  b.bits(1, 1).bits(0, 4).bits(4, 4);
  for (int i = 0; i < 16; ++i) {
    const int value = (i % 3 == 0) ? 0 : (i % 2 == 0 ? i : -i);
    b.bits(static_cast<uint32_t>(std::abs(value)), 4);
    if (value != 0) b.bits(value < 0 ? 1 : 0, 1);
    const uint32_t index = 10 + static_cast<uint32_t>(i);
    coefficients[index] = value * (index < 12 ? step0 : index < 24 ? step1 : 1.0);
  }
  b.zeros_to_end(26, p.transform);
  auto buffer = b.finish();
  const size_t first_length = buffer.size();
  const auto second = dc_packet(p, 0.0f);
  buffer.insert(buffer.end(), second.begin(), second.end());

  DecoderPtr d(VemoOpenAudioDecoder(rate, 1, 0));
  const auto out = decode(d.get(), buffer);
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(out.consumed, first_length);

  const uint32_t n = p.transform;
  const double scale = 2.0 / std::sqrt(double(n));
  for (uint32_t j = 0; j < out.samples.size(); ++j) {
    double sum = (coefficients[0] + coefficients[1] * ((j & 1) ? -1.0 : 1.0)) / 2;
    for (uint32_t k = 1; k < n / 2; ++k) {
      const double angle = 2 * kPi * double((uint64_t{j} * k) % n) / double(n);
      sum += coefficients[2 * k] * std::cos(angle) + coefficients[2 * k + 1] * std::sin(angle);
    }
    const double want = std::clamp(sum * scale, -32768.0, 32767.0);
    ASSERT_LE(std::fabs(out.samples[j] - want), 1.0) << j;
  }

  std::vector<uint8_t> rest(buffer.begin() + static_cast<std::ptrdiff_t>(out.consumed), buffer.end());
  const auto silence = decode(d.get(), rest);
  ASSERT_TRUE(silence.ok);
  EXPECT_EQ(silence.consumed, rest.size());
  for (size_t i = 32; i < silence.samples.size(); ++i) ASSERT_EQ(silence.samples[i], 0) << i;
}

// Every truncation of a packet is reported as damaged and decodes to silence without
// reading past the given end; the next whole packet fades in from that silence.
TEST(AudioPacket, TruncatedPacketIsDamagedAndSilent) {
  const auto p = audio_codec_params(22050, 1, 0);
  const auto packet = dc_packet(p, 32000.0f);
  DecoderPtr d(VemoOpenAudioDecoder(22050, 1, 0));
  for (size_t length = 0; length < packet.size(); ++length) {
    const auto out = decode(d.get(), packet, length);
    EXPECT_FALSE(out.ok) << length;
    EXPECT_EQ(out.consumed, length);
    ASSERT_EQ(out.samples.size(), 960u);
    for (int16_t s : out.samples) ASSERT_EQ(s, 0) << length;
  }
  const auto whole = decode(d.get(), packet);
  ASSERT_TRUE(whole.ok);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(whole.samples[i], i * 1000 / 64) << i;
  EXPECT_EQ(whole.samples[64], 1000);

  const int16_t *samples = nullptr;
  uint32_t bytes = 1;
  EXPECT_FALSE(VemoDecodeAudioPacket(nullptr, &samples, &bytes, packet.data(), packet.data() + packet.size(), nullptr));
  EXPECT_EQ(bytes, 0u);
  EXPECT_FALSE(VemoDecodeAudioPacket(d.get(), &samples, &bytes, nullptr, nullptr, nullptr));
}

}  // namespace
}  // namespace tov
