// Flic chunk encoders: each appends one chunk's data (without its 6-byte header) and
// returns false as soon as the data would reach the size limit given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tov::flic {

// Palette chunk (256 colours): all colours when previous is null, else packets for the
// runs of colours that differ from previous. Returns false when nothing changed.
bool encode_palette(const uint8_t *palette, const uint8_t *previous, std::vector<uint8_t> &out);
bool encode_byte_run(const uint8_t *frame, uint32_t width, uint32_t height, size_t limit, std::vector<uint8_t> &out);
bool encode_line_delta(const uint8_t *frame, const uint8_t *previous, uint32_t width, uint32_t height, size_t limit,
                       std::vector<uint8_t> &out);
bool encode_word_delta(const uint8_t *frame, const uint8_t *previous, uint32_t width, uint32_t height, size_t limit,
                       std::vector<uint8_t> &out);

}  // namespace tov::flic
