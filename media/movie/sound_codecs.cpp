// Companding tables and the IMA ADPCM decoder of the movie readers.
#include "media/movie/sound_codecs.h"

#include <algorithm>

namespace tov::media {

// Codes are stored inverted. 0xFF gives 0, and 0x00 gives (120 + 132) << 7, less the bias of 132,
// negated: -32124.
int16_t ulaw_to_s16(uint8_t code) {
  const int value = ~code & 0xFF;
  const int exponent = (value >> 4) & 7;
  const int magnitude = (((value & 0x0F) << 3) + 0x84) << exponent;
  return static_cast<int16_t>((value & 0x80) ? 0x84 - magnitude : magnitude - 0x84);
}

// XOR with 0x55 undoes the stored bit pattern, and a set top bit then means positive. 0xD5 gives 8
// and 0x55 gives -8.
int16_t alaw_to_s16(uint8_t code) {
  const int value = code ^ 0x55;
  const int exponent = (value >> 4) & 7;
  int magnitude = (value & 0x0F) << 4;
  // Exponent 0 is the linear segment, without the implied leading bit of the others.
  magnitude = exponent == 0 ? magnitude + 8 : (magnitude + 0x108) << (exponent - 1);
  return static_cast<int16_t>((value & 0x80) ? magnitude : -magnitude);
}

namespace {

// Small differences lower the step index and large ones raise it. Bit 3 is only the sign, so both
// halves are equal.
constexpr int kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
constexpr int kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

}  // namespace

void decode_ima4_packet(std::span<const uint8_t, kIma4PacketBytes> packet, int16_t *out, size_t stride) {
  const unsigned header = static_cast<unsigned>(packet[0]) << 8 | packet[1];
  // The header holds both starting values: 0x1234 gives predictor 0x1200 and index 0x34, which is
  // 52.
  int predictor = static_cast<int16_t>(header & 0xFF80);
  // Seven bits can reach 127, but the step table ends at 88.
  int index = std::min<int>(static_cast<int>(header & 0x7F), 88);
  for (size_t i = 0; i < kIma4PacketSamples; ++i) {
    // The low nibble of each byte comes first.
    const int nibble = (packet[2 + i / 2] >> ((i & 1) * 4)) & 0x0F;
    const int step = kStepTable[index];
    // The difference is summed from fractions of the step: nibble 5 with step 16 gives 2 + 4 + 16
    // = 22.
    int diff = step >> 3;
    if (nibble & 1) diff += step >> 2;
    if (nibble & 2) diff += step >> 1;
    if (nibble & 4) diff += step;
    predictor = std::clamp(nibble & 8 ? predictor - diff : predictor + diff, -32768, 32767);
    index = std::clamp(index + kIndexTable[nibble], 0, 88);
    // A stride above 1 leaves room to interleave channels.
    out[i * stride] = static_cast<int16_t>(predictor);
  }
}

}  // namespace tov::media
