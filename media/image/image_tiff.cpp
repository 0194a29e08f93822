// TIFF pictures through libtiff over memory: indexed and grey strips of up to 8 bits are
// read as 8-bit pictures, everything else through the library's RGBA reader as 24-bit
// pictures with alpha; writing 8- and 24-bit strips, uncompressed or LZW.
#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "media/image/image.h"

namespace tov {

namespace {

using namespace image_detail;

// A file in memory for the library's client calls: read-only bytes or a growing buffer.
struct MemoryFile {
  // When output is null the library reads from input, and otherwise it writes into *output. Both
  // are borrowed, so the caller's bytes or vector must outlive the open handle.
  std::span<const uint8_t> input;
  std::vector<uint8_t> *output = nullptr;
  // A seek may leave this past the end of the data. Reads there return 0, and the next write grows
  // the buffer.
  uint64_t position = 0;
  uint64_t size() const { return output != nullptr ? output->size() : input.size(); }
};

// Near the end this gives a short count rather than an error: with 10 bytes of input and position
// 8, a request for 4 copies 2.
tmsize_t memory_read(thandle_t handle, void *data, tmsize_t count) {
  auto *f = static_cast<MemoryFile *>(handle);
  if (f->output != nullptr || count < 0 || f->position >= f->input.size()) return 0;
  const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), f->input.size() - f->position);
  std::memcpy(data, f->input.data() + f->position, n);
  f->position += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t memory_write(thandle_t handle, void *data, tmsize_t count) {
  auto *f = static_cast<MemoryFile *>(handle);
  if (f->output == nullptr || count < 0) return 0;
  // Position stays within kImageMaxFileBytes because both this function and memory_seek refuse to
  // move beyond it.
  const uint64_t end = f->position + static_cast<uint64_t>(count);
  if (end > kImageMaxFileBytes) return 0;
  // The buffer only grows, since the library goes back to patch offsets it wrote earlier and the
  // bytes after them must survive. A gap left by a forward seek is filled with zeros.
  if (end > f->output->size()) f->output->resize(end);
  std::memcpy(f->output->data() + f->position, data, static_cast<size_t>(count));
  f->position = end;
  return count;
}

toff_t memory_seek(thandle_t handle, toff_t offset, int whence) {
  auto *f = static_cast<MemoryFile *>(handle);
  uint64_t base = whence == SEEK_CUR ? f->position : whence == SEEK_END ? f->size() : 0;
  // The arithmetic is unsigned, so a negative offset arrives as a huge number and wraps to the
  // right place: position 100 with offset -20 gives 80. A target before the start wraps to a huge
  // value and fails the limit below.
  const uint64_t target = base + offset;
  if (target > kImageMaxFileBytes) return static_cast<toff_t>(-1);
  f->position = target;
  return target;
}

int memory_close(thandle_t) { return 0; }
toff_t memory_size(thandle_t handle) { return static_cast<MemoryFile *>(handle)->size(); }
// Returning 0 says that mapping is unavailable, which makes the library fetch its data through
// memory_read.
int memory_map(thandle_t, void **, toff_t *) { return 0; }
void memory_unmap(thandle_t, void *, toff_t) {}

// A nonzero result tells the library the message has been dealt with, so it doesn't go on to the
// process-wide handlers. Failures reach the callers through return values alone.
int on_message(TIFF *, void *, const char *, const char *, va_list) { return 1; }

TIFF *open_memory(MemoryFile &file, const char *mode) {
  TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, on_message, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, on_message, nullptr);
  // This caps one allocation inside the library, so a damaged tag can't make it request an
  // enormous block.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kImageMaxFileBytes));
  TIFF *tiff = TIFFClientOpenExt("memory", mode, &file, memory_read, memory_write, memory_seek, memory_close,
                                 memory_size, memory_map, memory_unmap, options);
  // The open call copies what it needs from the options, so they are released here whether or not
  // it succeeded.
  TIFFOpenOptionsFree(options);
  return tiff;
}

struct TiffLayout {
  uint16_t bits = 0, samples = 0, photometric = 0, planar = 0, compression = 0, extra = 0;
};

