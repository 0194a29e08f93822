// AVI video codecs: uncompressed and bit-field DIBs, RLE8 and RLE4, raw YUV layouts,
// 'CRAM', 'cvid' and Motion-JPEG; the factory that picks one from a bitmap header.
#include "media/avi/avi_codecs.h"

#include <algorithm>
#include <cstring>

#include "media/avi/avi_mjpeg.h"
#include "media/movie/byte_cursor.h"
#include "media/movie/decimal.h"
#include "media/movie/cinepak.h"
#include "media/movie/packed_yuv.h"
#include "media/movie/still_codecs.h"

namespace tov::media {

namespace {

// These compression values are plain numbers; the other codecs are told by four characters packed
// low byte first.
constexpr uint32_t kRgb = 0;
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
constexpr uint32_t kBitFields = 3;

// The part of the stored header the codecs need. A colours_used of 0 stands for the full 2^bits
// palette, which load_palette works out.
struct BitmapHeader {
  uint32_t header_size = 0;
  int32_t width = 0;
  int32_t height = 0;  // negative: rows stored top first
  uint16_t bits = 0;
  uint32_t compression = 0;
  uint32_t colours_used = 0;
};

// The fields of a stream's bitmap header. False when it is too short or damaged.
bool read_bitmap_header(std::span<const uint8_t> bytes, BitmapHeader &h) {
  ByteCursor in(bytes);
  h.header_size = in.le32();
  h.width = static_cast<int32_t>(in.le32());
  h.height = static_cast<int32_t>(in.le32());
  in.skip(2);
  h.bits = in.le16();
  h.compression = in.le32();
  // Passes over the image size and the two resolution fields, so that the next read lands on the
  // count of palette colours at offset 32.
  in.skip(12);
  h.colours_used = in.le32();
  // INT32_MIN is refused because callers negate a negative height, and that one value has no
  // positive counterpart. The header_size field is not compared with the bytes present here; code
  // that reads behind the header has to do that itself.
  return in.ok() && h.header_size >= 40 && h.height != INT32_MIN;
}

// Bytes per stored row of a DIB: rows are padded to 32 bits.
size_t dib_stride(int32_t width, uint32_t bits) { return ((static_cast<size_t>(width) * bits + 31) / 32) * 4; }

// Row y of the picture (0 = top) inside a stored DIB.
const uint8_t *dib_row(std::span<const uint8_t> frame, size_t stride, int32_t height, bool top_down, int32_t y) {
  // In a bottom-up picture of height 3, row 0 of the picture is stored row 2. Only the row order
  // changes, never the order of pixels within a row.
  return frame.data() + stride * static_cast<size_t>(top_down ? y : height - 1 - y);
}

// Expands 1-bit and 4-bit pixels to one palette index per byte and 16-bit pixels to 32 bits, and
// copies the other depths unchanged. The buffer's depth must be the out_bits that
// make_avi_video_codec chose for the same bits.
class UncompressedCodec final : public AviVideoCodec {
 public:
  UncompressedCodec(uint32_t bits, bool top_down, uint32_t red_mask) : bits_(bits), top_down_(top_down), red_mask_(red_mask) {}
  bool decode(std::span<const uint8_t> frame, FrameBuffer &out, std::string &error) override {
    // For example, 5 pixels of 24 bits are 120 bits: (120 + 31) / 32 = 4 words, so each row takes
    // 16 bytes, the last of them padding.
    const size_t stride = dib_stride(out.width(), bits_);
    // This one check covers every row read below. Longer frames are accepted and their extra bytes
    // ignored.
    if (frame.size() < stride * static_cast<size_t>(out.height())) {
      error = "uncompressed frame is shorter than its picture";
      return false;
    }
    for (int32_t y = 0; y < out.height(); ++y) {
      const uint8_t *src = dib_row(frame, stride, out.height(), top_down_, y);
      uint8_t *dst = out.row(y);
      switch (bits_) {
        case 1:
        case 4:
          for (int32_t x = 0; x < out.width(); ++x) {
            // The leftmost pixel sits in the highest bits of its byte. With 4 bits and x = 3, bit
            // is 12: byte 1, shifted by 8 - 4 - 4 = 0, which gives the low half.
            const size_t bit = static_cast<size_t>(x) * bits_;
            dst[x] = static_cast<uint8_t>((src[bit / 8] >> (8 - bits_ - bit % 8)) & ((1u << bits_) - 1));
          }
          break;
        case 16:
          for (int32_t x = 0; x < out.width(); ++x) {
            const uint32_t v = src[2 * x] | static_cast<uint32_t>(src[2 * x + 1]) << 8;
            // A format without masks arrives here with the factory's default mask 0x7C00, so plain
            // 16-bit video is read as 5-5-5.
            store32(dst + 4 * x, red_mask_ == 0xF800 ? rgb565_to_bgra(v) : rgb555_to_bgra(v));
          }
          break;
        default:  // 8, 24 and 32 bits are stored as the buffer holds them
          // Copies the pixels without the row's padding, since the buffer's rows need not be
          // spaced like the stored ones.
          std::memcpy(dst, src, static_cast<size_t>(out.width()) * bits_ / 8);
          break;
      }
    }
    return true;
  }

