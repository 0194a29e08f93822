// Still-image module: information, allocation, loading and saving of BMP, PCX, TGA, PNG,
// TIFF, JPEG and GIF pictures, and the in-memory JPEG and PNG decoders the movie readers use.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace tov {

enum class ImageFormat { kBmp, kPcx, kTga, kPng, kTiff, kJpeg, kGif };

// Largest width or height any decoder accepts, and the largest file read whole.
inline constexpr uint32_t kImageMaxSide = 16384;
inline constexpr uint64_t kImageMaxFileBytes = 256u << 20;

// What a file holds. bits is the depth it loads at: 8 (indexed or grey through a palette;
// files of fewer bits per pixel are widened) or 24 (anything deeper); source_bits the
// bits per pixel as stored. The TIFF fields are 0 for the other formats.
struct ImageInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bits = 0;
  uint32_t source_bits = 0;
  uint32_t alpha_bits = 0;  // TGA: the alpha bits the header declares; others: 8 when alpha is stored
  uint32_t tiff_compression = 0;
  uint32_t tiff_samples = 0;
  uint32_t tiff_photometric = 0;
};

// A decoded picture, rows top first and packed: width bytes (8-bit) or width × 3 bytes
// (24-bit, blue, green, red) per row. palette holds 256 entries of blue, green, red, 0
// (8-bit pictures). alpha holds width × height bytes, top first, when the file stores an
// alpha channel, else it is empty.
struct Picture {
  ImageInfo info;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> alpha;
  uint8_t palette[256][4] = {};
};

// An image to load into or save from: 8 or 24 bits, rows bottom-up (row 0 is the bottom
// line), pitch = row bytes rounded up to 4. palette as in Picture.
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bits = 0;
  uint32_t pitch = 0;
  uint8_t *pixels = nullptr;
  uint8_t palette[256][4] = {};
};

// Decodes a file's bytes: with header_only only picture.info is filled. false (with
// picture.info possibly partly filled) when the bytes are not a picture of that format
// this module reads, or are damaged. Never aborts, whatever the bytes.
bool image_decode(ImageFormat format, std::span<const uint8_t> bytes, Picture &picture, bool header_only);

// Reads a whole file: false when it is missing, not a regular file or larger than
// kImageMaxFileBytes.
bool image_read_file(const char *name, std::vector<uint8_t> &bytes);

// The decoders behind image_decode, one per format; the movie readers call the JPEG and
// PNG ones directly on sample data held in memory.
bool jpeg_decode(std::span<const uint8_t> bytes, Picture &picture, bool header_only);
bool png_decode(std::span<const uint8_t> bytes, Picture &picture, bool header_only);
bool bmp_decode(std::span<const uint8_t> bytes, Picture &picture, bool header_only);
bool pcx_decode(std::span<const uint8_t> bytes, Picture &picture, bool header_only);
bool tga_decode(std::span<const uint8_t> bytes, Picture &picture, bool header_only);
bool tiff_decode(std::span<const uint8_t> bytes, Picture &picture, bool header_only);
bool gif_decode(std::span<const uint8_t> bytes, Picture &picture, bool header_only);

// Encoders: the whole file's bytes from an image, false when the image cannot be written
// in that format. setting: JPEG quality 1-100; TGA 1 run-length coded, 0 raw; TIFF 1 LZW,
// 0 uncompressed; ignored by the others.
bool bmp_encode(const Image &image, std::vector<uint8_t> &out);
bool pcx_encode(const Image &image, std::vector<uint8_t> &out);
bool tga_encode(const Image &image, int setting, std::vector<uint8_t> &out);
bool png_encode(const Image &image, std::vector<uint8_t> &out);
bool tiff_encode(const Image &image, int setting, std::vector<uint8_t> &out);
bool jpeg_encode(const Image &image, int quality, std::vector<uint8_t> &out);
bool gif_encode(const Image &image, std::vector<uint8_t> &out);

// File-level calls.
// Reads the named file's information; false when the file is missing or refused.
bool image_info(ImageFormat format, const char *name, ImageInfo &info);
// Allocates a zeroed image of 8 or 24 bits; false for another depth, a side of 0 or above
// kImageMaxSide, or when memory runs out. image_free releases it (a freed or never
// allocated image is ignored).
bool image_allocate(Image &image, uint32_t width, uint32_t height, uint32_t bits);
void image_free(Image &image);
// Loads the named file into an allocated image of the file's depth and height and at
// least its width (columns beyond it are left as they are); 8-bit files also set the
// palette. false when the file is refused, damaged or does not fit the image.
bool image_load(ImageFormat format, const char *name, Image &image);
// As image_load, and the file's alpha channel into an 8-bit image of the same size
// (TGA and TIFF only; a file without alpha gives alpha 255).
bool image_load_alpha(ImageFormat format, const char *name, Image &image, Image &alpha);
// Writes the image as the named file through a temporary file renamed over it; the
// setting as for the encoders. false when nothing was written (an existing file is kept).
// The size of the file written goes to size, when given, as measured on the file itself.
bool image_save(ImageFormat format, const char *name, const Image &image, int setting, uint64_t *size = nullptr);

// Helpers shared by the format files.
namespace image_detail {
// A file's bytes handed out in pieces to a library's read callback.
struct ReadSource {
  std::span<const uint8_t> bytes;
  size_t position = 0;
  // Copies up to count bytes; returns how many (short at the end).
  size_t read(uint8_t *out, size_t count) {
    const size_t n = count < bytes.size() - position ? count : bytes.size() - position;
    if (n > 0) std::memcpy(out, bytes.data() + position, n);
    position += n;
    return n;
  }
};
// A picture size within the caps (sides 1 to kImageMaxSide).
inline bool size_allowed(uint32_t width, uint32_t height) {
  return width > 0 && height > 0 && width <= kImageMaxSide && height <= kImageMaxSide;
}
// False when a picture of that size cannot come out of bytes of coded data even at the
// format's best compression: a header claiming far more than its file could hold is
// refused before anything is sized by it.
inline bool data_can_hold(uint32_t width, uint32_t height, size_t bytes, uint64_t most_pixels_per_byte) {
  return static_cast<uint64_t>(width) * height <= most_pixels_per_byte * bytes;
}
// Checks a size against the caps and sizes the picture's pixel buffer (zeroed).
bool picture_allocate(Picture &picture, uint32_t width, uint32_t height, uint32_t bits);
// A grey ramp of 2^bits levels spread over 0-255 as the palette.
void grey_palette(Picture &picture, uint32_t bits);
// One row of the image, top row first (row 0 is the top line), as packed pixels.
inline uint8_t *image_row(const Image &image, uint32_t top_row) {
  return image.pixels + static_cast<size_t>(image.height - 1 - top_row) * image.pitch;
}
// The image as packed 24-bit blue-green-red rows, top first (8-bit images through their
// palette).
std::vector<uint8_t> image_bgr_rows(const Image &image);
inline void put16le(std::vector<uint8_t> &out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32le(std::vector<uint8_t> &out, uint32_t v) {
  put16le(out, v & 0xFFFF);
  put16le(out, v >> 16);
}
}  // namespace image_detail

}  // namespace tov
