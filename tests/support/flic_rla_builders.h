// Test-only builders of Flic and RLA files, written from the formats' layouts without the
// readers under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tov::test {

struct FlicChunk {
  uint16_t type;
  std::vector<uint8_t> data;
};
using FlicFrame = std::vector<FlicChunk>;

struct FlicHeader {
  uint16_t magic = 0xAF12;
  uint16_t width = 8;
  uint16_t height = 4;
  uint32_t speed = 66;
  int32_t exact_time = 0;
  int32_t frame_count = -1;  // -1: the number of frames given
};

// A Flic file: header, then the frames one after another (frame 1 at 128).
std::vector<uint8_t> build_flic(const FlicHeader &header, const std::vector<FlicFrame> &frames);

// One RLA channel or byte plane: run-length codes width values (repeats for runs of 3
// or more, literals otherwise) behind its 16-bit big-endian byte count.
std::vector<uint8_t> rla_plane(const std::vector<uint8_t> &values);

struct RlaHeader {
  int16_t left = 0, right = 3, bottom = 0, top = 1;  // bottom < top: offsets run bottom up
  int16_t colour_channels = 3, matte_channels = 1, revision = -2;
  int16_t colour_bits = 8, matte_bits = 8;
  std::string program;  // e.g. "render (ZU)"
};

// An RLA file: header, the offset table (one offset per stored line, in stored order)
// and the lines' data in the same order.
std::vector<uint8_t> build_rla(const RlaHeader &header, const std::vector<std::vector<uint8_t>> &stored_lines);

}  // namespace tov::test
