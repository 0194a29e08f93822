// Bridge from the movie readers to the still-image module: every JPEG and PNG picture a
// movie carries (Motion-JPEG frames, QuickTime 'jpeg', 'mjpa' and 'png ' samples) and
// every file that is no movie but a still picture is decoded through these three calls.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "media/movie/frame_buffer.h"

namespace tov::media {

// Decodes one JPEG picture (a Motion-JPEG frame may lack its Huffman tables; the standard
// ones are used then) into out, reset by the call to the picture's size at 32 bits with
// alpha 255. An 'mjpa' sample holds two such fields; the caller passes each. False with
// a message in error when the bytes are no decodable JPEG.
bool decode_jpeg_frame(std::span<const uint8_t> bytes, FrameBuffer &out, std::string &error);

// Decodes one PNG picture into out, reset to its size at 32 bits; alpha comes from the
// picture (255 when it has none). False with a message in error otherwise.
bool decode_png_frame(std::span<const uint8_t> bytes, FrameBuffer &out, std::string &error);

// Reads a still picture file (JPEG, TIFF, PNG, ...) into out at 32 bits with its alpha,
// so a reader can serve it as a one-frame movie. False with a message in error when the
// file is no picture the image module reads.
bool open_still_as_movie(const char *path, FrameBuffer &out, std::string &error);

}  // namespace tov::media
