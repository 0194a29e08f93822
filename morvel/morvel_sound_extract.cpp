// One track's sound of the current frame decoded for a caller, without any ring.
#include <algorithm>
#include <cstring>

#include "morvel/morvel_sound.h"
#include "morvel/morvel_sound_internal.h"
#include "vemo/audio_decoder.h"

namespace tov {

// Resolves the request to one track, has morv_sound_chunk check that track's chunk, then follows
// one of three paths chosen by the track word: a plain copy, Vemo packets, or a Morvel packet. The
// tracks' rings and play positions are not touched, so extraction does not disturb what
// MorvDecodeSound keeps.
uint32_t MorvExtractTrackAudio(MorvHandle *handle, uint8_t *destination, uint32_t capacity, uint32_t track_bits) {
  if (handle == nullptr || destination == nullptr || handle->read_error != 0) return 0;
  const uint32_t bits = track_bits & kMorvOpenTrackMask;
  // The search below ends only because at least one track bit is set here.
  if (bits == 0) return 0;
  int n = 0;
  while ((bits & (kMorvOpenTrack0 << n)) == 0) ++n;
  const std::span<const uint8_t> chunk = morv_sound_chunk(handle, n);
  if (chunk.empty()) return 0;
  const uint32_t word = handle->header.tracks[n];
  const uint32_t frame_bytes = morv_sample_frame_bytes(word);
  // What fits the destination, in whole sample frames.
  auto fitting = [&](uint32_t wanted) {
    const uint32_t count = std::min(wanted, capacity);
    // With 16-bit stereo (4-byte frames) and a capacity of 1003, a request for 2000 bytes gives
    // 1000.
    return count - count % frame_bytes;
  };

  if ((word & kMorvTrackCompressed) == 0) {
    // Cannot wrap: morv_sound_chunk returns no chunk shorter than its 4-byte length word.
    const auto length = static_cast<uint32_t>(chunk.size() - 4);
    if (length == 0) return 0;
    const uint32_t count = fitting(length);
    std::memcpy(destination, chunk.data() + 4, count);
    return count;
  }

  const uint32_t decoded_length = morv_load_u32(chunk.data() + 4);
  if (decoded_length == 0 || decoded_length == 0xFFFFFFFF) return decoded_length;

  if ((word & (kMorvTrackVemoTransform | kMorvTrackVemo)) != 0) {
    // A reference to the handle's slot, so a decoder opened here is kept for later calls; it is
    // separate from the track's ring decoder.
    VemoAudioDecoder *&decoder = handle->extraction_decoders[n];
    if (decoder == nullptr) {
      decoder = VemoOpenAudioDecoder(word & kMorvTrackRateMask, (word & kMorvTrackStereo) != 0 ? 2 : 1,
                                     (word & kMorvTrackVemoTransform) != 0 ? 1 : 0);
      if (decoder == nullptr) return 0;
    }
    uint32_t written = 0;
    morv_decode_vemo_chunk(decoder, chunk, [&](const uint8_t *samples, uint32_t bytes) {
      // written never passes capacity, so the subtraction cannot wrap; once the destination is
      // full, further packets copy nothing.
      const uint32_t take = std::min(bytes, capacity - written);
      std::memcpy(destination + written, samples, take);
      written += take;
    });
    // The last packet may overshoot: 1152 bytes written for a decoded length of 1000 return 1000.
    return static_cast<uint32_t>(std::min<uint64_t>(fitting(decoded_length), written - written % frame_bytes));
  }

  const MorvSoundScratch scratch;
  if (scratch.data() == nullptr) return 0;
  const uint32_t count = fitting(decoded_length);
  // The destination poses as a ring of exactly count bytes, written from its start.
  const uint32_t decoded =
      MorvDecodeSoundPacket(chunk.subspan(8), count, scratch.data(), destination, destination + count, destination);
  // A packet that holds no sound gives silence for its length.
  std::memset(destination + decoded, (word & kMorvTrack16Bit) != 0 ? 0 : 0x80, count - decoded);
  return count;
}

}  // namespace tov
