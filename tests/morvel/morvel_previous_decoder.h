// The frame decoder's earlier symbol path, kept as a test reference: the recent values
// live in their slot leaves throughout the frame and every symbol buffers its own bits.
// The run loop and the block renderers are the decoder's own.
#pragma once

#include <cstdint>
#include <span>

#include "morvel/morvel_bitreader.h"
#include "morvel/morvel_output.h"
#include "morvel/morvel_render.h"
#include "morvel/morvel_trees.h"

namespace tov::test::previous {

// Addresses into one tree block. Lookup entries and recent slots are byte offsets from base, so
// the block is read in place, and writing through slot changes the leaves that later lookups
// reach. Slot 0 of each tree is the newest value.
struct Tables {
  uint8_t *base;
  uint32_t marker;
  uint32_t *slot[kMorvTreeCount][3];
};

template <int Tree>
inline uint32_t decode_symbol(MorvPlainBits &in, const Tables &t) {
  constexpr uint32_t kBits = kMorvLookupBits[Tree];
  in.ensure(kBits);
  const MorvTreeBlock &block = *reinterpret_cast<const MorvTreeBlock *>(t.base);
  // An entry packs two numbers: its low 8 bits say how many of the peeked bits to use up, the rest
  // is the byte offset of a node from base.
  const uint32_t entry = morv_tree_lookup(block, Tree)[in.peek() & ((1u << kBits) - 1)];
  in.drop(entry & 0xFF);
  const auto *node = reinterpret_cast<const uint32_t *>(t.base + (entry >> 8));
  uint32_t word = *node;
  // A low half equal to the marker means an inner node. A 0 bit goes to the next word, a 1 bit
  // skips twice the high half: with 3 there, 6 words on.
  while ((word & 0xFFFF) == t.marker) {
    node += in.bit() != 0 ? 2 * ptrdiff_t{word >> 16} : 1;
    word = *node;
  }
  uint32_t *const *slot = t.slot[Tree];
  // Only the newest value is compared, so a repeat of an older one still shifts: A, B, C becomes
  // B, A, B. The node may itself be a slot, which is why word is a copy taken before the shift.
  if (word != *slot[0]) {
    *slot[2] = *slot[1];
    *slot[1] = *slot[0];
    *slot[0] = word;
  }
  return word >> 16;
}

template <int Bpp, bool Doubled, bool Version4>
void decode_runs(std::span<const uint8_t> video, const Tables &t, MorvRenderState &s) {
  // The loop below is left only when a renderer or morv_walk returns true.
  MorvPlainBits in(video.data(), video.data() + video.size());
  for (;;) {
    const uint32_t value = decode_symbol<kMorvTypeTree>(in, t);
    const uint32_t type = value & 3;
    s.run_left = kMorvRunTable[value >> 2 & 63];
    // Marks the bands while run_left still holds the full run, because drawing counts it down.
    // Skips (type 2) pass false.
    morv_mark_bands(s, s.run_left, type != 2);
    if (type == 2) {
      do {
        if (MorvRenderSkip<Bpp>(s)) return;
      } while (s.run_left != 0);
    } else if (type == 3) {
      do {
        if (MorvRenderSolid<Bpp, Doubled>(s, static_cast<uint8_t>(value >> 8))) return;
      } while (s.run_left != 0);
    } else if (type == 0) {
      do {
        // Read in its own statement because the order of evaluating call arguments is unspecified,
        // and the colour comes before the map in the stream.
        const uint32_t colour = decode_symbol<kMorvColourTree>(in, t);
        MorvRenderMono<Bpp, Doubled>(s, colour, decode_symbol<kMorvMapTree>(in, t));
        if (morv_walk<Bpp>(s, 1)) return;
      } while (s.run_left != 0);
    } else {
      uint32_t mode = 0;  // 0 normal, 1 double pixel, 2 double line
      // Read once per run, before its blocks: 1 is double pixel, 01 double line, 00 normal.
      if (Version4) mode = in.bit() != 0 ? 1 : in.bit() != 0 ? 2 : 0;
      do {
        const uint32_t pairs = mode == 0 ? 4 : mode == 1 ? 1 : 2;
        uint32_t first[4];
        uint32_t second[4];
        for (uint32_t i = 0; i < pairs; ++i) {
          first[i] = decode_symbol<kMorvFullTree>(in, t);
          second[i] = decode_symbol<kMorvFullTree>(in, t);
        }
        if (mode == 0) {
          for (uint32_t y = 0; y < 4; ++y) MorvRenderFull<Bpp, Doubled>(s, y, first[y], second[y]);
        } else if (mode == 1) {
          // Here the two symbols are the upper and lower half of the block, not the right and left
          // half as in the other modes.
          MorvRenderFullMRV4DoublePixel<Bpp, Doubled>(s, first[0], second[0]);
        } else {
          for (uint32_t half = 0; half < 2; ++half) {
            MorvRenderFullMRV4DoubleLine<Bpp, Doubled>(s, half, first[half], second[half]);
          }
        }
        if (morv_walk<Bpp>(s, 1)) return;
      } while (s.run_left != 0);
    }
  }
}

// Draws one frame as the decoder does (the changed-rectangle state aside).
inline void decode_video(std::span<const uint8_t> video, MorvTreeBlock *trees, MorvOutputDescriptor *output) {
  Tables t{};
  t.base = reinterpret_cast<uint8_t *>(trees);
  t.marker = trees->marker;
  for (int tree = 0; tree < kMorvTreeCount; ++tree) {
    // Every frame starts with all three recent values reset, so nothing carries over from the
    // frame before.
    for (int i = 0; i < 3; ++i) {
      t.slot[tree][i] = reinterpret_cast<uint32_t *>(t.base + trees->recent[tree].slot[i]);
      *t.slot[tree][i] = trees->recent[tree].reset_value;
    }
  }
  MorvRenderState s = morv_start_render_state(*output);
  // Without colour words the 8-bit renderers are used, even if the form asks for 16 bits.
  const bool sixteen = (output->form_byte & kMorvForm16Bit) != 0 && output->palette16 != nullptr;
  const bool doubled = output->y_doubling != 0;
  const bool version4 = (output->form_byte & kMorvFormVersion4) != 0;
  if (sixteen) {
    if (doubled) {
      version4 ? decode_runs<2, true, true>(video, t, s) : decode_runs<2, true, false>(video, t, s);
    } else {
      version4 ? decode_runs<2, false, true>(video, t, s) : decode_runs<2, false, false>(video, t, s);
    }
  } else if (doubled) {
    version4 ? decode_runs<1, true, true>(video, t, s) : decode_runs<1, true, false>(video, t, s);
  } else {
    version4 ? decode_runs<1, false, true>(video, t, s) : decode_runs<1, false, false>(video, t, s);
  }
  // Ends the band map after the last settled band; 16 blocks share one byte.
  output->band_map[s.band_settled / 16] = 0;
}

}  // namespace tov::test::previous
