// Tests of the Morvel sound packet decoder against the test writer's delta coder.
#include <gtest/gtest.h>

#include <vector>

#include "morvel/morvel_sound.h"
#include "morvel_files.h"
#include "support/morvel_sound_writer.h"

namespace tov::test {
namespace {

constexpr uint8_t kGuard = 0xCD;

struct Decoded {
  std::vector<uint8_t> bytes;  // the output area followed by guard bytes
  uint32_t written;
};

// Decodes a packet into a fresh area of count bytes with guard bytes behind it.
Decoded decode(const std::vector<uint8_t> &packet, uint32_t count) {
  std::vector<uint32_t> scratch(kMorvSoundScratchSize / 4, 0xA5A5A5A5u);
  Decoded out{std::vector<uint8_t>(count + 16, kGuard), 0};
  out.written = MorvDecodeSoundPacket(packet, count, reinterpret_cast<uint8_t *>(scratch.data()), out.bytes.data(),
                                      out.bytes.data() + count, out.bytes.data());
  return out;
}

std::vector<uint8_t> random_pcm(size_t bytes, uint32_t seed) {
  TestRandom random(seed);
  std::vector<uint8_t> pcm(bytes);
  for (uint8_t &b : pcm) b = static_cast<uint8_t>(random());
  return pcm;
}

TEST(MorvSoundPacket, DecodesEveryFormatExactly) {
  for (const bool stereo : {false, true}) {
    for (const bool sixteen : {false, true}) {
      const uint32_t frame_bytes = (stereo ? 2 : 1) * (sixteen ? 2 : 1);
      for (const uint32_t frames : {1u, 2u, 37u, 1500u}) {
        // A smooth tone gives small trees, random bytes trees of all 256 values.
        for (const bool noisy : {false, true}) {
          SCOPED_TRACE(testing::Message() << "stereo " << stereo << " 16-bit " << sixteen << " frames " << frames
                                          << " noisy " << noisy);
          const std::vector<uint8_t> pcm =
              noisy ? random_pcm(frames * frame_bytes, frames) : test_tone(frames, stereo, sixteen, frames);
          const Decoded out = decode(sound_packet(pcm, {stereo, sixteen}), static_cast<uint32_t>(pcm.size()));
          EXPECT_EQ(out.written, pcm.size());
          EXPECT_EQ(std::vector<uint8_t>(out.bytes.begin(), out.bytes.begin() + static_cast<long>(pcm.size())), pcm);
          EXPECT_EQ(std::vector<uint8_t>(out.bytes.begin() + static_cast<long>(pcm.size()), out.bytes.end()),
                    std::vector<uint8_t>(16, kGuard));
        }
      }
    }
  }
}

TEST(MorvSoundPacket, OneFramePacketsAsTheProducerWritesThem) {
  // 8-bit mono: flag bits 1, 0, 0, the absent tree's 0, then the sample's 8 bits.
  const std::vector<uint8_t> mono = sound_packet(std::vector<uint8_t>{0x5A}, {false, false, true});
  EXPECT_EQ(mono, (std::vector<uint8_t>{0xA1, 0x05}));
  EXPECT_EQ(decode(mono, 1).bytes[0], 0x5A);

  // 16-bit stereo: the right channel's sample comes first in the packet, the left one
  // first in the output.
  const std::vector<uint8_t> pcm = {0x34, 0x12, 0xCD, 0xAB};
  const std::vector<uint8_t> stereo = sound_packet(pcm, {true, true, true});
  BitWriter expected;
  for (uint32_t bit : {1u, 1u, 1u, 0u, 0u, 0u, 0u}) expected.put(bit, 1);
  for (uint32_t byte : {0xABu, 0xCDu, 0x12u, 0x34u}) expected.put(byte, 8);
  EXPECT_EQ(stereo, expected.bytes());
  const Decoded out = decode(stereo, 4);
  EXPECT_EQ(std::vector<uint8_t>(out.bytes.begin(), out.bytes.begin() + 4), pcm);
}

TEST(MorvSoundPacket, WrapsAtTheRingEndAndStopsAfterCount) {
  const std::vector<uint8_t> pcm = test_tone(10, true, true, 3);  // 40 bytes
  const std::vector<uint8_t> packet = sound_packet(pcm, {true, true});
  std::vector<uint32_t> scratch(kMorvSoundScratchSize / 4);
  std::vector<uint8_t> ring(64 + 8, kGuard);
  const uint32_t written = MorvDecodeSoundPacket(packet, 40, reinterpret_cast<uint8_t *>(scratch.data()), ring.data(),
                                                 ring.data() + 64, ring.data() + 60);
  EXPECT_EQ(written, 40u);
  EXPECT_EQ(std::vector<uint8_t>(ring.begin() + 60, ring.begin() + 64), std::vector<uint8_t>(pcm.begin(), pcm.begin() + 4));
  EXPECT_EQ(std::vector<uint8_t>(ring.begin(), ring.begin() + 36), std::vector<uint8_t>(pcm.begin() + 4, pcm.end()));
  EXPECT_EQ(std::vector<uint8_t>(ring.begin() + 36, ring.begin() + 60), std::vector<uint8_t>(24, kGuard));
  EXPECT_EQ(std::vector<uint8_t>(ring.begin() + 64, ring.end()), std::vector<uint8_t>(8, kGuard));
}

// A byte tree of more than 511 nodes: a chain of internal nodes.
std::vector<uint8_t> oversized_tree_packet() {
  BitWriter bits;
  for (uint32_t bit : {1u, 0u, 0u, 1u}) bits.put(bit, 1);
  for (int i = 0; i < 600; ++i) bits.put(1, 1);
  return bits.bytes();
}

// An 8-bit mono packet whose tree is absent although it has more than one frame.
std::vector<uint8_t> absent_tree_packet() {
  BitWriter bits;
  for (uint32_t bit : {1u, 0u, 0u, 0u}) bits.put(bit, 1);
  bits.put(0x40, 8);
  return bits.bytes();
}

TEST(MorvSoundPacket, DamagedPacketsStayInsideTheirBytes) {
  const std::vector<uint8_t> long_pcm = test_tone(2000, false, true, 9);
  std::vector<uint8_t> cut_packet = sound_packet(long_pcm, {false, true});
  cut_packet.resize(cut_packet.size() / 2);
  std::vector<uint8_t> silent_packet = {0x00, 0xFF, 0xFF, 0xFF};

  struct Case {
    const char *name;
    std::vector<uint8_t> packet;
    uint32_t count;
    uint32_t written;
    std::vector<uint8_t> expected_start;  // the first output bytes
  };
  const std::vector<Case> cases = {
      {"first bit 0 holds no sound", silent_packet, 8, 0, {kGuard, kGuard}},
      {"more than 511 tree nodes plays silence", oversized_tree_packet(), 6, 6, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80}},
      {"an absent tree gives delta 0", absent_tree_packet(), 5, 5, {0x40, 0x40, 0x40, 0x40, 0x40}},
      {"a count of part of a sample frame is cut", sound_packet(test_tone(3, true, true, 1), {true, true}), 11, 8, {}},
      {"a packet cut in half ends with delta 0", cut_packet, static_cast<uint32_t>(long_pcm.size()),
       static_cast<uint32_t>(long_pcm.size()), std::vector<uint8_t>(long_pcm.begin(), long_pcm.begin() + 64)},
      {"an empty packet", {}, 8, 0, {kGuard}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The packet in storage of exactly its size, so a read past it is caught.
    const auto packet = std::make_unique<uint8_t[]>(c.packet.size() + 1);
    std::copy(c.packet.begin(), c.packet.end(), packet.get());
    std::vector<uint32_t> scratch(kMorvSoundScratchSize / 4);
    std::vector<uint8_t> out(c.count + 16, kGuard);
    const uint32_t written =
        MorvDecodeSoundPacket(std::span<const uint8_t>(packet.get(), c.packet.size()), c.count,
                              reinterpret_cast<uint8_t *>(scratch.data()), out.data(), out.data() + c.count, out.data());
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + static_cast<long>(c.expected_start.size())), c.expected_start);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + written, out.end()), std::vector<uint8_t>(out.size() - written, kGuard));
  }
}

}  // namespace
}  // namespace tov::test
