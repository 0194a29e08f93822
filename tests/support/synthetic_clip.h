// A seeded synthetic BGRA clip of the scenes a compressor meets: a scrolling texture, a
// rotation with zoom, grain, moving particles, text on a plain ground, a fade to black and
// a cut to a new picture. Shared by the frame coder's tests and the codec benchmarks.
#pragma once

#include <cstdint>
#include <vector>

namespace tov::test {

// Frame frame (0-based) of a clip of frame_count frames: width x height pixels, bytes B, G,
// R, A, rows width x 4 bytes apart. Each scene takes a fixed share of the clip, so short
// and long clips show the same story; the cut lands at frame 28 of 30. Every frame depends
// only on its arguments.
std::vector<uint8_t> synthetic_clip_frame(uint32_t width, uint32_t height, uint32_t frame, uint32_t frame_count,
                                          uint32_t seed);

}  // namespace tov::test
