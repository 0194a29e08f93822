// Decoder of the 'cvid' vector-quantising codec, shared by the AVI and QuickTime readers:
// frames of strips, each with colour or grey codebooks of 2×2 vectors, painted as 4×4
// blocks of one (V1) or four (V4) vectors.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "media/movie/frame_buffer.h"
#include "media/movie/video_codec.h"

namespace tov::media {

class CinepakDecoder final : public VideoCodec {
 public:
  bool delta() const override { return true; }
  // Decodes one frame onto out, which must already be 32 bits of the stream's size and
  // hold the previous picture (inter frames change only some blocks). False with a
  // message when the frame is damaged; the blocks painted so far stay.
  bool decode(std::span<const uint8_t> frame, FrameBuffer &out, std::string &error) override;

 private:
  struct Vector {
    uint8_t y[4];
    int8_t u, v;
  };
  using Codebook = std::array<Vector, 256>;
  struct Strip {
    Codebook v1{};
    Codebook v4{};
  };
  bool decode_strip(std::span<const uint8_t> strip, Strip &books, int32_t top, int32_t bottom, FrameBuffer &out);

  std::vector<Strip> strips_;
};

}  // namespace tov::media