// Reads 8-bit-or-less single-sample strips, widening packed pixels to one index each.
bool read_indexed(TIFF *tiff, const TiffLayout &l, Picture &p) {
  const tmsize_t line_bytes = TIFFScanlineSize(tiff);
  const uint32_t w = p.info.width;
  // The line must hold width times bits, or the unpacking below would index past it: 10 pixels of
  // 4 bits need 40 bits, so 5 bytes.
  if (line_bytes <= 0 || static_cast<uint64_t>(line_bytes) * 8 < static_cast<uint64_t>(w) * l.bits) return false;
  std::vector<uint8_t> line(static_cast<size_t>(line_bytes));
  // The mask doubles as the highest index, 15 for 4 bits, and bounds the palette loop further
  // down.
  const uint32_t mask = (1u << l.bits) - 1;
  for (uint32_t y = 0; y < p.info.height; ++y) {
    if (TIFFReadScanline(tiff, line.data(), y, 0) < 0) return false;
    uint8_t *out = p.pixels.data() + static_cast<size_t>(y) * w;
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t bit = x * l.bits;
      // The leftmost pixel sits in the highest bits. With 2 bits and x = 5, bit is 10, so byte 1
      // is shifted right by 8 - 2 - 2 = 4.
      uint32_t v = (line[bit / 8] >> (8 - l.bits - bit % 8)) & mask;
      // Inverting makes 0 the darkest value, so both grey kinds can share the same grey palette.
      // At 4 bits, 0 becomes 15.
      if (l.photometric == PHOTOMETRIC_MINISWHITE) v = mask - v;
      out[x] = static_cast<uint8_t>(v);
    }
  }
  if (l.photometric != PHOTOMETRIC_PALETTE) {
    grey_palette(p, l.bits);
    return true;
  }
  // The three arrays belong to the library handle and must not be freed. Each has one entry per
  // possible index, which is mask + 1.
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue)) return false;
  for (uint32_t i = 0; i <= mask; ++i) {
    // Colour map entries have 16 bits and the high byte is kept, so 0xFFFF becomes 255. Our
    // palette stores blue first.
    p.palette[i][0] = static_cast<uint8_t>(blue[i] >> 8);
    p.palette[i][1] = static_cast<uint8_t>(green[i] >> 8);
    p.palette[i][2] = static_cast<uint8_t>(red[i] >> 8);
  }
  return true;
}

// Reads 8-bit grey-and-alpha, RGB and RGBA strips as they are stored: the library's RGBA
// reader would premultiply unassociated alpha and lose the colours of clear pixels.
bool read_direct(TIFF *tiff, const TiffLayout &l, Picture &p) {
  const uint32_t w = p.info.width, samples = l.samples;
  // TIFFReadScanline fills a whole library-sized line, so that size must match our buffer exactly.
  // An RGBA row of 100 pixels has to be 400 bytes.
  if (TIFFScanlineSize(tiff) != static_cast<tmsize_t>(w) * samples) return false;
  std::vector<uint8_t> line(static_cast<size_t>(w) * samples);
  if (samples == 2 || samples == 4) p.alpha.resize(static_cast<size_t>(w) * p.info.height);
  for (uint32_t y = 0; y < p.info.height; ++y) {
    if (TIFFReadScanline(tiff, line.data(), y, 0) < 0) return false;
    uint8_t *out = p.pixels.data() + static_cast<size_t>(y) * w * 3;
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t *s = &line[static_cast<size_t>(x) * samples];
      const bool grey = samples == 2;
      out[3 * x] = grey ? s[0] : s[2];
      out[3 * x + 1] = grey ? s[0] : s[1];
      out[3 * x + 2] = s[0];
      // Alpha is the last sample: s[1] for grey and alpha, s[3] for RGBA.
      if (!p.alpha.empty()) p.alpha[static_cast<size_t>(y) * w + x] = s[samples - 1];
    }
  }
  return true;
}

bool read_rgba(TIFF *tiff, Picture &p) {
  const size_t count = static_cast<size_t>(p.info.width) * p.info.height;
  std::vector<uint32_t> rgba(count);
  // The orientation argument puts the top row first, whatever order the file uses. The final 0
  // lets the library carry on after a read error instead of stopping at it.
  if (!TIFFReadRGBAImageOriented(tiff, p.info.width, p.info.height, rgba.data(), ORIENTATION_TOPLEFT, 0))
    return false;
  // The alpha plane exists only if decode found extra samples. Otherwise the library's alpha
  // values are dropped.
  if (p.info.alpha_bits != 0) p.alpha.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t v = rgba[i];
    p.pixels[3 * i] = static_cast<uint8_t>(TIFFGetB(v));
    p.pixels[3 * i + 1] = static_cast<uint8_t>(TIFFGetG(v));
    p.pixels[3 * i + 2] = static_cast<uint8_t>(TIFFGetR(v));
    if (!p.alpha.empty()) p.alpha[i] = static_cast<uint8_t>(TIFFGetA(v));
  }
  return true;
}

// Uncompressed strips hold every sample; a compressed row can shrink to a bit (a blank
// fax line), so at most 8 rows of the widest picture per byte.
constexpr uint64_t kMostPixelsPerByte = 8 * kImageMaxSide;

// Whether the file's bytes can hold the picture its header describes.
bool data_can_hold_picture(const TiffLayout &l, uint32_t w, uint32_t h, size_t file_bytes) {
  if (l.compression != COMPRESSION_NONE) return data_can_hold(w, h, file_bytes, kMostPixelsPerByte);
  // Rows are padded to whole bytes: 10 one-bit pixels take 2 bytes, so 5 such rows need a file of
  // at least 10 bytes.
  const uint64_t row_bits = static_cast<uint64_t>(w) * l.bits * l.samples;
  return (row_bits + 7) / 8 * h <= file_bytes;
}

