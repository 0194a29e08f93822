// The player's software blitter: copies rectangles of 8-bit frames into 8-bit or 16-bit
// surfaces at single or double size, with its colour-word and smoothing tables.
#pragma once

#include <cstdint>

namespace tov {

// Flags word of BlitterOpen and BlitterSetMode: the zoom kind in the low bits, the
// colour format in the top two bits.
inline constexpr uint32_t kBlitSingle = 0x1;
inline constexpr uint32_t kBlitDoubled = 0x2;
inline constexpr uint32_t kBlitSmoothing = 0x4;
inline constexpr uint32_t kBlitInterlaced = 0x8;
inline constexpr uint32_t kBlitZoomMask = 0xE;
inline constexpr uint32_t kBlit555 = 0x80000000u;
inline constexpr uint32_t kBlit565 = 0xC0000000u;
inline constexpr uint32_t kBlitFormatMask = 0xC0000000u;

// The player's palette layout: four bytes per entry, blue, green, red, reserved.
inline constexpr uint32_t kPaletteLayoutBgrx = 6;

// Bytes BlitterGetName needs at least (the longest name with its suffix and the NUL).
inline constexpr uint32_t kBlitterNameSize = 31;

// The blitter record. Its tables live in the same allocation, behind it.
struct Blitter {
  uint32_t flags;
  uint8_t *rgb_palette;         // 256 red, green, blue triples; null in modes 0 to 2 when opened so
  void *smoothing_table;        // 256 x 256 entries, bytes (mode 3) or words (mode 9); null without zoom kind 4
  uint16_t *colour_words;       // the palette in the surface's 16-bit format; null for 8-bit surfaces
  uint32_t mode;                // 0 to 3, 6 to 9
  uint32_t palette_version;     // counts the palettes taken
  uint32_t colour_words_version;
  uint32_t table_version;
  uint32_t table_kind;          // 0 before the first build, then 8 or 16
  uint32_t first_palette_pending;
};

// A surface the blitter writes: width and height in its own pixels (1 or 2 bytes each),
// rows pitch bytes apart from the top row at pixels.
struct BlitterSurface {
  uint8_t *pixels;
  int64_t pitch;
  uint32_t width;
  uint32_t height;
};

// An 8-bit frame the blitter reads.
struct BlitterSource {
  const uint8_t *pixels;
  int64_t pitch;
  uint32_t width;
  uint32_t height;
};

// Opens a blitter for the flags with the tables they call for (zero-filled). Null when
// memory runs out.
Blitter *BlitterOpen(uint32_t flags);

// Frees the blitter; null is ignored.
void BlitterClose(Blitter *blitter);

// Takes a 256-entry palette laid out as layout says (bits: 4 four-byte entries, 8 with 4
// one leading byte, 2 blue first, 1 every position doubled) and rebuilds the tables
// that depend on it. A palette equal to the one held costs one comparison.
void BlitterSetPalette(Blitter *blitter, const uint8_t *entries, uint32_t layout);

// Switches to the mode of flags. 1, or 0 (nothing changed) when the blitter lacks a
// table the flags need; null gives 0.
int BlitterSetMode(Blitter *blitter, uint32_t flags);

// Writes the mode's name into buffer (at least kBlitterNameSize bytes) and returns it;
// a null blitter writes an empty name.
char *BlitterGetName(const Blitter *blitter, char *buffer);

// 0 switches the SSE2 paths (of the blitter and of the Morvel decoder) off, 1 on, other
// values only ask; returns 1 when they will be used.
int BlitterUseMMX(int mode);

// Copies the width x height rectangle at (src_x, src_y) of the source to (dest_x,
// dest_y) of the surface, both in source pixels (doubled modes scale the destination).
// The rectangle is clipped to the source and to the surface first; a null blitter or
// surface, an empty rectangle, or a pitch shorter than its row does nothing.
void BlitterBlit(const Blitter *blitter, const BlitterSurface &dest, int32_t dest_x, int32_t dest_y,
                 const BlitterSource &src, int32_t src_x, int32_t src_y, int32_t width, int32_t height);

// Red, green and blue of palette entry i laid out as BlitterSetPalette's layout says.
void palette_entry_rgb(const uint8_t *entries, uint32_t layout, uint32_t i, uint8_t rgb[3]);

}  // namespace tov
