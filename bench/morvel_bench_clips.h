// Writer-made 640x480 Morvel clips shared by the decoding benchmark and the instruction
// counter: a typical clip and one where every block changes in every frame.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "support/morvel_block_writer.h"
#include "support/morvel_writer.h"

namespace tov::bench::morvel {

using namespace tov::test;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
constexpr uint32_t kFrames = 24;

// 32-bit random numbers.
class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  uint32_t operator()() { return static_cast<uint32_t>(engine_()); }

 private:
  std::mt19937 engine_;
};

// Writes one block of a picture by kind: 0 solid, 1 two-colour, 2 full. Detail colours
// come from 48 palette entries, so the full tree holds about 2300 pairs, the size of a
// compressor-made clip's tree.
inline void put_block(Picture &picture, uint32_t bx, uint32_t by, uint32_t kind, uint8_t solid, Random &random) {
  const auto c0 = static_cast<uint8_t>(random() % 48);
  const auto c1 = static_cast<uint8_t>(random() % 48);
  const uint32_t mask = static_cast<uint32_t>(random());
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      uint8_t c = solid;
      if (kind == 1) c = (mask >> (4 * y + x) & 1u) != 0 ? c1 : c0;
      if (kind == 2) c = static_cast<uint8_t>(random() % 48);
      picture.pixels[size_t{4 * by + y} * kWidth + 4 * bx + x] = c;
    }
  }
}

// typical: each frame changes stretches of 4 to 33 blocks, started at 1 in 100 blocks
// (about 15% of the picture; 60% of the stretches solid, 20% two-colour, 20% full), and
// skips the rest; otherwise every block changes, a third of each kind.
inline std::vector<uint8_t> make_clip(bool typical) {
  Random random(typical ? 1 : 2);
  MorvelFile file;
  file.width = kWidth;
  file.height = kHeight;
  std::vector<VideoPlan> plans;
  Picture previous{kWidth, kHeight, std::vector<uint8_t>(size_t{kWidth} * kHeight, 0)};
  for (uint32_t f = 0; f < kFrames; ++f) {
    Picture next = previous;
    for (uint32_t by = 0; by < kHeight / 4; ++by) {
      for (uint32_t bx = 0; bx < kWidth / 4;) {
        if (typical && f > 0) {
          if (random() % 100 >= 1) {
            ++bx;
            continue;
          }
          const uint32_t stretch = 4 + random() % 30;
          const uint32_t pick = random() % 10;
          const uint32_t kind = pick < 6 ? 0 : pick < 8 ? 1 : 2;
          const auto solid = static_cast<uint8_t>(200 + random() % 50);
          for (uint32_t k = 0; k < stretch && bx < kWidth / 4; ++k, ++bx) put_block(next, bx, by, kind, solid, random);
        } else {
          put_block(next, bx, by, random() % 3, static_cast<uint8_t>(200 + random() % 50), random);
          ++bx;
        }
      }
    }
    plans.push_back(plan_from_pictures(f == 0 ? nullptr : &previous, next, true));
    previous = next;
  }
  file.trees = plan_trees(plans);
  for (uint32_t f = 0; f < kFrames; ++f) {
    Frame frame;
    if (f == 0) {
      std::vector<PaletteCommand> commands;
      for (int i = 0; i < 256; ++i) {
        commands.push_back(PaletteCommand::rgb(static_cast<uint8_t>(i % 64), static_cast<uint8_t>(i / 4),
                                               static_cast<uint8_t>((i * 7) % 64)));
      }
      frame.palette = palette_chunk(commands);
    }
    frame.video = write_video(plans[f], file.trees, true);
    file.frames.push_back(frame);
  }
  return write_morvel(file);
}

inline const std::vector<uint8_t> &clip(bool typical) {
  static const std::vector<uint8_t> clips[2] = {make_clip(false), make_clip(true)};
  return clips[typical ? 1 : 0];
}

}  // namespace tov::bench::morvel
