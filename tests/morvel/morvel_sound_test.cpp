// Tests of Morvel sound tracks: set-up, rings filled frame by frame through a scripted
// driver, the late test, silence fills, rewinds, and extraction of one track.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "morvel/morvel_frame_decoder.h"
#include "morvel/morvel_output.h"
#include "morvel/morvel_sound.h"
#include "morvel/morvel_sound_hooks.h"
#include "morvel_files.h"
#include "support/morvel_scripted_driver.h"
#include "support/morvel_sound_writer.h"
#include "vemo/audio_decoder.h"

namespace tov::test {
namespace {

// The driver is one shared instance for the whole process, so what a test scripts or records on it
// outlives that test. SetUp clears it before each test body, and TearDown shuts it down again.
class MorvSoundTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(driver.installed());
    driver.reset();
  }
  void TearDown() override {
    // Refusing opens between tests keeps sound opened outside a test body from reaching the
    // driver. The reset in SetUp has to lift this, because the tests that follow expect their
    // tracks to open.
    driver.refuse_open = true;
    // The service callback can capture locals of a test by reference, so it must not stay
    // installed once that test has ended.
    driver.on_service = nullptr;
  }

  ScriptedSoundDriver &driver = ScriptedSoundDriver::instance();
};

std::vector<uint8_t> concat(const std::vector<std::vector<uint8_t>> &parts) {
  std::vector<uint8_t> all;
  for (const auto &part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Copies count bytes starting at from. There is no bounds check: from + count must not exceed the
// size of bytes, so callers establish the length first, as with the ASSERT_GE on the produced size
// in the extraction test.
std::vector<uint8_t> slice(const std::vector<uint8_t> &bytes, size_t from, size_t count) {
  return std::vector<uint8_t>(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + count));
}

// A file whose frames carry the given chunks per track (empty: no chunk).
MorvelFile file_with(const std::array<uint32_t, 7> &tracks, int32_t frame_time,
                     const std::vector<std::array<std::vector<uint8_t>, 7>> &chunks) {
  MorvelFile file;
  file.frame_time = frame_time;
  file.tracks = tracks;
  for (const auto &frame_chunks : chunks) {
    Frame frame;
    frame.sound = frame_chunks;
    // The picture data is a 16-byte filler. It only has to be there, since the tests that build
    // their files here look at sound or at whether a picture was skipped.
    frame.video = pattern_bytes(16, 1);
    file.frames.push_back(frame);
  }
  return file;
}

// Vemo-decodes packets one after another with a fresh decoder.
std::vector<uint8_t> decode_directly(const std::vector<std::vector<uint8_t>> &packets, uint32_t rate, uint32_t channels,
                                     uint32_t flags) {
  // The flags choose the transform: callers pass 1 for DCT and 0 for DFT. The packets must be
  // passed in stream order, because one decoder runs through the whole list.
  VemoAudioDecoder *decoder = VemoOpenAudioDecoder(rate, channels, flags);
  std::vector<uint8_t> out;
  for (const auto &packet : packets) {
    // Both outputs start empty, and a failed EXPECT does not leave the loop, so a packet that
    // fails without setting them adds zero bytes.
    const int16_t *samples = nullptr;
    uint32_t bytes = 0;
    EXPECT_TRUE(VemoDecodeAudioPacket(decoder, &samples, &bytes, packet.data(), packet.data() + packet.size(), nullptr));
    const auto *begin = reinterpret_cast<const uint8_t *>(samples);
    // The samples are reached through a pointer the decoder hands out, so they are copied before
    // the next packet is decoded and before the decoder is freed.
    out.insert(out.end(), begin, begin + bytes);
  }
  VemoFreeAudioCodec(decoder);
  return out;
}

// Checks the figures derived when a track opens. bytes_per_frame is in 1/1024 byte: 22050 bytes a
// second times 66.67 ms is about 1470.07 bytes, or 1505355. The ring holds a second plus two
// frames, 22050 + 2940 = 24990, rounded up to 7 blocks of 4096 = 28672.
TEST_F(MorvSoundTest, TrackSetUpSizesTheRingFromTheFrameTime) {
  struct Case {
    const char *name;
    uint32_t word;
    int32_t frame_time;
    uint32_t frames;
    uint32_t per_second, per_frame, ring, prefill, playback_rate;
  };
  // The prefill is the smaller of the whole file's sound and one second plus one frame. Ten frames
  // of 1470 bytes give 14700, while a hundred frames hit the limit of 22050 + 1470 = 23520. A
  // negative frame time counts in units of 10 microseconds, so -6667 is 66.67 ms; with a frame
  // time of 0 both the frame size and the prefill become 0.
  const Case cases[] = {
      // 66.67 ms frames: about 1470 bytes a frame; two frames and a second on 4 KB blocks.
      {"22050 8-bit mono", track_word(22050, false, false), -6667, 10, 22050, 1505355, 28672, 14700, 22050},
      {"22050 8-bit mono, long file", track_word(22050, false, false), -6667, 100, 22050, 1505355, 28672, 23520, 22050},
      {"44100 16-bit stereo, 40 ms", track_word(44100, true, true), 40, 10, 176400, 7225344, 192512, 70560, 44100},
      {"Vemo coded, no frame time", track_word(11025, false, true, kTrackVemoTransform | kTrackCompressed), 0, 4, 22050,
       0, 24576, 0, 11025},
      {"8000 mono, one frame", track_word(8000, false, false), 100, 1, 8000, 819200, 12288, 800, 8000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The driver's log is looked up by track pointer, and a track opened in a later case may land
    // on an address used before. Without the reset, the count of one open could include an earlier
    // case.
    driver.reset();
    std::array<uint32_t, 7> tracks{};
    tracks[2] = c.word;
    const std::vector<std::array<std::vector<uint8_t>, 7>> frames(c.frames);
    const std::vector<uint8_t> bytes = write_morvel(file_with(tracks, c.frame_time, frames));
    // Asks for tracks 2 and 0 although the file has just track 2. The handle's flags must end up
    // naming the tracks that really opened, and the timing track must be one of those.
    OpenedFile opened(bytes, OpenForm::kMemory, kMorvOpenTrack0 << 2 | kMorvOpenTrack0, 0);
    MorvHandle *h = opened.handle;
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->flags & kMorvOpenTrackMask, kMorvOpenTrack0 << 2) << "track 0 is absent";
    EXPECT_EQ(h->timing_track, 2);
    const MorvSoundTrack *t = h->sound_tracks[2];
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->bytes_per_second, c.per_second);
    EXPECT_EQ(t->bytes_per_frame, c.per_frame);
    EXPECT_EQ(t->ring_size, c.ring);
    EXPECT_EQ(t->ring_end - t->ring_start, c.ring);
    // Half a second of sound in 1/1024 byte units: bytes_per_second * 1024 / 2. The unit matches
    // bytes_per_frame, so the two can be added and compared directly.
    EXPECT_EQ(t->late_threshold, c.per_second * 512);
    EXPECT_EQ(t->prefill_target, c.prefill);
    EXPECT_EQ(t->playback_rate, c.playback_rate);
    EXPECT_EQ(t->read_position, t->ring_start);
    EXPECT_EQ(t->write_position, t->ring_start);
    // A decoder is made at open time just for words with the transform bit, which in this table is
    // the 11025 Hz case.
    EXPECT_EQ((t->vemo_decoder != nullptr), (c.word & kTrackVemoTransform) != 0);
    EXPECT_EQ(driver.count("open", t), 1u);
    EXPECT_EQ(morv_open_track_count(), 1u);
  }
  // Each OpenedFile went out of scope at the end of its pass, so the count of open tracks must be
  // back at zero.
  EXPECT_EQ(morv_open_track_count(), 0u);
}