 private:
  uint32_t bits_;
  bool top_down_;
  uint32_t red_mask_;
};

// RLE8 and RLE4: runs and literal strings painted from the bottom row up; pixels a frame
// skips keep the previous picture.
class RleCodec final : public AviVideoCodec {
 public:
  explicit RleCodec(bool four_bit) : four_bit_(four_bit) {}
  // The picture is built on the one before it, so out must still hold the previous frame when
  // decode is called.
  bool delta() const override { return true; }
  bool decode(std::span<const uint8_t> frame, FrameBuffer &out, std::string &error) override {
    ByteCursor in(frame);
    int32_t x = 0;
    int32_t y = out.height() - 1;  // rows count from the bottom
    // x advances even when the pixel falls outside the picture, so an overlong run is clipped at
    // the right edge and does not wrap into the next row.
    const auto put = [&](uint8_t index) {
      if (x < out.width() && y >= 0) out.row(y)[x] = index;
      ++x;
    };
    // Each code takes two bytes; a single byte left at the end is ignored.
    while (in.remaining() >= 2) {
      const uint8_t count = in.u8();
      const uint8_t value = in.u8();
      if (count > 0) {
        // In RLE4 the two halves of value alternate, high half first: count 5 with value 0x12
        // paints 1, 2, 1, 2, 1.
        for (uint32_t i = 0; i < count; ++i) put(four_bit_ ? static_cast<uint8_t>(i & 1 ? value & 15 : value >> 4) : value);
      } else if (value == 0) {
        // Value 0 after a zero count ends the row: painting goes on at the left edge of the row
        // above.
        x = 0;
        --y;
      } else if (value == 1) {
        return true;
      } else if (value == 2) {
        // Moves right and up without painting; the pixels passed over keep their old content.
        x += in.u8();
        y -= in.u8();
      } else {
        // value is a pixel count of 3 to 255 here. In RLE4, 5 pixels take (5 + 1) / 2 = 3 bytes,
        // and the skip after the loop then drops one pad byte.
        const size_t bytes = four_bit_ ? (value + 1u) / 2 : value;
        const std::span<const uint8_t> literal = in.bytes(bytes);
        // Must come before the loop, which indexes literal by the count the frame claims.
        if (!in.ok()) break;
        for (uint32_t i = 0; i < value; ++i)
          put(four_bit_ ? static_cast<uint8_t>(i & 1 ? literal[i / 2] & 15 : literal[i / 2] >> 4) : literal[i]);
        in.skip(bytes & 1);  // literals are padded to 16 bits
      }
      // y is -1 after a row end that closes the top row, which is normal just before the
      // end-of-picture code. Further up nothing can be painted any more, as y never grows, so the
      // rest of the frame is dropped without an error.
      if (y < -1) break;
    }
    if (!in.ok()) {
      error = "damaged RLE frame";
      return false;
    }
    return true;  // a frame may end without its end-of-picture code
  }

