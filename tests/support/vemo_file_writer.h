// Test-only writer of whole Vemo files: header, track tables, index and frames whose
// planes come from the plane writer and whose audio comes from the audio encoder. It
// also keeps the planes each frame is meant to decode to.
#pragma once

#include <cstdint>
#include <vector>

#include "vemo/vemo_format.h"

namespace tov::test {

struct VemoFixtureTrack {
  uint32_t rate = 22050;
  uint32_t channels = 1;
  bool sixteen_bit = true;
  bool dft = false;  // real-DFT coding; otherwise DCT coding
  uint32_t id = 0;
  // Packets in each frame's chunk, used in turn for frames 1, 2, ...; 0 writes L = 0.
  std::vector<uint32_t> packets_per_frame = {1};
  uint32_t cut = 0;           // D = the packets' output less this many bytes
  uint32_t largest_cut = 0;   // the table's largest decoded audio is this much below the largest D
  uint32_t format_bits = 0;   // replaces the coding bits of the format word when not 0
};

struct VemoFixturePlan {
  char version = 'i';
  uint32_t width = 24, height = 16;
  uint32_t rate_numerator = 15, rate_denominator = 1;
  bool alpha = false;
  bool grey = false;
  uint32_t scaling_mode = 0;
  uint32_t frames = 4;
  uint32_t spare_index_entries = 0;  // N - frame count
  uint32_t key_interval = 0;         // 0: only frame 1 is a key frame; n: every n-th frame
  uint32_t luma_size_padding = 0;    // version i: bytes counted by the luma size word beyond its plane
  std::vector<VemoFixtureTrack> tracks;
  uint32_t seed = 1;
};

// The planes one frame decodes to, each plane_width x plane_height samples (rounded
// sizes), without pitch padding.
struct VemoFixturePlanes {
  std::vector<uint8_t> luma, cr, cb, alpha;
};

struct VemoFixture {
  std::vector<uint8_t> bytes;
  VemoFileHeader header;
  VemoPlaneSizes sizes;
  std::vector<VemoFixturePlanes> frames;       // per frame
  std::vector<uint64_t> audio_bytes;           // per track: the 16-bit bytes the frames' D words promise
  std::vector<uint32_t> largest_audio;         // per track: the table's largest decoded audio
  std::vector<std::vector<uint32_t>> decoded;  // per frame, per track: the D word (0 without audio)
  std::vector<uint32_t> frame_offsets;         // per frame, from the start of the file
  std::vector<uint32_t> frame_sizes;
};

VemoFixture vemo_write_fixture(const VemoFixturePlan &plan);

}  // namespace tov::test
