// Flic chunk decoding: palettes, byte runs, line and word deltas, black and raw frames.
#include <cstring>

#include "media/byte_cursor.h"
#include "media/flic/flic_format.h"

namespace tov::flic {

namespace {

// Each packet holds a skip, a count and that many colours. The index carries on from packet to
// packet, and skipped entries keep their old colours.
void decode_palette(ByteCursor c, uint8_t *palette, bool six_bit) {
  const uint32_t packets = c.u16le();
  uint32_t index = 0;
  for (uint32_t p = 0; p < packets && c.ok(); ++p) {
    index += c.u8();
    uint32_t count = c.u8();
    if (count == 0) count = 256;
    for (uint32_t i = 0; i < count; ++i, ++index) {
      uint8_t rgb[3] = {c.u8(), c.u8(), c.u8()};
      // Checked before storing, so a colour cut short by the end of the data never reaches the
      // palette.
      if (!c.ok()) return;
      // Surplus colours are still read, which keeps the cursor aligned with the next packet.
      if (index >= 256) continue;
      // Repeating the top bits at the bottom spreads 0-63 over 0-255: 63 becomes 255 and 32
      // becomes 130.
      for (int k = 0; k < 3; ++k) palette[3 * index + k] = six_bit ? static_cast<uint8_t>((rgb[k] << 2) | (rgb[k] >> 4)) : rgb[k];
    }
  }
}

// Writes one pixel when it lies inside the canvas.
inline void put(const Canvas &canvas, uint32_t x, uint32_t y, uint8_t value) {
  if (x < canvas.width && y < canvas.height) canvas.pixels[static_cast<size_t>(y) * canvas.pitch + x] = value;
}

// Rows are filled from the top until x reaches the width. A negative count introduces literal
// bytes, a positive one a repeated value: 0xFD is followed by 3 literals. The two delta decoders
// use the opposite signs.
void decode_byte_run(ByteCursor c, const Canvas &canvas) {
  for (uint32_t y = 0; y < canvas.height && c.ok(); ++y) {
    c.u8();  // the packet count, which the row width makes redundant
    uint32_t x = 0;
    while (x < canvas.width && c.ok()) {
      const auto n = static_cast<int8_t>(c.u8());
      if (n < 0) {
        for (int i = 0; i < -n; ++i) put(canvas, x++, y, c.u8());
      } else {
        const uint8_t value = c.u8();
        for (int i = 0; i < n; ++i) put(canvas, x++, y, value);
      }
    }
  }
}

void decode_copy(ByteCursor c, const Canvas &canvas) {
  for (uint32_t y = 0; y < canvas.height; ++y) {
    const auto row = c.take(canvas.width);
    // Rows after the data runs out keep their previous pixels.
    if (row.empty()) return;
    std::memcpy(canvas.pixels + static_cast<size_t>(y) * canvas.pitch, row.data(), canvas.width);
  }
}

// Changes only the listed pixels, so the canvas must still hold the previous frame. Skips are
// relative to the end of the last packet: skip 2 with 3 pixels fills columns 2-4, and a further
// skip of 1 starts at column 6.
void decode_line_delta(ByteCursor c, const Canvas &canvas) {
  uint32_t y = c.u16le();
  const uint32_t lines = c.u16le();
  for (uint32_t line = 0; line < lines && c.ok(); ++line, ++y) {
    const uint32_t packets = c.u8();
    uint32_t x = 0;
    for (uint32_t p = 0; p < packets && c.ok(); ++p) {
      x += c.u8();
      const auto n = static_cast<int8_t>(c.u8());
      if (n > 0) {
        for (int i = 0; i < n; ++i) put(canvas, x++, y, c.u8());
      } else {
        const uint8_t value = c.u8();
        for (int i = 0; i < -n; ++i) put(canvas, x++, y, value);
      }
    }
  }
}

void decode_word_delta(ByteCursor c, const Canvas &canvas) {
  const uint32_t lines = c.u16le();
  uint32_t y = 0;
  // Only lines that carry packets count towards the total; lines passed over by a skip word do
  // not.
  for (uint32_t line = 0; line < lines && c.ok() && y < canvas.height; ++line, ++y) {
    uint32_t packets = 0;
    for (;;) {
      const uint16_t word = c.u16le();
      if (!c.ok()) return;
      if ((word & 0xC000) == 0xC000) {
        // For example, 0xFFFD moves down 3 lines.
        y += 0x10000u - word;  // minus the word: lines to skip
      } else if ((word & 0xC000) == 0x8000) {
        // The low byte is the row's last pixel, which pairs alone cannot reach when the width is
        // odd. More control words may follow before the packet count.
        put(canvas, canvas.width - 1, y, static_cast<uint8_t>(word));
      } else {
        packets = word;
        break;
      }
      // A skip can leave the canvas, and nothing below it is worth decoding.
      if (y >= canvas.height) return;
    }
    uint32_t x = 0;
    for (uint32_t p = 0; p < packets && c.ok(); ++p) {
      x += c.u8();
      const auto n = static_cast<int8_t>(c.u8());
      if (n > 0) {
        // Counts are in pairs while the skip is in single pixels, so n = 3 writes 6 pixels.
        for (int i = 0; i < n; ++i) {
          put(canvas, x++, y, c.u8());
          put(canvas, x++, y, c.u8());
        }
      } else {
        const uint8_t a = c.u8(), b = c.u8();
        for (int i = 0; i < -n; ++i) {
          put(canvas, x++, y, a);
          put(canvas, x++, y, b);
        }
      }
    }
  }
}

}  // namespace

// Applies the chunks in stored order to the same canvas and palette, so later ones overwrite
// earlier ones. The result tells whether a palette chunk was met, not whether a colour differs.
bool decode_chunks(std::span<const uint8_t> frame, uint32_t chunk_count, const Canvas &canvas, uint8_t *palette) {
  bool palette_changed = false;
  size_t position = 0;
  for (uint32_t i = 0; i < chunk_count; ++i) {
    ByteCursor header(frame, position);
    const uint32_t size = header.u32le();
    const uint16_t type = header.u16le();
    // A size below the header's own would stall the walk or step back into this header.
    if (!header.ok() || size < kChunkHeaderBytes) break;
    // A chunk that claims more than the frame holds is cut at the frame's end.
    const size_t end = size > frame.size() - position ? frame.size() : position + size;
    // The span stops at the chunk's end, so the decoder is not handed the next chunk's bytes.
    const ByteCursor body(frame.subspan(0, end), position + kChunkHeaderBytes);
    switch (type) {
      case kColour256: decode_palette(body, palette, false), palette_changed = true; break;
      case kColour64: decode_palette(body, palette, true), palette_changed = true; break;
      case kByteRun: decode_byte_run(body, canvas); break;
      case kCopy: decode_copy(body, canvas); break;
      case kLineDelta: decode_line_delta(body, canvas); break;
      case kWordDelta: decode_word_delta(body, canvas); break;
      case kBlack:
        // Cleared row by row, leaving any bytes between the width and the pitch alone.
        for (uint32_t y = 0; y < canvas.height; ++y) std::memset(canvas.pixels + static_cast<size_t>(y) * canvas.pitch, 0, canvas.width);
        break;
      default: break;  // other chunk types are skipped
    }
    // Advances by the stated size, not by what the decoder consumed, so padding or a decoder that
    // stops early does not misplace the next header.
    position = end;
  }
  return palette_changed;
}

}  // namespace tov::flic
