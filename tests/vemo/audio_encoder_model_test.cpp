// The audio encoder's decisions against the independent double-precision model: band
// quantisers, coefficient values and runs, packet by packet, for every rate, channel
// count, coding and a low, middle and high level (and level 4, where the level term
// of the masking threshold is t / 4).
//
// How exact: the model marks every decision it takes within a relative margin of 10^-6
// of a boundary (a coefficient that close to a rounding half or to the hearing floor, a
// band noise that close to its threshold or to the best so far, a tonality switch, a
// phase next to ±π, which marks the bands its spreading reaches) as a tie, where the
// encoder's 32-bit floats may decide the other way. A difference between packet and
// model is allowed only at a tie; each is counted and the counts are capped per case and
// over the table. Any other difference fails. On these signals about 175 of some
// 520,000 decisions are ties and none differs: the comparison is exact. The 29-bit
// floats of coefficients 0 and 1 are compared within 32-bit float precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "vemo/audio_encoder.h"
#include "vemo/audio_encoder_model.h"
#include "vemo/audio_packet.h"

namespace tov {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kPackets = 6;

struct CodecDeleter {
  void operator()(void *codec) const { VemoFreeAudioCodec(codec); }
};

// Two tones, one of them swelling, a chirp and white noise, different per channel, so
// the model sees tonal and noisy bands, changing magnitudes and phases. From the new
// samples of the fourth packet on, the sound drops to a whisper (the mix at 1/1000 over a
// dither of a few steps), where the bins sit around the model's magnitude floors. The
// length ends the last packet half way, so it is padded with its last sample.
std::vector<int16_t> test_signal(uint32_t rate, uint32_t channels, const model::CodecShape &shape) {
  const uint32_t step = shape.frame - shape.frame / 16;
  const uint32_t quiet_from = shape.frame + 2 * step;
  const uint32_t frames = shape.frame + (kPackets - 2) * step + step / 2;
  std::vector<int16_t> pcm(size_t{frames} * channels);
  uint32_t noise = 12345;
  auto uniform = [&noise] {
    noise = noise * 1664525u + 1013904223u;
    return static_cast<double>(noise >> 8) / (1u << 24) - 0.5;
  };
  for (uint32_t i = 0; i < frames; ++i) {
    const double s = static_cast<double>(i) / rate;
    for (uint32_t c = 0; c < channels; ++c) {
      const double swell = 0.5 + 0.5 * std::sin(2 * kPi * 3.0 * s);
      const double chirp = std::sin(2 * kPi * (300.0 + 2000.0 * s) * s * (c + 1));
      const double mix = 7000.0 * std::sin(2 * kPi * (440.0 + 110.0 * c) * s) +
                         3000.0 * swell * std::sin(2 * kPi * 2950.0 * s + c) + 1500.0 * chirp + 1800.0 * uniform();
      const double value = i < quiet_from ? mix : mix / 1000.0 + 8.0 * uniform();
      pcm[size_t{i} * channels + c] = static_cast<int16_t>(std::lround(value));
    }
  }
  return pcm;
}

struct Case {
  uint32_t rate;
  uint32_t channels;
  bool dct;
  int level;
};

struct Tally {
  long decisions = 0;
  long marked = 0;  // decisions the model marks as ties
  long ties = 0;    // of those, the ones where packet and model differ