// The override changes the frame time, and the sound has to keep pace with the picture: 44100 Hz *
// 40 ms / 20 ms = 88200 Hz.
TEST_F(MorvSoundTest, RateOverridePlaysTheSoundFasterWithTheVideo) {
  std::array<uint32_t, 7> tracks{};
  tracks[0] = track_word(44100, true, true);
  const std::vector<uint8_t> bytes = write_morvel(file_with(tracks, 40, std::vector<std::array<std::vector<uint8_t>, 7>>(3)));
  MorvSetRateOverride(50);  // 20 ms frames instead of 40 ms
  OpenedFile opened(bytes, OpenForm::kMemory, kMorvOpenTrack0 | kMorvOpenRateOverride, 0);
  // The override is a global setting read during the open, so it is put back to 0 straight
  // afterwards; otherwise it would still be set for files opened later.
  MorvSetRateOverride(0);
  ASSERT_NE(opened.handle, nullptr);
  EXPECT_EQ(opened.handle->sound_tracks[0]->playback_rate, 88200u);
}

// A track that cannot be opened loses its bit in the handle's flags, while the file and the other
// tracks still open. For track 3, 0xFFFFFF Hz at 4 bytes a sample frame over 10 s comes to about
// 671 million bytes in a single frame.
TEST_F(MorvSoundTest, TracksThatCannotOpenAreLeftOut) {
  std::array<uint32_t, 7> tracks{};
  tracks[0] = track_word(0, false, false);                                // rate 0
  tracks[1] = track_word(22050, false, false, kTrackVemo);                // neither present nor transform bit
  tracks[2] = track_word(22050, true, true, kTrackVemoTransform);         // opens: bit 26 counts as present
  tracks[3] = track_word(0xFFFFFF, true, true);                           // too much sound for 10 s frames
  tracks[4] = track_word(11025, false, false);                            // opens
  const std::vector<uint8_t> bytes =
      write_morvel(file_with(tracks, 10000, std::vector<std::array<std::vector<uint8_t>, 7>>(2)));
  {
    // The inner scope closes this file before the second open, so that the final count of open
    // tracks speaks for the refused file alone.
    OpenedFile opened(bytes, OpenForm::kMemory, kMorvOpenTrackMask, 0);
    ASSERT_NE(opened.handle, nullptr);
    EXPECT_EQ(opened.handle->flags & kMorvOpenTrackMask, (kMorvOpenTrack0 << 2) | (kMorvOpenTrack0 << 4));
    // Tracks 0 and 1 did not open, so the lowest track that did, track 2, gives the timing.
    EXPECT_EQ(opened.handle->timing_track, 2);
    EXPECT_EQ(morv_open_track_count(), 2u);
  }
  // A driver that refuses every track: the file still opens, without sound.
  driver.refuse_open = true;
  OpenedFile refused(bytes, OpenForm::kMemory, kMorvOpenTrackMask, 0);
  ASSERT_NE(refused.handle, nullptr);
  EXPECT_EQ(refused.handle->flags & kMorvOpenTrackMask, 0u);
  EXPECT_EQ(refused.handle->timing_track, -1);
  // The driver was asked four times in total: for tracks 2 and 4 in the first open and again in
  // the refused one. Tracks 0, 1 and 3 were therefore turned away before the driver was asked.
  EXPECT_EQ(driver.open_flags.size(), 4u);
  EXPECT_EQ(morv_open_track_count(), 0u);
}

// Raw 16-bit stereo on track 0 and packet-coded 8-bit mono on track 3, 11025 Hz, 40 ms
// frames of 441 sample frames (the last frames a little shorter).
struct TwoTrackFile {
  std::vector<std::vector<uint8_t>> raw, packed;
  std::vector<uint8_t> bytes;
};

TwoTrackFile two_track_file(uint32_t frames) {
  TwoTrackFile f;
  std::array<uint32_t, 7> tracks{};
  tracks[0] = track_word(11025, true, true);
  tracks[3] = track_word(11025, false, false, kTrackPresent | kTrackCompressed);
  std::vector<std::array<std::vector<uint8_t>, 7>> chunks(frames);
  for (uint32_t i = 0; i < frames; ++i) {
    // The last three frames get 300 + i sample frames, for example 337, 338 and 339 in a file of
    // 40. Adding 3 to i, rather than taking 3 from frames, keeps the unsigned test right for files
    // of fewer than three frames.
    const uint32_t length = i + 3 < frames ? 441 : 300 + i;
    // The seed changes with the frame, so a frame that is lost, repeated or out of order shows up
    // when the played bytes are compared.
    f.raw.push_back(test_tone(length, true, true, i));
    f.packed.push_back(test_tone(length, false, false, 100 + i));
    chunks[i][0] = raw_sound_chunk(f.raw.back());
    chunks[i][3] = packet_sound_chunk(f.packed.back(), {false, false});
  }
  f.bytes = write_morvel(file_with(tracks, 40, chunks));
  return f;
}

