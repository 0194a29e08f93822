// The logo clip the player shows once after the playlist: a Morvel file of 208 x 200
// pixels, 25 frames of 71 ms, no sound.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tov::player {

extern const uint8_t kLogoClip[];
extern const size_t kLogoClipSize;

}  // namespace tov::player
