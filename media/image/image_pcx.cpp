// PCX pictures: reading 1-bit (one to four planes), 2/4/8-bit single-plane and 24-bit
// three-plane run-length coded files; writing 8-bit files with their 256-colour palette.
#include <cstring>

#include "media/byte_cursor.h"
#include "media/image/image.h"

namespace tov {

namespace {

using namespace image_detail;

constexpr uint32_t kHeaderBytes = 128;
constexpr uint8_t kPaletteMarker = 0x0C;

// The default 16-colour palette for 1-bit files whose header palette is empty.
bool header_palette_empty(std::span<const uint8_t> header) {
  for (size_t i = 16; i < 64; ++i)
    if (header[i] != 0) return false;
  return true;
}

// Decodes plane_bytes × planes bytes of one scan line from the run-length data.
bool read_line(ByteCursor &c, uint8_t *line, size_t count) {
  size_t i = 0;
  while (i < count) {
    uint8_t value = c.u8();
    size_t run = 1;
    if ((value & 0xC0) == 0xC0) {
      run = value & 0x3F;
      value = c.u8();
    }
    if (!c.ok()) return false;
    // A run that crosses the end of the line is cut there.
    for (; run > 0 && i < count; --run) line[i++] = value;
  }
  return true;
}

}  // namespace

bool pcx_decode(std::span<const uint8_t> bytes, Picture &p, bool header_only) {
  ByteCursor c(bytes);
  const auto header = c.take(kHeaderBytes);
  if (header.empty() || header[0] != 10 || header[2] != 1) return false;
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(header[at] | (header[at + 1] << 8)); };
  const uint32_t bits = header[3], planes = header[65], plane_bytes = u16(66);
  const uint32_t xmin = u16(4), ymin = u16(6), xmax = u16(8), ymax = u16(10);
  if (xmax < xmin || ymax < ymin) return false;
  const uint32_t w = xmax - xmin + 1, h = ymax - ymin + 1;
  const bool indexed = (bits == 1 && planes >= 1 && planes <= 4) || ((bits == 2 || bits == 4 || bits == 8) && planes == 1);
  const bool truecolour = bits == 8 && planes == 3;
  if (!indexed && !truecolour) return false;
  if (static_cast<uint64_t>(plane_bytes) * 8 < static_cast<uint64_t>(w) * bits) return false;
  p.info.width = w;
  p.info.height = h;
  p.info.source_bits = bits * planes;
  p.info.bits = truecolour ? 24 : 8;
  if (!size_allowed(w, h)) return false;
  if (header_only) return true;
  if (!picture_allocate(p, w, h, p.info.bits)) return false;
  std::vector<uint8_t> line(static_cast<size_t>(plane_bytes) * planes);
  for (uint32_t y = 0; y < h; ++y) {
    if (!read_line(c, line.data(), line.size())) return false;
    uint8_t *out = p.pixels.data() + static_cast<size_t>(y) * w * (p.info.bits / 8);
    for (uint32_t x = 0; x < w; ++x) {
      if (truecolour) {
        for (uint32_t k = 0; k < 3; ++k) out[3 * x + 2 - k] = line[k * plane_bytes + x];
        continue;
      }
      uint32_t index = 0;
      for (uint32_t k = 0; k < planes; ++k) {
        const uint32_t bit = x * bits;
        const uint32_t v = (line[k * plane_bytes + bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        index |= v << (k * bits);
      }
      out[x] = static_cast<uint8_t>(index);
    }
  }
  if (truecolour) return true;
  if (bits == 8) {
    // The 256-colour palette closes the file, after its marker byte.
    if (bytes.size() < kHeaderBytes + 769 || bytes[bytes.size() - 769] != kPaletteMarker) return false;
    const uint8_t *rgb = bytes.data() + bytes.size() - 768;
    for (int i = 0; i < 256; ++i)
      for (int k = 0; k < 3; ++k) p.palette[i][2 - k] = rgb[3 * i + k];
  } else if (bits * planes == 1 && header_palette_empty(header)) {
    grey_palette(p, 1);
  } else {
    for (int i = 0; i < 16; ++i)
      for (int k = 0; k < 3; ++k) p.palette[i][2 - k] = header[16 + 3 * i + k];
  }
  return true;
}

bool pcx_encode(const Image &image, std::vector<uint8_t> &out) {
  if (image.bits != 8) return false;
  const uint32_t plane_bytes = (image.width + 1) & ~1u;
  out.assign(kHeaderBytes, 0);
  out[0] = 10;
  out[1] = 5;
  out[2] = 1;
  out[3] = 8;
  auto set16 = [&](size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  set16(8, image.width - 1);
  set16(10, image.height - 1);
  set16(12, 72);
  set16(14, 72);
  out[65] = 1;
  set16(66, plane_bytes);
  set16(68, 1);
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t *row = image_row(image, y);
    uint32_t x = 0;
    while (x < plane_bytes) {
      const uint8_t value = x < image.width ? row[x] : 0;
      uint32_t run = 1;
      while (x + run < plane_bytes && run < 63 && (x + run < image.width ? row[x + run] : 0) == value) ++run;
      if (run > 1 || (value & 0xC0) == 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | run));
      out.push_back(value);
      x += run;
    }
  }
  out.push_back(kPaletteMarker);
  for (const auto &entry : image.palette)
    for (int k = 2; k >= 0; --k) out.push_back(entry[k]);
  return true;
}

}  // namespace tov
