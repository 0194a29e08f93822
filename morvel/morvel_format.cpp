// Morvel header parsing, frame-time conversion and palette chunks.
#include "morvel/morvel_format.h"

#include <algorithm>
#include <cstring>

namespace tov {

bool morv_signature_ok(const char signature[4]) {
  return std::memcmp(signature, "MRV2", 4) == 0 || std::memcmp(signature, "MRV4", 4) == 0;
}

bool morv_is_version4(const MorvFileHeader &header) { return std::memcmp(header.signature, "MRV4", 4) == 0; }

MorvFileHeader morv_parse_header(std::span<const uint8_t, kMorvHeaderSize> bytes) {
  MorvFileHeader header{};
  std::memcpy(header.signature, bytes.data(), 4);
  uint32_t words[(kMorvHeaderSize - 4) / 4];
  for (size_t i = 0; i < std::size(words); ++i) words[i] = morv_load_u32(bytes.data() + 4 + 4 * i);
  header.width = words[0];
  header.height = words[1];
  header.frame_count = words[2];
  header.frame_time = static_cast<int32_t>(words[3]);
  header.flags = words[4];
  // The seven words at offset 24 are left unread: files carry the track words at 72.
  header.tree_data_size = words[12];
  for (int i = 0; i < 4; ++i) header.node_area_size[i] = words[13 + i];
  for (int i = 0; i < kMorvTrackCount; ++i) header.tracks[i] = words[17 + i];
  header.reserved = words[24];
  return header;
}

uint32_t morv_frame_time_units(int32_t frame_time) {
  const int64_t units = frame_time > 0 ? int64_t{frame_time} * 100 : -int64_t{frame_time};
  return static_cast<uint32_t>(std::min<int64_t>(units, 0xFFFFFFFF));
}

namespace {

// A 6-bit component (taken modulo 64) widened to 8 bits.
uint8_t widen_component(uint8_t c) {
  c &= 63;
  return static_cast<uint8_t>(c * 4 + c / 16);
}

}  // namespace

void morv_apply_palette_chunk(std::span<const uint8_t> chunk, const uint8_t previous[768], uint8_t palette[768]) {
  std::memcpy(palette, previous, 768);
  size_t at = 1;  // past the length byte
  uint32_t entry = 0;
  while (entry < 256 && at < chunk.size()) {
    const uint8_t command = chunk[at];
    if (command >= 0x80) {
      // Keep: the entries stay as they were in the previous palette.
      entry = std::min<uint32_t>(256, entry + (command - 0x80u) + 1);
      at += 1;
    } else if (command >= 0x40) {
      if (at + 2 > chunk.size()) break;
      const uint32_t count = std::min<uint32_t>((command - 0x40u) + 1, 256 - entry);
      const uint32_t source = chunk[at + 1];
      // Entries whose source would lie past entry 255 keep their previous colours.
      const uint32_t copied = std::min<uint32_t>(count, 256 - source);
      std::memcpy(palette + 3 * entry, previous + 3 * source, 3 * copied);
      entry += count;
      at += 2;
    } else {
      if (at + 3 > chunk.size()) break;
      palette[3 * entry] = widen_component(command);
      palette[3 * entry + 1] = widen_component(chunk[at + 1]);
      palette[3 * entry + 2] = widen_component(chunk[at + 2]);
      entry += 1;
      at += 3;
    }
  }
}

}  // namespace tov
