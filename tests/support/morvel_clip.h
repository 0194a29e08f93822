// Test-only maker of whole playable Morvel clips: a moving picture with a palette and,
// when asked, a sound track of a tone. The player's logo stand-in and the demo clip are
// made with it.
#pragma once

#include <cstdint>
#include <vector>

namespace tov::test {

struct ClipSpec {
  uint32_t width = 64;
  uint32_t height = 32;
  uint32_t frames = 10;
  int32_t frame_time = 40;  // as stored: > 0 ms, < 0 minus units of 10 us
  uint32_t sound_rate = 0;  // 8-bit mono samples per second, 0 for no sound track
  uint32_t seed = 1;
  // A ring frame after the last one that turns its picture back into the first, so that
  // a loop goes on with the second frame.
  bool ring = false;
};

std::vector<uint8_t> make_clip(const ClipSpec &spec);

// The palette every clip sets on its first frame, 256 red, green, blue triples of 0 to
// 63 (the file's 6-bit components).
std::vector<uint8_t> clip_palette();

}  // namespace tov::test
