// Player-side extensions of the Morvel decoder: switching a handle's sound off and on,
// waiting for a frame's time while reading ahead, serving the sound driver, the
// rectangles to blit after a frame, matching the video's colours to a display palette,
// and the ring reader of the sound drivers. All run on the player's main thread.
#pragma once

#include <cstdint>

#include "morvel/morvel_handle.h"
#include "morvel/morvel_output.h"

namespace tov {

// Rectangle kinds of MorvNextUpdateRect.
inline constexpr int kUpdateRectList = 0;      // merged changed rectangles
inline constexpr int kUpdateRectBounding = 1;  // one rectangle round every change
inline constexpr int kUpdateRectNone = 2;      // none

// Switches the handle's sound off (on = 0) or back on. 0 for a null handle or when a
// track's driver refused to take the device again (the sound then stays off), else 1.
// A resumed track restarts one pre-fill target of silence ahead of the driver.
int MorvSetSoundActive(MorvHandle *handle, int on);

// 1 while the current frame is not due yet (one block is read ahead on each such call),
// 0 when it is due, for a null handle, or after a read error. With a timing track the
// sound's played position decides, otherwise the millisecond timer and the frame time.
int MorvFrameWait(MorvHandle *handle);

// Runs the sound driver's service when any sound track of the process is open.
void MorvPollSound();

// The next rectangle to blit after a decoded picture, in buffer coordinates (the
// output's left and top position added): 1 with *rect filled, 0 when there is none.
// kind is one of the kUpdateRect values. A frame that changed only its palette gives
// one empty rectangle. Also closes the frame's decoding interval and opens its blit
// interval in the handle's statistics.
int MorvNextUpdateRect(MorvHandle *handle, int kind, MorvRect *rect);

// Maps the handle's 256 colours onto count display entries (at most 256 are used;
// layout as for BlitterSetPalette) and remaps the handle's trees when some colour they
// use moves, or back when none does any more. Colour `excluded` keeps its own index.
// count 0 or null entries change nothing.
void MorvMatchPalette(MorvHandle *handle, const uint8_t *entries, uint32_t count, uint32_t layout, uint32_t excluded);

// Copies count bytes of a ring from read_position into destination, wrapping from
// ring_end to ring_start, and returns the new read position (ring_start once the copy
// reaches the end exactly). count is cut to the ring's size; a read position outside
// the ring copies nothing.
uint8_t *MorvRingRead(uint8_t *destination, uint8_t *read_position, uint8_t *ring_start, uint8_t *ring_end,
                      uint32_t count);

// Forgets the player-side state kept for a handle; call it before MorvClose.
void MorvReleasePlayback(const MorvHandle *handle);

}  // namespace tov
