// Blit driver: splits a rectangle into row pairs and rows into edges and main runs, picks
// the converters and lets the time-stamp counter vote on alignment and line doubling.
#include "vemo/yuv_blit.h"

#include <x86intrin.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/cpu_features.h"
#include "tov_memory.h"
#include "tov_yuv.h"

namespace tov {
namespace yuv {

// The one choice between the SIMD sets; the probe's answer is fixed for the process.
template <bool Alpha, bool Wide, bool Odd>
void simd_colour_run(BlitRows &rows, int units) {
  if (platform::cpu_has_avx2()) {
    avx2_colour_run<Alpha, Wide, Odd>(rows, units);
  } else {
    sse2_colour_run<Alpha, Wide, Odd>(rows, units);
  }
}

// Needs an even number of units, which the exponent 3 of the SIMD grey table entries ensures. The
// AVX2 side keeps that for the rest it hands on: 14 units are 56 pixels, one block of 32, then 24
// pixels or 6 units for SSE2.
template <bool Alpha, bool Wide>
void simd_grey_run(BlitRows &rows, int units) {
  if (platform::cpu_has_avx2()) {
    avx2_grey_run<Alpha, Wide>(rows, units);
  } else {
    sse2_grey_run<Alpha, Wide>(rows, units);
  }
}

}  // namespace yuv

namespace {

using yuv::BlitRows;

std::atomic<bool> g_use_simd{false};

// The order of the entries must match the index sums in blit, which address main, timing and edges
// by position. The empty braces zero the timing words, and 0 reads as a vote not yet begun.
template <bool Alpha>
constexpr YUVConverterTable make_table() {
  using namespace yuv;
  return YUVConverterTable{
      4,
      {{2, &portable_colour_run<Alpha, false, false>},
       {2, &portable_colour_run<Alpha, false, true>},
       {2, &portable_grey_run<Alpha, false>},
       {2, &portable_colour_run<Alpha, true, false>},
       {2, &portable_colour_run<Alpha, true, true>},
       {2, &portable_grey_run<Alpha, true>},
       {2, &simd_colour_run<Alpha, false, false>},
       {2, &simd_colour_run<Alpha, false, true>},
       {3, &simd_grey_run<Alpha, false>},
       {2, &simd_colour_run<Alpha, true, false>},
       {2, &simd_colour_run<Alpha, true, true>},
       {3, &simd_grey_run<Alpha, true>}},
      {},
      {{&portable_single_row<Alpha, false, false, false>,
        &portable_partial_pair<Alpha, false, false, false>},
       {&portable_single_row<Alpha, true, false, false>,
        &portable_partial_pair<Alpha, true, false, false>},
       {&portable_single_row<Alpha, false, true, false>,
        &portable_partial_pair<Alpha, false, true, false>},
       {&portable_single_row<Alpha, true, true, false>,
        &portable_partial_pair<Alpha, true, true, false>},
       {&portable_single_row<Alpha, false, false, true>,
        &portable_partial_pair<Alpha, false, false, true>},
       {&portable_single_row<Alpha, true, false, true>,
        &portable_partial_pair<Alpha, true, false, true>},
       {&portable_single_row<Alpha, false, true, true>,
        &portable_partial_pair<Alpha, false, true, true>},
       {&portable_single_row<Alpha, true, true, true>,
        &portable_partial_pair<Alpha, true, true, true>}}};
}

constinit YUVConverterTable g_table_32 = make_table<false>();
constinit YUVConverterTable g_table_32_alpha = make_table<true>();

// Scratch line pair of the line-doubling blits, one per thread so that blits on several
// threads never share it; grows on demand and lives until YUVFreeScratch or thread exit.
struct ScratchLines {
  void *block = nullptr;
  uint32_t size = 0;

  ScratchLines() = default;
  ScratchLines(const ScratchLines &) = delete;
  ScratchLines &operator=(const ScratchLines &) = delete;
  ~ScratchLines() { release(); }

  void release() {
    tovfree(block);
    block = nullptr;
    size = 0;
  }

