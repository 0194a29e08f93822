// Test and benchmark helper: encodes interleaved samples into audio packets.
#pragma once

#include <cstdint>
#include <vector>

#include "vemo/audio_encoder.h"

namespace tov {

struct EncodedPacket {
  std::vector<uint8_t> bytes;
  uint32_t input_used;
};

// Feeds interleaved samples through the encoder's input protocol until a packet stands
// for no input.
std::vector<EncodedPacket> encode_all_packets(VemoAudioEncoder *encoder, const std::vector<int16_t> &pcm, int level);

}  // namespace tov