// Plays both tracks while they are being filled and compares the result byte for byte with the
// source. The raw track totals 37 * 1764 + 4056 = 69324 bytes in a ring of 49152, and the packed
// one 17331 bytes in 12288, so both have to wrap.
TEST_F(MorvSoundTest, RingsCarryRawAndPacketSoundExactlyAcrossTheirEnds) {
  const TwoTrackFile f = two_track_file(40);
  OpenedFile opened(f.bytes, OpenForm::kMemory, kMorvOpenTrack0 | kMorvOpenTrack0 << 3, 0);
  MorvHandle *h = opened.handle;
  ASSERT_NE(h, nullptr);
  MorvSoundTrack *raw = h->sound_tracks[0];
  MorvSoundTrack *packed = h->sound_tracks[3];
  // 44100 bytes a second plus two frames of 1764 is 47628, which rounds up to 12 blocks of 4096.
  // The wrap check further down relies on this size staying below the length of the track.
  ASSERT_EQ(raw->ring_size, 49152u);
  std::vector<uint8_t> raw_played, packed_played;
  for (uint32_t i = 0; i < 40; ++i) {
    MorvDecodeSound(h);
    // The devices play a little less than a frame each time, so the rings wrap.
    for (auto [track, played] : {std::pair{raw, &raw_played}, std::pair{packed, &packed_played}}) {
      // A thirtieth of a second is 1470 bytes of the raw track against the 1764 that a full frame
      // brings. About 294 bytes a frame pile up, so the ring neither runs dry nor fills over 40
      // frames.
      const std::vector<uint8_t> part = driver.play(track, track->bytes_per_second / 30);
      played->insert(played->end(), part.begin(), part.end());
    }
    if (i + 1 < 40) MorvAdvanceFrame(h);  // (past the last frame would rewind)
  }
  for (auto [track, played] : {std::pair{raw, &raw_played}, std::pair{packed, &packed_played}}) {
    // The rings are emptied after the last decode. Draining them earlier could mark a track as
    // dry, and the next decode could then put silence among the bytes compared below.
    const std::vector<uint8_t> rest = driver.play_all(track);
    played->insert(played->end(), rest.begin(), rest.end());
    EXPECT_EQ(track->overflows, 0u);
    EXPECT_EQ(track->silence_fills, 0u);
  }
  // More bytes written than the ring holds proves that the write position passed the end at least
  // once; without that the comparisons would say nothing about wrapping.
  EXPECT_GT(raw->bytes_written, raw->ring_size);
  EXPECT_EQ(raw_played, concat(f.raw));
  EXPECT_EQ(packed_played, concat(f.packed));
  EXPECT_GT(driver.service_calls, 40u);
}

// Nothing is played here, so the rings fill up. 27 frames take 47628 of the raw ring's 49152
// bytes, and frame 28 finds room for just 1524 of its 1764. What does not fit is dropped, and the
// older sound stays as it was.
TEST_F(MorvSoundTest, AFullRingCutsTheFrameAndKeepsUnplayedSound) {
  const TwoTrackFile f = two_track_file(40);
  OpenedFile opened(f.bytes, OpenForm::kMemory, kMorvOpenTrack0 | kMorvOpenTrack0 << 3, 0);
  MorvHandle *h = opened.handle;
  ASSERT_NE(h, nullptr);
  for (uint32_t i = 0; i < 40; ++i) {
    MorvDecodeSound(h);
    if (i + 1 < 40) MorvAdvanceFrame(h);
  }
  MorvSoundTrack *raw = h->sound_tracks[0];
  // 1764 bytes a frame fill the 49152-byte ring during frame 28; the 12 frames from
  // there on are cut.
  EXPECT_EQ(raw->overflows, 13u);
  EXPECT_EQ(raw->bytes_buffered.load(), raw->ring_size);
  EXPECT_EQ(raw->bytes_written, raw->ring_size);
  // Equality with the start of the source shows that the cut falls on the newest sound: the ring
  // holds the first 49152 bytes in order, with nothing overwritten.
  EXPECT_EQ(driver.play_all(raw), slice(concat(f.raw), 0, raw->ring_size));
  MorvSoundTrack *packed = h->sound_tracks[3];
  EXPECT_EQ(packed->bytes_buffered.load(), packed->ring_size);
  EXPECT_EQ(driver.play_all(packed), slice(concat(f.packed), 0, packed->ring_size));
}

TEST_F(MorvSoundTest, PartSampleFramesAreDroppedSoTheRingStaysAligned) {
  // A decoded length one byte past whole 16-bit samples must not shift the next frame's
  // samples by a byte.
  std::array<uint32_t, 7> tracks{};
  tracks[0] = track_word(11025, false, true, kTrackPresent | kTrackCompressed);
  const std::vector<uint8_t> first = test_tone(100, false, true, 1);
  const std::vector<uint8_t> second = test_tone(100, false, true, 2);
  std::vector<std::array<std::vector<uint8_t>, 7>> chunks(2);
  // The chunk claims 201 decoded bytes while its packet codes 100 samples of 2 bytes. The length
  // has to come down to 200; taking 201 would leave the write position odd and shift the second
  // frame's samples.
  chunks[0][0] = compressed_sound_chunk(201, sound_packet(first, {false, true}));
  chunks[1][0] = packet_sound_chunk(second, {false, true});
  OpenedFile opened(write_morvel(file_with(tracks, 40, chunks)), OpenForm::kMemory, kMorvOpenTrack0, 0);
  MorvHandle *h = opened.handle;
  ASSERT_NE(h, nullptr);
  MorvDecodeSound(h);
  MorvAdvanceFrame(h);
  MorvDecodeSound(h);
  EXPECT_EQ(driver.play_all(h->sound_tracks[0]), concat({first, second}));
}

// With a frame time of 0 there is no sound length per frame to build an expected position from.
// The latch stays 0, and even a played count of 1000000 against 400 bytes of sound does not make
// the frame late.
TEST_F(MorvSoundTest, WithoutAFrameTimeNoFrameIsLate) {
  std::array<uint32_t, 7> tracks{};
  tracks[0] = track_word(22050, false, false);
  std::vector<std::array<std::vector<uint8_t>, 7>> chunks(2);
  chunks[0][0] = raw_sound_chunk(test_tone(400, false, false, 1));
  OpenedFile opened(write_morvel(file_with(tracks, 0, chunks)), OpenForm::kMemory, kMorvOpenTrack0, 0);
  MorvHandle *h = opened.handle;
  ASSERT_NE(h, nullptr);
  MorvDecodeSound(h);
  EXPECT_EQ(h->late_latch, 0u);
  driver.set_played(h->sound_tracks[0], 1000000);
  EXPECT_FALSE(morv_sound_frame_late(h));
}