  // Counts one decision; packet and model may differ only where the model marks a tie.
  void compare(int32_t got, int32_t want, bool tie, const char *what, uint32_t at) {
    decisions++;
    marked += tie ? 1 : 0;
    if (got == want) return;
    ties++;
    EXPECT_TRUE(tie) << what << " " << at << ": packet " << got << ", model " << want;
  }
};

// Encodes the signal with the encoder and the model side by side and compares.
void compare_case(const Case &c, const std::vector<int16_t> &pcm, Tally *tally) {
  SCOPED_TRACE(::testing::Message() << "rate " << c.rate << (c.channels == 2 ? " stereo " : " mono ")
                                    << (c.dct ? "DCT" : "DFT") << " level " << c.level);
  std::unique_ptr<VemoAudioEncoder, CodecDeleter> encoder(
      VemoOpenAudioEncoder(c.rate, c.channels, c.dct ? kAudioFlagDct : 0));
  ASSERT_NE(encoder, nullptr);
  model::EncoderModel reference(c.rate, c.channels, c.dct);
  const model::CodecShape &shape = reference.shape();
  size_t offset = 0;
  Tally local;
  for (int packet_no = 0; packet_no < kPackets; ++packet_no) {
    SCOPED_TRACE(::testing::Message() << "packet " << packet_no);
    int16_t *input = nullptr;
    uint32_t wanted = 0;
    VemoGetEncoderInput(encoder.get(), &input, &wanted);
    ASSERT_EQ(wanted, reference.wanted());
    const size_t count = std::min<size_t>(wanted / 2, pcm.size() - offset);
    std::memcpy(input, pcm.data() + offset, count * 2);
    std::memcpy(reference.input(), pcm.data() + offset, count * 2);
    offset += count;
    const uint8_t *packet = nullptr;
    uint32_t bytes = 0;
    VemoEncodeAudioPacket(encoder.get(), c.level, static_cast<uint32_t>(count * 2), &packet, &bytes, nullptr);

    std::vector<model::PassDecisions> coded;
    ASSERT_TRUE(model::parse_packet(shape, c.dct, std::vector<uint8_t>(packet, packet + bytes), &coded));
    const std::vector<model::PassDecisions> expected =
        reference.encode(c.level, static_cast<uint32_t>(count * 2), &coded);
    for (uint32_t p = 0; p < shape.passes; ++p) {
      SCOPED_TRACE(::testing::Message() << "pass " << p);
      const model::PassDecisions &got = coded[p], &want = expected[p];
      const double float_scale = std::max({1.0, std::fabs(want.coef0), std::fabs(want.coef1)});
      EXPECT_NEAR(got.coef0, want.coef0, 2e-6 * float_scale);
      EXPECT_NEAR(got.coef1, want.coef1, 2e-6 * float_scale);
      for (uint32_t j = 0; j < shape.bands; ++j)
        local.compare(got.quantisers[j], want.quantisers[j], want.band_tie[j] != 0, "quantiser of band", j);
      for (uint32_t i = 2; i < shape.transform; ++i)
        local.compare(got.values[i], want.values[i], want.value_tie[i] != 0, "coefficient", i);
      // With the values settled, the runs must be exactly the ones the coding rules give.
      EXPECT_TRUE(got.runs == model::code_runs(got.values));
    }
  }
  // Ties are rare: at most one decision in 2000 of a case.
  EXPECT_LE(local.ties * 2000, local.decisions) << local.ties << " ties in " << local.decisions << " decisions";
  tally->decisions += local.decisions;
  tally->marked += local.marked;
  tally->ties += local.ties;
}

TEST(AudioEncoderModel, DecisionsMatchTheModelForEveryRateCodingAndLevel) {
  Tally tally;
  for (uint32_t rate : {8000u, 22050u, 44100u})
    for (uint32_t channels : {1u, 2u}) {
      // Both codings frame the samples alike: the frame length depends on the rate only.
      const std::vector<int16_t> pcm = test_signal(rate, channels, model::codec_shape(rate, channels, true));
      for (bool dct : {true, false})
        for (int level : {0, 4, 50, 99}) compare_case({rate, channels, dct, level}, pcm, &tally);
    }
  std::printf("%ld decisions, %ld within the margin of a boundary, %ld of those differ\n", tally.decisions,
              tally.marked, tally.ties);
  EXPECT_LE(tally.ties * 20000, tally.decisions);
}

}  // namespace
}  // namespace tov
