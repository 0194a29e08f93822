// QuickTime video decoding: 'raw ' (grey depths too), 'rle ' at every depth, packed 4:2:2
// YUV, 'rpza', 'smc ', 'cvid', and the JPEG and PNG formats through the still-image decoders.
#include "media/quicktime/qt_video.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "media/movie/byte_cursor.h"
#include "media/movie/decimal.h"
#include "media/movie/cinepak.h"
#include "media/movie/packed_yuv.h"
#include "media/movie/still_codecs.h"

namespace tov::media {

namespace {

uint32_t argb_be(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint32_t rgb_be(const uint8_t *p) { return 0xFF000000u | static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2]; }
uint32_t rgb555_be(const uint8_t *p) { return rgb555_to_bgra(static_cast<uint32_t>(p[0]) << 8 | p[1]); }

// Pixel of an indexed row: `bits` per pixel, the first pixel in the high bits.
uint32_t indexed(const uint8_t *row, uint32_t x, uint32_t bits) {
  const uint32_t bit = x * bits;
  return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

// Bytes per row of an uncompressed sample: rows may be padded, and the sample's size
// tells by how much.
size_t padded_row_bytes(std::span<const uint8_t> sample, int32_t height, size_t min_row) {
  return std::max(min_row, sample.size() / static_cast<size_t>(height));
}

// Bits per pixel of an indexed depth: 1 to 8, or the grey depths 33 to 40 (32 + bits).
uint32_t index_bits(uint32_t depth) { return depth > 32 ? depth - 32 : depth; }

// A palette for an indexed depth: the description's, else the standard one.
std::vector<uint32_t> palette_for(const QtSampleDescription &d) {
  return d.palette.empty() ? qt_standard_palette(d.depth) : d.palette;
}

class RawCodec final : public QtVideoCodec {
 public:
  explicit RawCodec(const QtSampleDescription &d) : depth_(index_bits(d.depth)), palette_(palette_for(d)) {}
  bool decode(std::span<const uint8_t> sample, FrameBuffer &out, std::string &error) override {
    const size_t height = static_cast<size_t>(out.height());
    const size_t row = padded_row_bytes(sample, out.height(), (static_cast<size_t>(out.width()) * depth_ + 7) / 8);
    if (sample.size() < row * height) {
      error = "'raw ' sample is shorter than its picture";
      return false;
    }
    for (size_t y = 0; y < height; ++y) {
      const uint8_t *src = sample.data() + y * row;
      uint8_t *dst = out.row(static_cast<int32_t>(y));
      for (uint32_t x = 0; x < static_cast<uint32_t>(out.width()); ++x) {
        uint32_t pixel;
        switch (depth_) {
          case 16: pixel = rgb555_be(src + 2 * x); break;
          case 24: pixel = rgb_be(src + 3 * x); break;
          case 32: pixel = argb_be(src + 4 * x); break;
          default: pixel = palette_[indexed(src, x, depth_)]; break;
        }
        store32(dst + 4 * x, pixel);
      }
    }
    return true;
  }

 private:
  uint32_t depth_;
  std::vector<uint32_t> palette_;
};

// 'rle ': per line a skip count, then codes: -1 ends the line, 0 brings a new skip, a
// positive count copies that many units, a negative one repeats one unit. A unit is one
// pixel at 16 bits and more, four bytes of indices at 2, 4 and 8 bits, two at 1 bit.
class RleCodec final : public QtVideoCodec {
 public:
  explicit RleCodec(const QtSampleDescription &d) : depth_(d.depth), palette_(palette_for(d)) {
    unit_bytes_ = depth_ >= 16 ? depth_ / 8 : depth_ == 1 ? 2 : 4;
    unit_pixels_ = depth_ >= 16 ? 1 : unit_bytes_ * 8 / depth_;
  }
  bool delta() const override { return true; }
  bool decode(std::span<const uint8_t> sample, FrameBuffer &out, std::string &error) override {
    ByteCursor in(sample);
    const uint32_t size = in.be32() & 0x3FFFFFFF;
    if (sample.size() < 8 || size < 8) return true;  // an empty sample leaves the picture as it was
    const uint16_t header = in.be16();
    int32_t y = 0;
    int32_t lines = out.height();
    if (header & 0x0008) {
      y = in.be16();
      in.skip(2);
      lines = in.be16();
      in.skip(2);
    }
    while (lines-- > 0 && in.ok()) {
      uint8_t skip = in.u8();
      if (skip == 0) break;
      int64_t x = static_cast<int64_t>(skip - 1) * unit_pixels_;
      for (;;) {
        const auto code = static_cast<int8_t>(in.u8());
        if (!in.ok() || code == -1) break;
        if (code == 0) {
          skip = in.u8();
          x += static_cast<int64_t>(skip - 1) * unit_pixels_;
          continue;
        }
        const int count = code < 0 ? -code : code;
        std::span<const uint8_t> unit = in.bytes(unit_bytes_);
        for (int i = 0; i < count && in.ok(); ++i) {
          if (i > 0 && code > 0) unit = in.bytes(unit_bytes_);
          if (!in.ok()) break;
          paint(unit, out, x, y);
          x += unit_pixels_;
        }
      }
      ++y;
    }
    if (!in.ok()) {
      error = "damaged 'rle ' sample";
      return false;
    }
    return true;
  }

 private:
  void paint(std::span<const uint8_t> unit, FrameBuffer &out, int64_t x, int32_t y) const {
    if (y < 0 || y >= out.height()) return;
    uint8_t *row = out.row(y);
    for (uint32_t i = 0; i < unit_pixels_; ++i) {
      const int64_t at = x + static_cast<int64_t>(i);
      if (at >= out.width()) return;
      if (at < 0) continue;  // a skip code of 0 moves left; nothing lands before the row
      uint32_t pixel;
      switch (depth_) {
        case 16: pixel = rgb555_be(unit.data()); break;
        case 24: pixel = rgb_be(unit.data()); break;
        case 32: pixel = argb_be(unit.data()); break;
        default: pixel = palette_[indexed(unit.data(), i, depth_)]; break;
      }
      store32(row + 4 * at, pixel);
    }
  }

  uint32_t depth_;
  std::vector<uint32_t> palette_;
  uint32_t unit_bytes_;
  uint32_t unit_pixels_;
};

class Yuv422Codec final : public QtVideoCodec {
 public:
  explicit Yuv422Codec(Packed422 layout) : layout_(layout) {}
  bool decode(std::span<const uint8_t> sample, FrameBuffer &out, std::string &error) override {
    const size_t row = padded_row_bytes(sample, out.height(), packed_422_row_bytes(out.width()));
    if (decode_packed_422(sample, row, layout_, out)) return true;
    error = "YUV sample is shorter than its picture";
    return false;
  }

 private:
  Packed422 layout_;
};

// 'rpza': 4×4 blocks of 5-5-5 colour, skipped, filled, painted from four colours or
// given all sixteen.
class RpzaCodec final : public QtVideoCodec {
 public:
  bool delta() const override { return true; }
  bool decode(std::span<const uint8_t> sample, FrameBuffer &out, std::string &error) override {
    ByteCursor in(sample);
    in.skip(1);
    const uint32_t size = in.be24();
    if (!in.ok()) return fail(error);
    ByteCursor data(sample.subspan(4, std::min<size_t>(sample.size(), size) - std::min<size_t>(size, 4)));
    const int32_t blocks_wide = (out.width() + 3) / 4;
    const int64_t total = static_cast<int64_t>(blocks_wide) * ((out.height() + 3) / 4);
    int64_t block = 0;
    while (data.remaining() > 0 && block < total) {
      uint8_t opcode = data.u8();
      int n = (opcode & 0x1F) + 1;
      uint32_t colour_a = 0;
      if ((opcode & 0x80) == 0) {
        colour_a = static_cast<uint32_t>(opcode) << 8 | data.u8();
        opcode = 0;
        if (data.remaining() > 0 && (sample[4 + data.position()] & 0x80)) {
          opcode = 0x20;
          n = 1;
        }
      }
      switch (opcode & 0xE0) {
        case 0x80:
          block += n;
          break;
        case 0xA0: {
          const uint32_t colour = rgb555_to_bgra(data.be16());
          for (; n > 0 && block < total; --n, ++block) fill(out, block, blocks_wide, [&](int, int) { return colour; });
          break;
        }
        case 0xC0:
        case 0x20: {
          if ((opcode & 0xE0) == 0xC0) colour_a = data.be16();
          const uint32_t colour_b = data.be16();
          uint32_t colours[4];
          colours[0] = rgb555_to_bgra(colour_b);
          colours[3] = rgb555_to_bgra(colour_a);
          uint32_t mixed1 = 0, mixed2 = 0;
          for (int shift = 0; shift < 15; shift += 5) {
            const uint32_t a = (colour_a >> shift) & 31, b = (colour_b >> shift) & 31;
            mixed1 |= ((11 * a + 21 * b) >> 5) << shift;
            mixed2 |= ((21 * a + 11 * b) >> 5) << shift;
          }
          colours[1] = rgb555_to_bgra(mixed1);
          colours[2] = rgb555_to_bgra(mixed2);
          for (; n > 0 && block < total && data.ok(); --n, ++block) {
            const std::span<const uint8_t> rows = data.bytes(4);
            if (!data.ok()) break;
            fill(out, block, blocks_wide, [&](int x, int y) { return colours[(rows[y] >> (6 - 2 * x)) & 3]; });
          }
          break;
        }
        default: {  // sixteen colours, the first already read
          uint32_t colours[16];
          colours[0] = rgb555_to_bgra(colour_a);
          for (int i = 1; i < 16; ++i) colours[i] = rgb555_to_bgra(data.be16());
          if (data.ok()) fill(out, block, blocks_wide, [&](int x, int y) { return colours[y * 4 + x]; });
          ++block;
          break;
        }
      }
      if (!data.ok()) return fail(error);
    }
    return true;
  }

 private:
  static bool fail(std::string &error) {
    error = "damaged 'rpza' sample";
    return false;
  }
  template <typename Colour>
  static void fill(FrameBuffer &out, int64_t block, int32_t blocks_wide, Colour colour) {
    const int32_t left = static_cast<int32_t>(block % blocks_wide) * 4;
    const int32_t top = static_cast<int32_t>(block / blocks_wide) * 4;
    for (int y = 0; y < 4 && top + y < out.height(); ++y)
      for (int x = 0; x < 4 && left + x < out.width(); ++x) store32(out.row(top + y) + 4 * (left + x), colour(x, y));
  }
};

// 'smc ': 4×4 blocks of 8-bit indices in raster order. The high nibble of an opcode picks
// the coding and the low one counts blocks less one; below 0x80 the odd groups take that
// count from the next byte instead. The two-, four- and eight-colour codings either bring
// their colours, which then enter a 256-entry round-robin cache of the frame, or name a
// cache entry; each block then gives one index into those colours per pixel. The indices
// are kept whole blocks wide, so a block copied from the clipped right or bottom edge
// carries the pixels the picture does not show.
class SmcCodec final : public QtVideoCodec {
 public:
  explicit SmcCodec(const QtSampleDescription &d) : palette_(palette_for(d)) {}
  bool delta() const override { return true; }
  bool decode(std::span<const uint8_t> sample, FrameBuffer &out, std::string &error) override {
    blocks_wide_ = (out.width() + 3) / 4;
    const size_t plane_size = static_cast<size_t>(blocks_wide_) * 16 * static_cast<size_t>((out.height() + 3) / 4);
    if (plane_.size() != plane_size) plane_.assign(plane_size, 0);
    const bool ok = paint_blocks(sample);
    show(out);
    if (!ok) error = "damaged 'smc ' sample";
    return ok;
  }

 private:
  using Block = std::array<uint8_t, 16>;
  // Colours of the two-, four- and eight-colour codings: 256 entries of `size` indices.
  struct ColourCache {
    uint32_t size;
    std::array<uint8_t, 256 * 8> colours{};
    uint32_t next = 0;
  };

  bool paint_blocks(std::span<const uint8_t> sample) {
    ByteCursor head(sample);
    head.skip(1);
    const uint32_t size = head.be24();
    if (!head.ok()) return false;
    ByteCursor in(sample.subspan(4, std::min<size_t>(sample.size(), size) - std::min<size_t>(size, 4)));
    ColourCache caches[3] = {{2}, {4}, {8}};
    const size_t total = plane_.size() / 16;
    size_t block = 0;
    while (block < total && !in.at_end()) {
      const uint8_t opcode = in.u8();
      const uint32_t group = opcode >> 4;
      size_t n = (opcode & 0x0F) + 1u;
      if (group < 8 && group % 2 == 1) n = in.u8() + 1u;
      if (group == 4 || group == 5) n *= 2;  // the pair is repeated n times
      if (!in.ok() || n > total - block) return false;
      Block b;
      switch (group) {
        case 0:
        case 1:
          block += n;
          break;
        case 2:
        case 3:
        case 4:
        case 5: {
          const size_t back = group < 4 ? 1 : 2;  // repeat the last block, or the last two
          if (block < back) return false;
          for (size_t i = 0; i < n; ++i, ++block) put(block, get(block - back, b));
          break;
        }
        case 6:
        case 7:
          b.fill(in.u8());
          for (; n > 0 && in.ok(); --n) put(block++, b);
          break;
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13: {
          ColourCache &cache = caches[(group - 8) / 2];
          uint32_t entry;
          if (group % 2 == 0) {
            entry = cache.next;
            cache.next = (cache.next + 1) % 256;
            const std::span<const uint8_t> colours = in.bytes(cache.size);
            if (!in.ok()) return false;
            std::copy(colours.begin(), colours.end(), cache.colours.begin() + entry * cache.size);
          } else {
            entry = in.u8();
          }
          const uint8_t *colours = cache.colours.data() + entry * cache.size;
          for (; n > 0; --n) {
            const uint64_t flags = block_flags(in, cache.size);
            if (!in.ok()) return false;
            const uint32_t bits = cache.size == 8 ? 3 : cache.size / 2;
            for (uint32_t i = 0; i < 16; ++i) b[i] = colours[(flags >> (bits * (15 - i))) & (cache.size - 1)];
            put(block++, b);
          }
          break;
        }
        case 14:
          for (; n > 0; --n) {
            const std::span<const uint8_t> indices = in.bytes(16);
            if (!in.ok()) return false;
            std::copy(indices.begin(), indices.end(), b.begin());
            put(block++, b);
          }
          break;
        default:
          return false;
      }
      if (!in.ok()) return false;
    }
    return true;
  }

  // A block's colour choices, the first pixel's in the highest bits: 16 bits for two
  // colours, 32 for four, and 48 for eight, whose three 16-bit words give the top half
  // in their high twelve bits and the bottom half in the third word's high twelve bits
  // followed by the low nibbles of all three.
  static uint64_t block_flags(ByteCursor &in, uint32_t colours) {
    if (colours == 2) return in.be16();
    if (colours == 4) return in.be32();
    const uint64_t w1 = in.be16(), w2 = in.be16(), w3 = in.be16();
    const uint64_t top = (w1 & 0xFFF0) << 8 | w2 >> 4;
    const uint64_t bottom = (w3 & 0xFFF0) << 8 | (w1 & 0x0F) << 8 | (w2 & 0x0F) << 4 | (w3 & 0x0F);
    return top << 24 | bottom;
  }

  uint8_t *block_at(size_t block) {
    const size_t stride = static_cast<size_t>(blocks_wide_) * 4;
    const size_t wide = static_cast<size_t>(blocks_wide_);
    return plane_.data() + (block / wide) * 4 * stride + (block % wide) * 4;
  }
  const Block &get(size_t block, Block &b) {
    const uint8_t *p = block_at(block);
    for (size_t y = 0; y < 4; ++y) std::copy_n(p + y * static_cast<size_t>(blocks_wide_) * 4, 4, b.begin() + 4 * y);
    return b;
  }
  void put(size_t block, const Block &b) {
    uint8_t *p = block_at(block);
    for (size_t y = 0; y < 4; ++y) std::copy_n(b.begin() + 4 * y, 4, p + y * static_cast<size_t>(blocks_wide_) * 4);
  }
  void show(FrameBuffer &out) const {
    const size_t stride = static_cast<size_t>(blocks_wide_) * 4;
    for (int32_t y = 0; y < out.height(); ++y) {
      const uint8_t *src = plane_.data() + static_cast<size_t>(y) * stride;
      uint8_t *dst = out.row(y);
      for (int32_t x = 0; x < out.width(); ++x) store32(dst + 4 * x, palette_[src[x]]);
    }
  }

  std::vector<uint32_t> palette_;
  std::vector<uint8_t> plane_;
  int32_t blocks_wide_ = 0;
};

// 'jpeg', 'mjpa' (the first field of each sample) and 'png ' through the still decoders.
class StillCodec final : public QtVideoCodec {
 public:
  explicit StillCodec(bool png) : png_(png) {}
  bool decode(std::span<const uint8_t> sample, FrameBuffer &out, std::string &error) override {
    if (!(png_ ? decode_png_frame(sample, picture_, error) : decode_jpeg_frame(sample, picture_, error))) return false;
    const int32_t width = std::min(out.width(), picture_.width());
    for (int32_t y = 0; y < std::min(out.height(), picture_.height()); ++y)
      std::memcpy(out.row(y), picture_.row(y), static_cast<size_t>(width) * 4);
    return true;
  }

 private:
  bool png_;
  FrameBuffer picture_;
};

}  // namespace

std::vector<uint32_t> qt_standard_palette(uint32_t bits) {
  std::vector<uint32_t> palette(256, 0xFF000000u);
  const auto rgb = [](uint32_t r, uint32_t g, uint32_t b) { return 0xFF000000u | r << 16 | g << 8 | b; };
  if (bits > 32) {  // grey depths: an even ramp from white at 0 to black at the last index
    const uint32_t last = (1u << index_bits(bits)) - 1;
    for (uint32_t i = 0; i <= last; ++i) {
      const uint32_t level = 255 - i * 255 / last;
      palette[i] = rgb(level, level, level);
    }
    return palette;
  }
  switch (bits) {
    case 1:
      palette[0] = rgb(255, 255, 255);
      break;
    case 2:
      palette[0] = rgb(255, 255, 255);
      palette[1] = rgb(0xAC, 0xAC, 0xAC);
      palette[2] = rgb(0x55, 0x55, 0x55);
      break;
    case 4: {
      static constexpr uint32_t kSixteen[16] = {0xFFFFFF, 0xFCF305, 0xFF6402, 0xDD0806, 0xF20884, 0x4600A5,
                                                0x0000D4, 0x02ABEA, 0x1FB714, 0x006411, 0x562C05, 0x90713A,
                                                0xC0C0C0, 0x808080, 0x404040, 0x000000};
      for (int i = 0; i < 16; ++i) palette[i] = 0xFF000000u | kSixteen[i];
      break;
    }
    default: {
      // A 6×6×6 cube from white down (its black moved to the end), then ten-step ramps
      // of red, green, blue and grey without the cube's levels.
      static constexpr uint32_t kRamp[10] = {0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11};
      for (uint32_t i = 0; i < 215; ++i) palette[i] = rgb(255 - (i / 36) * 51, 255 - (i / 6 % 6) * 51, 255 - (i % 6) * 51);
      for (uint32_t i = 0; i < 10; ++i) {
        palette[215 + i] = rgb(kRamp[i], 0, 0);
        palette[225 + i] = rgb(0, kRamp[i], 0);
        palette[235 + i] = rgb(0, 0, kRamp[i]);
        palette[245 + i] = rgb(kRamp[i], kRamp[i], kRamp[i]);
      }
      break;
    }
  }
  return palette;
}

std::unique_ptr<QtVideoCodec> make_qt_video_codec(const QtSampleDescription &d, std::string &error) {
  const uint32_t f = d.format;
  const bool indexed_depth = d.depth == 1 || d.depth == 2 || d.depth == 4 || d.depth == 8;
  const bool direct_depth = d.depth == 16 || d.depth == 24 || d.depth == 32;
  const bool grey_depth = d.depth == 33 || d.depth == 34 || d.depth == 36 || d.depth == 40;
  if (f == fourcc_be("raw ") && (indexed_depth || direct_depth || grey_depth)) return std::make_unique<RawCodec>(d);
  if (f == fourcc_be("rle ") && (indexed_depth || direct_depth)) return std::make_unique<RleCodec>(d);
  if (f == fourcc_be("2vuy")) return std::make_unique<Yuv422Codec>(Packed422::kUyvy);
  if (f == fourcc_be("yuv2")) return std::make_unique<Yuv422Codec>(Packed422::kYuyvSignedChroma);
  if (f == fourcc_be("yuvs")) return std::make_unique<Yuv422Codec>(Packed422::kYuyv);
  if (f == fourcc_be("rpza")) return std::make_unique<RpzaCodec>();
  if (f == fourcc_be("smc ") && d.depth == 8) return std::make_unique<SmcCodec>(d);
  if (f == fourcc_be("cvid")) return std::make_unique<CinepakDecoder>();
  if (f == fourcc_be("jpeg") || f == fourcc_be("mjpa")) return std::make_unique<StillCodec>(false);
  if (f == fourcc_be("png ")) return std::make_unique<StillCodec>(true);
  std::string code;
  for (int shift = 24; shift >= 0; shift -= 8) code += static_cast<char>((f >> shift) & 0xFF);
  bool printable = std::all_of(code.begin(), code.end(), [](char c) { return c >= 32 && c < 127; });
  error = "unsupported QuickTime video format '" + (printable ? code : std::string("?")) + "' at depth " +
          decimal(d.depth);
  return nullptr;
}

}  // namespace tov::media
