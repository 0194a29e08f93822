// BGRA to Y, Cr, Cb and alpha planes: luma per pixel, chroma per 2x2 group, edges padded
// by repetition.
#include "vemomake/vemo_convert.h"

#include <algorithm>
#include <cstring>

#include "vemomake/vemo_worker_pool.h"

namespace tov::vemomake {
namespace {

// Rows per work item of the conversion; even, so that each item holds whole row pairs.
constexpr uint32_t kBandRows = 16;

uint32_t pad8(uint32_t n) { return (n + 7) & ~7u; }

uint8_t luma(const uint8_t *pixel) {
  return static_cast<uint8_t>(((100 * pixel[0] + 516 * pixel[1] + 263 * pixel[2]) >> 10) + 16);
}

// Repeats a row's last written sample up to the padded width.
void pad_row(uint8_t *row, uint32_t written, uint32_t padded) {
  std::memset(row + written, row[written - 1], padded - written);
}

// Copies the last written row down to the padded height.
void pad_rows(uint8_t *plane, uint32_t width, uint32_t written, uint32_t padded) {
  for (uint32_t y = written; y < padded; ++y) {
    std::memcpy(plane + size_t{y} * width, plane + size_t{y - 1} * width, width);
  }
}

// Converts the row pairs from row first on, up to row end.
void convert_rows(uint8_t *alpha, uint8_t *y, uint8_t *cr, uint8_t *cb, const uint8_t *pixels, ptrdiff_t pitch,
                  uint32_t width, uint32_t height, uint32_t first, uint32_t end) {
  const VemoFrameGeometry g = VemoMakeGeometry(width, height, true, true);
  const size_t luma_pitch = g.padded_width;
  const size_t chroma_pitch = g.chroma_width;
  for (uint32_t row = first; row < end; row += 2) {
    const uint32_t row2 = row + 1 < height ? row + 1 : row;
    const uint8_t *line[2] = {pixels + static_cast<ptrdiff_t>(row) * pitch,
                              pixels + static_cast<ptrdiff_t>(row2) * pitch};
    uint8_t *y_line[2] = {y + row * luma_pitch, y + row2 * luma_pitch};
    uint8_t *a_line[2] = {alpha + row * luma_pitch, alpha + row2 * luma_pitch};
    uint8_t *cr_line = cr + (row / 2) * chroma_pitch;
    uint8_t *cb_line = cb + (row / 2) * chroma_pitch;
    for (uint32_t column = 0; column < width; column += 2) {
      const uint32_t column2 = column + 1 < width ? column + 1 : column;
      int32_t b4 = 0, g4 = 0, r4 = 0;
      auto take = [&](unsigned r, uint32_t c) {
        const uint8_t *pixel = line[r] + size_t{c} * 4;
        b4 += pixel[0];
        g4 += pixel[1];
        r4 += pixel[2];
        y_line[r][c] = luma(pixel);
        a_line[r][c] = pixel[3];
      };
      take(0, column);
      take(0, column2);
      take(1, column);
      take(1, column2);
      cr_line[column / 2] = static_cast<uint8_t>(128 + (450 * r4 - 377 * g4 - 73 * b4) / 4096);
      cb_line[column / 2] = static_cast<uint8_t>(128 + (450 * b4 - 298 * g4 - 152 * r4) / 4096);
    }
    for (unsigned r = 0; r < (row2 != row ? 2u : 1u); ++r) {
      pad_row(y_line[r], width, g.padded_width);
      pad_row(a_line[r], width, g.padded_width);
    }
    pad_row(cr_line, (width + 1) / 2, g.chroma_width);
    pad_row(cb_line, (width + 1) / 2, g.chroma_width);
  }
}

}  // namespace

VemoFrameGeometry VemoMakeGeometry(uint32_t width, uint32_t height, bool has_chroma, bool has_alpha) {
  return {width,
          height,
          pad8(width),
          pad8(height),
          pad8((width + 1) / 2),
          pad8((height + 1) / 2),
          has_chroma,
          has_alpha};
}

void VemoConvertFrame(uint8_t *alpha, uint8_t *y, uint8_t *cr, uint8_t *cb, const uint8_t *pixels,
                      ptrdiff_t pitch, uint32_t width, uint32_t height, VemoCrew *crew) {
  const VemoFrameGeometry g = VemoMakeGeometry(width, height, true, true);
  // Bands of row pairs are independent: the encoder's threads convert them at once.
  auto convert_band = [&](uint32_t band) {
    convert_rows(alpha, y, cr, cb, pixels, pitch, width, height, band * kBandRows,
                 std::min(height, (band + 1) * kBandRows));
  };
  VemoCrew own_crew;
  (crew != nullptr ? *crew : own_crew).run((height + kBandRows - 1) / kBandRows, convert_band, 2);
  pad_rows(y, g.padded_width, height, g.padded_height);
  pad_rows(alpha, g.padded_width, height, g.padded_height);
  pad_rows(cr, g.chroma_width, (height + 1) / 2, g.chroma_height);
  pad_rows(cb, g.chroma_width, (height + 1) / 2, g.chroma_height);
}

}  // namespace tov::vemomake
