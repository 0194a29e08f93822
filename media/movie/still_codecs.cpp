// Movie-side entry to the still-image decoders: a decoded picture (8-bit with palette or
// 24-bit, alpha when stored) becomes a 32-bit frame.
#include "media/movie/still_codecs.h"

#include <vector>

#include "media/image/image.h"

namespace tov::media {

namespace {

// Copies a decoded picture into out at 32 bits; alpha from the picture, else 255.
bool picture_to_frame(const Picture &picture, FrameBuffer &out) {
  const ImageInfo &info = picture.info;
  // The frame must take the picture's size before any row is asked for, so a size that reset
  // refuses ends the copy here.
  if (!out.reset(static_cast<int32_t>(info.width), static_cast<int32_t>(info.height), 32)) return false;
  const bool has_alpha = !picture.alpha.empty();
  const size_t bytes_per_pixel = info.bits / 8;
  for (uint32_t y = 0; y < info.height; ++y) {
    // Rows are packed without padding: at 24 bits and a width of 10, row 2 starts at byte 60. The
    // cast to size_t comes first so that the product is not formed in 32 bits.
    const uint8_t *source = picture.pixels.data() + static_cast<size_t>(y) * info.width * bytes_per_pixel;
    const uint8_t *alpha = has_alpha ? picture.alpha.data() + static_cast<size_t>(y) * info.width : nullptr;
    uint8_t *destination = out.row(static_cast<int32_t>(y));
    for (uint32_t x = 0; x < info.width; ++x, destination += 4) {
      // An 8-bit pixel goes through the palette; otherwise pixel x starts at byte 3 * x, so x = 5
      // reads bytes 15 to 17.
      const uint8_t *bgr = bytes_per_pixel == 1 ? picture.palette[source[x]] : source + 3 * x;
      destination[0] = bgr[0];
      destination[1] = bgr[1];
      destination[2] = bgr[2];
      destination[3] = alpha != nullptr ? alpha[x] : 255;
    }
  }
  return true;
}

// Decoding and the copy to 32 bits must both succeed; a failure of either gives the same message,
// with what naming the format.
bool decode_to_frame(ImageFormat format, const char *what, std::span<const uint8_t> bytes, FrameBuffer &out,
                     std::string &error) {
  Picture picture;
  if (image_decode(format, bytes, picture, false) && picture_to_frame(picture, out)) return true;
  error = std::string("the ") + what + " picture could not be decoded";
  return false;
}

}  // namespace

bool decode_jpeg_frame(std::span<const uint8_t> bytes, FrameBuffer &out, std::string &error) {
  return decode_to_frame(ImageFormat::kJpeg, "JPEG", bytes, out, error);
}

bool decode_png_frame(std::span<const uint8_t> bytes, FrameBuffer &out, std::string &error) {
  return decode_to_frame(ImageFormat::kPng, "PNG", bytes, out, error);
}

bool open_still_as_movie(const char *path, FrameBuffer &out, std::string &error) {
  std::vector<uint8_t> bytes;
  if (!image_read_file(path, bytes)) {
    error = "the file could not be read";
    return false;
  }
  // Formats with a signature first; TGA, which has none, last.
  for (const ImageFormat format : {ImageFormat::kJpeg, ImageFormat::kPng, ImageFormat::kTiff, ImageFormat::kGif,
                                   ImageFormat::kBmp, ImageFormat::kPcx, ImageFormat::kTga}) {
    // Each attempt gets a new Picture, so nothing a failed decoder left behind reaches the next
    // one.
    Picture picture;
    if (image_decode(format, bytes, picture, false)) {
      if (picture_to_frame(picture, out)) return true;
      // The first decoder that accepts the bytes settles the format: if its picture does not fit a
      // frame, the search ends with the general message below.
      break;
    }
  }
  error = "the file is neither a movie nor a still picture";
  return false;
}

}  // namespace tov::media