 private:
  bool four_bit_;
};

// The first two interleave luma and chroma in one plane, the next two keep three separate planes,
// and the last has luma only.
enum class YuvLayout { kYuy2, kUyvy, kI420, kYv12, kGrey };

// Where the planes of a planar frame lie: the bytes per luma and chroma row, the starts of
// the two chroma planes and the frame's size.
struct PlaneLayout {
  size_t luma_stride = 0;
  size_t chroma_stride = 0;
  size_t first_chroma = 0;
  size_t second_chroma = 0;
  size_t bytes = 0;
};

// Rounds up to a multiple of step, which must not be 0: 5 with step 4 gives 8.
size_t round_up(size_t value, size_t step) { return (value + step - 1) / step * step; }

// Planes packed tight, or with every row rounded up to 4 bytes and the luma plane's height
// rounded up to even (as some writers store them). Grey frames have no chroma planes.
PlaneLayout plane_layout(size_t width, size_t height, bool padded, bool grey) {
  // A 5x3 picture has chroma planes of 3x2, rounded up so that the odd last column and row get a
  // sample. Packed tight, the chroma planes start at 15 and 21 and the frame has 27 bytes. Padded,
  // the rows take 8 and 4 bytes and luma counts 4 rows, so they start at 32 and 40 and the frame
  // has 48 bytes.
  PlaneLayout l;
  const size_t chroma_width = (width + 1) / 2;
  const size_t chroma_height = (height + 1) / 2;
  l.luma_stride = padded ? round_up(width, 4) : width;
  l.chroma_stride = padded ? round_up(chroma_width, 4) : chroma_width;
  l.first_chroma = l.luma_stride * (padded && !grey ? round_up(height, 2) : height);
  l.second_chroma = l.first_chroma + l.chroma_stride * chroma_height;
  l.bytes = grey ? l.first_chroma : l.second_chroma + l.chroma_stride * chroma_height;
  return l;
}

// Converts to 32-bit pixels, except for grey frames, which are copied as 8-bit indices into the
// grey palette the factory sets up.
class YuvCodec final : public AviVideoCodec {
 public:
  explicit YuvCodec(YuvLayout layout) : layout_(layout) {}
  bool decode(std::span<const uint8_t> frame, FrameBuffer &out, std::string &error) override {
    if (layout_ == YuvLayout::kYuy2 || layout_ == YuvLayout::kUyvy) {
      // Packed frames only need to be long enough, whereas planar ones below must match a layout's
      // size exactly.
      if (frame.size() < packed_422_row_bytes(out.width()) * static_cast<size_t>(out.height())) {
        error = "YUV frame is shorter than its picture";
        return false;
      }
      return decode_packed_422(frame, packed_422_row_bytes(out.width()),
                               layout_ == YuvLayout::kYuy2 ? Packed422::kYuyv : Packed422::kUyvy, out);
    }
    const size_t w = static_cast<size_t>(out.width());
    const size_t h = static_cast<size_t>(out.height());
    const bool grey = layout_ == YuvLayout::kGrey;
    // The frame's size tells the layout; a size that fits neither would decode as noise.
    PlaneLayout l = plane_layout(w, h, false, grey);
    // The tight layout is tried first. Where width and height need no rounding both layouts are
    // the same, so the order matters only for the other sizes.
    if (frame.size() != l.bytes) l = plane_layout(w, h, true, grey);
    if (frame.size() != l.bytes) {
      error = "YUV frame size matches no plane layout of its picture";
      return false;
    }
    const uint8_t *p = frame.data();
    // I420 stores blue difference first, YV12 red difference first.
    const uint8_t *cb_plane = p + (layout_ == YuvLayout::kI420 ? l.first_chroma : l.second_chroma);
    const uint8_t *cr_plane = p + (layout_ == YuvLayout::kI420 ? l.second_chroma : l.first_chroma);
    for (size_t y = 0; y < h; ++y) {
      uint8_t *dst = out.row(static_cast<int32_t>(y));
      const uint8_t *luma = p + y * l.luma_stride;
      if (grey) {
        std::memcpy(dst, luma, w);
        continue;
      }
      const uint8_t *cb = cb_plane + (y / 2) * l.chroma_stride;
      const uint8_t *cr = cr_plane + (y / 2) * l.chroma_stride;
      // Each chroma sample serves a 2x2 group of pixels; in a row of 5 pixels the last one uses
      // sample 2, the last of 3.
      for (size_t x = 0; x < w; ++x) store32(dst + 4 * x, ycbcr_to_bgra(luma[x], cb[x / 2], cr[x / 2]));
    }
    return true;
  }

