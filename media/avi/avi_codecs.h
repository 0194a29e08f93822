// Video codecs of the AVI reader: each turns one stored frame into a FrameBuffer picture
// (8 bits with a palette for palette sources, 24 for plain 24-bit, 32 for the rest).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "media/movie/frame_buffer.h"
#include "media/movie/video_codec.h"

namespace tov::media {

using AviVideoCodec = VideoCodec;

// Picks the codec for a stream from its bitmap header (the stream's 'strf' bytes): the
// buffer is reset to the stream's size and depth and its palette loaded. Null with a
// message naming the codec when it is refused or the header is damaged.
std::unique_ptr<AviVideoCodec> make_avi_video_codec(std::span<const uint8_t> bitmap_header, FrameBuffer &buffer,
                                                    std::string &error);

// The picture size a stream's bitmap header declares (the height without its row-order
// sign), read without choosing a codec. False when the header is damaged.
bool bitmap_picture_size(std::span<const uint8_t> bitmap_header, int32_t &width, int32_t &height);

// Applies a palette-change chunk (first entry, count with 0 meaning 256, flags, then
// red, green, blue, flags per entry) to a palette. False when the chunk is damaged.
bool apply_palette_change(std::span<const uint8_t> chunk, std::span<uint32_t, 256> palette);

// Four-character code as text, with bytes outside printable ASCII as \xNN.
std::string fourcc_text(uint32_t code);

}  // namespace tov::media