// A Vemo-coded 16-bit stereo track at 22050 Hz with DCT coding, 80 ms frames.
struct VemoFile {
  std::vector<std::vector<uint8_t>> packets;
  std::vector<uint8_t> bytes;
  uint32_t word;
};

VemoFile vemo_file(uint32_t frames, uint32_t frame_bytes, bool with_transform) {
  VemoFile f;
  // The length is counted in sample frames of 4 bytes, hence the division. The extra 4096 give the
  // writer input beyond the last chunk, because packets cover blocks of fixed size and need not
  // end where a frame does.
  const std::vector<uint8_t> pcm = test_tone(frames * frame_bytes / 4 + 4096, true, true, 5);
  VemoChunkWriter writer(22050, 2, with_transform ? 1 : 0, pcm);
  // The DCT form leaves out kTrackPresent on purpose of the format's rule that the transform bit
  // alone counts as present. The DFT form has no such bit and must name kTrackPresent itself.
  f.word = track_word(22050, true, true, kTrackCompressed | (with_transform ? kTrackVemoTransform : kTrackVemo | kTrackPresent));
  std::array<uint32_t, 7> tracks{};
  tracks[1] = f.word;
  std::vector<std::array<std::vector<uint8_t>, 7>> chunks(frames);
  // One writer makes the chunks in frame order, so the packets form a single continuous stream
  // through the file.
  for (auto &frame : chunks) frame[1] = writer.chunk(frame_bytes);
  // The writer gathers its packets while it makes chunks, so the list is complete only after the
  // loop above.
  f.packets = writer.packets;
  f.bytes = write_morvel(file_with(tracks, 80, chunks));
  return f;
}

TEST_F(MorvSoundTest, VemoTracksPlayWhatTheirPacketsDecodeTo) {
  for (const bool transform : {true, false}) {
    SCOPED_TRACE(transform ? "DCT" : "DFT");
    const VemoFile f = vemo_file(12, 7056, transform);
    // The expected bytes come from the decoder itself and not from the source tone, since the
    // coding is lossy. What is tested is that the track passes the packets on in order and loses
    // nothing.
    const std::vector<uint8_t> expected = decode_directly(f.packets, 22050, 2, transform ? 1 : 0);
    OpenedFile opened(f.bytes, OpenForm::kMemory, kMorvOpenTrack0 << 1, 0);
    MorvHandle *h = opened.handle;
    ASSERT_NE(h, nullptr);
    MorvSoundTrack *track = h->sound_tracks[1];
    ASSERT_NE(track, nullptr);
    std::vector<uint8_t> played;
    for (uint32_t i = 0; i < 12; ++i) {
      MorvDecodeSound(h);
      // Short of running dry, which would bring silence in.
      const std::vector<uint8_t> part = driver.play(track, track->bytes_buffered.load() - 16);
      played.insert(played.end(), part.begin(), part.end());
      if (i + 1 < 12) MorvAdvanceFrame(h);
    }
    // After the last pass this picks up the 16 bytes that were held back to keep the ring from
    // running dry.
    const std::vector<uint8_t> rest = driver.play_all(track);
    played.insert(played.end(), rest.begin(), rest.end());
    EXPECT_EQ(played.size(), expected.size());
    EXPECT_EQ(played, expected);
    EXPECT_EQ(track->overflows, 0u);
    EXPECT_EQ(track->silence_fills, 0u);
  }
}

// Each frame brings 28224 bytes for 7056 bytes of time. The ring is 88200 + 2 * 7056 = 102312
// rounded up to 102400, so it is full during the fourth frame and the later ones overflow.
TEST_F(MorvSoundTest, VemoChunksNeverOverwriteUnplayedSound) {
  // 16 frames of 80 ms with about 28 KB of sound each; nothing is played.
  const VemoFile f = vemo_file(16, 28224, true);
  const std::vector<uint8_t> expected = decode_directly(f.packets, 22050, 2, 1);
  OpenedFile opened(f.bytes, OpenForm::kMemory, kMorvOpenTrack0 << 1, 0);
  MorvHandle *h = opened.handle;
  ASSERT_NE(h, nullptr);
  MorvSoundTrack *track = h->sound_tracks[1];
  for (uint32_t i = 0; i < 16; ++i) {
    MorvDecodeSound(h);
    EXPECT_LE(track->bytes_buffered.load(), track->ring_size);
    if (i + 1 < 16) MorvAdvanceFrame(h);
  }
  EXPECT_GT(track->overflows, 0u);
  const uint32_t held = track->bytes_buffered.load();
  // One packet of this format decodes to 3840 bytes, so the margin of 4096 lets the ring stop
  // short by up to a packet, while still requiring it to be nearly full.
  EXPECT_GT(held, track->ring_size - 4096);
  EXPECT_EQ(driver.play_all(track), slice(expected, 0, held));
}

// 8-bit mono at 22050 Hz, 40 ms frames (882 bytes of time) with chunks of 884 bytes on
// track 0 and 1; frame 2 lacks track 0's chunk.
MorvelFile timing_file(uint32_t frames) {
  std::array<uint32_t, 7> tracks{};
  tracks[0] = track_word(22050, false, false);
  tracks[1] = track_word(22050, false, false);
  std::vector<std::array<std::vector<uint8_t>, 7>> chunks(frames);
  for (uint32_t i = 0; i < frames; ++i) {
    // Leaves out the chunk at index 2, the third frame. The length of 884 is the 882 bytes of
    // frame time raised to a multiple of 4, so the raw chunk needs no padding and its length is
    // exact.
    if (i != 2) chunks[i][0] = raw_sound_chunk(test_tone(884, false, false, i));
    chunks[i][1] = raw_sound_chunk(test_tone(884, false, false, 50 + i));
  }
  return file_with(tracks, 40, chunks);
}

