// The still-image module's file-level calls: read a file whole, dispatch to the format's
// decoder or encoder, copy between decoded pictures and bottom-up images, save safely.
#include "media/image/image.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/temporary_output.h"
#include "platform/file_calls.h"
#include "tov_memory.h"

namespace tov {

namespace image_detail {

// Carries pictures between files and images owned by the caller. On loading, the whole file is
// read into memory, the decoder for the given format fills a Picture with its top row first, and
// the rows are copied into an Image that must already be allocated and is stored bottom-up. On
// saving, the encoder builds the complete file in memory before the disk is touched. Functions
// report failure through their bool result, and nothing is kept between calls.
bool picture_allocate(Picture &picture, uint32_t width, uint32_t height, uint32_t bits) {
  if (!size_allowed(width, height)) return false;
  if (bits != 8 && bits != 24) return false;
  picture.info.width = width;
  picture.info.height = height;
  picture.info.bits = bits;
  picture.pixels.assign(static_cast<size_t>(width) * height * (bits / 8), 0);
  return true;
}

void grey_palette(Picture &picture, uint32_t bits) {
  const uint32_t levels = 1u << bits;
  for (uint32_t i = 0; i < levels; ++i) {
    // Dividing by levels - 1 puts the last entry exactly on 255: with 4 bits the entries step by
    // 17, from 0 to 255. bits must lie in 1 to 8, as 0 would divide by zero and 9 would run past
    // the 256 entries.
    const auto v = static_cast<uint8_t>(i * 255 / (levels - 1));
    picture.palette[i][0] = picture.palette[i][1] = picture.palette[i][2] = v;
  }
}

std::vector<uint8_t> image_bgr_rows(const Image &image) {
  std::vector<uint8_t> rows(static_cast<size_t>(image.width) * image.height * 3);
  uint8_t *out = rows.data();
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t *row = image_row(image, y);
    if (image.bits == 24) {
      // Copies the pixels without the row's padding: a row 3 pixels wide gives 9 bytes although
      // its pitch is 12.
      std::memcpy(out, row, static_cast<size_t>(image.width) * 3);
      out += static_cast<size_t>(image.width) * 3;
      continue;
    }
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint8_t *entry = image.palette[row[x]];
      *out++ = entry[0];
      *out++ = entry[1];
      *out++ = entry[2];
    }
  }
  return rows;
}

}  // namespace image_detail

namespace {

using namespace image_detail;

// Writes bytes as the named file (through its links): a temporary file beside it, put in
// place once whole. The size of the temporary file goes to size, when given.
bool write_file(const char *name, const std::vector<uint8_t> &bytes, uint64_t *size) {
  platform::TemporaryOutput output;
  struct stat written {};
  // The order matters: the size is measured after the last byte is written, and commit comes last,
  // so a failed write or measurement returns before anything is put in place.
  if (!output.create(name) || !platform::file_write_all(output.fd(), bytes.data(), bytes.size()) ||
      platform::file_stat(output.fd(), &written) != 0 || !output.commit())
    return false;
  if (size != nullptr) *size = static_cast<uint64_t>(written.st_size);
  return true;
}

bool decode_file(ImageFormat format, const char *name, Picture &picture, bool header_only) {
  std::vector<uint8_t> bytes;
  return image_read_file(name, bytes) && image_decode(format, bytes, picture, header_only);
}

// Copies a decoded picture into the image (same depth and height, at least its width).
bool place_picture(const Picture &picture, Image &image) {
  const ImageInfo &info = picture.info;
  // Only the width may differ, and only upwards; depth and height must match exactly because rows
  // are copied as raw bytes and flipped by height.
  if (image.pixels == nullptr || image.bits != info.bits || image.height != info.height || image.width < info.width)
    return false;
  const size_t row_bytes = static_cast<size_t>(info.width) * (info.bits / 8);
  for (uint32_t y = 0; y < info.height; ++y)
    std::memcpy(image_row(image, y), picture.pixels.data() + y * row_bytes, row_bytes);
  // A 24-bit picture leaves the image's palette as it was.
  if (info.bits == 8) std::memcpy(image.palette, picture.palette, sizeof image.palette);
  return true;
}

}  // namespace