 private:
  YuvLayout layout_;
};

// 'CRAM': 4×4 blocks from the bottom-left, each skipped, filled with one colour, or
// painted with two colours (or two per quadrant) by a 16-bit mask; 8 or 16 bits.
class CramCodec final : public AviVideoCodec {
 public:
  explicit CramCodec(bool eight_bit) : eight_bit_(eight_bit) {}
  bool delta() const override { return true; }
  bool decode(std::span<const uint8_t> frame, FrameBuffer &out, std::string &error) override {
    ByteCursor in(frame);
    const int32_t blocks_wide = out.width() / 4;
    const int32_t blocks_high = out.height() / 4;
    // Blocks still to be left unchanged. The count lives outside both loops because a skip may run
    // on into the next row of blocks.
    uint32_t skip = 0;
    for (int32_t by = blocks_high - 1; by >= 0; --by) {
      for (int32_t bx = 0; bx < blocks_wide; ++bx) {
        if (skip > 0) {
          --skip;
          continue;
        }
        // The two bytes form a 16-bit code, low byte first. The high byte b picks the kind of
        // block, and for painted blocks the whole code is the mask.
        const uint8_t a = in.u8();
        const uint8_t b = in.u8();
        if (!in.ok()) {
          error = "damaged 'CRAM' frame";
          return false;
        }
        if (a == 0 && b == 0) return true;  // end of the frame's data
        if ((b & 0xFC) == 0x84) {
          // The count includes the current block, hence the - 1. With b = 0x85 and a = 2 it is 256
          // + 2 = 258 blocks: this one and 257 more.
          skip = ((b - 0x84u) << 8) + a - 1;
          continue;
        }
        uint32_t colours[8] = {};
        const uint32_t flags = static_cast<uint32_t>(b) << 8 | a;
        int count = 0;
        if (b < 0x80) {
          colours[0] = colour(in);
          colours[1] = colour(in);
          count = 2;
          // In 16-bit frames the unused top bit of the first colour announces eight colours, two
          // for each quadrant; six more are then read. 8-bit frames have no such bit and use b >=
          // 0x90 for that.
          const bool quadrants = eight_bit_ ? false : (colours[0] & 0x8000) != 0;
          if (quadrants) count = 8;
          for (int i = 2; i < count; ++i) colours[i] = colour(in);
        } else if (eight_bit_ && b >= 0x90) {
          for (uint32_t &c : colours) c = colour(in);
          count = 8;
        } else {
          // The code itself is the colour here. count stays 0, which makes paint ignore the mask
          // and fill the block.
          colours[0] = eight_bit_ ? a : flags;
        }
        // Checked before painting, so a block whose colours were cut off leaves the picture as it
        // was.
        if (!in.ok()) {
          error = "damaged 'CRAM' frame";
          return false;
        }
        paint(out, bx * 4, by * 4, colours, count, flags);
      }
    }
    return true;
  }

 private:
  uint32_t colour(ByteCursor &in) const { return eight_bit_ ? in.u8() : in.le16(); }

