// Vemo container checks: header fields, index entries and frame contents.
#include "vemo/vemo_format.h"

#include <cstring>

namespace tov {
namespace {

// Reads and writes the container's little-endian words and checks each count, offset and length
// before using it to address data. A reader parses the header first, then compares it with the
// real data size, because the later offsets and limits come from its fields. An index entry pair
// then gives a frame's span, and that frame splits into audio chunks and video data. The word
// helpers do no bounds checks, so the functions that call them test the length first or state the
// size they need.
uint32_t read_word(std::span<const uint8_t> bytes, size_t offset) {
  return uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8 |
         uint32_t{bytes[offset + 2]} << 16 | uint32_t{bytes[offset + 3]} << 24;
}

void write_word(std::span<uint8_t> bytes, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

VemoFormatError vemo_parse_header(std::span<const uint8_t> bytes, VemoFileHeader &header) {
  if (bytes.size() < kVemoHeaderSize) return VemoFormatError::kTooShort;
  if (std::memcmp(bytes.data(), "VMO", 3) != 0 || bytes[3] < 'f' || bytes[3] > 'i') {
    return VemoFormatError::kBadMagic;
  }
  // The fields are stored before they are checked, so header is already overwritten when a later
  // check fails.
  header.version = static_cast<char>(bytes[3]);
  header.file_size_minus_8 = read_word(bytes, 4);
  header.frame_count = read_word(bytes, 8);
  header.largest_frame = read_word(bytes, 12);
  header.index_entries = read_word(bytes, 16);
  header.width = read_word(bytes, 20);
  header.height = read_word(bytes, 24);
  header.rate_numerator = read_word(bytes, 28);
  header.rate_denominator = read_word(bytes, 32);
  header.video_flags = read_word(bytes, 36);
  header.track_count = read_word(bytes, 40);
  if (header.frame_count == 0) return VemoFormatError::kNoFrames;
  if (header.index_entries < header.frame_count) return VemoFormatError::kBadIndexCount;
  // The limits also keep the shown size, which doubles in some scaling modes, far inside
  // 32 bits.
  const uint64_t padded_width = (uint64_t{header.width} + 7) & ~uint64_t{7};
  // The sum is 64-bit so that a height near 2^32 cannot wrap to a small value; 1081 becomes 1088.
  const uint64_t padded_height = (uint64_t{header.height} + 7) & ~uint64_t{7};
  if (header.width == 0 || header.height == 0 || padded_width > kVemoMaxPaddedWidth ||
      padded_width * padded_height > kVemoMaxPaddedPixels) {
    return VemoFormatError::kBadSize;
  }
  if (vemo_first_frame_offset(header) > UINT32_MAX) return VemoFormatError::kTooLarge;
  return VemoFormatError::kNone;
}

VemoFormatError vemo_check_data_size(const VemoFileHeader &header, uint64_t data_size) {
  const uint64_t first = vemo_first_frame_offset(header);
  // The first test must come before the subtraction, which would wrap if the index ended past the
  // data.
  if (first > data_size || header.largest_frame > data_size - first) return VemoFormatError::kPastEnd;
  return VemoFormatError::kNone;
}

void vemo_write_header(const VemoFileHeader &header, std::span<uint8_t> out) {
  std::memcpy(out.data(), "VMO", 3);
  out[3] = static_cast<uint8_t>(header.version);
  const uint32_t words[10] = {header.file_size_minus_8, header.frame_count, header.largest_frame,
                              header.index_entries,     header.width,       header.height,
                              header.rate_numerator,    header.rate_denominator,
                              header.video_flags,       header.track_count};
  // Words start at byte 4, after the magic and version, in the order vemo_parse_header reads them.
  for (size_t i = 0; i < 10; ++i) write_word(out, 4 + 4 * i, words[i]);
}

unsigned vemo_scaling_mode(uint32_t video_flags) {
  const unsigned mode = (video_flags >> kVemoScalingShift) & kVemoScalingMask;
  return mode < kVemoScalingModes ? mode : 0;
}

void vemo_shown_size(uint32_t width, uint32_t height, unsigned mode, uint32_t &shown_width,
                     uint32_t &shown_height) {
  shown_width = width;
  shown_height = height;
  // Modes 1 and 2 double only the height, 3 only the width, 4 and 5 both; 0 and 6 change nothing.
  if (mode == 1 || mode == 2 || mode == 4 || mode == 5) shown_height = 2 * height;
  if (mode == 3 || mode == 4 || mode == 5) shown_width = 2 * width;
}

VemoPlaneSizes vemo_plane_sizes(uint32_t width, uint32_t height) {
  auto up8 = [](uint64_t v) { return static_cast<uint32_t>((v + 7) & ~uint64_t{7}); };
  // Chroma is halved rounding up before it is padded, so it can exceed half the luma size: width
  // 50 gives luma 56 but chroma 25, padded to 32.
  return {up8(width), up8(height), up8((uint64_t{width} + 1) / 2), up8((uint64_t{height} + 1) / 2)};
}

VemoFormatError vemo_parse_track_tables(std::span<const uint8_t> bytes, uint32_t track_count,
                                        VemoTrackTables &tables) {
  // Dividing the size avoids overflow in 12 * track_count and bounds the resizes below.
  if (bytes.size() / 12 < track_count) return VemoFormatError::kTooShort;
  std::vector<uint32_t> *const columns[3] = {&tables.largest_audio, &tables.formats, &tables.ids};
  for (size_t table = 0; table < 3; ++table) {
    columns[table]->resize(track_count);
    // Each table is stored whole, one after another: with two tracks, the format of track 1 is
    // word 1 * 2 + 1 = 3, at byte 12.
    for (size_t t = 0; t < track_count; ++t) {
      (*columns[table])[t] = read_word(bytes, 4 * (table * size_t{track_count} + t));
    }
  }
  return VemoFormatError::kNone;
}

VemoFormatError vemo_frame_span(std::span<const uint32_t> index, const VemoFileHeader &header,
                                uint64_t file_size, uint32_t frame, VemoFrameSpan &span) {
  // Frames count from 1 and end where the next entry starts, so index[frame] must exist even for
  // the last frame.
  if (frame == 0 || frame > header.frame_count || index.size() <= frame) {
    return VemoFormatError::kBadIndexEntry;
  }
  const uint64_t start = index[frame - 1] & ~kVemoIndexKey;
  const uint64_t end = index[frame] & ~kVemoIndexKey;
  // Equal offsets pass and give an empty frame; end < start is tested before the subtraction can
  // wrap.
  if (start < vemo_first_frame_offset(header) || end < start || end > file_size ||
      end - start > header.largest_frame) {
    return VemoFormatError::kBadIndexEntry;
  }
  span = {static_cast<uint32_t>(start), static_cast<uint32_t>(end - start),
          (index[frame - 1] & kVemoIndexKey) != 0};
  return VemoFormatError::kNone;
}

VemoFormatError vemo_split_frame(std::span<const uint8_t> frame, uint32_t track_count, uint32_t track,
                                 VemoAudioChunk *chunk, std::span<const uint8_t> &video) {
  video = {};
  if (chunk != nullptr) *chunk = {};
  size_t p = 0;
  for (uint32_t t = 0; t < track_count; ++t) {
    if (frame.size() - p < 4) return VemoFormatError::kBadFrame;
    const uint32_t length = read_word(frame, p);
    p += 4;
    // Zero means no audio and no decoded-size word, so it must be accepted before the minimum of 4
    // is applied.
    if (length == 0) continue;
    // L counts the decoded-size word and the packets.
    if (length < 4 || length > frame.size() - p) return VemoFormatError::kBadFrame;
    // The length excludes its own word: 20 means 4 bytes of decoded size and 16 of packets. A
    // later track can still fail after chunk is filled, so the result must be checked first.
    if (t == track && chunk != nullptr) *chunk = {read_word(frame, p), frame.subspan(p + 4, length - 4)};
    p += length;
  }
  video = frame.subspan(p);
  return VemoFormatError::kNone;
}

VemoFormatError vemo_check_video(std::span<const uint8_t> video, uint32_t video_flags, char version) {
  size_t p = 0;
  // A size word counts itself and its plane's bitstream.
  auto check_size_word = [&]() {
    if (video.size() - p < 4) return false;
    const uint32_t size = read_word(video, p);
    if (size < 4 || size > video.size() - p) return false;
    // The size includes its own word, so p moves by size alone, and a size of 4 is an empty plane.
    p += size;
    return true;
  };
  // Alpha precedes luma, and each successful check advances p, so the order of these two lines
  // matters.
  if ((video_flags & kVemoFlagAlpha) != 0 && !check_size_word()) return VemoFormatError::kBadFrame;
  if (!vemo_is_old_version(version) && !check_size_word()) return VemoFormatError::kBadFrame;
  return VemoFormatError::kNone;
}

}  // namespace tov
