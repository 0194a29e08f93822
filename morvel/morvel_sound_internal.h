// Process-wide state of the Morvel sound code and the helpers its files share.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>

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

// Bytes of one sample frame of a track word: channels x bytes per sample.
uint32_t morv_sample_frame_bytes(uint32_t track_word);

}  // namespace tov
