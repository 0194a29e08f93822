// VemoMix's read callback of a re-encoded track.
#pragma once

#include <cstdint>

namespace tov::vemomake {

// Hands out the track's remaining silence (user is its VemoMakeTrackState), then the
// caller's sound through the saved callback and user value.
uint32_t VemoMixReadWithSilence(void *info, uintptr_t user, void *buffer, uint32_t bytes);

}  // namespace tov::vemomake
