// Test-only Morvel sound writer: track words, delta-coded sound packets and Vemo-coded chunks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "morvel_writer.h"

namespace tov::test {

// Track word bits.
inline constexpr uint32_t kTrackVemoTransform = 1u << 26;
inline constexpr uint32_t kTrackVemo = 1u << 27;
inline constexpr uint32_t kTrackStereo = 1u << 28;
inline constexpr uint32_t kTrack16Bit = 1u << 29;
inline constexpr uint32_t kTrackPresent = 1u << 30;
inline constexpr uint32_t kTrackCompressed = 1u << 31;

// A track word: rate in the low 24 bits and the format bits.
uint32_t track_word(uint32_t rate, bool stereo, bool sixteen, uint32_t more_bits = kTrackPresent);

// Options of the writer's lossless delta coder.
struct PacketOptions {
  bool stereo = false;
  bool sixteen = false;
  // Writes every delta tree as absent (presence bit 0), as the producer does for a
  // packet of one sample frame.
  bool absent_trees = false;
};

// One Morvel sound packet coding pcm (whole sample frames) losslessly with delta trees
// built from the deltas' byte frequencies.
std::vector<uint8_t> sound_packet(std::span<const uint8_t> pcm, const PacketOptions &options);

// A compressed chunk holding one sound packet of pcm.
std::vector<uint8_t> packet_sound_chunk(std::span<const uint8_t> pcm, const PacketOptions &options);

// Codes 16-bit PCM into Vemo-coded chunks with the Vemo audio encoder, one chunk per call
// as the sound compressor makes them: packets until they stand for the bytes asked for.
class VemoChunkWriter {
 public:
  VemoChunkWriter(uint32_t rate, uint32_t channels, uint32_t flags, std::span<const uint8_t> pcm, int level = 30);
  ~VemoChunkWriter();
  VemoChunkWriter(const VemoChunkWriter &) = delete;
  VemoChunkWriter &operator=(const VemoChunkWriter &) = delete;

  // The next chunk, standing for up to bytes of PCM; its packets are kept in packets.
  std::vector<uint8_t> chunk(uint32_t bytes);
  // The packets of every chunk written so far, in order.
  std::vector<std::vector<uint8_t>> packets;

 private:
  void *encoder_;
  std::vector<uint8_t> pcm_;
  size_t position_ = 0;
  int level_;
};

// 16-bit or 8-bit PCM of a sine wave plus a little noise, frames sample frames long.
std::vector<uint8_t> test_tone(uint32_t frames, bool stereo, bool sixteen, uint32_t seed);

}  // namespace tov::test
