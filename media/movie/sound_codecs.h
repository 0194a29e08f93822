// Sample conversions shared by the movie readers' sound paths: companded and ADPCM
// sound to 16-bit signed samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tov::media {

int16_t ulaw_to_s16(uint8_t code);
int16_t alaw_to_s16(uint8_t code);

// Bytes of one IMA ADPCM packet of the QuickTime layout (2-byte state, 64 samples).
inline constexpr size_t kIma4PacketBytes = 34;
inline constexpr size_t kIma4PacketSamples = 64;

// Decodes one channel's packet into 64 samples written every `stride` entries of out.
void decode_ima4_packet(std::span<const uint8_t, kIma4PacketBytes> packet, int16_t *out, size_t stride);

}  // namespace tov::media