// Frame decoding asks the installed driver whether the frame is late: a late frame
// keeps its sound and skips its picture.
TEST_F(MorvSoundTest, FrameDecodingSkipsThePictureOfALateFrame) {
  const std::vector<uint8_t> bytes = write_morvel(timing_file(4));
  OpenedFile opened(bytes, OpenForm::kMemory, kMorvOpenTrack0 | kMorvOpenTrack0 << 1, 0);
  MorvHandle *h = opened.handle;
  ASSERT_NE(h, nullptr);
  // One byte a pixel, with the pitch equal to the width. Widening to size_t first keeps the
  // product from being computed in 32 bits.
  std::vector<uint8_t> picture(size_t{h->header.width} * h->header.height);
  MorvSetOutputBuffer(h, 0, 0, static_cast<int32_t>(h->header.width), h->header.height, picture.data(), 0);
  ASSERT_NE(h->output, nullptr);

  // Sets the position the driver reports without playing anything from the ring, so lateness can
  // be scripted apart from the sound. At 0 the frame is on time and MorvDecodeFrame returns 0; a
  // skipped picture returns 1.
  driver.set_played(h->sound_tracks[0], 0);
  EXPECT_EQ(MorvDecodeFrame(h), 0);
  EXPECT_EQ(h->frames_skipped, 0u);
  // Kept to show that the late frame below still adds its sound. If sound were dropped along with
  // the picture, the ring would run short just when playback is ahead.
  const uint32_t written = h->sound_tracks[0]->bytes_written;

  MorvAdvanceFrame(h);
  driver.set_played(h->sound_tracks[0], 1000000);
  EXPECT_EQ(MorvDecodeFrame(h), 1);
  EXPECT_EQ(h->frames_skipped, 1u);
  EXPECT_GT(h->sound_tracks[0]->bytes_written, written) << "a late frame keeps its sound";
}

TEST_F(MorvSoundTest, LateFramesAgainstTheExpectedPosition) {
  const std::vector<uint8_t> bytes = write_morvel(timing_file(4));
  OpenedFile opened(bytes, OpenForm::kMemory, kMorvOpenTrack0 | kMorvOpenTrack0 << 1, 0);
  MorvHandle *h = opened.handle;
  ASSERT_NE(h, nullptr);
  MorvSoundTrack *timing = h->sound_tracks[0];
  MorvSoundTrack *other = h->sound_tracks[1];

  MorvDecodeSound(h);
  // The latch is set once a frame of the timing track has been counted. It is the counterpart of
  // the test without a frame time, where it stays 0.
  EXPECT_EQ(h->late_latch, 1u);
  // One frame should have played 882 bytes; half a second more is 11025.
  EXPECT_EQ(timing->expected_base, 0u);
  EXPECT_EQ(timing->expected_fraction, 882u * 1024);
  // The limit is 882 + 11025 = 11907 bytes: 11906 played is still on time, and 11907 is already
  // late, so the comparison includes the limit.
  driver.set_played(timing, 882 + 11025 - 1);
  EXPECT_FALSE(morv_sound_frame_late(h));
  driver.set_played(timing, 882 + 11025);
  EXPECT_TRUE(morv_sound_frame_late(h));
  h->sound_off = 1;
  EXPECT_FALSE(morv_sound_frame_late(h)) << "sound off";
  h->sound_off = 0;

  // Decodes the frame at index 1 and moves on to index 2, the one without a chunk for track 0. By
  // then 1768 bytes are written and 1764 expected.
  MorvAdvanceFrame(h);
  MorvDecodeSound(h);
  MorvAdvanceFrame(h);
  // Frame 3 has no chunk of the timing track: no track's sound moves, and the frame
  // is never late.
  const uint32_t other_written = other->bytes_written;
  MorvDecodeSound(h);
  EXPECT_EQ(timing->no_data, 1u);
  EXPECT_EQ(other->bytes_written, other_written);
  driver.set_played(timing, 1000000);
  EXPECT_FALSE(morv_sound_frame_late(h));
  // The expected position never runs ahead of the sound written: it is pulled back.
  EXPECT_EQ(timing->expected_base + timing->expected_fraction / 1024, timing->bytes_written);
  // The threshold moves together with the fraction and stays half a second ahead of it. Pulling
  // back one without the other would shift the point at which frames count as late.
  EXPECT_EQ(timing->late_threshold - timing->expected_fraction, 22050u * 512);

  MorvAdvanceFrame(h);
  MorvDecodeSound(h);
  EXPECT_EQ(timing->no_data, 0u);
  // Just this frame's 884 bytes are added. The other track's chunk from the frame without timing
  // sound is not made up for later.
  EXPECT_EQ(other->bytes_written, other_written + 884);
}

TEST_F(MorvSoundTest, ExpectedPositionKeepsWholeBytesInItsBase) {
  // 1 s frames of 22050 bytes' time with a little more sound each: the fraction passes
  // 256000 bytes after 12 frames, and the sound never falls behind the expected position.
  std::array<uint32_t, 7> tracks{};
  tracks[0] = track_word(22050, false, false);
  std::vector<std::array<std::vector<uint8_t>, 7>> chunks(14);
  for (auto &frame : chunks) frame[0] = raw_sound_chunk(test_tone(22052, false, false, 1));
  const std::vector<uint8_t> bytes = write_morvel(file_with(tracks, 1000, chunks));
  OpenedFile opened(bytes, OpenForm::kMemory, kMorvOpenTrack0, 0);
  MorvHandle *h = opened.handle;
  ASSERT_NE(h, nullptr);
  MorvSoundTrack *t = h->sound_tracks[0];
  for (int i = 0; i < 14; ++i) {
    MorvDecodeSound(h);
    // Each pass leaves 52 of its 22052 bytes in the ring, so the driver does not run dry and no
    // silence disturbs the totals below.
    driver.play(t, 22000);  // never runs dry
    if (i + 1 < 14) MorvAdvanceFrame(h);
  }
  EXPECT_EQ(t->bytes_written, 14u * 22052);
  // 11 frames make 242550 bytes and 12 make 264600, so the step happens once, at the twelfth. It
  // moves 256000 whole bytes into the base, which keeps the 1/1024 byte fraction small enough for
  // its 32 bits.
  EXPECT_EQ(t->expected_base, 256000u);
  // Base and fraction together must still give 14 * 22050 = 308700 bytes, of which 52700 remain in
  // the fraction. Moving bytes into the base must neither lose nor round anything.
  EXPECT_EQ(uint64_t{t->expected_base} * 1024 + t->expected_fraction, uint64_t{14} * 22050 * 1024);
  EXPECT_EQ(t->late_threshold - t->expected_fraction, 22050u * 512);
}

