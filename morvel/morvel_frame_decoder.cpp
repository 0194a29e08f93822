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

// The trees as the symbol decoders use them for one frame. While a frame decodes, its
// recent values are held by the run loop and every leaf that holds one carries the slot
// mark instead, so that a lookup which reaches such a leaf leaves the fast path; the
// leaves get the values back when the frame ends.
struct MorvSymbolTables {
  const MorvTreeBlock *trees;
  uint32_t marker;
  uint32_t slot_mark;  // the marker in the low half, all ones in the high half
  uint32_t *slot[kMorvTreeCount][3];
};

// The three recent values (leaf words) of a tree, slot 0 first.
struct MorvRecent {
  uint32_t value[3];
};

template <int Tree>
inline const uint32_t *lookup_table(const MorvTreeBlock &trees) {
  if constexpr (Tree == kMorvMapTree) return trees.map_lookup;
  if constexpr (Tree == kMorvColourTree) return trees.colour_lookup;
  if constexpr (Tree == kMorvFullTree) return trees.full_lookup;
  return trees.type_lookup;
}

// Ends a code that left the fast path: fills the reader as far as it goes, as a group of
// symbols expects after one of them, and passes the leaf word on.
template <class Bits>
[[gnu::always_inline]] inline uint32_t leave_slow_path(Bits &in, uint32_t word) {
  in.ensure(Bits::kMostBuffered);
  return word;
}

// The rest of a code the lookup did not finish: a recent-value leaf yields its slot's
// value; an internal node continues bit by bit. Kept inline so that the reader and the
// recent values stay in registers; the branch to it is marked unlikely.
template <class Bits, int Tree>
[[gnu::always_inline]] inline uint32_t finish_code(Bits &in, const uint32_t *node, uint32_t word, const MorvRecent &recent,
                                                   const MorvSymbolTables &t) {
  const uint32_t marker = word & 0xFFFF;
  for (;;) {
    // An internal node may carry the slot mark too (a 0-subtree of 65535 leaves).
    if (word == t.slot_mark) {
      if (node == t.slot[Tree][0]) return leave_slow_path(in, recent.value[0]);
      if (node == t.slot[Tree][1]) return leave_slow_path(in, recent.value[1]);
      if (node == t.slot[Tree][2]) return leave_slow_path(in, recent.value[2]);
    }
    node += in.bit() != 0 ? 2 * ptrdiff_t{word >> 16} : 1;
    word = *node;
    if ((word & 0xFFFF) != marker) return leave_slow_path(in, word);
  }
}

// Decodes one symbol: one lookup for the first 12 (type tree 10) bits, the rest of a
// longer code or a recent-value leaf out of line; moves the recent values on. Group is
// the number of bits the caller buffered for this and the symbols decoded with it;
// where the reader cannot hold that many, each symbol buffers its own.
template <class Bits, int Tree, uint32_t Group>
[[gnu::always_inline]] inline uint32_t decode_symbol(Bits &in, MorvRecent &recent, const MorvTreeBlock *trees,
                                                     uint32_t marker, const MorvSymbolTables &t) {
  constexpr uint32_t kBits = kMorvLookupBits[Tree];
  if constexpr (Group > Bits::kMostBuffered) in.ensure(kBits);
  // Widened at once, so that the node's distance indexes the block without a move.
  const uint64_t entry = lookup_table<Tree>(*trees)[in.peek() & ((1u << kBits) - 1)];
  in.drop(static_cast<uint32_t>(entry & 0xFF));
  const auto *node = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(trees) + (entry >> 8));
  uint32_t word = *node;
  if ((word & 0xFFFF) == marker) [[unlikely]] {
    word = finish_code<Bits, Tree>(in, node, word, recent, t);
  }
  if (word != recent.value[0]) {
    recent.value[2] = recent.value[1];
    recent.value[1] = recent.value[0];
    recent.value[0] = word;
  }
  return word >> 16;
}

// Buffers the lookup bits of a group of symbols in one step where the reader holds them.
template <uint32_t Group, class Bits>
[[gnu::always_inline]] inline void buffer_group(Bits &in) {
  if constexpr (Group <= Bits::kMostBuffered) in.ensure(Group);
}

