// GFileGet and GFileReset: progress, stepping, and the delivery of the working frame as
// 32-bit pixels or as 8-bit indices into the output palette.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gfile_internal.h"
#include "tov_memory.h"

namespace tov {

namespace {

// The nearest output slot of each 18-bit colour, in 64 blocks of 4096 entries (0: not
// known yet, else 256 + the slot). A block is made and cleared when a lookup first
// reaches it for the present palette: a palette change costs nothing, and a small
// picture makes only the blocks it uses.
constexpr uint32_t kCacheBlockBits = 12;
// The low 12 bits of a key pick the entry and the 6 bits above them pick the block, so 64 blocks
// cover all 2^18 keys. A change here also changes the length of blocks and the bits needed in
// cleared.
constexpr uint32_t kCacheBlockEntries = 1u << kCacheBlockBits;
struct ColourCache {
  // Bit b belongs to blocks[b]. A non-null block whose bit is 0 still holds slots of an earlier
  // palette and must be zeroed before it is read.
  uint64_t cleared;  // the blocks that hold entries of the present palette
  uint16_t *blocks[64];
};

// The cache entry of key, or null when its block cannot be had.
uint16_t *cache_entry(ColourCache &cache, uint32_t key) {
  // Key 0x15003, for example, lies in block 21 at entry 3.
  const uint32_t b = key >> kCacheBlockBits;
  if ((cache.cleared >> b & 1) == 0) {
    // Memory from an earlier palette is used again; only a block never reached before is
    // allocated, 8192 bytes each.
    if (cache.blocks[b] == nullptr) cache.blocks[b] = static_cast<uint16_t *>(tovmalloc(kCacheBlockEntries * 2));
    if (cache.blocks[b] == nullptr) return nullptr;
    std::memset(cache.blocks[b], 0, kCacheBlockEntries * 2);
    cache.cleared |= uint64_t{1} << b;
  }
  return cache.blocks[b] + (key & (kCacheBlockEntries - 1));
}

// The order matters: gfile_write_system_colours puts the first ten at slots 0 to 9 and the last
// ten at slots 246 to 255.
constexpr uint8_t kSystemColours[20][3] = {
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0}, {0, 0, 128},   {128, 0, 128}, {0, 128, 128},
    {192, 192, 192}, {192, 220, 192}, {166, 202, 240}, {255, 251, 240}, {160, 160, 164}, {128, 128, 128},
    {255, 0, 0},     {0, 255, 0},     {255, 255, 0},   {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};


// Opens the input that palettes are computed from: the palette file, or the input itself
// over the same frames.
GFile *open_analysis(const GFile &file) {
  static const char kAnalysing[] = "Analyzing colors in";
  const uint32_t *rates = file.rates_given;
  const auto rate = [&](int k) { return static_cast<int32_t>(rates[k]); };
  // A palette file taken whole ignores the caller's rates, period, slots and system colours: it
  // asks for all 256 slots from 0 with a period of 65536.
  if (file.palette_file[0] != 0 && file.palette_file_whole != 0)
    return GFileOpen(file.palette_file, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 65536, 0, 256, 0, 2, 2, nullptr,
                     kAnalysing, file.callback);
  if (file.palette_file[0] != 0)
    return GFileOpen(file.palette_file, 1, rate(0), rate(1), rate(2), rate(3), 0, 0, 0, 0, 0, 0, 0, 0,
                     file.palette_period, file.first_slot, file.slot_count, 0, file.system_colours, 2, nullptr,
                     kAnalysing, file.callback);
  // The same input is opened a second time so that the analysis can run ahead of the frames being
  // delivered. The frame range is passed counting from 1: index 10 with 5 frames gives 11 and 15.
  return GFileOpen(file.name, file.member_flags, rate(0), rate(1), rate(2), rate(3),
                   static_cast<int32_t>(file.scaled_width), static_cast<int32_t>(file.scaled_height), file.window_x,
                   file.window_y, static_cast<int32_t>(file.output_width), static_cast<int32_t>(file.output_height),
                   static_cast<int32_t>(file.first_frame_index + 1),
                   static_cast<int32_t>(file.first_frame_index + file.frames), file.palette_period, file.first_slot,
                   file.slot_count, 0, file.system_colours, file.halftone, nullptr, kAnalysing, file.callback);
}

// Computes the next palette when it is due. False when the analysis input cannot be opened.
bool compute_palette(GFile &file, const FilterSettings &filters) {
  // The palette is due when the countdown is 0. After an analysis of 3 frames it is set to 2, so
  // the next two calls return here and the third computes again.
  if (file.palette_countdown-- != 0) return true;
  const uint32_t first = file.first_slot;
  const uint32_t end = first + file.slot_count;
  // Slots outside the caller's range follow the source palette each time. Those inside take it
  // only while frames_delivered is at most 1, and afterwards keep the previous palette's colours
  // as the starting point for the next one.
  for (uint32_t i = 0; i < 256; ++i)
    if (file.frames_delivered <= 1 || i < first || i >= end)
      std::memcpy(file.output_palette + i * 3, file.source_palette + i * 3, 3);
  if (file.system_colours == 1) gfile_write_system_colours(file.output_palette);
  file.palette_changed = 1;
  // The analysis input stays open between palettes because its position marks where the next run
  // of frames begins.
  if (file.analysis == nullptr) {
    file.analysis = open_analysis(file);
    if (file.analysis == nullptr) {
      gfile_report(file, TOV_MESSAGE_ERROR, "%s", "Error opening palette graphics file.");
      return false;
    }
  }
  GFile &g = *file.analysis;
  // Successive palettes alternate between two slot ranges. With first_slot 10 and slot_rotation
  // 118, the first palette after a reset starts at slot 128, the next at 10, then 128 again. Both
  // GFile objects need the same start, since GFileBestPalette fills the slots of g and the index
  // lookups search those of file.
  if (file.slot_rotation != 0 && file.palette_file_whole == 0) {
    file.rotation_toggle ^= 1;
    file.working_first_slot = file.first_slot + (file.rotation_toggle != 0 ? file.slot_rotation : 0);
    g.working_first_slot = file.working_first_slot;
  }
  g.working_slot_count = file.working_slot_count;
  uint8_t before[768];
  std::memcpy(before, file.output_palette, 768);
  // The caller's filters apply only when the analysis reads the input itself; a separate palette
  // file is analysed with default settings.
  const FilterSettings used = file.palette_file[0] != 0 ? FilterSettings{} : filters;
  const uint32_t analysed = GFileBestPalette(
      &g, file.output_palette, file.output_buffer, file.output_width, file.output_height, file.output_pitch,
      file.left_margin, file.top_margin, file.right_margin, file.bottom_margin, used.denoise, used.smoothing,
      used.contrast, used.brightness, used.gamma, used.black_clamp);
  file.palette_countdown = static_cast<int32_t>(analysed - 1);
  // The end of the input returns 0x10000, which leaves 65535 here, and a result of 0 wraps to the
  // largest unsigned value. Both pass this test, so the analysis input is closed as no longer
  // needed.
  if (analysed - 1 >= 32768) {
    GFileClose(file.analysis);
    file.analysis = nullptr;
  }
  // The comparison stops at the end of the 768-byte table: from slot 250 with 20 slots, only the
  // 18 bytes up to slot 255 are compared.
  const size_t from = static_cast<size_t>(file.working_first_slot % 256) * 3;
  const size_t bytes = std::min<size_t>(static_cast<size_t>(file.working_slot_count) * 3, 768 - from);
  if (std::memcmp(before + from, file.output_palette + from, bytes) != 0) file.palette_changed = 1;
  return true;
}

// The working frame's pixel x of a row as 0x00RRGGBB (alpha kept only when asked).
uint32_t pixel32(const GFile &file, const uint8_t *row, uint32_t x) {
  switch (file.working_depth) {
    case 16: {
      const uint32_t p = static_cast<uint32_t>(row[x * 2]) | static_cast<uint32_t>(row[x * 2 + 1]) << 8;
      // Each 5-bit channel moves to the top of its byte and the low three bits stay 0, so 0x7FFF
      // becomes 0xF8F8F8.
      return ((p >> 10) & 31) << 19 | ((p >> 5) & 31) << 11 | (p & 31) << 3;
    }
    case 24:
      // The bytes of a 24-bit pixel lie blue first, the reverse of the palette entries read in the
      // default case.
      return static_cast<uint32_t>(row[x * 3 + 2]) << 16 | static_cast<uint32_t>(row[x * 3 + 1]) << 8 | row[x * 3];
    case 32: {
      uint32_t p;
      std::memcpy(&p, row + x * 4, 4);
      return file.keep_alpha != 0 ? p : p & 0xFFFFFF;
    }
    default: {
      const uint8_t *c = file.source_palette + row[x] * 3;
      return static_cast<uint32_t>(c[0]) << 16 | static_cast<uint32_t>(c[1]) << 8 | c[2];
    }
  }
}

// A negative margin moves the picture into the buffer: a left_margin of -8 starts each row 8
// pixels in, which is 32 bytes in true colour and 8 bytes otherwise.
uint8_t *output_row(GFile &file, uint32_t y) {
  const uint32_t bytes = file.true_colour != 0 ? 4 : 1;
  return file.output_buffer + static_cast<size_t>(y - file.top_margin) * file.output_pitch +
         static_cast<size_t>(-file.left_margin) * bytes;
}

// Chooses for each source index the nearest of the working slots.
void build_remap(GFile &file) {
  const uint32_t first = file.working_first_slot;
  // At least one slot is searched, which keeps the remainder by count below from dividing by zero.
  const uint32_t count = std::max<uint32_t>(file.working_slot_count, 1);
  for (uint32_t i = 0; i < 256; ++i) {
    const uint8_t *c = file.source_palette + i * 3;
    // The search begins at the index's own slot when that is in range, so an unchanged colour is
    // found at the first try with cost 0.
    const uint32_t start = i >= first && i < first + count ? i - first : 0;
    uint64_t best = UINT64_MAX;
    uint32_t chosen = first;
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t slot = first + (start + k) % count;
      const uint8_t *o = file.output_palette + (slot % 256) * 3;
      const int dr = c[0] - o[0];
      const int dg = c[1] - o[1];
      const int db = c[2] - o[2];
      // The slot distance only breaks ties between equal colours: for slots up to 255 it stays
      // below 256, while a difference of 1 in one channel already costs 256. Among equal colours
      // the index thus stays near its old value.
      const uint64_t cost = static_cast<uint64_t>(dr * dr + dg * dg + db * db) * 256 +
                            static_cast<uint64_t>(std::abs(static_cast<int>(i) - static_cast<int>(slot)));
      if (cost < best) {
        best = cost;
        chosen = slot;
        if (cost == 0) break;
      }
    }
    file.remap_table[i] = static_cast<uint8_t>(chosen);
  }
}

uint8_t cached_index(GFile &file, uint32_t colour) {
  // The top six bits of each channel form the key, so 0x00FF8040 gives 63, 32 and 16, or key
  // 260112. Colours that differ only in the low two bits of a channel share one entry and one
  // slot.
  const uint32_t key = ((colour >> 18) & 63) << 12 | ((colour >> 10) & 63) << 6 | ((colour >> 2) & 63);
  uint16_t *entry = cache_entry(*static_cast<ColourCache *>(file.colour_cache), key);
  // The cast drops the added 256: slot 5 is stored as 261, which keeps slot 0 distinct from an
  // unknown entry.
  if (entry != nullptr && *entry != 0) return static_cast<uint8_t>(*entry);
  const uint32_t r = key >> 12;
  const uint32_t g = (key >> 6) & 63;
  const uint32_t b = key & 63;
  uint32_t best = UINT32_MAX;
  uint32_t chosen = file.working_first_slot;
  for (uint32_t k = 0; k < file.working_slot_count; ++k) {
    const uint32_t slot = (file.working_first_slot + k) % 256;
    const uint8_t *o = file.output_palette + slot * 3;
    // The unsigned difference may wrap, but its square comes out right modulo 2^32: 3 minus 5
    // still gives 4.
    const auto d = [](uint32_t a, uint32_t c) { return (a - c) * (a - c); };
    const uint32_t sum = d(r, o[0] >> 2u) + d(g, o[1] >> 2u) + d(b, o[2] >> 2u);
    if (sum < best) {
      best = sum;
      chosen = slot;
      if (sum == 0) break;
    }
  }
  // Without a block the slot has still been found by the full search; it is just not remembered.
  if (entry != nullptr) *entry = static_cast<uint16_t>(256 + chosen);
  return static_cast<uint8_t>(chosen);
}

// In true colour both flags are ignored, and otherwise cache wins over remap. The path without the
// cache reads one byte per pixel as an index, so it must only be used for 8-bit frames.
void copy_rows(GFile &file, bool remap, bool cache) {
  for (uint32_t y = 0; y < file.copied_height; ++y) {
    // The row offset is computed signed because frame_pitch is negative for pictures stored bottom
    // row first, as read_still hands them over.
    const uint8_t *in = file.frame_pointer + static_cast<int64_t>(y) * file.frame_pitch;
    uint8_t *out = output_row(file, y);
    if (file.true_colour != 0) {
      auto *pixels = reinterpret_cast<uint32_t *>(out);
      for (uint32_t x = 0; x < file.copied_width; ++x) {
        const uint32_t p = pixel32(file, in, x);
        std::memcpy(pixels + x, &p, 4);
      }
    } else if (cache) {
      for (uint32_t x = 0; x < file.copied_width; ++x) out[x] = cached_index(file, pixel32(file, in, x));
    } else {
      for (uint32_t x = 0; x < file.copied_width; ++x) out[x] = remap ? file.remap_table[in[x]] : in[x];
    }
  }
}

// The source palette becomes the output palette; true when that changed it.
bool refresh_output_palette(GFile &file) {
  uint8_t before[768];
  std::memcpy(before, file.output_palette, 768);
  std::memcpy(file.output_palette, file.source_palette, 768);
  // The fixed colours are written before the comparison, so a source palette that differs only in
  // those 20 slots does not count as a change.
  if (file.system_colours == 1) gfile_write_system_colours(file.output_palette);
  return std::memcmp(before, file.output_palette, 768) != 0;
}

// Settles the output palette first and converts the pixels second, because both lookup tables are
// derived from that palette.
bool deliver_8bit(GFile &file, uint32_t source_changed, const FilterSettings &filters) {
  // The source palette can be used directly only for indexed frames with no palette file, no
  // special 8-bit mode and a period so long that one palette serves throughout. GFileBestPalette
  // makes the same choice by period, mode and depth.
  const bool keep_source = file.palette_file[0] == 0 && file.eight_bit_mode == 0 && file.working_depth <= 8 &&
                           file.palette_period >= 32000;
  if (keep_source) {
    if (source_changed != 0 && refresh_output_palette(file)) file.palette_changed = 1;
  } else if (!compute_palette(file, filters)) {
    return false;
  }
  if (file.working_depth > 8) {
    // The remap table is keyed by source index and means nothing for deeper frames, which are
    // looked up by colour instead.
    tovfree(file.remap_table);
    file.remap_table = nullptr;
    if (file.colour_cache == nullptr) {
      file.colour_cache = tovmalloc(sizeof(ColourCache));
      if (file.colour_cache == nullptr) return true;
      std::memset(file.colour_cache, 0, sizeof(ColourCache));
    } else if (file.palette_changed != 0) {
      // Clearing the mask is enough to invalidate every block; their memory is kept and zeroed
      // again one by one in cache_entry.
      static_cast<ColourCache *>(file.colour_cache)->cleared = 0;
    }
    copy_rows(file, false, true);
    return true;
  }
  // Indices may pass through unchanged only when the output palette equals the source palette in
  // all 256 slots.
  const bool remap = !keep_source || file.system_colours == 1 || file.first_slot != 0 || file.slot_count != 256;
  // The table depends on both palettes, so a change in either one rebuilds it.
  if (remap && (file.remap_table == nullptr || file.palette_changed != 0 || source_changed != 0)) {
    gfile_free_colour_cache(file);
    if (file.remap_table == nullptr) file.remap_table = static_cast<uint8_t *>(tovmalloc(256));
    if (file.remap_table == nullptr) return true;
    build_remap(file);
  }
  copy_rows(file, remap, false);
  return true;
}

// Converts a count of source frames to output frames, rounding down: 50 source frames at 25 per
// second shown at 30 per second give 60.
uint64_t frame_number(const GFile &file, uint64_t source_frames) {
  return source_frames * file.output_rate_numerator * file.input_rate_denominator /
         (static_cast<uint64_t>(file.output_rate_denominator) * file.input_rate_numerator);
}

}  // namespace