  // Two lines of at least line_bytes each, 32 bytes apart at the least; null when the
  // block cannot be had.
  uint8_t *lines(uint64_t line_bytes, uint32_t &line_size) {
    // Rounds up to a multiple of 32: 1001 pixels of 8 bytes take 8032 bytes instead of 8008. The
    // 64-bit sum lets the check below see an excessive size before the cast would cut it.
    const uint64_t rounded = (line_bytes + 31) & ~uint64_t{31};
    if (2 * rounded > 0xFFFFFFBFu) return nullptr;
    line_size = static_cast<uint32_t>(rounded);
    // A block that is large enough is kept, with the second line at line_size rather than at half
    // the block. The old contents are not needed, so they are freed first; after a failure size is
    // 0 and the next call tries again.
    if (size < 2 * line_size) {
      release();
      block = tovmalloc(2 * line_size);
      if (block == nullptr) return nullptr;
      size = 2 * line_size;
    }
    return static_cast<uint8_t *>(block);
  }
};

thread_local ScratchLines t_scratch;

inline uint32_t timestamp() { return static_cast<uint32_t>(__rdtsc()); }

enum class Doubling { kNone, kTwice, kScratch };

// Alignment vote state: bit 0 settled, bit 1 choice (set: align the source), bit 2 a row
// pair is being timed, bits 3-7 vote counter, bits 8-31 time of the last destination-aligned
// pair (or, once settled, the rows converted since).
uint32_t alignment_state_for_blit(uint32_t state, int32_t height) {
  // 128 puts the vote counter at 16, near the middle of its range. A settled state adds up rows
  // and gives way to a new vote at 2048: with 480 rows a blit, four blits reach 1920 and the fifth
  // starts voting again.
  if (state == 0) return 128;
  if ((state & 1) == 0) return state;
  const uint32_t rows = (state >> 8) + static_cast<uint32_t>(height);
  return rows >= 2048 ? 128 : (state & 0xFF) | rows << 8;
}

// Timings come in twos. With bit 1 clear the time is that of a destination-aligned pair and is
// stored; setting bit 1 makes row_pair align the source next, and that time is compared with the
// stored one. Each comparison moves the counter by one, a tie counting for the destination. From
// 16, 17 straight wins settle on the source, 16 on the destination.
uint32_t alignment_vote(uint32_t state, uint32_t elapsed) {
  if ((state & 2) == 0) return (state & 0xF8) | (elapsed & 0xFFFFFF) << 8 | 2;
  const uint32_t stored = state >> 8;
  const uint32_t counter = (state >> 3) & 31;
  if (elapsed < stored) return counter == 0 ? yuv::kAlignSettledSource : (counter - 1) * 8;
  return counter == 31 ? yuv::kAlignSettledDestination : (counter + 1) * 8;
}

// Doubling vote state: bit 0 settled, bit 1 set when the next timing is of converting
// twice (once settled: the scratch copy is chosen), bits 2-7 counter, bits 8-31 stored
// time (once settled: rows converted).
uint32_t doubling_vote(uint32_t state, uint32_t elapsed, bool &voting) {
  // A set bit 1 means the time belongs to converting twice: it is stored and the bit cleared, so
  // that the next pair goes through the scratch lines. From a counter of 32, 33 straight wins
  // settle on the scratch copy, 32 on converting twice.
  if ((state & 2) != 0) return (state & 0xFC) | (elapsed & 0xFFFFFF) << 8;
  const uint32_t stored = state >> 8;
  const uint32_t counter = (state >> 2) & 63;
  if (elapsed < stored) {
    if (counter == 0) {
      voting = false;
      return yuv::kDoublingSettledScratch;
    }
    return (counter - 1) << 2 | 2;
  }
  if (counter == 63) {
    voting = false;
    return yuv::kDoublingSettledTwice;
  }
  return (counter + 1) << 2 | 2;
}

}  // namespace

int VemoCheckMMX(uint32_t flags) {
  const bool has_simd = platform::cpu_has_sse2();
  g_use_simd.store(has_simd && (flags & TOV_YUV_NO_SIMD) == 0, std::memory_order_relaxed);
  return has_simd ? 1 : 0;
}

bool vemo_use_simd() { return g_use_simd.load(std::memory_order_relaxed); }

void YUVFreeScratch() { t_scratch.release(); }

namespace yuv {

YUVConverterTable &converter_table(bool alpha) { return alpha ? g_table_32_alpha : g_table_32; }

void blit(const BlitArgs &args, YUVConverterTable &table) {
  const uint32_t flags = args.flags;
  const int mode = static_cast<int>(flags >> TOV_YUV_MODE_SHIFT) & 7;
  int32_t source_y = args.source_y;
  int32_t height = args.height;
  ptrdiff_t pitch = args.plane_pitch;
  ptrdiff_t dpitch = args.destination_pitch;
  const int32_t width = args.width;
  const int32_t sx = args.source_x;

  // The destination start uses the caller's pitch in every mode.
  uint8_t *const dest = static_cast<uint8_t *>(args.destination) +
                        ptrdiff_t{args.destination_y} * dpitch + 4 * ptrdiff_t{args.destination_x};
  // Mode 6 takes every second source row and writes every second destination line. A height of 1
  // becomes 0 and ends at the check below.
  if (mode == 6) {
    height >>= 1;
    source_y >>= 1;
    pitch *= 2;
    dpitch *= 2;
  }
  if (width <= 0 || height <= 0) return;
  if (mode == 2 || mode == 5) dpitch *= 2;
  const ptrdiff_t line_distance = dpitch;

  const bool exchanged = (flags & TOV_YUV_EXCHANGE_RED_BLUE) != 0;
  const bool grey = (flags & TOV_YUV_GREY) != 0;
  const bool simd = VemoCheckMMX(flags) != 0 && (flags & TOV_YUV_NO_SIMD) == 0;
  const bool wide = mode >= 3 && mode <= 5;
  const bool doubled = mode == 1 || mode == 4;
  // Modes 1 and 4 fill two destination lines per source row: the copy lies one dpitch lower, so
  // the next row starts two lines down.
  const ptrdiff_t pair_distance = doubled ? 2 * dpitch : dpitch;
  const int pixel_bytes = wide ? 8 : 4;

  const int main_base = (simd ? 6 : 0) + (wide ? 3 : 0);
  // Grey on wide SIMD gives 6 + 3 + 2 = 11, the last entry. Grey has one converter for both start
  // parities.
  const YUVConverterTable::Main &even = table.main[main_base + (grey ? 2 : 0)];
  const YUVConverterTable::Main &odd = table.main[main_base + (grey ? 2 : 1)];
  const int unit_mask = (1 << std::max(even.unit_exponent, odd.unit_exponent)) - 1;
  const int edge_index = (mode == 1 ? 4 : mode == 4 ? 6 : wide ? 2 : 0) + (grey ? 1 : 0);
  const YUVConverterTable::Edges &edges = table.edges[edge_index];
  const int variant = (wide ? 4 : 0) + (grey ? 2 : 0) + (simd ? 1 : 0);
  std::atomic<uint32_t> &alignment_word = table.timing[kAlignmentState + variant];
  std::atomic<uint32_t> &doubling_word = table.timing[kDoublingState + variant];

  // The votes run on local copies that go back into the table at the end.
  const bool timed = timestamp_usable();
  uint32_t alignment = alignment_state_for_blit(alignment_word.load(std::memory_order_relaxed), height);
  uint32_t doubling_state = 0;
  bool doubling_vote_running = false;
  Doubling doubling = Doubling::kNone;
  uint8_t *scratch = nullptr;
  uint32_t scratch_line = 0;
  if (doubled) {
    doubling = Doubling::kScratch;
    if (timed) {
      doubling_state = doubling_word.load(std::memory_order_relaxed);
      // An unfinished vote has bit 0 clear and starts over at 130: counter 32, converting twice
      // timed first. A settled state gains 4 per row, which leaves its two low bits alone, and
      // lapses past 8192. With 480 rows a blit, 3 grows by 1920 each time to 9603 after five, and
      // the sixth blit votes again.
      if ((doubling_state & 1) == 0 || doubling_state > 8192) {
        doubling_state = 130;
        doubling_vote_running = true;
      } else {
        doubling_state += 4 * static_cast<uint32_t>(height);
        doubling = (doubling_state & 2) != 0 ? Doubling::kScratch : Doubling::kTwice;
      }
    }
    if (doubling == Doubling::kScratch || doubling_vote_running) {
      scratch = t_scratch.lines(uint64_t(pixel_bytes) * uint64_t(width), scratch_line);
      if (scratch == nullptr) {
        // Without scratch lines every row pair is converted twice, straight into place.
        doubling = Doubling::kTwice;
        doubling_vote_running = false;
      }
    }
  }

  // Plane rows. The chroma planes are found from the caller's pitch and plane height (in
  // mode 6 too, where halving a height that is not a multiple of 4 would misplace the second
  // plane). The first chroma plane plays the Cr role unless red and blue are exchanged.
  const ptrdiff_t caller_pitch = args.plane_pitch;
  // With a pitch of 640 and a plane height of 480 the first chroma plane starts at byte 307200 and
  // the second, 320 * 240 bytes further on, at 384000.
  const uint8_t *const first_chroma = args.luma + caller_pitch * args.plane_height;
  const uint8_t *const second_chroma =
      first_chroma + (caller_pitch / 2) * (args.plane_height / 2);
  const uint8_t *const cb_plane = exchanged ? first_chroma : second_chroma;
  const uint8_t *const cr_plane = exchanged ? second_chroma : first_chroma;
  const ptrdiff_t chroma_pitch = pitch / 2;
  BlitRows rows{};
  rows.line_distance = line_distance;
  rows.chroma = exchanged ? &kChromaExchanged : &kChromaNormal;
  auto start_rows = [&](int32_t row, int count) {
    for (int r = 0; r < count; ++r) {
      rows.luma[r] = args.luma + (row + r) * pitch + sx;
      rows.alpha[r] = args.alpha != nullptr ? args.alpha + (row + r) * pitch + sx : nullptr;
      rows.dst[r] = dest + (row + r - source_y) * pair_distance;
    }
    // Rows 2k and 2k + 1 share chroma row k, so a pair has to start on an even row.
    rows.cb = cb_plane + (row / 2) * chroma_pitch + sx / 2;
    rows.cr = cr_plane + (row / 2) * chroma_pitch + sx / 2;
  };

  // The main converters write each line once, so line doubling happens here; the edge handlers do
  // their own through line_distance.
  auto run_main = [&](const YUVConverterTable::Main &converter, int units, Doubling how) {
    if (how == Doubling::kNone) {
      converter.convert(rows, units);
    } else if (how == Doubling::kTwice) {
      // Converting moves the pointers on, so the saved rows give the second pass the same source.
      // That pass writes the upper lines, which leaves dst where the tail handler must continue.
      const BlitRows before = rows;
      rows.dst[0] += line_distance;
      rows.dst[1] += line_distance;
      converter.convert(rows, units);
      rows = before;
      converter.convert(rows, units);
    } else {
      // The converter leaves dst inside the scratch lines, so it has to be set past the run in the
      // real rows afterwards. A run is at most width pixels and therefore fits a scratch line.
      uint8_t *const targets[2] = {rows.dst[0], rows.dst[1]};
      rows.dst[0] = scratch;
      rows.dst[1] = scratch + scratch_line;
      converter.convert(rows, units);
      const size_t bytes = size_t(units) * 4 * size_t(pixel_bytes);
      for (int r = 0; r < 2; ++r) {
        const uint8_t *line = scratch + r * ptrdiff_t{scratch_line};
        std::memcpy(targets[r], line, bytes);
        std::memcpy(targets[r] + line_distance, line, bytes);
        rows.dst[r] = targets[r] + bytes;
      }
    }
  };

  // Pixels up to the next destination x that is a multiple of 4: x = 5 gives 3. The cap at width
  // keeps rest in row_pair from going negative on narrow blits.
  const int dest_lead = std::min<int32_t>((-args.destination_x) & 3, width);
  const int source_lead = std::min<int32_t>(sx & 1, width);

  auto row_pair = [&] {
    int lead = dest_lead;
    bool timing_alignment = false;
    uint32_t started = 0;
    if (dest_lead != source_lead) {
      // Alignment is not timed while the doubling vote runs, because the elapsed time would mix
      // both choices. With equal leads there is nothing to choose, and the state stays as it is.
      if (!doubling_vote_running && timed && (alignment & 1) == 0) {
        alignment |= 4;
        timing_alignment = true;
        started = timestamp();
      }
      if (doubling_vote_running || timed) lead = (alignment & 2) != 0 ? source_lead : dest_lead;
    }
    int x = sx;
    if (lead > 0) x = edges.partial_pair(rows, lead, sx);
    const int rest = width - lead;
    // For a rest of 45 pixels the SIMD grey mask of 7 gives 40 pixels, or 10 units, and a tail of
    // 5; the colour mask of 3 gives 11 units and a tail of 1.
    const int units = (rest & ~unit_mask) / 4;
    if (units > 0) {
      const YUVConverterTable::Main &converter = (x & 1) != 0 ? odd : even;
      if (doubling_vote_running) {
        const Doubling how = (doubling_state & 2) != 0 ? Doubling::kTwice : Doubling::kScratch;
        const uint32_t begin = timestamp();
        run_main(converter, units, how);
        doubling_state = doubling_vote(doubling_state, timestamp() - begin, doubling_vote_running);
      } else {
        run_main(converter, units, doubling);
      }
    }
    const int tail = rest - 4 * units;
    if (tail > 0) edges.partial_pair(rows, tail, x + 4 * units);
    if (timing_alignment) alignment = alignment_vote(alignment, timestamp() - started);
  };

  const int32_t last = source_y + height - 1;
  int32_t row = source_y;
  // An odd first row is the lower half of its chroma pair and goes alone. A source_y of 3 with
  // height 6 gives row 3 alone, pairs 4-5 and 6-7, then row 8 alone.
  if ((row & 1) != 0) {
    start_rows(row, 1);
    edges.single_row(rows, sx, width);
    ++row;
  }
  for (; row < last; row += 2) {
    start_rows(row, 2);
    row_pair();
  }
  if (row == last) {
    start_rows(row, 1);
    edges.single_row(rows, sx, width);
  }

  alignment_word.store(alignment, std::memory_order_relaxed);
  // Without a usable time stamp doubling_state is still 0, and storing it would wipe out a settled
  // choice.
  if (doubled && timed) doubling_word.store(doubling_state, std::memory_order_relaxed);
}

}  // namespace yuv
}  // namespace tov

void YUV_blit_32bpp(void *destination, int32_t destination_x, int32_t destination_y,
                    int32_t destination_pitch, const uint8_t *luma, int32_t source_x,
                    int32_t source_y, int32_t width, int32_t height, int32_t plane_pitch,
                    int32_t plane_height, uint32_t flags) {
  tov::yuv::blit({destination, destination_x, destination_y, destination_pitch, luma, source_x,
                  source_y, width, height, plane_pitch, plane_height, nullptr, flags},
                 tov::yuv::converter_table(false));
}

// The alpha plane is addressed with the luma pitch, row and column and is read for each converted
// pixel, so it needs the luma plane's layout and must not be null.
void YUV_blit_32abpp(void *destination, int32_t destination_x, int32_t destination_y,
                     int32_t destination_pitch, const uint8_t *luma, int32_t source_x,
                     int32_t source_y, int32_t width, int32_t height, int32_t plane_pitch,
                     int32_t plane_height, const uint8_t *alpha, uint32_t flags) {
  tov::yuv::blit({destination, destination_x, destination_y, destination_pitch, luma, source_x,
                  source_y, width, height, plane_pitch, plane_height, alpha, flags},
                 tov::yuv::converter_table(true));
}
