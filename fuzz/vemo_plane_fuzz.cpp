// Fuzz target of the plane decoder: random bitstreams on planes and frames of random
// size; every plane and bundle buffer is allocated to its exact size so that a read or
// write outside them is caught.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vemo/vemo_plane_decoder.h"

namespace {

struct Bundles {
  explicit Bundles(uint32_t luma_pitch) {
    tov::VemoBundleSizeArray sizes;
    tov::VemoBundleSizes(sizes, luma_pitch);
    for (size_t b = 0; b < tov::kVemoBundleCount; ++b) {
      memory[b].resize(sizes[b]);
      buffers.buffers[b] = memory[b];
    }
  }
  std::vector<uint8_t> memory[tov::kVemoBundleCount];
  tov::VemoBundleBuffers buffers;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  // Byte 0: plane width in blocks - 1 (low 5 bits), frame mode (bit 7).
  // Byte 1: plane height in blocks - 1 (low 5 bits). Byte 2: object flags (bit 0 old
  // version, bit 1 grey, bit 2 alpha). Byte 3: header alpha flag (bit 0).
  const uint32_t width = (data[0] & 31u) + 1, height = (data[1] & 31u) + 1;
  const bool frame = (data[0] & 0x80) != 0;
  const uint32_t object_flags = ((data[2] & 1) ? tov::kVemoObjectOldVersion : 0) |
                                ((data[2] & 2) ? tov::kVemoObjectGrey : 0) |
                                ((data[2] & 4) ? tov::kVemoObjectAlpha : 0);
  const std::span<const uint8_t> bits(data + 4, size - 4);
  if (!frame) {
    const uint32_t w = width * 8, h = height * 8;
    Bundles bundles(w);
    std::vector<uint8_t> plane(size_t{w} * h), ref(size_t{w} * h, 0x80);
    const size_t end = tov::VemoDecodePlane(plane.data(), ref.data(), w, h, w, bits, bundles.buffers, object_flags);
    if (end % 4 != 0) __builtin_trap();
    return 0;
  }
  // A frame of coded size width x height samples times 4 (so odd sizes occur), with
  // the buffers a reader makes for it.
  const uint32_t coded_width = width * 4 + (data[3] >> 4 & 3), coded_height = height * 4 + (data[3] >> 6);
  const uint32_t chroma_pitch = ((coded_width + 1) / 2 + 7) & ~7u;
  const uint32_t chroma_height = ((coded_height + 1) / 2 + 7) & ~7u;
  const uint32_t luma_pitch = 2 * chroma_pitch, luma_height = 2 * chroma_height;
  Bundles bundles(luma_pitch);
  const size_t set_size = size_t{luma_pitch} * luma_height + 2 * size_t{chroma_pitch} * chroma_height;
  std::vector<uint8_t> set(set_size), ref(set_size, 0x40);
  std::vector<uint8_t> alpha(size_t{luma_pitch} * luma_height), ref_alpha(alpha.size(), 0xC0);
  const uint32_t video_flags = (data[3] & 1) ? tov::kVemoObjectAlpha : 0;
  if (!tov::VemoDecodeFramePlanes(set.data(), ref.data(), alpha.data(), ref_alpha.data(), coded_width, coded_height,
                                  luma_pitch, luma_height, bits, bundles.buffers, object_flags, video_flags)) {
    __builtin_trap();
  }
  return 0;
}
