// Morvel sound decoding: moving each frame's sound into the tracks' rings, extraction
// of one track's sound, and the Morvel sound packet.
#pragma once

#include <cstdint>
#include <span>

#include "morvel/morvel_handle.h"
#include "morvel/morvel_sound_driver.h"

namespace tov {

// Bytes of the shared tree scratch: four byte trees of 2048 bytes.
inline constexpr uint32_t kMorvSoundScratchSize = 8192;

// Moves the current frame's sound of every opened track of the handle into its ring
// and keeps the timing track's expected play position. Does nothing without a timing
// track or while the handle's sound is off.
void MorvDecodeSound(MorvHandle *handle);

// Decodes the current frame's sound of the lowest track named in track_bits (0x2000 << n)
// into destination, which holds capacity bytes. Returns the bytes of sound: the chunk's
// decoded length (or the raw chunk's length - 4), cut to whole sample frames that fit the
// capacity. Returns 0 for a null handle, a read error, no track bit, a track without a
// chunk in this frame, a chunk that does not lie inside its frame, or a codec that
// cannot be made. A decoded length of 0 or 0xFFFFFFFF is returned as it is and nothing
// is written. Vemo-coded tracks decode whole packets; the last may give up to one
// packet's output more than the decoded length, which is written as far as it fits.
uint32_t MorvExtractTrackAudio(MorvHandle *handle, uint8_t *destination, uint32_t capacity, uint32_t track_bits);

// Decodes one Morvel sound packet into a ring from write_position on, wrapping from
// ring_end to ring_start: count bytes, cut to whole sample frames. The packet is read
// only inside its bytes (bits past its end read as 0). scratch holds kMorvSoundScratchSize
// bytes, 4-byte aligned. A packet whose first bit is 0 writes nothing; one whose trees
// are malformed writes count bytes of silence. Returns the bytes written.
uint32_t MorvDecodeSoundPacket(std::span<const uint8_t> packet, uint32_t count, uint8_t *scratch, uint8_t *ring_start,
                               uint8_t *ring_end, uint8_t *write_position);

}  // namespace tov
