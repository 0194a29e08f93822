// The player's software blitter: its record and tables, palette intake, modes and names,
// and the clipped rectangle copy in every mode.
#include "player/player_blitter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "morvel/morvel_output.h"
#include "player/morvel_playback.h"
#include "player/player_blitter_kernels.h"
#include "tov_memory.h"

namespace tov {
namespace {

constexpr uint32_t kSmoothingEntries = 256 * 256;
constexpr size_t kSmoothingBytes = kSmoothingEntries * 2;  // room for the word kind
constexpr uint32_t kKindBytes = 8;
constexpr uint32_t kKindWords = 16;

constexpr const char *kModeNames[10] = {"8-bit 1x",  "8-bit 2x",  "8-bit 2x Interlaced",  "8-bit 2x Smoothing",  nullptr,
                                        nullptr,     "16-bit 1x", "16-bit 2x",            "16-bit 2x Interlaced",
                                        "16-bit 2x Smoothing"};

constexpr size_t round32(size_t n) { return (n + 31) & ~size_t{31}; }

bool sixteen_bit_format(uint32_t flags) { return (flags & kBlit555) != 0; }

uint32_t mode_of(uint32_t flags) {
  const uint32_t base = sixteen_bit_format(flags) ? 6 : 0;
  if ((flags & kBlitSmoothing) != 0) return base + 3;
  if ((flags & kBlitInterlaced) != 0) return base + 2;
  if ((flags & kBlitDoubled) != 0) return base + 1;
  return base;
}

bool has_simd_path(uint32_t mode) { return mode == 1 || mode == 2 || mode == 7 || mode == 8; }

const uint8_t *rgb(const Blitter *b, uint32_t i) { return b->rgb_palette + 3 * i; }

// Averages of every pair of colours, each component halved before adding, packed as
// the surface's 16-bit words.
void build_average_table(Blitter *b) {
  const bool is565 = (b->flags & kBlitFormatMask) == kBlit565;
  auto *table = static_cast<uint16_t *>(b->smoothing_table);
  for (uint32_t a = 0; a < 256; ++a) {
    const uint8_t *ca = rgb(b, a);
    for (uint32_t c = 0; c < 256; ++c) {
      const uint8_t *cc = rgb(b, c);
      const uint32_t red = (ca[0] >> 1) + (cc[0] >> 1);
      const uint32_t green = (ca[1] >> 1) + (cc[1] >> 1);
      const uint32_t blue = (ca[2] >> 1) + (cc[2] >> 1);
      table[a * 256 + c] = static_cast<uint16_t>(is565 ? (red >> 3) << 11 | (green >> 2) << 5 | blue >> 3
                                                       : (red >> 3) << 10 | (green >> 3) << 5 | blue >> 3);
    }
  }
}

// The palette entry nearest to a colour, searched in order of red (then index) with the
// early stop once red alone is too far.
uint8_t nearest_entry(const Blitter *b, const std::array<uint16_t, 256> &keys, const int target[3]) {
  int best = 0x40000;
  uint8_t choice = 0;
  for (const uint16_t key : keys) {
    const auto e = static_cast<uint8_t>(key);
    const uint8_t *c = rgb(b, e);
    const int d_red = target[0] - c[0];
    const int red2 = d_red * d_red;
    if (red2 < best) {
      const int d_green = target[1] - c[1];
      const int d_blue = target[2] - c[2];
      const int d = red2 + d_green * d_green + d_blue * d_blue;
      if (d < best) {
        best = d;
        choice = e;
      }
    } else if (c[0] >= target[0]) {
      break;
    }
  }
  return choice;
}

// For every pair of colours the entry nearest to their midpoint (rounded down).
void build_nearest_table(Blitter *b) {
  std::array<uint16_t, 256> keys{};
  for (uint32_t i = 0; i < 256; ++i) keys[i] = static_cast<uint16_t>(rgb(b, i)[0] * 256 + i);
  std::sort(keys.begin(), keys.end());
  auto *table = static_cast<uint8_t *>(b->smoothing_table);
  for (uint32_t a = 0; a < 256; ++a) {
    table[a * 257] = static_cast<uint8_t>(a);
    const uint8_t *ca = rgb(b, a);
    for (uint32_t c = a + 1; c < 256; ++c) {
      const uint8_t *cc = rgb(b, c);
      const int target[3] = {(ca[0] + cc[0]) / 2, (ca[1] + cc[1]) / 2, (ca[2] + cc[2]) / 2};
      table[a * 256 + c] = table[c * 256 + a] = nearest_entry(b, keys, target);
    }
  }
}

// Brings the colour words and the smoothing table up to the current palette and mode.
void build_tables(Blitter *b) {
  if (b->mode >= 6 && b->colour_words_version != b->palette_version) {
    if ((b->flags & kBlitFormatMask) == kBlit565) {
      MorvPaletteTo565(b->colour_words, b->rgb_palette);
    } else {
      MorvPaletteTo555(b->colour_words, b->rgb_palette);
    }
    b->colour_words_version = b->palette_version;
  }
  const bool stale = b->table_version != b->palette_version;
  const bool words = b->mode == 9 && (b->table_kind == kKindBytes || stale);
  const bool bytes = b->mode == 3 && (b->table_kind == kKindWords || stale);
  if (!words && !bytes) return;
  // The build takes a while; the sound must keep flowing.
  MorvPollSound();
  if (words) {
    build_average_table(b);
  } else {
    build_nearest_table(b);
  }
  MorvPollSound();
  b->table_version = b->palette_version;
  b->table_kind = words ? kKindWords : kKindBytes;
}

// One source row of a smoothing mode into its two destination rows: the first row and
// column of the rectangle take the pixel itself as their neighbour. The pixel's own
// entry is the pixel itself for bytes and its colour word for words. Each pair of
// neighbouring surface pixels is stored at once (surfaces are little-endian here).
template <class Entry, class Pair>
void smooth_row(uint8_t *top, uint8_t *bottom, const uint8_t *row, const uint8_t *above, uint32_t width,
                const Entry *table) {
  static_assert(sizeof(Pair) == 2 * sizeof(Entry) && std::endian::native == std::endian::little);
  constexpr unsigned kBits = 8 * sizeof(Entry);
  size_t left = row[0];
  const Entry *left_row = table + (left << 8);  // the entries of the left pixel with each other colour
  for (size_t x = 0; x < width; ++x) {
    const size_t cur = row[x];
    const size_t up = above[x];
    const Entry *own_row = table + (cur << 8);
    const Pair own = sizeof(Entry) == 1 ? static_cast<Pair>(cur) : own_row[cur];
    const auto upper = static_cast<Pair>(left_row[up] | static_cast<Pair>(own_row[up]) << kBits);
    const auto lower = static_cast<Pair>(own_row[left] | own << kBits);
    std::memcpy(top + sizeof(Pair) * x, &upper, sizeof(Pair));
    std::memcpy(bottom + sizeof(Pair) * x, &lower, sizeof(Pair));
    left = cur;
    left_row = own_row;
  }
}

// Clips one axis of the rectangle: start positions in source and destination, the
// length, and how many source pixels each side holds from 0.
bool clip_axis(int64_t &src, int64_t &dst, int64_t &length, int64_t src_size, int64_t dst_size) {
  const int64_t before = std::max<int64_t>({0, -src, -dst});
  src += before;
  dst += before;
  length -= before;
  length = std::min({length, src_size - src, dst_size - dst});
  return length > 0;
}

}  // namespace

void palette_entry_rgb(const uint8_t *entries, uint32_t layout, uint32_t i, uint8_t out[3]) {
  const uint32_t scale = (layout & 1) != 0 ? 2 : 1;
  const uint32_t size = ((layout & 4) != 0 ? 4 : 3) * scale;
  const uint32_t lead = (layout & 0xC) == 0xC ? 1 : 0;
  const bool blue_first = (layout & 2) != 0;
  const uint8_t *entry = entries + size_t{i} * size;
  for (uint32_t k = 0; k < 3; ++k) {
    const uint32_t position = blue_first ? 2 - k : k;  // k: red, green, blue
    out[k] = entry[(lead + position) * scale];
  }
}

Blitter *BlitterOpen(uint32_t flags) {
  const bool words = sixteen_bit_format(flags);
  const bool smoothing = (flags & kBlitSmoothing) != 0;
  const size_t record = round32(sizeof(Blitter));
  const size_t colour_bytes = words ? 512 : 0;
  const size_t palette_bytes = words || smoothing ? round32(768) : 0;
  const size_t table_bytes = smoothing ? kSmoothingBytes : 0;
  const size_t total = record + colour_bytes + palette_bytes + table_bytes;
  auto *block = static_cast<uint8_t *>(tovmalloc(static_cast<uint32_t>(total)));
  if (block == nullptr) return nullptr;
  std::memset(block, 0, total);
  auto *b = reinterpret_cast<Blitter *>(block);
  uint8_t *next = block + record;
  if (words) {
    b->colour_words = reinterpret_cast<uint16_t *>(next);
    next += colour_bytes;
  }
  if (palette_bytes != 0) {
    b->rgb_palette = next;
    next += palette_bytes;
  }
  if (smoothing) b->smoothing_table = next;
  b->flags = flags;
  b->mode = mode_of(flags);
  b->first_palette_pending = 1;
  return b;
}

void BlitterClose(Blitter *blitter) { tovfree(blitter); }

void BlitterSetPalette(Blitter *blitter, const uint8_t *entries, uint32_t layout) {
  if (blitter == nullptr || entries == nullptr || blitter->rgb_palette == nullptr) return;
  uint8_t candidate[768];
  for (uint32_t i = 0; i < 256; ++i) palette_entry_rgb(entries, layout, i, candidate + 3 * i);
  if (blitter->first_palette_pending == 0 && std::memcmp(candidate, blitter->rgb_palette, sizeof candidate) == 0) {
    return;
  }
  ++blitter->palette_version;
  std::memcpy(blitter->rgb_palette, candidate, sizeof candidate);
  build_tables(blitter);
  blitter->first_palette_pending = 0;
}

int BlitterSetMode(Blitter *blitter, uint32_t flags) {
  if (blitter == nullptr) return 0;
  if (sixteen_bit_format(flags) && blitter->colour_words == nullptr) return 0;
  if ((flags & kBlitSmoothing) != 0 && blitter->smoothing_table == nullptr) return 0;
  blitter->flags = flags;
  blitter->mode = mode_of(flags);
  build_tables(blitter);
  return 1;
}

char *BlitterGetName(const Blitter *blitter, char *buffer) {
  if (buffer == nullptr) return nullptr;
  buffer[0] = '\0';
  if (blitter == nullptr || blitter->mode >= 10 || kModeNames[blitter->mode] == nullptr) return buffer;
  std::strcpy(buffer, kModeNames[blitter->mode]);
  if (has_simd_path(blitter->mode) && BlitterUseMMX(2) == 1) std::strcat(buffer, " using MMX");
  return buffer;
}

int BlitterUseMMX(int mode) { return MorvSwitchMMX(mode); }

void BlitterBlit(const Blitter *blitter, const BlitterSurface &dest, int32_t dest_x, int32_t dest_y,
                 const BlitterSource &src, int32_t src_x, int32_t src_y, int32_t width, int32_t height) {
  if (blitter == nullptr || dest.pixels == nullptr || src.pixels == nullptr) return;
  const uint32_t mode = blitter->mode;
  const int64_t scale = mode == 0 || mode == 6 ? 1 : 2;
  const int64_t bpp = mode >= 6 ? 2 : 1;
  const bool interlaced = mode == 2 || mode == 8;
  if (std::abs(dest.pitch) < int64_t{dest.width} * bpp || std::abs(src.pitch) < int64_t{src.width}) return;
  // The surface's room in source pixels: an interlaced blit leaves out the last odd row.
  const int64_t room_x = dest.width / scale;
  const int64_t room_y = interlaced ? (int64_t{dest.height} + 1) / 2 : dest.height / scale;
  int64_t sx = src_x, sy = src_y, dx = dest_x, dy = dest_y, w = width, h = height;
  if (!clip_axis(sx, dx, w, src.width, room_x) || !clip_axis(sy, dy, h, src.height, room_y)) return;

  const BlitKernels &k = blitter_kernels();
  const auto cols = static_cast<uint32_t>(w);
  uint8_t *out = dest.pixels + dy * scale * dest.pitch + dx * scale * bpp;
  const uint8_t *in = src.pixels + sy * src.pitch + sx;
  for (int64_t y = 0; y < h; ++y, out += scale * dest.pitch, in += src.pitch) {
    uint8_t *second = interlaced ? nullptr : out + dest.pitch;
    switch (mode) {
      case 0:
        std::memcpy(out, in, cols);
        break;
      case 1:
      case 2:
        k.double8(out, second, in, cols);
        break;
      case 3:
        smooth_row<uint8_t, uint16_t>(out, second, in, y == 0 ? in : in - src.pitch, cols,
                                      static_cast<const uint8_t *>(blitter->smoothing_table));
        break;
      case 6:
        k.single16(out, in, cols, blitter->colour_words);
        break;
      case 7:
      case 8:
        k.double16(out, second, in, cols, blitter->colour_words);
        break;
      default:
        smooth_row<uint16_t, uint32_t>(out, second, in, y == 0 ? in : in - src.pitch, cols,
                                       static_cast<const uint16_t *>(blitter->smoothing_table));
        break;
    }
  }
}

}  // namespace tov