// Follows the ran_dry flag through four decodes: before any sound it is left set, on the next
// frame it is cleared without a fill, after a real dry spell it brings a fill, and on the frame
// after the fill it is cleared again.
TEST_F(MorvSoundTest, ADriverThatRanDryGetsSilenceAhead) {
  const std::vector<uint8_t> bytes = write_morvel(timing_file(6));
  OpenedFile opened(bytes, OpenForm::kMemory, kMorvOpenTrack0, 0);
  MorvHandle *h = opened.handle;
  ASSERT_NE(h, nullptr);
  MorvSoundTrack *t = h->sound_tracks[0];
  // Pre-fill: one frame and one second of sound (the whole file is shorter: 6 frames).
  EXPECT_EQ(t->prefill_target, 6u * 882);

  t->ran_dry.store(1);  // dry before any sound: nothing to pad
  MorvDecodeSound(h);
  EXPECT_EQ(t->silence_fills, 0u);
  EXPECT_EQ(t->ran_dry.load(), 1u);
  driver.play_all(t);
  MorvAdvanceFrame(h);
  MorvDecodeSound(h);  // answered the earlier flag: cleared without a fill
  EXPECT_EQ(t->ran_dry.load(), 0u);
  EXPECT_EQ(t->silence_fills, 0u);
  driver.play_all(t);  // runs dry
  MorvAdvanceFrame(h);
  MorvAdvanceFrame(h);  // frame 4 has the timing track's sound again

  const uint32_t written = t->bytes_written;
  const uint32_t base = t->expected_base;
  MorvDecodeSound(h);
  // Silence and the frame's own sound together reach the prefill target: 5292 - 884 = 4408 bytes
  // of silence go in ahead of the 884 bytes of sound.
  const uint32_t fill = 6 * 882 - 884;
  EXPECT_EQ(t->silence_fills, 1u);
  EXPECT_EQ(t->bytes_written, written + fill + 884);
  // The silence is played like any other sound and raises the driver's played count. The expected
  // position has to move by the same 4408 bytes, or the silence would count towards making frames
  // late.
  EXPECT_GE(t->expected_base, base + fill);
  // 0x80 is the middle of the range for unsigned 8-bit samples, which makes it silence; zeros
  // would be full deflection.
  std::vector<uint8_t> expected(fill, 0x80);
  const std::vector<uint8_t> sound = test_tone(884, false, false, 3);
  expected.insert(expected.end(), sound.begin(), sound.end());
  EXPECT_EQ(driver.play_all(t), expected);  // and the driver runs dry again at once

  MorvAdvanceFrame(h);
  MorvDecodeSound(h);
  EXPECT_EQ(t->silence_fills, 1u) << "a flag raised again before the next frame is only cleared";
  EXPECT_EQ(t->ran_dry.load(), 0u);
}

TEST_F(MorvSoundTest, RewindRestartsEveryTrack) {
  const std::vector<uint8_t> bytes = write_morvel(timing_file(4));
  OpenedFile opened(bytes, OpenForm::kMemory, kMorvOpenTrack0 | kMorvOpenTrack0 << 1, 0);
  MorvHandle *h = opened.handle;
  ASSERT_NE(h, nullptr);
  MorvSoundTrack *tracks[2] = {h->sound_tracks[0], h->sound_tracks[1]};
  // Three advances step through the file and the fourth passes the last frame, which rewinds.
  // Track 0 then still holds unplayed sound and track 1 has had none played, so the restart has
  // something to throw away.
  for (int i = 0; i < 4; ++i) {
    MorvDecodeSound(h);
    driver.play(tracks[0], 100);
    MorvAdvanceFrame(h);  // after the last frame: back to the first
  }
  EXPECT_EQ(h->frame_index, 0u);
  for (MorvSoundTrack *t : tracks) {
    EXPECT_EQ(driver.count("restart", t), 1u);
    EXPECT_EQ(t->bytes_buffered.load(), 0u);
    EXPECT_EQ(t->bytes_written, 0u);
    EXPECT_EQ(t->expected_base, 0u);
    EXPECT_EQ(t->expected_fraction, 0u);
    EXPECT_EQ(t->late_threshold, 22050u * 512);
    EXPECT_EQ(t->read_position, t->write_position);
  }
  EXPECT_EQ(driver.played(tracks[0]), 0u);
  // Sound starts again from the read position.
  MorvDecodeSound(h);
  // The bytes of frame 0 and nothing else: sound left over from before the rewind must not be
  // heard.
  EXPECT_EQ(driver.play_all(tracks[0]), test_tone(884, false, false, 0));

  MorvClose(opened.handle);
  // The file is closed by hand so that the close calls can be counted. Clearing the handle keeps
  // the OpenedFile from closing it a second time. From here on the track pointers serve just as
  // keys into the driver's log and must not be dereferenced.
  opened.handle = nullptr;
  EXPECT_EQ(driver.count("close", tracks[0]), 1u);
  EXPECT_EQ(driver.count("close", tracks[1]), 1u);
  EXPECT_EQ(morv_open_track_count(), 0u);
}

// The device thread owns read_position and played, while this thread fills the ring through
// MorvDecodeSound. bytes_buffered is the count both sides change, so it is what tells each of them
// how much of the ring it may touch.
TEST_F(MorvSoundTest, ADriverOnAnotherThreadSharesTheBufferedCount) {
  const TwoTrackFile f = two_track_file(120);
  OpenedFile opened(f.bytes, OpenForm::kMemory, kMorvOpenTrack0, 0);
  MorvHandle *h = opened.handle;
  ASSERT_NE(h, nullptr);
  MorvSoundTrack *t = h->sound_tracks[0];
  std::atomic<bool> done{false};
  std::vector<uint8_t> played;
  const size_t total = concat(f.raw).size();
  std::thread device([&] {
    // Plays straight from the ring as a device thread would.
    while (played.size() < total) {
      // The count is loaded before any sample is read, with acquire ordering, so the samples it
      // covers are visible to this thread. The limit of 700 makes the reads end at points
      // unrelated to frame boundaries.
      const uint32_t n = std::min<uint32_t>(t->bytes_buffered.load(std::memory_order_acquire), 700);
      for (uint32_t i = 0; i < n; ++i) {
        played.push_back(*t->read_position++);
        if (t->read_position == t->ring_end) t->read_position = t->ring_start;
      }
      // The space is given back only after the bytes have been copied out. Lowering the count
      // earlier would let the other thread write over sound that is still being read.
      t->bytes_buffered.fetch_sub(n, std::memory_order_acq_rel);
      if (n == 0) std::this_thread::yield();
      // A way out if sound was lost: with the writer finished and the ring empty, the total can no
      // longer be reached. The loop then ends, and the comparison below fails instead of the test
      // hanging.
      if (done.load() && t->bytes_buffered.load() == 0 && played.size() < total) break;
    }
  });
  for (uint32_t i = 0; i < 120; ++i) {
    // Keeps the ring from overflowing, as a player's frame wait would.
    while (t->bytes_buffered.load() > t->ring_size / 2) std::this_thread::yield();
    MorvDecodeSound(h);
    if (i + 1 < 120) MorvAdvanceFrame(h);
  }
  done.store(true);
  // played is an ordinary vector filled by the device thread, so it may be read here only after
  // the join.
  device.join();
  EXPECT_EQ(t->overflows, 0u);
  EXPECT_EQ(played, concat(f.raw));
}

