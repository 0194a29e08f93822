// Test and benchmark helper: encodes interleaved samples into audio packets.
#include "support/audio_packets.h"

#include <algorithm>
#include <cstring>

namespace tov {

std::vector<EncodedPacket> encode_all_packets(VemoAudioEncoder *encoder, const std::vector<int16_t> &pcm, int level) {
  std::vector<EncodedPacket> packets;
  size_t offset = 0;  // in samples
  for (;;) {
    int16_t *input = nullptr;
    uint32_t wanted = 0;
    VemoGetEncoderInput(encoder, &input, &wanted);
    // The encoder counts bytes and pcm is counted in samples, hence the halving. Once pcm runs
    // out, count is 0.
    const size_t count = std::min<size_t>(wanted / 2, pcm.size() - offset);
    std::memcpy(input, pcm.data() + offset, count * 2);
    offset += count;
    const uint8_t *packet = nullptr;
    uint32_t bytes = 0;
    uint32_t used = 0;
    VemoEncodeAudioPacket(encoder, level, static_cast<uint32_t>(count * 2), &packet, &bytes, &used);
    // The packet that used no input only marks the end and is not kept.
    if (used == 0) break;
    // Copies the bytes, so the result does not depend on the encoder's buffer.
    packets.push_back({std::vector<uint8_t>(packet, packet + bytes), used});
  }
  return packets;
}

}  // namespace tov
