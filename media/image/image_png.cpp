// PNG pictures through libpng, decoded from and encoded to memory. Every libpng error
// comes back through the one long jump of each call and becomes a refusal.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "media/image/image.h"

namespace tov {

namespace {

using namespace image_detail;

void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep out, png_size_t count) {
  if (static_cast<ReadSource *>(png_get_io_ptr(png))->read(out, count) != count) png_error(png, "short file");
}

void write_bytes(png_structp png, png_bytep data, png_size_t count) {
  auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + count);
}
void flush_bytes(png_structp) {}

// Sets the transforms and the picture's description from the header; the decoded rows
// then hold 1 (indices), 3 (blue, green, red) or 4 (and alpha) bytes per pixel.
uint32_t set_up_read(png_structp png, png_infop info, Picture &p) {
  png_uint_32 w = 0, h = 0;
  int depth = 0, colour = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colour, nullptr, nullptr, nullptr);
  p.info.width = w;
  p.info.height = h;
  p.info.source_bits = static_cast<uint32_t>(depth) * png_get_channels(png, info);
  png_set_strip_16(png);
  png_set_packing(png);
  png_set_interlace_handling(png);
  if (colour == PNG_COLOR_TYPE_PALETTE || (colour == PNG_COLOR_TYPE_GRAY && depth <= 8)) {
    p.info.bits = 8;
    if (colour == PNG_COLOR_TYPE_GRAY) {
      grey_palette(p, static_cast<uint32_t>(depth));
    } else {
      png_colorp entries = nullptr;
      int count = 0;
      if (png_get_PLTE(png, info, &entries, &count) == PNG_INFO_PLTE)
        for (int i = 0; i < count && i < 256; ++i) {
          p.palette[i][0] = entries[i].blue;
          p.palette[i][1] = entries[i].green;
          p.palette[i][2] = entries[i].red;
        }
    }
    return 1;
  }
  p.info.bits = 24;
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  if (colour & PNG_COLOR_MASK_ALPHA) {
    p.info.alpha_bits = 8;
    return 4;
  }
  return 3;
}

// The part of the decode that libpng may jump out of: it owns no C++ objects.
bool run_read(png_structp png, png_infop info, ReadSource &source, Picture &p, bool header_only,
              std::vector<uint8_t> &rows, std::vector<png_bytep> &row_pointers) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &source, read_bytes);
  png_set_user_limits(png, kImageMaxSide, kImageMaxSide);
  png_read_info(png, info);
  const uint32_t channels = set_up_read(png, info, p);
  if (header_only) return true;
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<size_t>(p.info.width) * channels) return false;
  if (!picture_allocate(p, p.info.width, p.info.height, p.info.bits)) return false;
  rows.resize(static_cast<size_t>(p.info.width) * p.info.height * channels);
  row_pointers.resize(p.info.height);
  for (uint32_t y = 0; y < p.info.height; ++y)
    row_pointers[y] = rows.data() + static_cast<size_t>(y) * p.info.width * channels;
  png_read_image(png, row_pointers.data());
  return true;
}

bool run_write(png_structp png, png_infop info, const Image &image, std::vector<uint8_t> &out,
               std::vector<png_bytep> &row_pointers) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &out, write_bytes, flush_bytes);
  const bool indexed = image.bits == 8;
  png_set_IHDR(png, info, image.width, image.height, 8, indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color entries[256];
  if (indexed) {
    for (int i = 0; i < 256; ++i) {
      entries[i].red = image.palette[i][2];
      entries[i].green = image.palette[i][1];
      entries[i].blue = image.palette[i][0];
    }
    png_set_PLTE(png, info, entries, 256);
  }
  png_write_info(png, info);
  if (!indexed) png_set_bgr(png);
  for (uint32_t y = 0; y < image.height; ++y) row_pointers[y] = image_row(image, y);
  png_write_image(png, row_pointers.data());
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool png_decode(std::span<const uint8_t> bytes, Picture &p, bool header_only) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  ReadSource source{bytes, 0};
  std::vector<uint8_t> rows;
  std::vector<png_bytep> row_pointers;
  bool ok = info != nullptr && run_read(png, info, source, p, header_only, rows, row_pointers);
  png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  if (!ok || header_only) return ok;
  const size_t count = static_cast<size_t>(p.info.width) * p.info.height;
  if (p.info.alpha_bits == 0) {
    p.pixels.swap(rows);
    return true;
  }
  p.alpha.resize(count);
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(&p.pixels[3 * i], &rows[4 * i], 3);
    p.alpha[i] = rows[4 * i + 3];
  }
  return true;
}

bool png_encode(const Image &image, std::vector<uint8_t> &out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  out.clear();
  std::vector<png_bytep> row_pointers(image.height);
  const bool ok = info != nullptr && run_write(png, info, image, out, row_pointers);
  png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  return ok;
}

}  // namespace tov