// A short read ends the read: the ring never takes more than one block of it, even when
// the file grows again while the driver is served after the short read.
TEST_F(MorvSoundTest, AShortReadEndsTheReadWhenTheFileGrowsBack) {
  MorvelFile file;
  // The track is declared but no frame carries a chunk for it. An open track is enough to have the
  // driver served while the file is being read, and that is where the callback below gets its
  // chance.
  file.tracks[0] = kMorvTrackPresent | 22050;
  for (uint32_t i = 0; i < 3; ++i) {
    Frame frame;
    frame.video = pattern_bytes(40000, i);
    file.frames.push_back(frame);
  }
  const std::vector<uint8_t> bytes = write_morvel(file);
  OpenedFile opened(bytes, OpenForm::kName, kMorvOpenTrack0, 0);
  MorvHandle *h = opened.handle;
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h->ring.base, nullptr);
  ASSERT_NE(h->sound_tracks[0], nullptr);
  // The second frame is cut short; once the reading has hit the cut, the file grows far
  // past it.
  const auto cut = static_cast<off_t>(first_frame_offset(file) + 40000 + 20000);
  ASSERT_EQ(::truncate(opened.path().c_str(), cut), 0);
  bool grown = false;
  driver.on_service = [&] {
    // The shared file position shows how far reading has got. Reaching the cut means the short
    // read has happened, and grown makes the file grow just once.
    if (!grown && ::lseek(h->file, 0, SEEK_CUR) >= cut) {
      grown = true;
      // Adds 1 MiB beyond the cut, which reads as zeros. A reader that tried again would now
      // succeed and take in bytes that were not there when the read came up short.
      ASSERT_EQ(::truncate(opened.path().c_str(), cut + (1 << 20)), 0);
    }
  };
  MorvAdvanceFrame(h);
  EXPECT_TRUE(grown);
  EXPECT_EQ(h->read_error, 1u);
  // Nothing from the regrown part may have been taken in, although it was readable by the time the
  // read returned.
  EXPECT_LE(h->bytes_read, static_cast<uint64_t>(cut));
  EXPECT_LE(h->ring.held, h->ring.size);
}

TEST_F(MorvSoundTest, ExtractionGivesEachTracksSound) {
  // Raw, packet-coded and Vemo-coded tracks side by side over six frames; frame 2 has
  // one-frame packets with absent trees and an empty raw chunk.
  std::array<uint32_t, 7> tracks{};
  tracks[0] = track_word(11025, false, false);
  tracks[1] = track_word(22050, true, true);
  tracks[2] = track_word(22050, true, false, kTrackPresent | kTrackCompressed);
  tracks[3] = track_word(22050, false, true, kTrackPresent | kTrackCompressed);
  tracks[4] = track_word(44100, true, true, kTrackPresent | kTrackCompressed);
  tracks[5] = track_word(22050, true, true, kTrackCompressed | kTrackVemoTransform);
  tracks[6] = track_word(11025, false, true, kTrackCompressed | kTrackVemo);
  const std::vector<uint8_t> vemo_pcm5 = test_tone(30000, true, true, 8);
  const std::vector<uint8_t> vemo_pcm6 = test_tone(30000, false, true, 9);
  VemoChunkWriter vemo5(22050, 2, 1, vemo_pcm5);
  VemoChunkWriter vemo6(11025, 1, 0, vemo_pcm6);
  std::vector<std::array<std::vector<uint8_t>, 7>> expected(6);
  std::vector<std::array<std::vector<uint8_t>, 7>> chunks(6);
  std::vector<std::pair<size_t, size_t>> packets5, packets6;  // packet ranges per frame
  for (uint32_t i = 0; i < 6; ++i) {
    const bool tiny = i == 2;
    // The frame lengths are 400, 437, 1, 511, 548 and 585, so the raw 8-bit track also gets
    // lengths that are not multiples of 4: 437 bytes are padded to 440.
    const uint32_t frames = tiny ? 1 : 400 + 37 * i;
    for (int n = 0; n < 5; ++n) {
      const bool stereo = (tracks[n] & kTrackStereo) != 0;
      const bool sixteen = (tracks[n] & kTrack16Bit) != 0;
      expected[i][n] = test_tone(frames, stereo, sixteen, 10 * i + n);
      if (n < 2) {
        if (tiny && n == 0) expected[i][n].clear();
        chunks[i][n] = raw_sound_chunk(expected[i][n]);
        expected[i][n].resize((expected[i][n].size() + 3) / 4 * 4, 0);  // raw chunks play their padding
      } else {
        chunks[i][n] = packet_sound_chunk(expected[i][n], {stereo, sixteen, tiny});
      }
    }
    // Notes which packets belong to this frame as a first index and an end index, taken from the
    // writer's list before and after it makes the chunk.
    packets5.emplace_back(vemo5.packets.size(), 0);
    chunks[i][5] = vemo5.chunk(4 * frames);
    packets5.back().second = vemo5.packets.size();
    packets6.emplace_back(vemo6.packets.size(), 0);
    chunks[i][6] = vemo6.chunk(2 * frames);
    packets6.back().second = vemo6.packets.size();
  }
  const std::vector<uint8_t> direct5 = decode_directly(vemo5.packets, 22050, 2, 1);
  const std::vector<uint8_t> direct6 = decode_directly(vemo6.packets, 11025, 1, 0);
  const std::vector<uint8_t> bytes = write_morvel(file_with(tracks, 40, chunks));
  // Opened without any track, so there are no rings and no driver takes part: extraction reads the
  // chunks of the current frame by itself.
  OpenedFile opened(bytes, OpenForm::kMemory, 0, 0);
  MorvHandle *h = opened.handle;
  ASSERT_NE(h, nullptr);
  size_t vemo_at[2] = {0, 0};
  for (uint32_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(testing::Message() << "frame " << i);
    for (int n = 0; n < 7; ++n) {
      SCOPED_TRACE(testing::Message() << "track " << n);
      // The buffer is larger than any frame's sound, so the capacity cuts nothing here. The 0xCD
      // filling shows whether bytes past the result were touched.
      std::vector<uint8_t> out(300000, 0xCD);
      // Higher track bits are ignored: the lowest one named counts.
      const uint32_t got = MorvExtractTrackAudio(h, out.data(), static_cast<uint32_t>(out.size()),
                                                 (kMorvOpenTrack0 << n) | (kMorvOpenTrack0 << 6) | 0x10);
      if (n < 5) {
        EXPECT_EQ(got, expected[i][n].size());
        EXPECT_EQ(slice(out, 0, got), expected[i][n]);
        EXPECT_EQ(out[got], 0xCD);
        continue;
      }
      const std::vector<uint8_t> &direct = n == 5 ? direct5 : direct6;
      // The decoded length stands at byte 4 of the chunk. It can be less than what the packets
      // produce, because they decode to whole blocks of 3840 or 960 bytes.
      const uint32_t decoded_length = morv_load_u32(chunks[i][n].data() + 4);
      EXPECT_EQ(got, decoded_length);
      // The packets' whole output is written; it equals decoding them directly.
      const auto &range = (n == 5 ? packets5 : packets6)[i];
      const size_t produced = (range.second - range.first) * (n == 5 ? 3840 : 960);
      ASSERT_GE(produced, got);
      EXPECT_EQ(slice(out, 0, produced), slice(direct, vemo_at[n - 5], produced));
      // The next frame is compared from where this one's packets ended in one continuous decode.
      // This matches only if extraction carries the codec's state over from frame to frame.
      vemo_at[n - 5] += produced;
    }
    MorvAdvanceFrame(h);
  }
}