// The frame's symbol decoders over one bit reader, with the recent values of the four
// trees held here.
template <class Bits>
class MorvSymbolReader {
 public:
  MorvSymbolReader(std::span<const uint8_t> video, const MorvSymbolTables &t, MorvRecent (&recent)[kMorvTreeCount])
      : in_(video.data(), video.data() + video.size()), trees_(t.trees), marker_(t.marker), t_(t),
        map_(recent[kMorvMapTree]),
        colour_(recent[kMorvColourTree]), full_(recent[kMorvFullTree]), type_(recent[kMorvTypeTree]) {}

  // The colour symbol in the high 16 bits, the map symbol in the low 16 bits.
  [[gnu::always_inline]] uint32_t MorvDecodeMono() {
    constexpr uint32_t kGroup = kMorvLookupBits[kMorvColourTree] + kMorvLookupBits[kMorvMapTree];
    buffer_group<kGroup>(in_);
    const uint32_t colour = decode_symbol<Bits, kMorvColourTree, kGroup>(in_, colour_, trees_, marker_, t_);
    return colour << 16 | decode_symbol<Bits, kMorvMapTree, kGroup>(in_, map_, trees_, marker_, t_);
  }

  // Two full-tree symbols: the first in the high 16 bits, the second in the low 16 bits.
  [[gnu::always_inline]] uint32_t MorvDecodeFullPair() {
    constexpr uint32_t kGroup = 2 * kMorvLookupBits[kMorvFullTree];
    buffer_group<kGroup>(in_);
    return full_pair<kGroup>();
  }

  // Two pairs (rows) with one buffering step where the reader holds their bits.
  [[gnu::always_inline]] void MorvDecodeFullPairs(uint32_t (&pairs)[2]) {
    constexpr uint32_t kGroup = 4 * kMorvLookupBits[kMorvFullTree];
    buffer_group<kGroup>(in_);
    pairs[0] = full_pair<kGroup>();
    pairs[1] = full_pair<kGroup>();
  }

  [[gnu::always_inline]] uint32_t MorvReadBit() { return in_.bit(); }

  // The run value: block type in bits 0-1, run-table index in bits 2-7, solid colour in 8-15.
  [[gnu::always_inline]] uint32_t MorvDecodeRun() {
    constexpr uint32_t kGroup = kMorvLookupBits[kMorvTypeTree];
    buffer_group<kGroup>(in_);
    return decode_symbol<Bits, kMorvTypeTree, kGroup>(in_, type_, trees_, marker_, t_);
  }

  // Leaves each tree's recent values in its slot leaves, as the frame ends.
  void store_recent() const {
    store(t_.slot[kMorvMapTree], map_);
    store(t_.slot[kMorvColourTree], colour_);
    store(t_.slot[kMorvFullTree], full_);
    store(t_.slot[kMorvTypeTree], type_);
  }

 private:
  template <uint32_t Group>
  [[gnu::always_inline]] uint32_t full_pair() {
    const uint32_t first = decode_symbol<Bits, kMorvFullTree, Group>(in_, full_, trees_, marker_, t_);
    return first << 16 | decode_symbol<Bits, kMorvFullTree, Group>(in_, full_, trees_, marker_, t_);
  }

  static void store(uint32_t *const (&slot)[3], const MorvRecent &recent) {
    for (int i = 0; i < 3; ++i) *slot[i] = recent.value[i];
  }

  Bits in_;
  const MorvTreeBlock *trees_;
  uint32_t marker_;
  const MorvSymbolTables &t_;
  MorvRecent map_;
  MorvRecent colour_;
  MorvRecent full_;
  // Run values are decoded once a run: their recent values stay in memory, leaving the
  // registers to the block loops.
  MorvRecent &type_;
};

enum class FullMode { kNormal, kDoubleLine, kDoublePixel };

