// Container checks: header, scaling modes, plane sizes, index entries, frame contents.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "vemo/vemo_format.h"

namespace tov {
namespace {

// A valid header that the tests alter one field at a time. Its tables take 12 bytes for the one
// track and its index 16, so with the 44-byte header the first frame starts at 72. Changing a
// count here shifts the sizes and offsets that later tests spell out.
VemoFileHeader good_header() {
  VemoFileHeader h;
  h.version = 'i';
  h.file_size_minus_8 = 1000;
  h.frame_count = 2;
  h.largest_frame = 300;
  // The index holds one word more than this count, four here. The count may not be too small for
  // the frames: with two frames, a value of 1 is rejected below.
  h.index_entries = 3;
  h.width = 320;
  h.height = 240;
  h.rate_numerator = 25;
  h.rate_denominator = 1;
  // The scaling mode sits in bits 28 to 30, so this asks for mode 4, which doubles both width and
  // height.
  h.video_flags = kVemoFlagAlpha | (4u << 28);
  h.track_count = 1;
  return h;
}

std::vector<uint8_t> header_bytes(const VemoFileHeader &h) {
  std::vector<uint8_t> bytes(kVemoHeaderSize);
  vemo_write_header(h, bytes);
  return bytes;
}

// Overwrites four bytes in little-endian order, whatever the host's own order: 320 is stored as 40
// 01 00 00 in hexadecimal. The four bytes must already exist, as nothing here grows the vector.
void put_word(std::vector<uint8_t> &bytes, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST(VemoHeader, ReadsEveryFieldOfEachVersion) {
  for (char version : {'f', 'g', 'h', 'i'}) {
    VemoFileHeader h = good_header();
    h.version = version;
    auto bytes = header_bytes(h);
    // Raw bytes are compared as well, because a writer and a parser that shared a wrong offset or
    // byte order would still agree with each other.
    EXPECT_EQ(std::memcmp(bytes.data(), "VMO", 3), 0);
    EXPECT_EQ(bytes[20], 0x40);  // width 320, little-endian
    EXPECT_EQ(bytes[21], 0x01);
    VemoFileHeader read;
    ASSERT_EQ(vemo_parse_header(bytes, read), VemoFormatError::kNone);
    EXPECT_EQ(read.version, version);
    EXPECT_EQ(read.frame_count, 2u);
    EXPECT_EQ(read.index_entries, 3u);
    EXPECT_EQ(read.height, 240u);
    EXPECT_EQ(read.video_flags, h.video_flags);
    EXPECT_EQ(read.track_count, 1u);
    EXPECT_EQ(vemo_is_old_version(version), version != 'i');
  }
}

TEST(VemoHeader, Rejections) {
  struct Case {
    const char *name;
    // The change gets the vector itself, not a fixed view, so that a case can also shorten it.
    std::function<void(std::vector<uint8_t> &)> change;
    VemoFormatError error;
  };
  // Each row spoils an otherwise valid header, which ties the error to that change. Some numbers:
  // 0x20000000 tracks at 12 bytes each need 6 GB of tables. A width of 4033 pads to 4040 and is
  // refused even with 240 rows, far below the pixel limit, so the width has a limit of its own.
  const Case cases[] = {
      {"short", [](auto &b) { b.resize(43); }, VemoFormatError::kTooShort},
      {"magic e", [](auto &b) { b[3] = 'e'; }, VemoFormatError::kBadMagic},
      {"magic j", [](auto &b) { b[3] = 'j'; }, VemoFormatError::kBadMagic},
      {"lower case", [](auto &b) { b[0] = 'v'; }, VemoFormatError::kBadMagic},
      {"no frames", [](auto &b) { put_word(b, 8, 0); }, VemoFormatError::kNoFrames},
      {"index too small", [](auto &b) { put_word(b, 16, 1); }, VemoFormatError::kBadIndexCount},
      {"width 0", [](auto &b) { put_word(b, 20, 0); }, VemoFormatError::kBadSize},
      {"height 0", [](auto &b) { put_word(b, 24, 0); }, VemoFormatError::kBadSize},
      {"index past 4 GB", [](auto &b) { put_word(b, 16, 0xFFFFFFFF); }, VemoFormatError::kTooLarge},
      {"tables past 4 GB", [](auto &b) { put_word(b, 40, 0x20000000); }, VemoFormatError::kTooLarge},
      {"padded width 4040", [](auto &b) { put_word(b, 20, 4033); }, VemoFormatError::kBadSize},
      {"45056 x 45056", [](auto &b) { put_word(b, 20, 45056), put_word(b, 24, 45056); }, VemoFormatError::kBadSize},
      {"above the pixel limit", [](auto &b) { put_word(b, 20, 64), put_word(b, 24, 254017); },
       VemoFormatError::kBadSize},
      // Doubled rows: a shown height of 2 x 0x80000002 would wrap to 4.
      {"doubled height past 32 bits", [](auto &b) { put_word(b, 24, 0x80000002), put_word(b, 36, 1u << 28); },
       VemoFormatError::kBadSize},
  };
  for (const Case &c : cases) {
    auto bytes = header_bytes(good_header());
    c.change(bytes);
    VemoFileHeader h;
    EXPECT_EQ(vemo_parse_header(bytes, h), c.error) << c.name;
  }
}

TEST(VemoHeader, LargestPicturesAccepted) {
  // After padding to multiples of 8, all three come to exactly 16257024 pixels: 4025 x 4030
  // becomes 4032 x 4032, and 64 x 254016 has the same area. The limit is therefore inclusive and
  // applies to the padded size.
  for (const auto &[width, height] : {std::pair{4032u, 4032u}, {4025u, 4030u}, {64u, 254016u}}) {
    auto bytes = header_bytes(good_header());
    put_word(bytes, 20, width);
    put_word(bytes, 24, height);
    VemoFileHeader h;
    EXPECT_EQ(vemo_parse_header(bytes, h), VemoFormatError::kNone) << width << " x " << height;
  }
}

// The tables, the index and the largest frame must lie inside the data that is there.
TEST(VemoHeader, CountsAgainstTheDataSize) {
  VemoFileHeader h = good_header();  // tables and index end at 72; largest frame 300
  // 372 is the 72 bytes before the first frame plus the largest frame of 300, so one byte less
  // must fail.
  EXPECT_EQ(vemo_check_data_size(h, 372), VemoFormatError::kNone);
  EXPECT_EQ(vemo_check_data_size(h, 371), VemoFormatError::kPastEnd);
  EXPECT_EQ(vemo_check_data_size(h, 71), VemoFormatError::kPastEnd);
  h.largest_frame = 0;
  EXPECT_EQ(vemo_check_data_size(h, 72), VemoFormatError::kNone);
  // The index would end at 0xFFFFFFFC, which still fits in 32 bits; it takes the comparison with
  // the real data size to refuse it.
  h.index_entries = 0x3FFFFFF0;  // a 45-byte file asking for a 4 GB index
  EXPECT_EQ(vemo_check_data_size(h, 45), VemoFormatError::kPastEnd);
  h = good_header();
  // The tables would need 3 GB, again a size that 32 bits can hold.
  h.track_count = 0x10000000;
  EXPECT_EQ(vemo_check_data_size(h, 45), VemoFormatError::kPastEnd);
}

TEST(VemoHeader, ScalingModesAndPlaneSizes) {
  // Shown sizes by mode for a 100 x 50 picture: modes 1 and 2 double the height, 3 the width, 4
  // and 5 both, while 0, 6 and 7 leave it alone.
  const uint32_t shown[8][2] = {{100, 50}, {100, 100}, {100, 100}, {200, 50},
                                {200, 100}, {200, 100}, {100, 50}, {100, 50}};
  for (uint32_t mode = 0; mode < 8; ++mode) {
    // Bit 31 is set for odd modes and must be masked off: without that, mode 1 would read as 9.
    const uint32_t flags = mode << 28 | 0x80000000u * (mode & 1) | kVemoFlagGrey;
    uint32_t w = 0, h = 0;
    vemo_shown_size(100, 50, vemo_scaling_mode(flags), w, h);
    EXPECT_EQ(w, shown[mode][0]) << mode;
    EXPECT_EQ(h, shown[mode][1]) << mode;
  }
  const VemoPlaneSizes a = vemo_plane_sizes(13, 11);
  EXPECT_EQ(a.luma_width, 16u);
  EXPECT_EQ(a.luma_height, 16u);
  EXPECT_EQ(a.chroma_width, 8u);
  EXPECT_EQ(a.chroma_height, 8u);
  // Chroma is padded on its own and is not simply half of the luma: half of 40 is 20, which goes
  // up to 24.
  const VemoPlaneSizes b = vemo_plane_sizes(33, 17);
  EXPECT_EQ(b.luma_width, 40u);
  EXPECT_EQ(b.chroma_width, 24u);
  EXPECT_EQ(b.chroma_height, 16u);
}

TEST(VemoTracks, TablesInOrderAndDecoders) {
  // Two tracks: largest audio 4000, 2000; formats; IDs.
  const uint32_t words[6] = {4000, 2000, kVemoTrackDft | kVemoTrackStereo | kVemoTrack16Bit | 44100,
                             kVemoTrackDct | 22050, 0x41424344, 7};
  // The tables are stored one after the other, not track by track: both sizes, both formats, then
  // both IDs. The format of the second track is thus word 3, at byte 12.
  std::vector<uint8_t> bytes(24);
  for (size_t i = 0; i < 6; ++i) put_word(bytes, 4 * i, words[i]);
  VemoTrackTables tables;
  ASSERT_EQ(vemo_parse_track_tables(bytes, 2, tables), VemoFormatError::kNone);
  EXPECT_EQ(tables.largest_audio, (std::vector<uint32_t>{4000, 2000}));
  EXPECT_EQ(tables.formats[0] & kVemoTrackRateMask, 44100u);
  EXPECT_EQ(tables.ids, (std::vector<uint32_t>{0x41424344, 7}));
  EXPECT_TRUE(vemo_track_has_decoder(tables.formats[0]));
  EXPECT_TRUE(vemo_track_has_decoder(tables.formats[1]));
  // Stereo and 16-bit flags alone do not give a track a decoder; neither coding flag is set here.
  EXPECT_FALSE(vemo_track_has_decoder(kVemoTrackStereo | kVemoTrack16Bit | 11025));
  EXPECT_EQ(vemo_parse_track_tables(std::span(bytes).first(23), 2, tables), VemoFormatError::kTooShort);
}

TEST(VemoIndex, FrameSpans) {
  VemoFileHeader h = good_header();  // one track, N = 3: first frame at 44 + 12 + 16 = 72
  EXPECT_EQ(vemo_first_frame_offset(h), 72u);
  // Bit 0 of an entry is the key-frame flag and not part of the offset. Frames are numbered from
  // 1, and frame n runs from entry n - 1 to entry n. The last word is junk that must not be taken
  // for a frame's end.
  const std::vector<uint32_t> index = {72 | 1, 200, 300 | 1, 0xDEAD};
  VemoFrameSpan span;
  ASSERT_EQ(vemo_frame_span(index, h, 400, 1, span), VemoFormatError::kNone);
  EXPECT_EQ(span.offset, 72u);
  EXPECT_EQ(span.size, 128u);
  EXPECT_TRUE(span.key);
  ASSERT_EQ(vemo_frame_span(index, h, 400, 2, span), VemoFormatError::kNone);
  EXPECT_EQ(span.offset, 200u);
  // The end entry is 301 with its flag, so a size of 100 shows that the flag is cleared from the
  // end as well as from the start.
  EXPECT_EQ(span.size, 100u);
  EXPECT_FALSE(span.key);
  // Frame 3 is beyond the stored frames; a file shorter than the frame; entries that
  // run backwards or point into the index.
  EXPECT_EQ(vemo_frame_span(index, h, 400, 3, span), VemoFormatError::kBadIndexEntry);
  // Frame 2 ends at 300, one byte past this file size.
  EXPECT_EQ(vemo_frame_span(index, h, 299, 2, span), VemoFormatError::kBadIndexEntry);
  EXPECT_EQ(vemo_frame_span(std::vector<uint32_t>{72, 60, 300}, h, 400, 1, span), VemoFormatError::kBadIndexEntry);
  EXPECT_EQ(vemo_frame_span(std::vector<uint32_t>{70, 100, 300}, h, 400, 1, span), VemoFormatError::kBadIndexEntry);
  EXPECT_EQ(vemo_frame_span(std::vector<uint32_t>{72}, h, 400, 1, span), VemoFormatError::kBadIndexEntry);
  // A frame larger than the header's largest frame.
  h.largest_frame = 127;
  // Frame 1 has 128 bytes, one over the limit, while frame 2 with 100 still passes.
  EXPECT_EQ(vemo_frame_span(index, h, 400, 1, span), VemoFormatError::kBadIndexEntry);
  EXPECT_EQ(vemo_frame_span(index, h, 400, 2, span), VemoFormatError::kNone);
}

TEST(VemoFrame, AudioChunksAndVideo) {
  // Track 0: L = 12 (D = 640, 8 packet bytes); track 1: L = 0; track 2: L = 4 (D only).
  std::vector<uint8_t> frame(4 + 12 + 4 + 4 + 4 + 16);
  put_word(frame, 0, 12);
  put_word(frame, 4, 640);
  frame[8] = 0xAA;
  put_word(frame, 16, 0);
  put_word(frame, 20, 4);
  put_word(frame, 24, 99);
  frame[28] = 0x77;
  std::span<const uint8_t> video;
  VemoAudioChunk chunk;
  ASSERT_EQ(vemo_split_frame(frame, 3, 0, &chunk, video), VemoFormatError::kNone);
  EXPECT_EQ(chunk.decoded_size, 640u);
  EXPECT_EQ(chunk.packets.size(), 8u);
  EXPECT_EQ(chunk.packets[0], 0xAA);
  ASSERT_EQ(vemo_split_frame(frame, 3, 1, &chunk, video), VemoFormatError::kNone);
  EXPECT_EQ(chunk.decoded_size, 0u);
  EXPECT_TRUE(chunk.packets.empty());
  ASSERT_EQ(vemo_split_frame(frame, 3, 2, &chunk, video), VemoFormatError::kNone);
  EXPECT_EQ(chunk.decoded_size, 99u);
  EXPECT_TRUE(chunk.packets.empty());
  EXPECT_EQ(video.size(), 16u);
  EXPECT_EQ(video[0], 0x77);
  // A null chunk is allowed when just the video is wanted.
  ASSERT_EQ(vemo_split_frame(frame, 3, 0, nullptr, video), VemoFormatError::kNone);
  EXPECT_EQ(video.size(), 16u);

  // Damage anywhere in the chunks fails the whole frame, for every track and the video.
  for (uint32_t length : {1u, 2u, 3u, 0xFFFFFFF0u}) {
    SCOPED_TRACE(length);
    auto bad = frame;
    put_word(bad, 20, length);
    EXPECT_EQ(vemo_split_frame(bad, 3, 0, &chunk, video), VemoFormatError::kBadFrame);
    // The span still held 16 bytes from the call before, so a failure has to clear it.
    EXPECT_TRUE(video.empty());
  }
  // Eighteen bytes cut the length word of track 1 in half.
  EXPECT_EQ(vemo_split_frame(std::span(frame).first(18), 3, 0, nullptr, video), VemoFormatError::kBadFrame);
}

TEST(VemoFrame, PlaneSizeWords) {
  std::vector<uint8_t> video(24);
  // A plane's size word counts itself, so 8 puts the luma word at byte 8. Luma then ends at 20 and
  // leaves four bytes for chroma.
  put_word(video, 0, 8);   // alpha: itself and 4 bytes
  put_word(video, 8, 12);  // luma: itself and 8 bytes; chroma follows
  EXPECT_EQ(vemo_check_video(video, kVemoFlagAlpha, 'i'), VemoFormatError::kNone);
  EXPECT_EQ(vemo_check_video(video, kVemoFlagAlpha, 'h'), VemoFormatError::kNone);
  EXPECT_EQ(vemo_check_video(video, 0, 'i'), VemoFormatError::kNone);  // luma word 8
  // Luma would now end at 48, past the 24 bytes present.
  put_word(video, 8, 40);
  EXPECT_EQ(vemo_check_video(video, kVemoFlagAlpha, 'i'), VemoFormatError::kBadFrame);
  // Less than the four bytes of the size word itself, so no plane can have this size.
  put_word(video, 8, 3);
  EXPECT_EQ(vemo_check_video(video, kVemoFlagAlpha, 'i'), VemoFormatError::kBadFrame);
  put_word(video, 0, 0);
  EXPECT_EQ(vemo_check_video(video, kVemoFlagAlpha, 'g'), VemoFormatError::kBadFrame);
}

}  // namespace
}  // namespace tov
