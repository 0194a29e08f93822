// Morvel files with decodable pictures for the frame-decoding tests and the benchmark
// helpers: random pictures, their plans and the palettes in force per frame.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "morvel_files.h"
#include "support/morvel_block_writer.h"

namespace tov::test {

// A random picture: per block, unchanged from previous (when given, with probability
// 1 - change), or solid (few colours, so runs form), two-colour, or full with 2x2
// cells, doubled lines or no pattern. Colours stay below 64.
inline Picture random_picture(TestRandom &random, uint32_t width, uint32_t height, const Picture *previous,
                              uint32_t change_percent) {
  Picture picture{width, height, std::vector<uint8_t>(size_t{width} * height, 0)};
  auto put = [&](uint32_t bx, uint32_t by, uint32_t x, uint32_t y, uint8_t c) {
    picture.pixels[size_t{4 * by + y} * width + 4 * bx + x] = c;
  };
  for (uint32_t by = 0; by < height / 4; ++by) {
    for (uint32_t bx = 0; bx < width / 4; ++bx) {
      const bool keep = previous != nullptr && random() % 100 >= change_percent;
      const uint32_t kind = random() % 6;
      const auto c0 = static_cast<uint8_t>(random() % 64);
      const auto c1 = static_cast<uint8_t>(random() % 64);
      const uint32_t mask = random();
      uint8_t cells[4][4];
      for (auto &row : cells) {
        for (uint8_t &c : row) c = static_cast<uint8_t>(random() % 64);
      }
      for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
          uint8_t c = 0;
          if (keep) {
            c = previous->at(4 * bx + x, 4 * by + y);
          } else if (kind <= 1) {
            c = static_cast<uint8_t>(c0 % 3);
          } else if (kind == 2) {
            c = (mask >> (4 * y + x) & 1u) != 0 ? c1 : c0;
          } else if (kind == 3) {
            c = cells[y / 2 * 2][x / 2 * 2];
          } else if (kind == 4) {
            c = cells[y / 2 * 2][x];
          } else {
            c = cells[y][x];
          }
          put(bx, by, x, y, c);
        }
      }
    }
  }
  return picture;
}

// A file whose frames draw known pictures.
struct VideoFixture {
  MorvelFile file;
  std::vector<VideoPlan> plans;
  std::vector<std::array<uint8_t, 768>> palettes;  // in force after each frame
  bool version4 = true;
  uint32_t per_row = 0;
  uint32_t rows = 0;
  std::vector<uint8_t> bytes;
};

// A full random palette, then partial changes.
inline std::vector<PaletteCommand> full_palette(TestRandom &random) {
  std::vector<PaletteCommand> commands;
  for (int i = 0; i < 256; ++i) {
    commands.push_back(PaletteCommand::rgb(static_cast<uint8_t>(random() % 64), static_cast<uint8_t>(random() % 64),
                                           static_cast<uint8_t>(random() % 64)));
  }
  return commands;
}

// Builds the file from per-frame plans and palettes (empty commands: no chunk).
inline void finish_fixture(VideoFixture &fixture, const std::vector<std::vector<PaletteCommand>> &palettes) {
  fixture.file.trees = plan_trees(fixture.plans);
  std::array<uint8_t, 768> palette{};
  for (size_t f = 0; f < fixture.plans.size(); ++f) {
    Frame frame;
    if (!palettes[f].empty()) {
      frame.palette = palette_chunk(palettes[f]);
      palette = apply_palette_commands(palette, palettes[f]);
    }
    frame.video = write_video(fixture.plans[f], fixture.file.trees, fixture.version4, f % 3);
    fixture.file.frames.push_back(frame);
    fixture.palettes.push_back(palette);
  }
  fixture.bytes = write_morvel(fixture.file);
}

// Five frames: a random picture, two partial changes (the second with a run past the
// picture's end and a palette change), a frame of skips only, and hand-made runs that
// cross row ends. header_flags sets the file's layout.
inline VideoFixture make_video_fixture(bool version4, uint32_t width, uint32_t height, uint32_t header_flags,
                                       uint32_t seed) {
  TestRandom random(seed);
  VideoFixture fixture;
  fixture.version4 = version4;
  fixture.file.signature = version4 ? "MRV4" : "MRV2";
  fixture.file.width = width;
  fixture.file.height = height;
  fixture.file.flags = header_flags;
  fixture.per_row = width / 4;
  fixture.rows = height / 4;
  const uint32_t total = fixture.per_row * fixture.rows;

  const Picture p0 = random_picture(random, width, height, nullptr, 100);
  const Picture p1 = random_picture(random, width, height, &p0, 50);
  const Picture p2 = random_picture(random, width, height, &p1, 30);
  fixture.plans.push_back(plan_from_pictures(nullptr, p0, version4));
  fixture.plans.push_back(plan_from_pictures(&p0, p1, version4));
  fixture.plans.push_back(plan_from_pictures(&p1, p2, version4, true));

  VideoPlan skips;
  for (uint32_t piece : split_run(total)) skips.runs.push_back(plan_run(BlockType::kSkip, piece));
  skips.runs.back().length = skips.runs.back().length < 59 ? skips.runs.back().length + 1 : 2048;
  fixture.plans.push_back(skips);

  // Runs that flow over row ends: solid, mono, full (double-line in "MRV4"), skip,
  // full, and a solid run past the end.
  VideoPlan hand;
  auto symbols = [&](size_t count) {
    std::vector<uint16_t> s;
    for (size_t i = 0; i < count; ++i) s.push_back(static_cast<uint16_t>(random() % 0x4000));
    return s;
  };
  uint32_t used = 0;
  const uint32_t lengths[] = {15, 7, 12, 20, 4};
  for (int i = 0; i < 5 && used + lengths[i] < total; ++i) {
    PlanRun run;
    run.length = lengths[i];
    const uint32_t drawn = lengths[i];
    switch (i) {
      case 0: run.type = BlockType::kSolid; run.colour = 17; break;
      case 1:
        run.type = BlockType::kMono;
        for (uint32_t k = 0; k < drawn; ++k) run.blocks.push_back(symbols(2));
        break;
      case 2:
        run.type = BlockType::kFull;
        run.mode = version4 ? FullMode::kDoubleLine : FullMode::kNormal;
        for (uint32_t k = 0; k < drawn; ++k) run.blocks.push_back(symbols(version4 ? 4 : 8));
        break;
      case 3: run.type = BlockType::kSkip; break;
      default:
        run.type = BlockType::kFull;
        for (uint32_t k = 0; k < drawn; ++k) run.blocks.push_back(symbols(8));
        break;
    }
    used += lengths[i];
    hand.runs.push_back(run);
  }
  const std::vector<uint32_t> rest = split_run(total - used);
  for (size_t i = 0; i < rest.size(); ++i) {
    PlanRun run = plan_run(BlockType::kSolid, rest[i], 40);
    if (i + 1 == rest.size()) run.length = rest[i] < 59 ? rest[i] + 1 : 2048;
    hand.runs.push_back(run);
  }
  fixture.plans.push_back(hand);

  std::vector<std::vector<PaletteCommand>> palettes(fixture.plans.size());
  palettes[0] = full_palette(random);
  for (uint8_t i = 0; i < 16; ++i) palettes[2].push_back(PaletteCommand::rgb(i, 63, static_cast<uint8_t>(63 - i)));
  palettes[2].push_back(PaletteCommand::keep(128));
  palettes[2].push_back(PaletteCommand::keep(112));
  finish_fixture(fixture, palettes);
  return fixture;
}

}  // namespace tov::test