TEST_F(MorvSoundTest, ExtractionRefusals) {
  std::array<uint32_t, 7> tracks{};
  tracks[0] = track_word(22050, true, true);
  tracks[1] = track_word(22050, false, false, kTrackPresent | kTrackCompressed);
  tracks[2] = track_word(0, true, true, kTrackCompressed | kTrackVemoTransform);
  tracks[3] = track_word(22050, false, false, kTrackPresent | kTrackCompressed);
  tracks[4] = track_word(22050, true, true, kTrackCompressed | kTrackVemoTransform);
  std::vector<std::array<std::vector<uint8_t>, 7>> chunks(2);
  const std::vector<uint8_t> pcm = test_tone(100, true, true, 1);
  chunks[0][0] = raw_sound_chunk(pcm);
  // The claimed length is handed back as the result although nothing is written, so the return
  // value alone does not tell how many bytes the destination received.
  chunks[0][1] = compressed_sound_chunk(0xFFFFFFFF, sound_packet(test_tone(10, false, false, 2), {}));
  chunks[0][2] = compressed_sound_chunk(400, std::vector<uint8_t>(40, 0));
  chunks[0][3] = compressed_sound_chunk(0, {});
  const std::vector<uint8_t> vemo_pcm = test_tone(4000, true, true, 3);
  VemoChunkWriter vemo(22050, 2, 1, vemo_pcm);
  chunks[0][4] = vemo.chunk(8000);
  chunks[1][1] = packet_sound_chunk(test_tone(100, false, false, 4), {});
  const std::vector<uint8_t> bytes = write_morvel(file_with(tracks, 40, chunks));
  OpenedFile opened(bytes, OpenForm::kMemory, 0, 0);
  MorvHandle *h = opened.handle;
  ASSERT_NE(h, nullptr);

  struct Case {
    const char *name;
    uint32_t bits;
    uint32_t capacity;
    uint32_t result;
    uint32_t written;  // bytes changed in the destination at most
  };
  // The result is cut to whole sample frames: 203 bytes of room give 50 frames of 4 bytes, or 200.
  // For Vemo sound 1002 bytes of room give a result of 1000, but the decoder's output may fill all
  // 1002, so the last column allows for that.
  const Case cases[] = {
      {"no track bit", 0x1000, 1000, 0, 0},
      {"a decoded length of 0xFFFFFFFF", kMorvOpenTrack0 << 1, 1000, 0xFFFFFFFF, 0},
      {"a Vemo codec that cannot be made (rate 0)", kMorvOpenTrack0 << 2, 1000, 0, 0},
      {"a decoded length of 0", kMorvOpenTrack0 << 3, 1000, 0, 0},
      {"no chunk in this frame", kMorvOpenTrack0 << 5, 1000, 0, 0},
      {"raw sound cut to whole frames of the capacity", kMorvOpenTrack0, 203, 200, 200},
      {"Vemo sound cut to the capacity", kMorvOpenTrack0 << 4, 1002, 1000, 1002},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The 64 bytes past the capacity catch writes beyond the room that the call was told about.
    std::vector<uint8_t> out(c.capacity + 64, 0xCD);
    EXPECT_EQ(MorvExtractTrackAudio(h, out.data(), c.capacity, c.bits), c.result);
    for (size_t i = c.written; i < out.size(); ++i) ASSERT_EQ(out[i], 0xCD) << "byte " << i;
  }
  uint8_t one = 0;
  EXPECT_EQ(MorvExtractTrackAudio(nullptr, &one, 1, kMorvOpenTrack0), 0u);

  // A chunk that reaches past its frame gives nothing.
  const uint32_t frame_size = h->frame_size;
  // Ends the frame 100 bytes after the start of the chunk, which holds 400 bytes of sound. The
  // chunk is then refused as a whole and not cut to what lies inside the frame.
  h->frame_size = static_cast<uint32_t>(h->sound_chunks[0] - h->frame_start) + 100;
  std::vector<uint8_t> out(1000, 0xCD);
  EXPECT_EQ(MorvExtractTrackAudio(h, out.data(), 1000, kMorvOpenTrack0), 0u);
  h->frame_size = frame_size;
  // With the size restored the same chunk gives its 400 bytes, so the refusal came from the frame
  // size and left nothing behind in the handle.
  EXPECT_EQ(MorvExtractTrackAudio(h, out.data(), 1000, kMorvOpenTrack0), 400u);

  // A packet track cut by the capacity, then a read error.
  MorvAdvanceFrame(h);
  // This track is 8-bit mono, where a sample frame is one byte, so an odd capacity such as 37 is
  // used in full.
  EXPECT_EQ(MorvExtractTrackAudio(h, out.data(), 37, kMorvOpenTrack0 << 1), 37u);
  EXPECT_EQ(slice(out, 0, 37), slice(test_tone(100, false, false, 4), 0, 37));
  h->read_error = 1;
  EXPECT_EQ(MorvExtractTrackAudio(h, out.data(), 1000, kMorvOpenTrack0 << 1), 0u);
  // Cleared again so that the handle is closed in its ordinary state.
  h->read_error = 0;
}

}  // namespace
}  // namespace tov::test
