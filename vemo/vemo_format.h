// Layout of Vemo files: header, track tables, frame index and frame contents, with the
// checks every reader and rewriter of the format applies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tov {

inline constexpr size_t kVemoHeaderSize = 44;

// Header video flags.
inline constexpr uint32_t kVemoFlagAlpha = 0x100000;
inline constexpr uint32_t kVemoFlagGrey = 0x20000;
inline constexpr unsigned kVemoScalingShift = 28;
inline constexpr uint32_t kVemoScalingMask = 0x7;  // bits 28-30 as read
inline constexpr unsigned kVemoScalingModes = 7;   // modes 0 to 6 are defined

// VemoTrackFormat bits.
inline constexpr uint32_t kVemoTrackRateMask = 0xFFFF;
inline constexpr uint32_t kVemoTrackDct = 1u << 28;
inline constexpr uint32_t kVemoTrackStereo = 1u << 29;
inline constexpr uint32_t kVemoTrack16Bit = 1u << 30;
inline constexpr uint32_t kVemoTrackDft = 1u << 31;

// Largest picture a reader accepts. The compressor refuses padded widths above 4032, so
// no stored file is wider; taller pictures are accepted up to the pixels of a 4032 x 4032
// picture, which keeps a plane set near 24 MB and its clearing at open short.
inline constexpr uint32_t kVemoMaxPaddedWidth = 4032;
inline constexpr uint64_t kVemoMaxPaddedPixels = uint64_t{kVemoMaxPaddedWidth} * kVemoMaxPaddedWidth;

// Key-frame bit of a frame index entry.
inline constexpr uint32_t kVemoIndexKey = 1;

enum class VemoFormatError {
  kNone = 0,
  kTooShort,        // fewer bytes than the structure needs
  kBadMagic,        // not "VMOf", "VMOg", "VMOh" or "VMOi"
  kNoFrames,        // frame count 0
  kBadIndexCount,   // index entry count below the frame count
  kBadSize,         // width or height 0, or a picture above the size limit
  kTooLarge,        // header, tables and index do not fit in 32-bit offsets
  kPastEnd,         // tables, index or the largest frame reach past the end of the data
  kBadIndexEntry,   // a frame's offsets lie outside the frames, run backwards or exceed
                    // the largest frame
  kBadFrame,        // a frame's audio chunks or plane size words overrun the frame
};

struct VemoFileHeader {
  char version = 'i';  // 'f', 'g', 'h' or 'i'
  uint32_t file_size_minus_8 = 0;
  uint32_t frame_count = 0;
  uint32_t largest_frame = 0;
  uint32_t index_entries = 0;  // N; the index holds N + 1 words
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t rate_numerator = 0;
  uint32_t rate_denominator = 0;
  uint32_t video_flags = 0;
  uint32_t track_count = 0;
};

// Reads and checks the 44-byte header: magic, frame count, index count, picture size
// (not 0, not above the limits above), and that header, track tables and index fit below
// 4 GB.
VemoFormatError vemo_parse_header(std::span<const uint8_t> bytes, VemoFileHeader &header);

// Checks a parsed header against the bytes that are really there (data_size, counted
// from the start of the header): the track tables and the index must lie inside them and
// the largest frame must fit in what follows the index. Readers call it before sizing any
// allocation from the header's counts.
VemoFormatError vemo_check_data_size(const VemoFileHeader &header, uint64_t data_size);

// Writes the header's 44 bytes (little-endian) to out, which holds at least 44 bytes.
void vemo_write_header(const VemoFileHeader &header, std::span<uint8_t> out);

// Versions f, g and h: no luma size word, sign-and-magnitude colours.
inline bool vemo_is_old_version(char version) { return version != 'i'; }

// Offset of the track tables, of the frame index and of the first frame.
inline uint64_t vemo_tables_offset() { return kVemoHeaderSize; }
inline uint64_t vemo_index_offset(const VemoFileHeader &h) { return kVemoHeaderSize + 12ull * h.track_count; }
inline uint64_t vemo_first_frame_offset(const VemoFileHeader &h) {
  return vemo_index_offset(h) + 4ull * (uint64_t{h.index_entries} + 1);
}

// Scaling mode of the header (bits 28-30; modes above 6 are undefined and read as 0) and
// the shown size it gives.
unsigned vemo_scaling_mode(uint32_t video_flags);
void vemo_shown_size(uint32_t width, uint32_t height, unsigned mode, uint32_t &shown_width,
                     uint32_t &shown_height);

// Decoded plane sizes: luma and alpha, and each chroma plane, rounded up to 8.
struct VemoPlaneSizes {
  uint32_t luma_width, luma_height, chroma_width, chroma_height;
};
VemoPlaneSizes vemo_plane_sizes(uint32_t width, uint32_t height);

// The three per-track tables that follow the header, T words each.
struct VemoTrackTables {
  std::vector<uint32_t> largest_audio;  // largest decoded audio of one frame, in bytes
  std::vector<uint32_t> formats;        // VemoTrackFormat words
  std::vector<uint32_t> ids;            // track IDs
};

// Reads the track tables from the bytes that follow the header (12 * track count bytes).
VemoFormatError vemo_parse_track_tables(std::span<const uint8_t> bytes, uint32_t track_count,
                                        VemoTrackTables &tables);

// A track has a decoder when its format selects real-DFT coding (bit 31) or DCT coding
// (bit 28); any other track is read as having no sound.
inline bool vemo_track_has_decoder(uint32_t format) {
  return (format & (kVemoTrackDft | kVemoTrackDct)) != 0;
}

struct VemoFrameSpan {
  uint32_t offset;  // from the start of the file
  uint32_t size;
  bool key;
};

// Frame number frame (1 .. frame count) from the index words: its offsets must lie
// between the first frame's offset and the file size, must not run backwards and must
// not span more than the header's largest frame.
VemoFormatError vemo_frame_span(std::span<const uint32_t> index, const VemoFileHeader &header,
                                uint64_t file_size, uint32_t frame, VemoFrameSpan &span);

// One track's audio in a frame: the decoded size D and the packet bytes (empty when the
// track has no audio in the frame).
struct VemoAudioChunk {
  uint32_t decoded_size = 0;
  std::span<const uint8_t> packets;
};

// Splits a frame into its audio chunks (one per track, in table order) and its video
// data. Fails when a track's length word is missing, is 1 to 3 (too short for the decoded
// size word) or runs past the frame; then nothing of the frame is used. When chunk is not
// null it receives the chunk of track `track`.
VemoFormatError vemo_split_frame(std::span<const uint8_t> frame, uint32_t track_count, uint32_t track,
                                 VemoAudioChunk *chunk, std::span<const uint8_t> &video);

// Checks the plane size words of a frame's video data: the alpha size word (when the
// header has alpha) and, in version i, the luma size word must count themselves and lie
// within the video data.
VemoFormatError vemo_check_video(std::span<const uint8_t> video, uint32_t video_flags, char version);

}  // namespace tov