// The blocks go before the structure that holds their pointers. The null left behind makes
// deliver_8bit start a new, empty cache.
void gfile_free_colour_cache(GFile &file) {
  auto *cache = static_cast<ColourCache *>(file.colour_cache);
  if (cache == nullptr) return;
  for (uint16_t *block : cache->blocks) tovfree(block);
  tovfree(cache);
  file.colour_cache = nullptr;
}

// Needs the full 768 bytes; slots 10 to 245 are left alone.
void gfile_write_system_colours(uint8_t *palette) {
  for (int i = 0; i < 10; ++i) {
    std::memcpy(palette + i * 3, kSystemColours[i], 3);
    std::memcpy(palette + (246 + i) * 3, kSystemColours[10 + i], 3);
  }
}

}  // namespace tov

// Returns 1 when the output buffer holds a frame to show, whether new or repeated, and 0 for a
// null file, a stop asked for by the callback, or a failure.
uint8_t GFileGet(GFile *file, int32_t denoise, uint32_t smoothing, uint32_t contrast, uint32_t brightness, float gamma,
                 uint32_t black_clamp) {
  using namespace tov;
  if (file == nullptr) return 0;
  const FilterSettings filters{denoise, smoothing, std::min<uint32_t>(contrast, 128), brightness, gamma, black_clamp};
  const uint64_t start = file->first_frame_index;
  // The callback is asked before anything is read, so a non-zero answer stops the call without
  // using up a frame. Numbers count from 1 and include the frames before the chosen range.
  if (file->callback != nullptr &&
      gfile_report(*file, TOV_MESSAGE_PROGRESS, "%s frame %li of %li...", file->message,
                   static_cast<long>(frame_number(*file, file->frames_read + start) + 1),
                   static_cast<long>(frame_number(*file, file->frames + start))) != 0)
    return 0;
  if (file->output_buffer == nullptr) {
    // The height is rounded up to a multiple of 4, so 1078 rows get space for 1080. The sum is
    // made in 64 bits and checked because the allocator takes a 32-bit size.
    const uint64_t bytes = static_cast<uint64_t>((file->output_height + 3) / 4 * 4) * file->output_pitch;
    if (bytes > 0xFFFFFFF0u) return 0;
    file->output_buffer = static_cast<uint8_t *>(tovmalloc(static_cast<uint32_t>(bytes)));
    if (file->output_buffer == nullptr) {
      gfile_report(*file, TOV_MESSAGE_ERROR, "%s", "Out of memory");
      return 0;
    }
    // Areas the picture never covers, such as margins, rely on this zero fill, since copy_rows
    // writes only the copied width and height.
    std::memset(file->output_buffer, 0, static_cast<size_t>(bytes));
  }
  uint32_t source_changed = 0;
  const ReadResult result = gfile_step(*file, source_changed, filters);
  if (result == ReadResult::kFailed) return 0;
  // Nothing is copied: the buffer still holds the frame delivered last.
  if (result == ReadResult::kRepeat) return 1;
  if (file->true_colour != 0) {
    copy_rows(*file, false, false);
    return 1;
  }
  return deliver_8bit(*file, source_changed, filters) ? 1 : 0;
}

void GFileReset(GFile *file) {
  using namespace tov;
  if (file == nullptr) return;
  file->frames_read = 0;
  file->frames_delivered = 0;
  file->end_reached = 0;
  // Makes gfile_read_source walk to the first frame of the range again and report the palette as
  // changed.
  file->started = 0;
  // Drops a frame that was stepped but not analysed, and the zero countdown below makes the next
  // 8-bit frame compute its palette at once.
  file->palette_builder_state = 0;
  file->palette_countdown = 0;
  std::memset(file->output_palette, 0, 768);
  std::memset(file->source_palette, 0, 768);
  if (file->output_buffer != nullptr) std::memset(file->output_buffer, 0, static_cast<size_t>(file->output_height) * file->output_pitch);
  gfile_rewind_source(*file);
  // The analysis input has run ahead of the delivered frames, so it is closed here and opened
  // afresh at the next due palette.
  GFileClose(file->analysis);
  file->analysis = nullptr;
  // Slot ranges then alternate in the same order as in the first run.
  file->rotation_toggle = 0;
  file->working_first_slot = file->first_slot;
}
