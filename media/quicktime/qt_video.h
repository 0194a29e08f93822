// QuickTime video codecs: each decodes one sample onto a 32-bit top-down picture of the
// description's size that holds the previous picture.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "media/movie/frame_buffer.h"
#include "media/movie/video_codec.h"
#include "media/quicktime/qt_movie.h"

namespace tov::media {

using QtVideoCodec = VideoCodec;

// The codec for a description; null with a message naming the format when refused.
std::unique_ptr<QtVideoCodec> make_qt_video_codec(const QtSampleDescription &description, std::string &error);

// The system's standard palette for 1, 2, 4 or 8 bits, or the grey ramp of the grey
// depths 33, 34, 36 and 40 (256 entries, 0xAARRGGBB).
std::vector<uint32_t> qt_standard_palette(uint32_t bits);

}  // namespace tov::media
