// The interface of every video codec of the movie readers.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "media/movie/frame_buffer.h"

namespace tov::media {

class VideoCodec {
 public:
  virtual ~VideoCodec() = default;
  // True when frames only change the previous picture (RLE, 'CRAM', 'cvid'): a seek then
  // decodes on from the last key frame.
  virtual bool delta() const { return false; }
  // Decodes one frame's bytes onto the buffer, which holds the previous picture. False
  // with a message when the frame is damaged.
  virtual bool decode(std::span<const uint8_t> frame, FrameBuffer &out, std::string &error) = 0;
};

}  // namespace tov::media
