// Movie-side entry to the still-image decoders. The image module is not linked into the
// movie readers yet, so every call refuses with a clear message.
#include "media/movie/still_codecs.h"

namespace tov::media {

namespace {

bool not_available(const char *what, std::string &error) {
  error = std::string(what) + " decoding is not available yet";
  return false;
}

}  // namespace

bool decode_jpeg_frame(std::span<const uint8_t>, FrameBuffer &, std::string &error) {
  return not_available("JPEG", error);
}

bool decode_png_frame(std::span<const uint8_t>, FrameBuffer &, std::string &error) {
  return not_available("PNG", error);
}

bool open_still_as_movie(const char *, FrameBuffer &, std::string &error) {
  return not_available("still picture", error);
}

}  // namespace tov::media
