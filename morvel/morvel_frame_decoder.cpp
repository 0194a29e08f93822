// Morvel frame decoding: the order of work, the late test, the symbol decoders and the
// run loop that hands each run to its block renderer.
#include "morvel/morvel_frame_decoder.h"

#include <atomic>
#include <bit>
#include <cstring>

#include "morvel/morvel_bitreader.h"
#include "morvel/morvel_handle.h"
#include "morvel/morvel_render.h"
#include "morvel/morvel_sound.h"
#include "morvel/morvel_sound_driver.h"
#include "morvel/morvel_sound_hooks.h"
#include "tov_memory.h"

namespace tov {

static_assert(std::endian::native == std::endian::little, "the bit readers load little-endian words");

namespace {

constexpr MorvFrameSoundHooks kDefaultHooks{MorvDecodeSound, morv_sound_timing_positions};
std::atomic<const MorvFrameSoundHooks *> g_hooks{&kDefaultHooks};

// The trees as the symbol decoders use them for one frame.
struct MorvSymbolTables {
  uint8_t *base;
  uint32_t marker;
  const uint32_t *lookup[kMorvTreeCount];
  uint32_t *slot[kMorvTreeCount][3];
};

// Decodes one symbol: one lookup for the first 12 (type tree 10) bits, then bit by
// bit for longer codes; moves the recent values on.
template <class Bits, int Tree>
inline uint32_t decode_symbol(Bits &in, const MorvSymbolTables &t) {
  constexpr uint32_t kBits = kMorvLookupBits[Tree];
  in.ensure(kBits);
  const uint32_t entry = t.lookup[Tree][in.peek() & ((1u << kBits) - 1)];
  in.drop(entry & 0xFF);
  const auto *node = reinterpret_cast<const uint32_t *>(t.base + (entry >> 8));
  uint32_t word = *node;
  while ((word & 0xFFFF) == t.marker) {
    node += in.bit() != 0 ? 2 * ptrdiff_t{word >> 16} : 1;
    word = *node;
  }
  uint32_t *const *slot = t.slot[Tree];
  if (word != *slot[0]) {
    *slot[2] = *slot[1];
    *slot[1] = *slot[0];
    *slot[0] = word;
  }
  return word >> 16;
}

// The colour symbol in the high 16 bits, the map symbol in the low 16 bits.
template <class Bits>
inline uint32_t MorvDecodeMono(Bits &in, const MorvSymbolTables &t) {
  const uint32_t colour = decode_symbol<Bits, kMorvColourTree>(in, t);
  return colour << 16 | decode_symbol<Bits, kMorvMapTree>(in, t);
}

// Two full-tree symbols: the first in the high 16 bits, the second in the low 16 bits.
template <class Bits>
inline uint32_t MorvDecodeFullPair(Bits &in, const MorvSymbolTables &t) {
  const uint32_t first = decode_symbol<Bits, kMorvFullTree>(in, t);
  return first << 16 | decode_symbol<Bits, kMorvFullTree>(in, t);
}

template <class Bits>
inline uint32_t MorvReadBit(Bits &in) {
  return in.bit();
}

// The run value: block type in bits 0-1, run-table index in bits 2-7, solid colour in 8-15.
template <class Bits>
inline uint32_t MorvDecodeRun(Bits &in, const MorvSymbolTables &t) {
  return decode_symbol<Bits, kMorvTypeTree>(in, t);
}

enum class FullMode { kNormal, kDoubleLine, kDoublePixel };

// Decodes runs until the picture's last block is drawn.
template <class Bits, int Bpp, bool Doubled, bool Version4>
void decode_runs(std::span<const uint8_t> video, const MorvSymbolTables &t, MorvRenderState &s) {
  Bits in(video.data(), video.data() + video.size());
  for (;;) {
    const uint32_t value = MorvDecodeRun(in, t);
    const uint32_t type = value & 3;
    s.run_left = kMorvRunTable[value >> 2 & 63];
    morv_mark_bands(s, s.run_left, type != 2);
    switch (type) {
      case 0:
        do {
          const uint32_t symbols = MorvDecodeMono(in, t);
          MorvRenderMono<Bpp, Doubled>(s, symbols >> 16, symbols & 0xFFFF);
          if (morv_walk<Bpp>(s, 1)) return;
        } while (s.run_left != 0);
        break;
      case 1: {
        FullMode mode = FullMode::kNormal;
        if constexpr (Version4) {
          if (MorvReadBit(in) != 0) {
            mode = FullMode::kDoublePixel;
          } else if (MorvReadBit(in) != 0) {
            mode = FullMode::kDoubleLine;
          }
        }
        do {
          if (mode == FullMode::kNormal) {
            for (uint32_t y = 0; y < 4; ++y) {
              const uint32_t pair = MorvDecodeFullPair(in, t);
              MorvRenderFull<Bpp, Doubled>(s, y, pair >> 16, pair & 0xFFFF);
            }
          } else if (mode == FullMode::kDoublePixel) {
            const uint32_t pair = MorvDecodeFullPair(in, t);
            MorvRenderFullMRV4DoublePixel<Bpp, Doubled>(s, pair >> 16, pair & 0xFFFF);
          } else {
            for (uint32_t half = 0; half < 2; ++half) {
              const uint32_t pair = MorvDecodeFullPair(in, t);
              MorvRenderFullMRV4DoubleLine<Bpp, Doubled>(s, half, pair >> 16, pair & 0xFFFF);
            }
          }
          if (morv_walk<Bpp>(s, 1)) return;
        } while (s.run_left != 0);
        break;
      }
      case 2:
        do {
          if (MorvRenderSkip<Bpp>(s)) return;
        } while (s.run_left != 0);
        break;
      default: {
        const auto colour = static_cast<uint8_t>(value >> 8);
        do {
          if (MorvRenderSolid<Bpp, Doubled>(s, colour)) return;
        } while (s.run_left != 0);
        break;
      }
    }
  }
}

using DecodeRuns = void (*)(std::span<const uint8_t>, const MorvSymbolTables &, MorvRenderState &);

template <class Bits>
constexpr DecodeRuns pick(int bpp, bool doubled, bool version4) {
  if (bpp == 1) {
    if (doubled) return version4 ? decode_runs<Bits, 1, true, true> : decode_runs<Bits, 1, true, false>;
    return version4 ? decode_runs<Bits, 1, false, true> : decode_runs<Bits, 1, false, false>;
  }
  if (doubled) return version4 ? decode_runs<Bits, 2, true, true> : decode_runs<Bits, 2, true, false>;
  return version4 ? decode_runs<Bits, 2, false, true> : decode_runs<Bits, 2, false, false>;
}

}  // namespace

void morv_set_frame_sound_hooks(const MorvFrameSoundHooks *hooks) {
  g_hooks.store(hooks != nullptr ? hooks : &kDefaultHooks);
}

void MorvDecodeVideo(std::span<const uint8_t> video, MorvTreeBlock *trees, MorvOutputDescriptor *output) {
  if (output == nullptr) return;
  morv_reset_changed_rects(output);
  const uint64_t blocks = uint64_t{output->blocks_per_row} * output->block_rows;
  if (trees == nullptr || blocks == 0) {
    output->band_map[0] = 0;
    return;
  }

  // Every frame starts with all recent values at the tree's reset value.
  MorvSymbolTables t{};
  t.base = reinterpret_cast<uint8_t *>(trees);
  t.marker = trees->marker;
  for (int tree = 0; tree < kMorvTreeCount; ++tree) {
    t.lookup[tree] = morv_tree_lookup(*trees, tree);
    for (int i = 0; i < 3; ++i) {
      t.slot[tree][i] = reinterpret_cast<uint32_t *>(t.base + trees->recent[tree].slot[i]);
      *t.slot[tree][i] = trees->recent[tree].reset_value;
    }
  }

  MorvRenderState s;
  s.cursor = output->destination;
  s.row_stride = output->row_stride;
  s.block_step_back = output->block_step_back;
  s.fill_step_back = output->fill_step_back;
  s.row_advance = output->row_advance;
  s.blocks_per_row = output->blocks_per_row;
  s.blocks_left_in_row = output->blocks_per_row;
  s.block_rows_left = output->block_rows;
  s.run_left = 0;
  s.band_position = 0;
  s.band_settled = 0;
  s.total_blocks = blocks;
  s.band_map = output->band_map;
  const bool sixteen_bit = (output->form_byte & kMorvForm16Bit) != 0 && output->palette16 != nullptr;
  if (sixteen_bit) std::memcpy(s.colour_words, output->palette16, sizeof s.colour_words);

  const bool doubled = output->y_doubling != 0;
  const bool version4 = (output->form_byte & kMorvFormVersion4) != 0;
  const int bpp = sixteen_bit ? 2 : 1;
  const DecodeRuns run = morv_use_wide_reader() ? pick<MorvWideBits>(bpp, doubled, version4)
                                                : pick<MorvPlainBits>(bpp, doubled, version4);
  run(video, t, s);
  output->band_map[s.band_settled / 16] = 0;
}

int MorvDecodeFrame(MorvHandle *handle) {
  if (handle == nullptr || handle->read_error != 0) return 0;
  const MorvFrameSoundHooks *hooks = g_hooks.load();
  const uint32_t start = TOVTimerRead();
  handle->frame_start_time = start;
  handle->video_start_time = start;
  if (handle->first_decode_time == 0) handle->first_decode_time = start;
  if (handle->palette_changed != 0) handle->palette_frame = static_cast<int32_t>(handle->frame_index);
  ++handle->frames_decoded;

  hooks->decode_sound(handle);
  const uint32_t after_sound = TOVTimerRead();
  handle->sound_time += after_sound - start;
  handle->video_start_time = after_sound;

  bool late = false;
  if (morv_late_test_applies(handle)) {
    uint64_t played = 0;
    uint64_t late_at = 0;
    late = hooks->timing_positions(handle, handle->timing_track, &played, &late_at) && played >= late_at;
  }
  if (late) handle->late_latch = 0;
  const bool skip_picture = late && (handle->flags & kMorvOpenNeverSkip) == 0;

  MorvOutputDescriptor *output = handle->output;
  if (output != nullptr && handle->video_data != nullptr) {
    if (skip_picture) {
      ++handle->frames_skipped;
    } else {
      handle->update_state = 1;
      if (output->palette16 != nullptr && handle->palette_dirty != 0) {
        if ((output->form_byte & 0xF0) == 0xC0) {
          MorvPaletteTo565(output->palette16, handle->palette);
        } else {
          MorvPaletteTo555(output->palette16, handle->palette);
        }
      }
      // The video data runs to the end of the frame.
      const uint8_t *frame_end = handle->frame_start + handle->frame_size;
      const uint8_t *video = handle->video_data;
      const size_t length = frame_end > video ? static_cast<size_t>(frame_end - video) : 0;
      MorvDecodeVideo(std::span<const uint8_t>(video, length), handle->trees, output);
    }
  }
  if (morv_open_track_count() > 0) morv_serve_sound_driver();
  return late ? 1 : 0;
}

}  // namespace tov