  // Paints one block whose top-left pixel is (left, top). count is 0 for one colour, 2 for a pair
  // or 8 for a pair per quadrant; flags is used up bit by bit, starting with the bottom-left
  // pixel.
  void paint(FrameBuffer &out, int32_t left, int32_t top, const uint32_t *colours, int count, uint32_t flags) const {
    for (int py = 0; py < 4; ++py) {  // mask bits run from the block's bottom row up
      const int32_t y = top + 3 - py;
      for (int px = 0; px < 4; ++px, flags >>= 1) {
        uint32_t c = colours[0];
        // A set bit takes the first colour of the pair, a clear bit the second.
        if (count == 2) c = colours[(flags & 1) ^ 1];
        // The pairs are ordered bottom left, bottom right, top left, top right. For py = 3, px = 2
        // and a clear bit the index is 4 + 2 + 1 = 7.
        if (count == 8) c = colours[(py & 2) * 2 + (px & 2) + ((flags & 1) ^ 1)];
        uint8_t *pixel = out.row(y) + static_cast<size_t>(left + px) * (eight_bit_ ? 1 : 4);
        if (eight_bit_) *pixel = static_cast<uint8_t>(c);
        else store32(pixel, rgb555_to_bgra(c));
      }
    }
  }

  bool eight_bit_;
};

// Decodes into a picture of its own because the JPEG may be larger than the stream's picture; the
// surplus on the right and at the bottom is cut off.
class MjpegCodec final : public AviVideoCodec {
 public:
  bool decode(std::span<const uint8_t> frame, FrameBuffer &out, std::string &error) override {
    const std::vector<uint8_t> complete = complete_mjpeg_frame(frame);
    if (!decode_jpeg_frame(complete, picture_, error)) return false;
    if (picture_.width() < out.width() || picture_.height() < out.height()) {
      error = "Motion-JPEG frame is smaller than the stream";
      return false;
    }
    // Copies four bytes per pixel, which relies on the factory having set the buffer to 32 bits.
    for (int32_t y = 0; y < out.height(); ++y) std::memcpy(out.row(y), picture_.row(y), static_cast<size_t>(out.width()) * 4);
    return true;
  }

 private:
  FrameBuffer picture_;
};

// Lets 'mjpg' and 'MJPG' match the same name. Only ASCII letters change, so digits and spaces in a
// code survive.
uint32_t upper_fourcc(uint32_t code) {
  uint32_t result = 0;
  for (int i = 0; i < 4; ++i) {
    uint32_t c = (code >> (8 * i)) & 0xFF;
    if (c >= 'a' && c <= 'z') c -= 32;
    result |= c << (8 * i);
  }
  return result;
}

// Names for codecs that are refused but common enough that a user knows them by name.
const char *known_codec_name(uint32_t code) {
  struct Known {
    const char fourcc[5];
    const char *name;
  };
  // The codes must be in upper case, because the lookup is given the result of upper_fourcc.
  static constexpr Known kKnown[] = {
      {"IV31", "Indeo"}, {"IV32", "Indeo"}, {"IV41", "Indeo"}, {"IV50", "Indeo"},  {"DVSD", "DV"},
      {"DV25", "DV"},    {"DIVX", "MPEG-4"}, {"DX50", "MPEG-4"}, {"XVID", "MPEG-4"}, {"FMP4", "MPEG-4"},
      {"MP4V", "MPEG-4"}, {"MP42", "MPEG-4"}, {"MP43", "MPEG-4"}, {"H264", "H.264"}, {"X264", "H.264"},
      {"AVC1", "H.264"}, {"WMV1", "WMV"},     {"WMV2", "WMV"},    {"WMV3", "WMV"},    {"WVC1", "WMV"}};
  for (const Known &k : kKnown)
    if (fourcc_le(k.fourcc) == code) return k.name;
  return nullptr;
}

// Reads the palette stored right behind the header. Callers pass only depths up to 8 bits, so the
// default count is at most 256: 4 bits give 16 entries.
bool load_palette(std::span<const uint8_t> header, const BitmapHeader &h, FrameBuffer &buffer) {
  const uint32_t entries = h.colours_used ? h.colours_used : 1u << h.bits;
  if (entries > 256 || header.size() < h.header_size) return false;
  ByteCursor in(header.subspan(h.header_size));
  auto &palette = buffer.palette();
  // The stored order is blue, green, red and a spare byte, which le32 turns into 0x00RRGGBB; the
  // OR makes the entry opaque. A palette that ends early is accepted and its remaining entries are
  // left untouched.
  for (uint32_t i = 0; i < entries && in.remaining() >= 4; ++i) palette[i] = in.le32() | 0xFF000000u;
  return true;
}

}  // namespace

// Makes a code printable for messages: bytes outside printable ASCII appear in hexadecimal, so the
// value 4 gives \x04\x00\x00\x00.
std::string fourcc_text(uint32_t code) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<unsigned char>(code >> (8 * i));
    if (c >= 32 && c < 127) {
      text += static_cast<char>(c);
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      text += "\\x";
      text += kHex[c >> 4];
      text += kHex[c & 15];
    }
  }
  return text;
}

