// Writer-made 640x480 Vemo plane sets shared by the plane benchmark and the instruction
// counter: a mostly-intra and a mostly-motion frame, with the buffers to decode them.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

// The test-only plane writer builds the frames; it is test code, compiled in here.
#include "support/vemo_plane_writer.h"
#include "vemo/vemo_plane_decoder.h"

namespace tov::bench {

using namespace tov::test;

// Builds the coded bytes of a 640x480 frame and the memory to decode it with. Frame is the entry
// point: it has make_frame code a luma plane and two half-size chroma planes through make_plane,
// then allocates an output set, a reference set and the bundle buffers. Fixed seeds drive the
// choice of blocks, so repeated runs of a program work on the same data.
constexpr uint32_t kWidth = 640, kHeight = 480;
struct Random {
  explicit Random(unsigned seed) : engine(seed) {}
  unsigned operator()() { return static_cast<unsigned>(engine()); }
  std::mt19937 engine;
};

constexpr uint32_t kChromaWidth = kWidth / 2, kChromaHeight = kHeight / 2;

// count is the number of draws, not of non-zero values: an index from 1 to 20 can come up twice,
// the later draw winning, and a value can be 0. Values run from -spread to spread - 1, so a spread
// of 40 gives -40 to 39. spread must be above 0, since it forms the modulus.
inline std::array<int16_t, 64> random_coefficients(Random &random, int count, int spread) {
  std::array<int16_t, 64> c{};
  c[0] = static_cast<int16_t>(random() % 2048);
  for (int i = 0; i < count; ++i) {
    c[1 + random() % 20] = static_cast<int16_t>(static_cast<int>(random() % static_cast<unsigned>(2 * spread)) - spread);
  }
  return c;
}

// One plane of blocks: intra frames are mostly intra DCT with fills, patterns and raw
// blocks; motion frames mostly motion copies and skips with inter DCT and residues.
inline std::vector<uint8_t> make_plane(uint32_t w, uint32_t h, bool intra, unsigned seed) {
  Random random(seed);
  VemoPlaneLayout layout;
  layout.width = w;
  layout.height = h;
  layout.chunk_threshold = 512;
  for (uint32_t y = 0; y < h; y += 8) {
    std::vector<VemoBlockContent> row;
    for (uint32_t x = 0; x < w; x += 8) {
      const unsigned pick = random() % 100;
      auto offset = [&]() { return static_cast<int>(random() % 7) - 3; };
      // Edge blocks point inwards and the others move at most 3 pixels, less than the 8 or more
      // between them and the edge, so the source block stays inside the plane: at x = 0 it starts
      // at 1, at x = 632 of 640 it starts at 631. This relies on w and h being multiples of 8.
      const int dx = x == 0 ? 1 : x + 8 == w ? -1 : offset();
      const int dy = y == 0 ? 1 : y + 8 == h ? -1 : offset();
      if (intra) {
        if (pick < 70) {
          row.push_back(vemo_block_intra(random_coefficients(random, 6, 40), random() % 8));
        } else if (pick < 85) {
          row.push_back(vemo_block_fill(static_cast<uint8_t>(random())));
        } else if (pick < 95) {
          row.push_back(vemo_block_pattern(16, 235, {0x0F, 0x1F, 0x3F, 0x7F, 0xFF, 0xFE, 0xFC, 0xF8}));
        } else {
          std::array<uint8_t, 64> raw;
          for (auto &v : raw) v = static_cast<uint8_t>(random());
          row.push_back(vemo_block_raw(raw));
        }
      } else {
        if (pick < 50) {
          row.push_back(vemo_block_motion(dx, dy));
        } else if (pick < 75) {
          row.push_back(vemo_block_skip());
        } else if (pick < 90) {
          row.push_back(vemo_block_inter(dx, dy, random_coefficients(random, 3, 12), random() % 8));
        } else {
          std::array<int8_t, 64> residual{};
          for (int i = 0; i < 8; ++i) residual[random() % 64] = static_cast<int8_t>(static_cast<int>(random() % 17) - 8);
          row.push_back(vemo_block_residue(dx, dy, residual, 20));
        }
      }
    }
    layout.rows.push_back(std::move(row));
  }
  return vemo_write_plane(layout);
}

inline void append_word(std::vector<uint8_t> &out, uint32_t word) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(word >> (8 * i)));
}

inline std::vector<uint8_t> make_frame(bool intra) {
  std::vector<uint8_t> video;
  const auto luma = make_plane(kWidth, kHeight, intra, 1);
  // The word counts its own 4 bytes, which makes it the offset of the first chroma plane: 1,000
  // luma bytes give 1,004. No such word is added for the chroma planes.
  append_word(video, static_cast<uint32_t>(luma.size() + 4));
  video.insert(video.end(), luma.begin(), luma.end());
  for (unsigned seed : {2u, 3u}) {
    const auto chroma = make_plane(kChromaWidth, kChromaHeight, intra, seed);
    video.insert(video.end(), chroma.begin(), chroma.end());
  }
  return video;
}

struct Frame {
  std::vector<uint8_t> video;
  std::vector<uint8_t> set, ref;
  std::vector<std::vector<uint8_t>> bundle_memory;
  VemoBundleBuffers bundles;
  explicit Frame(bool intra) : video(make_frame(intra)) {
    const size_t set_size = size_t{kWidth} * kHeight + 2 * size_t{kChromaWidth} * kChromaHeight;
    set.assign(set_size, 0);
    ref.resize(set_size);
    // Neighbouring bytes differ: a step right adds 7, and a luma row down adds 640 * 7 + 1, which
    // is 129 modulo 256.
    for (size_t i = 0; i < set_size; ++i) ref[i] = static_cast<uint8_t>(i * 7 + i / 640);
    VemoBundleSizeArray sizes;
    VemoBundleSizes(sizes, kWidth);
    bundle_memory.resize(kVemoBundleCount);
    for (size_t b = 0; b < kVemoBundleCount; ++b) {
      bundle_memory[b].resize(sizes[b]);
      bundles.buffers[b] = bundle_memory[b];
    }
  }
};


}  // namespace tov::bench
