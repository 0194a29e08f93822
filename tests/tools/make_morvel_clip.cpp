// Writes a playable Morvel clip: make_morvel_clip OUT WIDTH HEIGHT FRAMES FRAME_TIME
// [SOUND_RATE]. FRAME_TIME as stored in the file (> 0 ms, < 0 minus units of 10 us).
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "support/morvel_clip.h"

// Turns the command line into a ClipSpec, lets make_clip build the whole clip in memory and writes
// it to OUT in one go. Exits with 2 for a wrong argument count or size and 1 when the output
// stream failed; without SOUND_RATE the spec keeps its own default.
int main(int argc, char **argv) {
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr, "usage: make_morvel_clip OUT WIDTH HEIGHT FRAMES FRAME_TIME [SOUND_RATE]\n");
    return 2;
  }
  tov::test::ClipSpec spec;
  spec.width = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  spec.height = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
  spec.frames = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
  spec.frame_time = static_cast<int32_t>(std::strtol(argv[5], nullptr, 10));
  if (argc == 7) spec.sound_rate = static_cast<uint32_t>(std::strtoul(argv[6], nullptr, 10));
  // strtoul yields 0 for text that is not a number, so the zero tests turn away "abc" as well.
  if (spec.width == 0 || spec.width % 4 != 0 || spec.height == 0 || spec.height % 4 != 0 || spec.frames == 0) {
    std::fprintf(stderr, "make_morvel_clip: width and height must be multiples of 4, frames at least 1\n");
    return 2;
  }
  const auto bytes = tov::test::make_clip(spec);
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out ? 0 : 1;
}
