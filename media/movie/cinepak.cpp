// 'cvid' decoding: strip and chunk parsing, codebook loads and block painting.
#include "media/movie/cinepak.h"

#include <algorithm>

#include "media/movie/byte_cursor.h"

namespace tov::media {

namespace {

// Each strip keeps two codebooks of 256 six-byte vectors, about 3 KB, so this also limits what a
// frame can make the decoder allocate.
constexpr size_t kMaxStrips = 32;

// Chroma is signed around zero. For y = 100, u = 10, v = 20 the result is red 140, green 75, blue
// 120.
uint32_t vector_pixel(const uint8_t y, int8_t u, int8_t v) {
  const auto clamp = [](int c) { return static_cast<uint32_t>(std::clamp(c, 0, 255)); };
  const uint32_t r = clamp(y + 2 * v);
  const uint32_t g = clamp(y - u / 2 - v);
  const uint32_t b = clamp(y + 2 * u);
  return 0xFF000000u | r << 16 | g << 8 | b;
}

// Blocks are always 4×4, so they can overhang the picture. At width 10 the third block starts at 8
// and its last two columns are dropped here.
void put_pixel(FrameBuffer &out, int32_t x, int32_t y, uint32_t pixel) {
  if (x < out.width() && y < out.height()) store32(out.row(y) + static_cast<size_t>(x) * 4, pixel);
}

}  // namespace

// Chunks are handled in stored order, so codebook loads affect the block chunks after them. Chunks
// with other ids are skipped by their size.
bool CinepakDecoder::decode_strip(std::span<const uint8_t> strip, Strip &books, int32_t top, int32_t bottom,
                                  FrameBuffer &out) {
  ByteCursor in(strip);
  while (in.remaining() >= 4) {
    const uint16_t id = in.be16();
    const uint16_t size = in.be16();
    // The size counts the chunk's own 4-byte header.
    if (size < 4) return false;
    ByteCursor chunk(in.bytes(size - 4u));
    if (!in.ok()) return false;
    if ((id & 0xF000) == 0x2000) {
      // The id's bits select the load: 0x2500 is a partial grey load of the V4 book.
      Codebook &book = (id & 0x0200) ? books.v1 : books.v4;
      const bool grey = (id & 0x0400) != 0;
      const bool partial = (id & 0x0100) != 0;
      uint32_t flags = 0;
      uint32_t mask = 0;
      // A chunk may end early; the entries it doesn't reach keep their earlier values.
      for (size_t i = 0; i < 256 && chunk.remaining() > 0; ++i) {
        if (partial) {
          // In a partial load one 32-bit word says which of the next 32 entries follow.
          if ((i & 31) == 0) {
            flags = chunk.be32();
            mask = 0x80000000u;
          }
          const bool update = (flags & mask) != 0;
          mask >>= 1;
          if (!update) continue;
        }
        Vector &entry = book[i];
        for (uint8_t &y : entry.y) y = chunk.u8();
        entry.u = grey ? 0 : static_cast<int8_t>(chunk.u8());
        entry.v = grey ? 0 : static_cast<int8_t>(chunk.u8());
        if (!chunk.ok()) return false;
      }
    } else if (id == 0x3000 || id == 0x3100 || id == 0x3200) {
      uint32_t flags = 0;
      uint32_t mask = 0;
      const auto next_bit = [&]() {
        if (mask == 0) {
          flags = chunk.be32();
          mask = 0x80000000u;
        }
        const bool bit = (flags & mask) != 0;
        mask >>= 1;
        return bit;
      };
      for (int32_t y = top; y < bottom && chunk.ok(); y += 4) {
        for (int32_t x = 0; x < out.width() && chunk.ok(); x += 4) {
          // Data ending between blocks is accepted, and the rest of the strip keeps the previous
          // picture.
          if (chunk.remaining() == 0 && mask == 0) return true;
          // In an inter chunk a clear first bit leaves the block unchanged.
          if (id == 0x3100 && !next_bit()) continue;
          const bool v4 = id != 0x3200 && next_bit();
          if (!chunk.ok()) return false;
          if (v4) {
            for (int q = 0; q < 4; ++q) {
              const Vector &e = books.v4[chunk.u8()];
              const int32_t qx = x + (q & 1) * 2;
              const int32_t qy = y + (q >> 1) * 2;
              for (int p = 0; p < 4; ++p) put_pixel(out, qx + (p & 1), qy + (p >> 1), vector_pixel(e.y[p], e.u, e.v));
            }
          } else {
            const Vector &e = books.v1[chunk.u8()];
            for (int p = 0; p < 16; ++p) {
              // One vector is doubled in size to cover the block: p = 6 is row 1, column 2, so it
              // takes luma 1, the top right.
              const int quadrant = ((p >> 3) << 1) | ((p & 3) >> 1);
              put_pixel(out, x + (p & 3), y + (p >> 2), vector_pixel(e.y[quadrant], e.u, e.v));
            }
          }
        }
      }
      if (!chunk.ok()) return false;
    }
  }
  return true;
}

bool CinepakDecoder::decode(std::span<const uint8_t> frame, FrameBuffer &out, std::string &error) {
  error = "damaged 'cvid' frame";
  if (out.bits() != 32) return false;
  ByteCursor in(frame);
  const uint8_t flags = in.u8();
  in.skip(3);  // frame length: often wrong in files, the strips say where data ends
  in.skip(4);  // width and height: the stream's own are used
  const uint16_t strip_count = in.be16();
  if (!in.ok() || strip_count > kMaxStrips) return false;
  // The list never shrinks, because codebooks carry over from frame to frame.
  if (strips_.size() < strip_count) strips_.resize(strip_count);
  int32_t top = 0;
  for (uint16_t i = 0; i < strip_count; ++i) {
    in.skip(2);  // key or inter strip: the chunk ids say which
    const uint16_t size = in.be16();
    in.skip(4);
    const uint16_t strip_height = in.be16();
    in.skip(2);
    if (!in.ok() || size < 12) return false;
    const std::span<const uint8_t> body = in.bytes(size - 12u);
    if (!in.ok()) return false;
    // Without flag bit 0 a strip starts from the codebooks of the strip above it.
    if (i > 0 && (flags & 1) == 0) strips_[i] = strips_[i - 1];
    // Strip heights are relative, so each strip starts where the one above ended.
    const int32_t bottom = std::min(top + strip_height, out.height());
    if (!decode_strip(body, strips_[i], top, bottom, out)) return false;
    top = bottom;
  }
  error.clear();
  return true;
}

}  // namespace tov::media
