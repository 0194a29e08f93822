// Motion-JPEG pieces of the AVI module that speak JPEG syntax: completing frames that
// carry no Huffman tables, and compressing frames for the writer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tov::media {

// Returns the frame with the standard Huffman tables inserted before its first scan
// when it defines none (the usual Motion-JPEG shortcut); otherwise an unchanged copy.
std::vector<uint8_t> complete_mjpeg_frame(std::span<const uint8_t> frame);

// Compresses a top-down 24-bit picture (blue, green, red bytes; rows pitch bytes apart)
// to a baseline JPEG at quality 1..100. False when the compressor fails.
bool compress_jpeg_frame(const uint8_t *pixels, size_t pitch, int32_t width, int32_t height, int quality,
                         std::vector<uint8_t> &out);

}  // namespace tov::media