bool decode(TIFF *tiff, Picture &p, bool header_only, size_t file_bytes) {
  uint32_t w = 0, h = 0;
  TiffLayout l;
  uint16_t *extra_types = nullptr;
  // Width, height and photometric have no default here, so a file lacking one is refused. The
  // other tags fall back to the library's defaults.
  if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h)) return false;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &l.bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &l.planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &l.compression);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &l.extra, &extra_types);
  if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &l.photometric)) return false;
  p.info.width = w;
  p.info.height = h;
  p.info.source_bits = static_cast<uint32_t>(l.bits) * l.samples;
  p.info.tiff_compression = l.compression;
  p.info.tiff_samples = l.samples;
  p.info.tiff_photometric = l.photometric;
  // The size limit is tested before the byte estimate, and both come before any pixel memory is
  // requested.
  if (!size_allowed(w, h) || !data_can_hold_picture(l, w, h, file_bytes)) return false;
  // Tiled files are kept out of both line readers because TIFFReadScanline works on strips only.
  // They go to read_rgba.
  const bool indexed = l.samples == 1 && (l.bits == 1 || l.bits == 2 || l.bits == 4 || l.bits == 8) &&
                       !TIFFIsTiled(tiff) &&
                       (l.photometric == PHOTOMETRIC_MINISWHITE || l.photometric == PHOTOMETRIC_MINISBLACK ||
                        l.photometric == PHOTOMETRIC_PALETTE);
  const bool direct = l.bits == 8 && l.planar == PLANARCONFIG_CONTIG && !TIFFIsTiled(tiff) &&
                      ((l.photometric == PHOTOMETRIC_MINISBLACK && l.samples == 2) ||
                       (l.photometric == PHOTOMETRIC_RGB && (l.samples == 3 || l.samples == 4)));
  // This depth decides how the pixels are allocated, so it must agree with the reader chosen
  // below: one byte per pixel for read_indexed, three for the others.
  p.info.bits = indexed ? 8 : 24;
  if (l.extra > 0) p.info.alpha_bits = l.bits;
  if (header_only) return true;
  if (!picture_allocate(p, w, h, p.info.bits)) return false;
  if (indexed) return read_indexed(tiff, l, p);
  return direct ? read_direct(tiff, l, p) : read_rgba(tiff, p);
}

}  // namespace

bool tiff_decode(std::span<const uint8_t> bytes, Picture &p, bool header_only) {
  // A TIFF header has 8 bytes and starts with its byte order mark, II or MM. Other data is turned
  // away before the library is opened.
  if (bytes.size() < 8 || !((bytes[0] == 'I' && bytes[1] == 'I') || (bytes[0] == 'M' && bytes[1] == 'M'))) return false;
  MemoryFile file{bytes, nullptr, 0};
  TIFF *tiff = open_memory(file, "rm");
  if (tiff == nullptr) return false;
  const bool ok = decode(tiff, p, header_only, bytes.size());
  // The handle is closed on success and failure alike, while file, which its callbacks point to,
  // is still alive.
  TIFFClose(tiff);
  return ok;
}

bool tiff_encode(const Image &image, int setting, std::vector<uint8_t> &out) {
  out.clear();
  MemoryFile file{{}, &out, 0};
  TIFF *tiff = open_memory(file, "wm");
  if (tiff == nullptr) return false;
  const bool indexed = image.bits == 8;
  const uint32_t row_bytes = image.width * (indexed ? 1 : 3);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, indexed ? 1 : 3);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, indexed ? PHOTOMETRIC_PALETTE : PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, setting == 1 ? COMPRESSION_LZW : COMPRESSION_NONE);
  // Strips aim at 64 KB: a 3000-byte row gives 21 rows per strip. Wider rows than that get one row
  // each, and the inner maximum prevents division by zero.
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, std::max<uint32_t>(1, 65536 / std::max<uint32_t>(row_bytes, 1)));
  uint16_t map[3][256];
  if (indexed) {
    // Multiplying by 257 spreads 8 bits over 16, so 255 becomes 65535, and read_indexed gets the
    // same byte back from the high half. The index 2 - k turns blue-first into red-first.
    for (int i = 0; i < 256; ++i)
      for (int k = 0; k < 3; ++k) map[k][i] = static_cast<uint16_t>(image.palette[i][2 - k] * 257);
    TIFFSetField(tiff, TIFFTAG_COLORMAP, map[0], map[1], map[2]);
  }
  std::vector<uint8_t> line(row_bytes);
  bool ok = true;
  for (uint32_t y = 0; y < image.height && ok; ++y) {
    const uint8_t *row = image_row(image, y);
    if (indexed) {
      std::memcpy(line.data(), row, row_bytes);
    } else {
      for (uint32_t x = 0; x < image.width; ++x)
        for (int k = 0; k < 3; ++k) line[3 * x + k] = row[3 * x + 2 - k];
    }
    ok = TIFFWriteScanline(tiff, line.data(), y, 0) >= 0;
  }
  // Closing writes the last strip and the directory, so out isn't a complete file until this
  // returns. After a failed row, out still holds the partial data.
  TIFFClose(tiff);
  return ok;
}

}  // namespace tov