bool image_read_file(const char *name, std::vector<uint8_t> &bytes) {
  if (name == nullptr) return false;
  const int fd = platform::file_open_regular(name, O_RDONLY, 0);
  if (fd < 0) return false;
  struct stat status {};
  // The limit is tested before the buffer is sized, so it also bounds the allocation. A negative
  // size turns into a huge unsigned value and is refused too.
  bool ok = platform::file_stat(fd, &status) == 0 &&
            static_cast<uint64_t>(status.st_size) <= kImageMaxFileBytes;
  if (ok) {
    bytes.resize(static_cast<size_t>(status.st_size));
    size_t done = 0;
    // A read may deliver less than was asked for, so each pass continues at done.
    while (done < bytes.size()) {
      const ssize_t got = platform::file_read(fd, bytes.data() + done, bytes.size() - done);
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    // Drops the unfilled tail, so a file that shrank after it was measured does not hand zero
    // bytes to the decoder.
    bytes.resize(done);
  }
  platform::file_close(fd);
  return ok;
}

bool image_decode(ImageFormat format, std::span<const uint8_t> bytes, Picture &picture, bool header_only) {
  // Clears leftovers of an earlier decode; alpha above all, since a filled alpha means that the
  // file stores one.
  picture = Picture{};
  bool ok = false;
  switch (format) {
    case ImageFormat::kBmp: ok = bmp_decode(bytes, picture, header_only); break;
    case ImageFormat::kPcx: ok = pcx_decode(bytes, picture, header_only); break;
    case ImageFormat::kTga: ok = tga_decode(bytes, picture, header_only); break;
    case ImageFormat::kPng: ok = png_decode(bytes, picture, header_only); break;
    case ImageFormat::kTiff: ok = tiff_decode(bytes, picture, header_only); break;
    case ImageFormat::kJpeg: ok = jpeg_decode(bytes, picture, header_only); break;
    case ImageFormat::kGif: ok = gif_decode(bytes, picture, header_only); break;
  }
  return ok;
}

bool image_info(ImageFormat format, const char *name, ImageInfo &info) {
  Picture picture;
  if (!decode_file(format, name, picture, true)) return false;
  // Copied only on success, so a refused file leaves the caller's info unchanged.
  info = picture.info;
  return true;
}

bool image_allocate(Image &image, uint32_t width, uint32_t height, uint32_t bits) {
  if ((bits != 8 && bits != 24) || !image_detail::size_allowed(width, height)) return false;
  // Adding 3 and clearing the low two bits rounds up to a multiple of 4: 5 pixels of 24 bits take
  // 15 bytes, and the pitch becomes 16.
  const uint64_t pitch = (static_cast<uint64_t>(width) * (bits / 8) + 3) & ~uint64_t{3};
  const uint64_t total = pitch * height;
  if (total > 0xFFFFFFBFu) return false;
  auto *pixels = static_cast<uint8_t *>(tovmalloc(static_cast<uint32_t>(total)));
  if (pixels == nullptr) return false;
  std::memset(pixels, 0, total);
  // Reached only once memory is secured, so a failure leaves image unchanged. An image still
  // owning pixels must go through image_free first, because its pointer is overwritten here.
  image = Image{};
  image.width = width;
  image.height = height;
  image.bits = bits;
  image.pitch = static_cast<uint32_t>(pitch);
  image.pixels = pixels;
  return true;
}

void image_free(Image &image) {
  tovfree(image.pixels);
  // With pixels null again, place_picture and image_save refuse the image until it is allocated
  // anew.
  image = Image{};
}

bool image_load(ImageFormat format, const char *name, Image &image) {
  Picture picture;
  return decode_file(format, name, picture, false) && place_picture(picture, image);
}

bool image_load_alpha(ImageFormat format, const char *name, Image &image, Image &alpha) {
  if (format != ImageFormat::kTga && format != ImageFormat::kTiff) return false;
  Picture picture;
  if (!decode_file(format, name, picture, false)) return false;
  const ImageInfo &info = picture.info;
  // Checked before place_picture writes, so an unsuitable alpha image leaves both images
  // untouched. Unlike image, alpha must have exactly the file's width.
  if (alpha.pixels == nullptr || alpha.bits != 8 || alpha.width != info.width || alpha.height != info.height)
    return false;
  if (!place_picture(picture, image)) return false;
  for (uint32_t y = 0; y < info.height; ++y) {
    uint8_t *row = image_row(alpha, y);
    if (picture.alpha.empty())
      std::memset(row, 255, info.width);
    else
      std::memcpy(row, picture.alpha.data() + static_cast<size_t>(y) * info.width, info.width);
  }
  return true;
}

bool image_save(ImageFormat format, const char *name, const Image &image, int setting, uint64_t *size) {
  if (name == nullptr || image.pixels == nullptr || (image.bits != 8 && image.bits != 24)) return false;
  std::vector<uint8_t> out;
  bool ok = false;
  switch (format) {
    case ImageFormat::kBmp: ok = bmp_encode(image, out); break;
    case ImageFormat::kPcx: ok = pcx_encode(image, out); break;
    case ImageFormat::kTga: ok = tga_encode(image, setting, out); break;
    case ImageFormat::kPng: ok = png_encode(image, out); break;
    case ImageFormat::kTiff: ok = tiff_encode(image, setting, out); break;
    case ImageFormat::kJpeg: ok = jpeg_encode(image, setting, out); break;
    case ImageFormat::kGif: ok = gif_encode(image, out); break;
  }
  // The named file is touched only after the encoder has succeeded.
  return ok && write_file(name, out, size);
}

}  // namespace tov
