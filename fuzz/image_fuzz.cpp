// Fuzz target: the still-image decoders. The first byte picks the format (BMP, PCX, TGA,
// PNG, TIFF, JPEG, GIF); the rest is the file. Pictures whose header promises more than
// 4 million pixels are only probed, so the fuzzer spends its time in the decoders.
#include <cstddef>
#include <cstdint>

#include "media/image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const auto format = static_cast<tov::ImageFormat>(data[0] % 7);
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  tov::Picture picture;
  if (!tov::image_decode(format, bytes, picture, true)) return 0;
  if (static_cast<uint64_t>(picture.info.width) * picture.info.height > (4u << 20)) return 0;
  if (tov::image_decode(format, bytes, picture, false)) {
    const size_t expected = static_cast<size_t>(picture.info.width) * picture.info.height * (picture.info.bits / 8);
    if (picture.pixels.size() != expected) __builtin_trap();
    if (!picture.alpha.empty() && picture.alpha.size() != expected / (picture.info.bits / 8)) __builtin_trap();
  }
  return 0;
}
