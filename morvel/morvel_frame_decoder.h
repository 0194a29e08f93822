// Morvel frame decoding: sound first, the late test, then the picture through the
// symbol decoders and the block renderers.
#pragma once

#include <cstdint>
#include <span>

#include "morvel/morvel_output.h"
#include "morvel/morvel_trees.h"

namespace tov {

struct MorvHandle;

// What frame decoding needs from the sound side: by default the sound decoding and the
// installed driver's played position; tests put stand-ins in their place.
struct MorvFrameSoundHooks {
  // Moves the current frame's sound into the tracks.
  void (*decode_sound)(MorvHandle *handle);
  // For the timing track: false when it had no sound in this frame; else the driver's
  // played position and the late threshold (its expected position plus half a second).
  bool (*timing_positions)(const MorvHandle *handle, int track, uint64_t *played, uint64_t *threshold);
};

// Installs hooks (null restores the defaults). Not to be called while a frame decodes.
void morv_set_frame_sound_hooks(const MorvFrameSoundHooks *hooks);

// Decodes the current frame: its sound, then, unless the frame is late (and open flag
// 0x400 is not set), its picture into the output buffer. Returns 1 when the frame was
// late, else 0; null or a handle with a read error does nothing and returns 0.
int MorvDecodeFrame(MorvHandle *handle);

// Draws one frame's picture from its video data (which ends where the frame ends; bits
// past it read as 0) into the descriptor's buffer and band map.
void MorvDecodeVideo(std::span<const uint8_t> video, MorvTreeBlock *trees, MorvOutputDescriptor *output);

}  // namespace tov
