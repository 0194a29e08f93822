// JPEG pictures through libjpeg-turbo, decoded from and encoded to memory. The library's
// error exit jumps back into the call that started the work, which then refuses.
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "media/image/image.h"

namespace tov {

namespace {

using namespace image_detail;

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

void on_error_exit(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorManager *>(info->err)->jump, 1); }
void on_message(j_common_ptr) {}

void set_up_errors(ErrorManager &errors) {
  jpeg_std_error(&errors.base);
  errors.base.error_exit = on_error_exit;
  errors.base.output_message = on_message;
}

// The part of the decode the error exit may jump out of: it owns no C++ objects.
bool run_decode(jpeg_decompress_struct &d, ErrorManager &errors, std::span<const uint8_t> bytes, Picture &p,
                bool header_only) {
  if (setjmp(errors.jump)) return false;
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&d, TRUE) != JPEG_HEADER_OK) return false;
  p.info.width = d.image_width;
  p.info.height = d.image_height;
  p.info.source_bits = 8u * static_cast<uint32_t>(d.num_components);
  // Huffman-coded scans spend at least one bit on each 8 × 8 block; arithmetic coding
  // can spend less and is left to the caps.
  if (!size_allowed(p.info.width, p.info.height) ||
      (!d.arith_code && !data_can_hold(p.info.width, p.info.height, bytes.size(), 64 * 8)))
    return false;
  const bool grey = d.jpeg_color_space == JCS_GRAYSCALE;
  if (!grey && d.jpeg_color_space != JCS_YCbCr && d.jpeg_color_space != JCS_RGB) return false;
  p.info.bits = grey ? 8 : 24;
  if (header_only) return true;
  if (!picture_allocate(p, p.info.width, p.info.height, p.info.bits)) return false;
  if (grey) grey_palette(p, 8);
  d.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_start_decompress(&d);
  const size_t row_bytes = static_cast<size_t>(p.info.width) * (p.info.bits / 8);
  if (d.output_width != p.info.width || d.output_height != p.info.height ||
      static_cast<size_t>(d.output_components) * d.output_width != row_bytes)
    return false;
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = p.pixels.data() + d.output_scanline * row_bytes;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  return true;
}

bool run_encode(jpeg_compress_struct &c, ErrorManager &errors, const Image &image, int quality,
                const uint8_t *bgr_rows, unsigned char **buffer, unsigned long *size) {
  if (setjmp(errors.jump)) return false;
  jpeg_create_compress(&c);
  jpeg_mem_dest(&c, buffer, size);
  c.image_width = image.width;
  c.image_height = image.height;
  c.input_components = 3;
  c.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality < 1 ? 1 : quality > 100 ? 100 : quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    const uint8_t *source = bgr_rows != nullptr ? bgr_rows + static_cast<size_t>(c.next_scanline) * image.width * 3
                                                : image_row(image, c.next_scanline);
    JSAMPROW row = const_cast<uint8_t *>(source);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  return true;
}

}  // namespace

bool jpeg_decode(std::span<const uint8_t> bytes, Picture &p, bool header_only) {
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
  jpeg_decompress_struct d{};
  ErrorManager errors{};
  set_up_errors(errors);
  d.err = &errors.base;
  const bool ok = run_decode(d, errors, bytes, p, header_only);
  jpeg_destroy_decompress(&d);
  return ok;
}

bool jpeg_encode(const Image &image, int quality, std::vector<uint8_t> &out) {
  std::vector<uint8_t> bgr;
  if (image.bits == 8) bgr = image_bgr_rows(image);
  jpeg_compress_struct c{};
  ErrorManager errors{};
  set_up_errors(errors);
  c.err = &errors.base;
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  const bool ok = run_encode(c, errors, image, quality, bgr.empty() ? nullptr : bgr.data(), &buffer, &size);
  jpeg_destroy_compress(&c);
  if (ok) out.assign(buffer, buffer + size);
  std::free(buffer);
  return ok;
}

}  // namespace tov