// Decodes runs until the picture's last block is drawn; returns the block count up to
// which the band map is written. The walk state is a copy of its own, so that it stays
// in registers while pixels are stored.
template <class Bits, int Bpp, bool Doubled, bool Version4>
uint64_t decode_runs(std::span<const uint8_t> video, const MorvSymbolTables &t, MorvRecent (&recent)[kMorvTreeCount],
                     MorvRenderState s) {
  MorvSymbolReader<Bits> in(video, t, recent);
  for (;;) {
    const uint32_t value = in.MorvDecodeRun();
    const uint32_t type = value & 3;
    s.run_left = kMorvRunTable[value >> 2 & 63];
    morv_mark_bands(s, s.run_left, type != 2);
    switch (type) {
      case 0:
        do {
          const uint32_t symbols = in.MorvDecodeMono();
          MorvRenderMono<Bpp, Doubled>(s, symbols >> 16, symbols & 0xFFFF);
          if (morv_walk<Bpp>(s, 1)) break;
        } while (s.run_left != 0);
        break;
      case 1: {
        FullMode mode = FullMode::kNormal;
        if constexpr (Version4) {
          if (in.MorvReadBit() != 0) {
            mode = FullMode::kDoublePixel;
          } else if (in.MorvReadBit() != 0) {
            mode = FullMode::kDoubleLine;
          }
        }
        do {
          if (mode == FullMode::kNormal) {
            for (uint32_t y = 0; y < 4; y += 2) {
              uint32_t pairs[2];
              in.MorvDecodeFullPairs(pairs);
              MorvRenderFull<Bpp, Doubled>(s, y, pairs[0] >> 16, pairs[0] & 0xFFFF);
              MorvRenderFull<Bpp, Doubled>(s, y + 1, pairs[1] >> 16, pairs[1] & 0xFFFF);
            }
          } else if (mode == FullMode::kDoublePixel) {
            const uint32_t pair = in.MorvDecodeFullPair();
            MorvRenderFullMRV4DoublePixel<Bpp, Doubled>(s, pair >> 16, pair & 0xFFFF);
          } else {
            uint32_t pairs[2];
            in.MorvDecodeFullPairs(pairs);
            MorvRenderFullMRV4DoubleLine<Bpp, Doubled>(s, 0, pairs[0] >> 16, pairs[0] & 0xFFFF);
            MorvRenderFullMRV4DoubleLine<Bpp, Doubled>(s, 1, pairs[1] >> 16, pairs[1] & 0xFFFF);
          }
          if (morv_walk<Bpp>(s, 1)) break;
        } while (s.run_left != 0);
        break;
      }
      case 2:
        do {
          if (MorvRenderSkip<Bpp>(s)) break;
        } while (s.run_left != 0);
        break;
      default: {
        const auto colour = static_cast<uint8_t>(value >> 8);
        do {
          if (MorvRenderSolid<Bpp, Doubled>(s, colour)) break;
        } while (s.run_left != 0);
        break;
      }
    }
    if (s.block_rows_left == 0) break;
  }
  in.store_recent();
  return s.band_settled;
}

using DecodeRuns = uint64_t (*)(std::span<const uint8_t>, const MorvSymbolTables &, MorvRecent (&)[kMorvTreeCount],
                                MorvRenderState);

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

  // Every frame starts with all recent values at the tree's reset value; the slot
  // leaves carry the slot mark until the frame ends.
  MorvSymbolTables t{};
  t.trees = trees;
  t.marker = trees->marker;
  t.slot_mark = 0xFFFF0000u | trees->marker;
  MorvRecent recent[kMorvTreeCount];
  auto *base = reinterpret_cast<uint8_t *>(trees);
  for (int tree = 0; tree < kMorvTreeCount; ++tree) {
    for (int i = 0; i < 3; ++i) {
      t.slot[tree][i] = reinterpret_cast<uint32_t *>(base + trees->recent[tree].slot[i]);
      *t.slot[tree][i] = t.slot_mark;
      recent[tree].value[i] = trees->recent[tree].reset_value;
    }
  }

  const MorvRenderState s = morv_start_render_state(*output);
  const bool sixteen_bit = (output->form_byte & kMorvForm16Bit) != 0 && output->palette16 != nullptr;
  const bool doubled = output->y_doubling != 0;
  const bool version4 = (output->form_byte & kMorvFormVersion4) != 0;
  const int bpp = sixteen_bit ? 2 : 1;
  const DecodeRuns run = morv_use_wide_reader() ? pick<MorvWideBits>(bpp, doubled, version4)
                                                : pick<MorvPlainBits>(bpp, doubled, version4);
  const uint64_t band_settled = run(video, t, recent, s);
  output->band_map[band_settled / 16] = 0;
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