bool apply_palette_change(std::span<const uint8_t> chunk, std::span<uint32_t, 256> palette) {
  ByteCursor in(chunk);
  const uint32_t first = in.u8();
  uint32_t count = in.u8();
  in.skip(2);
  // A byte cannot hold 256, so 0 stands for it. Such a full change passes the range check only
  // when first is 0.
  if (count == 0) count = 256;
  // All checks come before the first write, so a refused chunk leaves the palette unchanged. First
  // 250 with count 10 reaches 260 and is refused.
  if (!in.ok() || first + count > 256 || in.remaining() < count * 4) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t r = in.u8(), g = in.u8(), b = in.u8();
    in.skip(1);
    // The entries here are stored red first, unlike the palette behind a bitmap header, which
    // starts with blue.
    palette[first + i] = 0xFF000000u | r << 16 | g << 8 | b;
  }
  return true;
}

// Gives the height without its sign, which only tells the row order. On false both results are
// left as they were; the width is passed on as stored, without a range check.
bool bitmap_picture_size(std::span<const uint8_t> bitmap_header, int32_t &width, int32_t &height) {
  BitmapHeader h;
  if (!read_bitmap_header(bitmap_header, h)) return false;
  width = h.width;
  height = h.height < 0 ? -h.height : h.height;
  return true;
}

