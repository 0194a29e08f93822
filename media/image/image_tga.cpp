// TGA pictures: reading colour-mapped, true-colour (15/16/24/32 bits) and grey files, raw
// or run-length coded, in any corner order; writing 24-bit files raw or run-length coded.
#include <cstring>

#include "media/byte_cursor.h"
#include "media/image/image.h"

namespace tov {

namespace {

using namespace image_detail;

enum : uint8_t { kColourMapped = 1, kTrueColour = 2, kGrey = 3, kRunLength = 8 };
constexpr uint8_t kTopDown = 0x20, kRightToLeft = 0x10;

// Unpacks one stored pixel of `bytes` bytes into blue, green, red, alpha.
void unpack(const uint8_t *s, uint32_t bytes, uint8_t *bgra) {
  if (bytes >= 3) {
    std::memcpy(bgra, s, 3);
    bgra[3] = bytes == 4 ? s[3] : 255;
    return;
  }
  const uint32_t v = s[0] | (s[1] << 8);
  auto widen = [](uint32_t x) { return static_cast<uint8_t>((x << 3) | (x >> 2)); };
  bgra[0] = widen(v & 31);
  bgra[1] = widen((v >> 5) & 31);
  bgra[2] = widen((v >> 10) & 31);
  bgra[3] = (v & 0x8000) ? 255 : 0;
}

}  // namespace

bool tga_decode(std::span<const uint8_t> bytes, Picture &p, bool header_only) {
  ByteCursor c(bytes);
  const uint32_t id_length = c.u8(), map_type = c.u8(), type = c.u8();
  const uint32_t map_first = c.u16le(), map_length = c.u16le(), map_bits = c.u8();
  c.skip(4);
  const uint32_t w = c.u16le(), h = c.u16le(), depth = c.u8(), descriptor = c.u8();
  if (!c.ok() || map_type > 1 || w == 0 || h == 0) return false;
  const uint32_t kind = type & 7;
  const bool rle = (type & kRunLength) != 0;
  if ((type & ~0xBu) != 0 || kind == 0) return false;
  bool ok = false;
  if (kind == kColourMapped) ok = map_type == 1 && depth == 8 && (map_bits == 15 || map_bits == 16 || map_bits == 24 || map_bits == 32);
  if (kind == kTrueColour) ok = depth == 15 || depth == 16 || depth == 24 || depth == 32;
  if (kind == kGrey) ok = depth == 8;
  if (!ok) return false;
  p.info.width = w;
  p.info.height = h;
  p.info.source_bits = depth;
  p.info.bits = depth <= 8 ? 8 : 24;
  p.info.alpha_bits = descriptor & 15;
  if (!size_allowed(w, h)) return false;
  if (header_only) return true;
  c.skip(id_length);
  const uint32_t map_bytes = (map_bits + 7) / 8;
  if (map_type == 1 && kind != kColourMapped) {
    // Only a colour-mapped picture uses its map; any other skips it, whatever its entry size.
    if (!c.skip(static_cast<size_t>(map_length) * map_bytes)) return false;
  } else if (map_type == 1) {
    if (map_first + map_length > 256) return false;
    for (uint32_t i = 0; i < map_length; ++i) {
      const auto e = c.take(map_bytes);
      if (e.empty()) return false;
      uint8_t bgra[4];
      unpack(e.data(), map_bytes, bgra);
      std::memcpy(p.palette[map_first + i], bgra, 3);
    }
  }
  if (kind == kGrey) grey_palette(p, 8);
  if (!picture_allocate(p, w, h, p.info.bits)) return false;
  const bool has_alpha = depth == 32 || (depth == 16 && (descriptor & 15) != 0);
  if (has_alpha) p.alpha.assign(static_cast<size_t>(w) * h, 0);
  const uint32_t pixel_bytes = (depth + 7) / 8;
  const size_t count = static_cast<size_t>(w) * h;
  // Pixels in stored order; packet state survives across rows as the format allows.
  uint8_t value[4] = {};
  uint32_t run = 0, literal = 0;
  for (size_t i = 0; i < count; ++i) {
    if (rle && run == 0 && literal == 0) {
      const uint8_t packet = c.u8();
      if (packet & 0x80) {
        run = (packet & 0x7F) + 1u;
        const auto s = c.take(pixel_bytes);
        if (s.empty()) return false;
        std::memcpy(value, s.data(), pixel_bytes);
      } else {
        literal = packet + 1u;
      }
    }
    const uint8_t *s = value;
    if (!rle || literal > 0) {
      const auto piece = c.take(pixel_bytes);
      if (piece.empty()) return false;
      s = piece.data();
      if (literal > 0) --literal;
    } else {
      --run;
    }
    uint32_t x = static_cast<uint32_t>(i % w), y = static_cast<uint32_t>(i / w);
    if (descriptor & kRightToLeft) x = w - 1 - x;
    if (!(descriptor & kTopDown)) y = h - 1 - y;
    const size_t at = static_cast<size_t>(y) * w + x;
    if (p.info.bits == 8) {
      p.pixels[at] = s[0];
      continue;
    }
    uint8_t bgra[4];
    unpack(s, pixel_bytes, bgra);
    std::memcpy(&p.pixels[3 * at], bgra, 3);
    if (has_alpha) p.alpha[at] = bgra[3];
  }
  return true;
}

bool tga_encode(const Image &image, int setting, std::vector<uint8_t> &out) {
  const bool rle = setting == 1;
  out.assign(18, 0);
  out[2] = static_cast<uint8_t>(kTrueColour | (rle ? kRunLength : 0));
  out[12] = static_cast<uint8_t>(image.width);
  out[13] = static_cast<uint8_t>(image.width >> 8);
  out[14] = static_cast<uint8_t>(image.height);
  out[15] = static_cast<uint8_t>(image.height >> 8);
  out[16] = 24;
  if (image.width > 0xFFFF || image.height > 0xFFFF) return false;
  const std::vector<uint8_t> rows = image_bgr_rows(image);
  // Bottom line first; a packet never crosses a line.
  for (uint32_t r = 0; r < image.height; ++r) {
    const uint8_t *line = rows.data() + static_cast<size_t>(image.height - 1 - r) * image.width * 3;
    if (!rle) {
      out.insert(out.end(), line, line + static_cast<size_t>(image.width) * 3);
      continue;
    }
    auto same = [&](uint32_t a, uint32_t b) { return std::memcmp(line + 3 * a, line + 3 * b, 3) == 0; };
    uint32_t x = 0;
    while (x < image.width) {
      uint32_t n = 1;
      while (x + n < image.width && n < 128 && same(x, x + n)) ++n;
      if (n > 1) {
        out.push_back(static_cast<uint8_t>(0x80 | (n - 1)));
        out.insert(out.end(), line + 3 * x, line + 3 * x + 3);
      } else {
        while (x + n < image.width && n < 128 && !(x + n + 1 < image.width && same(x + n, x + n + 1))) ++n;
        out.push_back(static_cast<uint8_t>(n - 1));
        out.insert(out.end(), line + 3 * x, line + 3 * (x + n));
      }
      x += n;
    }
  }
  return true;
}

}  // namespace tov
