// BMP pictures: reading 1/4/8-bit indexed (also RLE8 and RLE4), 16/32-bit with bit fields
// and 24-bit rows; writing uncompressed 8- and 24-bit files.
#include <bit>
#include <cstring>

#include "media/byte_cursor.h"
#include "media/image/image.h"

namespace tov {

namespace {

using namespace image_detail;

// Decodes BMP bytes into a packed picture with its top row first, and encodes an image as an
// uncompressed BMP. Decoding moves one cursor through fixed stages: the header is read and
// checked, the palette is taken from where the header ends, and the cursor then jumps to the
// stored data offset, where either the run-length reader or the plain row reader fills the pixels.
// Later stages rely on the header checks for valid combinations of depth and compression.
constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;

// Once read_header succeeds, width and height are positive, and top_down holds what the sign of
// the height said. masks are in red, green, blue order.
struct BmpHeader {
  uint32_t data_offset = 0;
  uint32_t header_size = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t bit_count = 0;
  uint32_t compression = 0;
  uint32_t colours = 0;
  uint32_t masks[4] = {};
  bool top_down = false;
};

// One channel taken from a pixel by its mask, scaled to 8 bits.
struct Field {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;
  uint8_t take(uint32_t pixel) const {
    if (max == 0) return 0;
    // Scales by the channel's own maximum: 16 in a 5-bit field gives 16 * 255 / 31 = 131. The
    // product is 64-bit because a wide mask would overflow 32 bits.
    return static_cast<uint8_t>(static_cast<uint64_t>((pixel & mask) >> shift) * 255 / max);
  }
};

Field make_field(uint32_t mask) {
  Field f;
  // An empty mask has no lowest set bit, and shifting by the resulting 32 would be undefined. The
  // field keeps max 0, which take turns into 0.
  if (mask == 0) return f;
  f.mask = mask;
  f.shift = std::countr_zero(mask);
  f.max = mask >> f.shift;
  return f;
}

bool read_header(ByteCursor &c, BmpHeader &h) {
  if (c.u8() != 'B' || c.u8() != 'M') return false;
  c.skip(8);
  h.data_offset = c.u32le();
  h.header_size = c.u32le();
  // This short form has 16-bit sides and no compression or colour count, so those two stay 0:
  // plain rows and a full palette.
  if (h.header_size == 12) {
    h.width = c.u16le();
    h.height = static_cast<int16_t>(c.u16le());
    c.u16le();
    h.bit_count = c.u16le();
  } else if (h.header_size >= 40 && h.header_size <= 256) {
    h.width = static_cast<int32_t>(c.u32le());
    h.height = static_cast<int32_t>(c.u32le());
    c.u16le();
    h.bit_count = c.u16le();
    h.compression = c.u32le();
    c.skip(12);
    h.colours = c.u32le();
    c.skip(4);
    const bool masks_inside = h.header_size >= 52;
    const uint32_t mask_count = h.header_size >= 56 ? 4 : 3;
    if (h.compression == kBitFields || masks_inside)
      for (uint32_t i = 0; i < mask_count; ++i) h.masks[i] = c.u32le();
    // Places the cursor at the palette, whatever header fields were left unread. A 40-byte header
    // with bit fields has 12 bytes of masks behind it, giving 14 + 40 + 12 = 66; from 52 bytes on,
    // the masks lie inside the header.
    c.seek(14 + h.header_size + (h.compression == kBitFields && !masks_inside ? 12 : 0));
  } else {
    return false;
  }
  // INT32_MIN is refused because negating it below would overflow.
  if (!c.ok() || h.width <= 0 || h.height == 0 || h.height == INT32_MIN) return false;
  h.top_down = h.height < 0;
  if (h.top_down) h.height = -h.height;
  switch (h.bit_count) {
    case 1: case 4: case 8: return h.compression == kRgb || (h.compression == kRle8 && h.bit_count == 8) ||
                                   (h.compression == kRle4 && h.bit_count == 4);
    case 16: case 32: return h.compression == kRgb || h.compression == kBitFields;
    case 24: return h.compression == kRgb;
    default: return false;
  }
}

bool read_palette(ByteCursor &c, const BmpHeader &h, Picture &p) {
  const uint32_t max = 1u << h.bit_count;
  // A count of 0 means a full palette, and a larger count than the depth can index is cut down, so
  // the 256 entries are never overrun: 4-bit files read at most 16.
  const uint32_t count = h.colours == 0 || h.colours > max ? max : h.colours;
  const uint32_t entry = h.header_size == 12 ? 3 : 4;
  for (uint32_t i = 0; i < count; ++i) {
    const auto e = c.take(entry);
    if (e.empty()) return false;
    std::memcpy(p.palette[i], e.data(), 3);
  }
  return true;
}

// Run-length coded rows (RLE8 with 8-bit, RLE4 with 4-bit pixels) into indices; rows are
// numbered bottom first as stored, so row r lands at picture row height - 1 - r.
bool read_rle(ByteCursor &c, const BmpHeader &h, Picture &p) {
  const uint32_t w = p.info.width, height = p.info.height;
  uint32_t x = 0, y = 0;
  // Pixels outside the picture are dropped while x still advances, so an overlong run cannot write
  // past its row.
  auto put = [&](uint8_t value) {
    if (x < w && y < height) p.pixels[static_cast<size_t>(height - 1 - y) * w + x] = value;
    ++x;
  };
  const bool four = h.bit_count == 4;
  while (c.ok() && y < height) {
    const uint8_t count = c.u8();
    const uint8_t value = c.u8();
    if (count > 0) {
      // In RLE4 the two halves of value alternate, high half first: count 3 with value 0x5A gives
      // 5, 10, 5.
      for (uint32_t i = 0; i < count; ++i) put(four ? ((i & 1) ? value & 15 : value >> 4) : value);
    } else if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      return c.ok();
    } else if (value == 2) {
      // A jump leaves the skipped pixels at index 0, as picture_allocate set them.
      x += c.u8();
      y += c.u8();
    } else {
      const uint32_t bytes = four ? (value + 1u) / 2 : value;
      // Literal runs are padded to an even length: 5 pixels take 6 bytes in RLE8, and 3 rounded up
      // to 4 in RLE4.
      const auto run = c.take(bytes + (bytes & 1));
      if (run.empty()) return false;
      for (uint32_t i = 0; i < value; ++i) put(four ? ((i & 1) ? run[i / 2] & 15 : run[i / 2] >> 4) : run[i]);
    }
  }
  // The end marker is optional: once y reaches height, the picture counts as complete.
  return c.ok() || y >= height;
}

bool read_rows(ByteCursor &c, const BmpHeader &h, Picture &p) {
  const uint32_t w = p.info.width;
  // Rows are padded to 4 bytes: 3 pixels of 24 bits need 72 bits, and (72 + 31) / 32 * 4 gives 12
  // bytes.
  const size_t stride = ((static_cast<size_t>(w) * h.bit_count + 31) / 32) * 4;
  Field fields[3];
  if (h.bit_count == 16 || h.bit_count == 32) {
    uint32_t masks[3] = {h.masks[0], h.masks[1], h.masks[2]};
    if (h.compression != kBitFields) {
      if (h.bit_count == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
      else masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    }
    for (int i = 0; i < 3; ++i) fields[i] = make_field(masks[i]);
  }
  for (uint32_t r = 0; r < p.info.height; ++r) {
    const auto row = c.take(stride);
    if (row.empty()) return false;
    const uint32_t y = h.top_down ? r : p.info.height - 1 - r;
    uint8_t *out = p.pixels.data() + static_cast<size_t>(y) * w * (p.info.bits / 8);
    switch (h.bit_count) {
      case 1: case 4: case 8: {
        const uint32_t per_byte = 8 / h.bit_count, mask = (1u << h.bit_count) - 1;
        for (uint32_t x = 0; x < w; ++x) {
          // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1 by
          // 0.
          const uint32_t shift = (per_byte - 1 - x % per_byte) * h.bit_count;
          out[x] = static_cast<uint8_t>((row[x / per_byte] >> shift) & mask);
        }
        break;
      }
      case 24: std::memcpy(out, row.data(), static_cast<size_t>(w) * 3); break;
      default: {
        const uint32_t bytes = h.bit_count / 8;
        for (uint32_t x = 0; x < w; ++x) {
          uint32_t pixel = 0;
          for (uint32_t b = 0; b < bytes; ++b) pixel |= static_cast<uint32_t>(row[x * bytes + b]) << (8 * b);
          // The fields are in red, green, blue order, while the picture stores blue first.
          out[3 * x] = fields[2].take(pixel);
          out[3 * x + 1] = fields[1].take(pixel);
          out[3 * x + 2] = fields[0].take(pixel);
        }
      }
    }
  }
  return true;
}

}  // namespace

bool bmp_decode(std::span<const uint8_t> bytes, Picture &p, bool header_only) {
  ByteCursor c(bytes);
  BmpHeader h;
  if (!read_header(c, h)) return false;
  const uint32_t bits = h.bit_count <= 8 ? 8 : 24;
  p.info.width = static_cast<uint32_t>(h.width);
  p.info.height = static_cast<uint32_t>(h.height);
  p.info.bits = bits;
  p.info.source_bits = h.bit_count;
  // Tested before the header_only return, so an information request refuses the same sizes as a
  // full decode.
  if (!size_allowed(p.info.width, p.info.height)) return false;
  if (header_only) return true;
  // Must come before the seek to data_offset, since the palette is found only by the cursor's
  // position after read_header.
  if (h.bit_count <= 8 && !read_palette(c, h, p)) return false;
  if (!picture_allocate(p, p.info.width, p.info.height, bits) || !c.seek(h.data_offset)) return false;
  // read_rle numbers rows from the bottom only, so a top-down file with run-length coding is
  // refused.
  if (h.compression == kRle8 || h.compression == kRle4) return !h.top_down && read_rle(c, h, p);
  return read_rows(c, h, p);
}

bool bmp_encode(const Image &image, std::vector<uint8_t> &out) {
  const uint32_t palette_bytes = image.bits == 8 ? 1024 : 0;
  const uint32_t offset = 14 + 40 + palette_bytes;
  const uint64_t data = static_cast<uint64_t>(image.pitch) * image.height;
  // The file size is stored in 32 bits, so a larger total cannot be written.
  if (offset + data > 0xFFFFFFFFu) return false;
  out.clear();
  out.push_back('B');
  out.push_back('M');
  put32le(out, static_cast<uint32_t>(offset + data));
  put32le(out, 0);
  put32le(out, offset);
  put32le(out, 40);
  put32le(out, image.width);
  // Written as a positive height, which marks the rows as bottom-up.
  put32le(out, image.height);
  put16le(out, 1);
  put16le(out, image.bits);
  put32le(out, kRgb);
  put32le(out, static_cast<uint32_t>(data));
  put32le(out, 2835);
  put32le(out, 2835);
  put32le(out, image.bits == 8 ? 256 : 0);
  put32le(out, 0);
  if (image.bits == 8)
    for (const auto &entry : image.palette) out.insert(out.end(), entry, entry + 4);
  // The image's rows are already bottom-up with a 4-byte aligned pitch, as BMP stores them.
  out.insert(out.end(), image.pixels, image.pixels + data);
  return true;
}

}  // namespace tov