// Chooses the codec and also prepares buffer for it: size, depth and, where pixels are indices,
// the palette. On failure it returns null with the reason in error, and buffer may already have
// been reset. error should be empty on entry, because some branches fill in their message only
// when it is.
std::unique_ptr<AviVideoCodec> make_avi_video_codec(std::span<const uint8_t> bitmap_header, FrameBuffer &buffer,
                                                    std::string &error) {
  BitmapHeader h;
  if (!read_bitmap_header(bitmap_header, h)) {
    error = "damaged video format header";
    return nullptr;
  }
  const bool top_down = h.height < 0;
  const int32_t height = top_down ? -h.height : h.height;
  const auto reset = [&](int32_t bits) {
    if (buffer.reset(h.width, height, bits)) return true;
    error = "video picture size " + decimal(h.width) + "x" + decimal(height) + " is out of range";
    return false;
  };
  // Used for the four-character names only; the numeric formats are compared with the raw value.
  const uint32_t code = upper_fourcc(h.compression);
  if (h.compression == kRgb || h.compression == kBitFields) {
    uint32_t red_mask = 0x7C00;
    if (h.compression == kBitFields) {
      // header_size comes from the file and may exceed the bytes present. Clamping it yields an
      // empty span, whose reads then fail the masks.ok() test.
      ByteCursor masks(bitmap_header.subspan(std::min<size_t>(h.header_size, bitmap_header.size())));
      red_mask = masks.le32();
      const uint32_t green = masks.le32(), blue = masks.le32();
      // The pixel converters know just these three layouts, so any other combination of masks is
      // refused rather than shown in wrong colours.
      const bool is565 = h.bits == 16 && red_mask == 0xF800 && green == 0x07E0 && blue == 0x001F;
      const bool is555 = h.bits == 16 && red_mask == 0x7C00 && green == 0x03E0 && blue == 0x001F;
      const bool is888 = h.bits == 32 && red_mask == 0xFF0000 && green == 0xFF00 && blue == 0xFF;
      if (!masks.ok() || !(is565 || is555 || is888)) {
        error = "unsupported bit-field layout of the video format";
        return nullptr;
      }
    }
    // Depths of 1, 4 and 8 bits become 8-bit indices, 24 stays 24, and 16 and 32 become 32. Odd
    // depths also get a value here but are refused before it is used.
    const int32_t out_bits = h.bits <= 8 ? 8 : h.bits == 24 ? 24 : 32;
    if ((h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32) ||
        (h.compression == kBitFields && h.bits != 16 && h.bits != 32)) {
      error = "unsupported uncompressed depth of " + decimal(h.bits) + " bits";
      return nullptr;
    }
    if (!reset(out_bits) || (h.bits <= 8 && !load_palette(bitmap_header, h, buffer))) {
      // A failed reset has already written its own message, so this text appears only when the
      // palette was at fault.
      if (error.empty()) error = "damaged video palette";
      return nullptr;
    }
    return std::make_unique<UncompressedCodec>(h.bits, top_down, red_mask);
  }
  if (h.compression == kRle8 || h.compression == kRle4) {
    // The row and move codes assume painting from the bottom up, so a top-down header is refused
    // along with a depth that does not fit the code.
    if (h.bits != (h.compression == kRle8 ? 8 : 4) || top_down) {
      error = "damaged RLE video format";
      return nullptr;
    }
    if (!reset(8) || !load_palette(bitmap_header, h, buffer)) {
      if (error.empty()) error = "damaged video palette";
      return nullptr;
    }
    return std::make_unique<RleCodec>(h.compression == kRle4);
  }
  if (code == fourcc_le("CRAM") || code == fourcc_le("MSVC")) {
    // The order of the tests matters: the depth is checked first, then the buffer is set up, and
    // only 8-bit video goes on to load a palette.
    if ((h.bits != 8 && h.bits != 16) || !reset(h.bits == 8 ? 8 : 32) ||
        (h.bits == 8 && !load_palette(bitmap_header, h, buffer))) {
      if (error.empty()) error = "damaged 'CRAM' video format";
      return nullptr;
    }
    return std::make_unique<CramCodec>(h.bits == 8);
  }
  struct YuvName {
    const char fourcc[5];
    YuvLayout layout;
  };
  // Different names for the same layout share a codec. Codes shorter than four characters are
  // filled with spaces.
  static constexpr YuvName kYuv[] = {{"YUY2", YuvLayout::kYuy2}, {"YUYV", YuvLayout::kYuy2}, {"UYVY", YuvLayout::kUyvy},
                                     {"I420", YuvLayout::kI420}, {"IYUV", YuvLayout::kI420}, {"YV12", YuvLayout::kYv12},
                                     {"Y800", YuvLayout::kGrey}, {"GREY", YuvLayout::kGrey}, {"Y8  ", YuvLayout::kGrey}};
  for (const YuvName &yuv : kYuv) {
    if (code != fourcc_le(yuv.fourcc)) continue;
    if (!reset(yuv.layout == YuvLayout::kGrey ? 8 : 32)) return nullptr;
    // Grey frames store luma as indices, so the palette must map each index to its own shade: 128
    // becomes 0xFF808080.
    if (yuv.layout == YuvLayout::kGrey)
      for (uint32_t i = 0; i < 256; ++i) buffer.palette()[i] = 0xFF000000u | i << 16 | i << 8 | i;
    // The sign of the height is not passed on, so a negative height makes no difference to YUV
    // video.
    return std::make_unique<YuvCodec>(yuv.layout);
  }
  if (code == fourcc_le("CVID")) {
    if (!reset(32)) return nullptr;
    return std::make_unique<CinepakDecoder>();
  }
  if (code == fourcc_le("MJPG") || code == fourcc_le("AVRN") || code == fourcc_le("JPEG")) {
    if (!reset(32)) return nullptr;
    return std::make_unique<MjpegCodec>();
  }
  const char *name = known_codec_name(code);
  // Shows the code as stored, not upper-cased, and adds the familiar name when there is one:
  // unsupported video codec 'xvid' (MPEG-4).
  error = "unsupported video codec '" + fourcc_text(h.compression) + "'" + (name ? std::string(" (") + name + ")" : "");
  return nullptr;
}

}  // namespace tov::media
