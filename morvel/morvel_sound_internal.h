// Process-wide state of the Morvel sound code and the helpers its files share.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>

#include "morvel/morvel_format.h"
#include "vemo/audio_decoder.h"

namespace tov {

struct MorvHandle;

// Holds the shared tree scratch of the sound-packet decoder while a packet is decoded:
// packets are decoded one at a time in the process, so all tracks share one block. The
// block is made on first use; data() is null when it could not be made.
class MorvSoundScratch {
 public:
  MorvSoundScratch();
  uint8_t *data() const { return data_; }

 private:
  std::unique_lock<std::mutex> lock_;
  uint8_t *data_;
};

// Frees the shared scratch when no track of the process is open.
void morv_release_sound_scratch_if_unused();

// The sound chunk of track n in the current frame, length word included; empty when
// the frame has none or it does not lie wholly inside the frame.
std::span<const uint8_t> morv_sound_chunk(const MorvHandle *handle, int track);

// Decodes a Vemo-coded chunk's packets (after its length and decoded-length words) one
// after another until they stand for the chunk's decoded length or the chunk ends,
// handing each packet's output to take(bytes, count).
template <class Take>
void morv_decode_vemo_chunk(VemoAudioDecoder *decoder, std::span<const uint8_t> chunk, Take take) {
  const uint32_t decoded_length = morv_load_u32(chunk.data() + 4);
  const uint8_t *packet = chunk.data() + 8;
  const uint8_t *const end = chunk.data() + chunk.size();
  uint64_t produced = 0;
  while (produced < decoded_length && packet < end) {
    const int16_t *samples = nullptr;
    uint32_t bytes = 0;
    const uint8_t *next = end;
    if (!VemoDecodeAudioPacket(decoder, &samples, &bytes, packet, end, &next)) break;
    produced += bytes;
    take(reinterpret_cast<const uint8_t *>(samples), bytes);
    if (next <= packet) break;
    packet = next;
  }
}

// Bytes of one sample frame of a track word: channels x bytes per sample.
uint32_t morv_sample_frame_bytes(uint32_t track_word);

}  // namespace tov
