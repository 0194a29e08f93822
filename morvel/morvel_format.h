// Morvel file layout: the header record, its flag bits and the frame-time convention.
#pragma once

#include <cstdint>
#include <span>

namespace tov {

inline constexpr uint32_t kMorvHeaderSize = 104;
inline constexpr int kMorvTrackCount = 7;

// The 104-byte header at the start of every Morvel file, little-endian on disk.
struct MorvFileHeader {
  char signature[4];  // "MRV2" or "MRV4"
  uint32_t width;
  uint32_t height;
  uint32_t frame_count;  // without the ring frame
  int32_t frame_time;    // > 0 ms per frame, < 0 minus units of 10 us, 0 none
  uint32_t flags;
  uint32_t unused_tracks[kMorvTrackCount];  // one word per track at offset 24, not read
  uint32_t tree_data_size;
  uint32_t node_area_size[4];  // map, colour, full, type
  uint32_t tracks[kMorvTrackCount];  // the track words, at offset 72
  uint32_t reserved;
};
static_assert(sizeof(MorvFileHeader) == kMorvHeaderSize);

// Header flag bits.
inline constexpr uint32_t kMorvHeaderRingFrame = 0x1;
inline constexpr uint32_t kMorvLayoutMask = 0x6;
inline constexpr uint32_t kMorvLayoutInterlaced = 0x2;
inline constexpr uint32_t kMorvLayoutDoubled = 0x4;

// Track word bits.
inline constexpr uint32_t kMorvTrackRateMask = 0x00FFFFFF;
inline constexpr uint32_t kMorvTrackVemoTransform = 1u << 26;
inline constexpr uint32_t kMorvTrackVemo = 1u << 27;
inline constexpr uint32_t kMorvTrackStereo = 1u << 28;
inline constexpr uint32_t kMorvTrack16Bit = 1u << 29;
inline constexpr uint32_t kMorvTrackPresent = 1u << 30;
inline constexpr uint32_t kMorvTrackCompressed = 1u << 31;

// Frame-type bits: bit 0 palette chunk, bit n + 1 sound chunk of track n.
inline constexpr uint8_t kMorvFramePalette = 0x1;

// Frame-size words carry two flag bits below the length.
inline constexpr uint32_t kMorvFrameSizeMask = ~uint32_t{3};

// True for the two signatures a Morvel file may carry.
bool morv_signature_ok(const char signature[4]);

// True for an "MRV4" file, whose full-block runs carry mode bits.
bool morv_is_version4(const MorvFileHeader &header);

// Reads the header from its 104 stored bytes (little-endian).
MorvFileHeader morv_parse_header(std::span<const uint8_t, kMorvHeaderSize> bytes);

// The frame time in units of 10 microseconds: milliseconds x 100, a negative value
// negated, 0 for none; saturated to 32 bits.
uint32_t morv_frame_time_units(int32_t frame_time);

// Little-endian 32-bit read from unaligned bytes.
inline uint32_t morv_load_u32(const uint8_t *bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// Applies one palette chunk (its length byte first, chunk.size() bytes in all) to the
// 256 RGB entries of previous, writing the result to palette (which may not alias
// previous). Commands are taken until 256 entries are defined and never past the chunk;
// entries the chunk leaves undefined keep their previous colours.
void morv_apply_palette_chunk(std::span<const uint8_t> chunk, const uint8_t previous[768], uint8_t palette[768]);

}  // namespace tov
