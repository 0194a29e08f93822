// VemoMix: sound tracks replaced, removed, added or copied while every frame's video bytes
// stay as they were; damaged inputs refused without leaving files behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/temp_dir.h"
#include "tov_vemomake.h"
#include "vemo/vemo_format.h"
#include "vemo/vemo_reader.h"
#include "vemomake/vemo_make_track.h"
#include "vemomake/vemo_mix.h"

namespace tov {
namespace {

using test::TempDir;

constexpr uint32_t kWidth = 24, kHeight = 16, kFrames = 12;

std::vector<std::string> g_messages;
int32_t record_status(int32_t code, void *, const char *text) {
  if (code == 2) g_messages.emplace_back(text);
  return 0;
}
int32_t stop_at_once(int32_t code, void *, const char *) { return code == 1; }

uint32_t tone(void *, uintptr_t user, void *buffer, uint32_t bytes) {
  auto *out = static_cast<int16_t *>(buffer);
  for (uint32_t i = 0; i < bytes / 2; ++i) out[i] = static_cast<int16_t>(4000 * std::sin(static_cast<double>(i + user) * 0.05));
  return bytes;
}

// Cancels the compression at frame stop_after, which is still coded.
uint32_t g_stop_after = 0;
int32_t stop_compressing(int32_t code, void *handle, const char *text) {
  return code == 1 && std::strcmp(text, "Compressing") == 0 &&
         static_cast<VemoMakeHandle *>(handle)->progress == static_cast<int32_t>(g_stop_after);
}

// A clip with the given tracks (IDs), key frames every 4 frames; with stored below
// kFrames the compression is cancelled after that many frames.
void make_input(const std::string &name, const std::vector<uint32_t> &ids, uint32_t stored = kFrames) {
  std::vector<VemoMakeTrack> tracks;
  for (uint32_t id : ids) tracks.push_back({id, 11025, 16, 1, 50, id, tone});
  g_stop_after = stored - 1;
  VemoMakeHandle *h = VemoMake(name.c_str(), kWidth * 4, kWidth, kHeight, kFrames, 4, 0, 15, 1,
                               static_cast<uint32_t>(tracks.size()), tracks.data(), 2,
                               stored < kFrames ? stop_compressing : nullptr);
  ASSERT_NE(h, nullptr);
  std::vector<uint8_t> px(size_t{kWidth} * kHeight * 4);
  for (uint32_t n = 0; n < kFrames; ++n) {
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7 + n * 13);
    VemoMakePutVideo(h, 400, 3000, 0, px.data());
  }
  ASSERT_GT(VemoMakeClose(h, 0), 0u);
}

// A file split into header, tables and frames (each frame's chunks and video).
struct Parsed {
  VemoFileHeader header;
  VemoTrackTables tables;
  std::vector<uint32_t> index;
  std::vector<std::vector<uint8_t>> video;  // per frame
  std::vector<std::vector<std::vector<uint8_t>>> chunks;  // per frame, per track
};

Parsed parse(const std::vector<uint8_t> &file) {
  Parsed p;
  EXPECT_EQ(vemo_parse_header(file, p.header), VemoFormatError::kNone);
  EXPECT_EQ(vemo_check_data_size(p.header, file.size()), VemoFormatError::kNone);
  const std::span<const uint8_t> all(file);
  EXPECT_EQ(vemo_parse_track_tables(all.subspan(kVemoHeaderSize), p.header.track_count, p.tables),
            VemoFormatError::kNone);
  const size_t at = vemo_index_offset(p.header);
  for (uint32_t k = 0; k <= p.header.index_entries; ++k) {
    uint32_t w;
    std::memcpy(&w, &file[at + 4 * k], 4);
    p.index.push_back(w);
  }
  for (uint32_t k = 1; k <= p.header.frame_count; ++k) {
    VemoFrameSpan span;
    EXPECT_EQ(vemo_frame_span(p.index, p.header, file.size(), k, span), VemoFormatError::kNone);
    const auto frame = all.subspan(span.offset, span.size);
    std::span<const uint8_t> video;
    EXPECT_EQ(vemo_split_frame(frame, p.header.track_count, 0, nullptr, video), VemoFormatError::kNone);
    p.video.emplace_back(video.begin(), video.end());
    std::vector<std::vector<uint8_t>> chunks;
    for (uint32_t t = 0; t < p.header.track_count; ++t) {
      std::span<const uint8_t> before, after;
      vemo_split_frame(frame, t, 0, nullptr, before);
      vemo_split_frame(frame, t + 1, 0, nullptr, after);
      chunks.emplace_back(before.begin(), before.end() - static_cast<ptrdiff_t>(after.size()));
    }
    p.chunks.push_back(chunks);
  }
  return p;
}

TEST(VemoMix, RemovesAddsAndReplacesTracksKeepingEveryVideoByte) {
  TempDir dir;
  const std::string in = dir.file("in.vmo"), out = dir.file("out.vmo");
  make_input(in, {7, 8, 9});
  VemoMakeTrack tracks[] = {
      {9, 22050, 16, 1, 50, 0, nullptr},    // removes track 9
      {20, 22050, 16, 2, 40, 3, tone},      // added after the input tracks
      {8, 8000, 16, 1, 120, 5, tone},       // replaces track 8
      {30, 11025, 16, 1, 50, 0, nullptr},   // matches nothing, adds nothing
  };
  g_messages.clear();
  const uint32_t size = VemoMix(in.c_str(), out.c_str(), 0, 0, 5, 3, 4, tracks, record_status);
  EXPECT_TRUE(g_messages.empty());
  ASSERT_GT(size, 0u);
  for (const VemoMakeTrack &t : tracks) EXPECT_EQ(t.sample_rate, 0u);
  EXPECT_FALSE(std::filesystem::exists(out + ".tmp"));
  const Parsed a = parse(test::read_all(in)), b = parse(test::read_all(out));
  EXPECT_EQ(b.header.file_size_minus_8 + 8, size);
  EXPECT_EQ(b.header.rate_numerator, 15u);  // a rate with a 0 term leaves the input's
  ASSERT_EQ(b.header.track_count, 3u);
  EXPECT_EQ(b.tables.ids, (std::vector<uint32_t>{7, 8, 20}));
  EXPECT_EQ(b.tables.formats[0], a.tables.formats[0]);
  EXPECT_EQ(b.tables.formats[1], 8000u | kVemoTrack16Bit | kVemoTrackDft);
  EXPECT_EQ(b.tables.formats[2], 22050u | kVemoTrack16Bit | kVemoTrackStereo | kVemoTrackDct);
  EXPECT_EQ(b.tables.largest_audio[0], a.tables.largest_audio[0]);
  ASSERT_EQ(b.video.size(), size_t{kFrames});
  for (uint32_t k = 0; k < kFrames; ++k) {
    EXPECT_EQ(b.video[k], a.video[k]) << k;
    EXPECT_EQ(b.chunks[k][0], a.chunks[k][0]) << k;
    EXPECT_EQ(b.index[k] & kVemoIndexKey, a.index[k] & kVemoIndexKey) << k;
  }
  VemoReader *r = VemoOpenReader(out.c_str(), kVemoOpenCallerThread);
  ASSERT_NE(r, nullptr);
  for (uint32_t t = 0; t < 3; ++t) {
    VemoTrackDecoder *d = VemoCreateTrackDecoder(r, t);
    ASSERT_NE(d, nullptr);
    std::vector<uint8_t> pcm(d->largest_output);
    uint64_t total = 0;
    for (uint32_t k = 1; k <= kFrames; ++k) {
      VemoSeekFrame(r, k, 0);
      total += VemoDecodeTrackAudio(d, pcm.data());
    }
    const uint64_t bps = t == 2 ? 22050 * 4 : t == 1 ? 16000 : 22050;
    EXPECT_EQ(total, (bps * kFrames / 15 + 3) & ~3ull) << t;
    VemoDestroyTrackDecoder(d);
  }
  VemoCloseReader(r);
}

TEST(VemoMix, EmbeddedInputDuplicateIdsAndStop) {
  TempDir dir;
  const std::string in = dir.file("in.vmo"), out = dir.file("out.vmo"), wrapped = dir.file("wrapped.bin");
  make_input(in, {5, 5});
  std::vector<uint8_t> bytes(1000, 0xEE);
  const std::vector<uint8_t> plain = test::read_all(in);
  bytes.insert(bytes.end(), plain.begin(), plain.end());
  test::write_all(wrapped, bytes);
  // One descriptor replaces only the first of two tracks with its ID.
  VemoMakeTrack track{5, 11025, 16, 1, 30, 1, tone};
  ASSERT_GT(VemoMix(wrapped.c_str(), out.c_str(), 1000, 30, 1, -500, 1, &track, nullptr), 0u);
  const Parsed a = parse(plain), b = parse(test::read_all(out));
  EXPECT_EQ(b.header.rate_numerator, 30u);
  EXPECT_EQ(b.tables.ids, (std::vector<uint32_t>{5, 5}));
  for (uint32_t k = 0; k < kFrames; ++k) {
    EXPECT_EQ(b.video[k], a.video[k]);
    EXPECT_EQ(b.chunks[k][1], a.chunks[k][1]);
  }
  // A callback that stops at frame 0: the size comes back, no file stays.
  track.sample_rate = 11025;
  const std::string stopped = dir.file("stopped.vmo");
  EXPECT_GT(VemoMix(in.c_str(), stopped.c_str(), 0, 0, 0, 0, 1, &track, stop_at_once), 0u);
  EXPECT_FALSE(std::filesystem::exists(stopped));
  EXPECT_FALSE(std::filesystem::exists(stopped + ".tmp"));
  // No descriptors: nothing is opened.
  EXPECT_EQ(VemoMix(dir.file("missing").c_str(), out.c_str(), 0, 0, 0, 0, 0, &track, nullptr), 0u);
}

void put_word(std::vector<uint8_t> &b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

TEST(VemoMix, DamagedInputsAreRefusedAndLeaveNoFiles) {
  TempDir dir;
  const std::string in = dir.file("in.vmo"), bad = dir.file("bad.vmo"), out = dir.file("out.vmo");
  make_input(in, {1});
  const std::vector<uint8_t> good = test::read_all(in);
  const Parsed p = parse(good);
  const size_t index_at = vemo_index_offset(p.header);
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.end() - 100)});
  cases.push_back({"not vemo", std::vector<uint8_t>(good.size(), 'x')});
  auto changed = [&](auto edit) {
    std::vector<uint8_t> b = good;
    edit(b);
    return b;
  };
  cases.push_back({"backward index", changed([&](auto &b) { put_word(b, index_at + 8, p.index[1] - 8); })});
  cases.push_back({"largest frame 0", changed([&](auto &b) { put_word(b, 12, 0); })});
  cases.push_back({"huge track count", changed([&](auto &b) { put_word(b, 40, 0x40000000); })});
  cases.push_back({"chunk past frame", changed([&](auto &b) { put_word(b, p.index[0] & ~1u, 0xFFFFF); })});
  for (const Case &c : cases) {
    test::write_all(bad, c.bytes);
    VemoMakeTrack track{1, 11025, 16, 1, 30, 0, tone};
    g_messages.clear();
    EXPECT_EQ(VemoMix(bad.c_str(), out.c_str(), 0, 0, 0, 0, 1, &track, record_status), 0u) << c.what;
    EXPECT_EQ(g_messages.size(), 1u) << c.what;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.what;
    EXPECT_FALSE(std::filesystem::exists(out + ".tmp")) << c.what;
  }
  VemoMakeTrack track{1, 11025, 16, 1, 30, 0, tone};
  g_messages.clear();
  EXPECT_EQ(VemoMix(dir.file("missing").c_str(), out.c_str(), 0, 0, 0, 0, 1, &track, record_status), 0u);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "Couldn't open input Vemo file.");
  // A frame rate that stretches twelve frames over years would need more sound than a file
  // holds: refused at once, before any sound is coded.
  g_messages.clear();
  EXPECT_EQ(VemoMix(in.c_str(), out.c_str(), 0, 15, 33554433, 0, 1, &track, record_status), 0u);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "The mixed Vemo file would grow past 4 GB.");
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_FALSE(std::filesystem::exists(out + ".tmp"));
}

// A frame rate with a term of 0 in the input header is damage: every sound timing divides
// by it. The file is refused with or without a rate from the caller, and an output already
// there stays as it was.
TEST(VemoMix, InputRateWithATermOf0IsRefusedAndLeavesTheOutputAlone) {
  TempDir dir;
  const std::string in = dir.file("in.vmo"), bad = dir.file("bad.vmo"), out = dir.file("out.vmo");
  make_input(in, {1});
  const std::vector<uint8_t> good = test::read_all(in), before = {'o', 'l', 'd'};
  struct Case {
    size_t offset;           // rate numerator or denominator word
    uint32_t new_rate[2];    // the caller's rate
  } cases[] = {{28, {0, 0}}, {32, {0, 0}}, {28, {25, 2}}, {32, {25, 2}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " rate " << c.new_rate[0]);
    std::vector<uint8_t> b = good;
    put_word(b, c.offset, 0);
    test::write_all(bad, b);
    test::write_all(out, before);
    VemoMakeTrack added{2, 11025, 16, 1, 30, 0, tone};
    g_messages.clear();
    EXPECT_EQ(VemoMix(bad.c_str(), out.c_str(), 0, c.new_rate[0], c.new_rate[1], 0, 1, &added, record_status), 0u);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], "The input Vemo file is damaged.");
    EXPECT_EQ(test::read_all(out), before);
    EXPECT_FALSE(std::filesystem::exists(out + ".tmp"));
  }
}

// 2^17 empty frames without sound at 1/2^31 frames per second: a stereo track of 16,384
// samples a second (2^16 bytes) would take 2^64 bytes, a product that wraps to 0 in 64
// bits. The mixer refuses it as too large rather than writing a file without that sound.
TEST(VemoMix, SoundWhoseSizePassesSixtyFourBitsIsRefused) {
  TempDir dir;
  const std::string in = dir.file("in.vmo"), out = dir.file("out.vmo");
  VemoFileHeader h;
  h.frame_count = h.index_entries = 1u << 17;
  h.width = h.height = 8;
  h.rate_numerator = 1;
  h.rate_denominator = 1u << 31;
  std::vector<uint8_t> file(vemo_first_frame_offset(h));
  vemo_write_header(h, file);
  for (uint32_t k = 0; k <= h.index_entries; ++k)
    put_word(file, vemo_index_offset(h) + 4 * k, static_cast<uint32_t>(file.size()) | kVemoIndexKey);
  test::write_all(in, file);
  VemoMakeTrack added{1, 16384, 16, 2, 30, 0, tone};
  g_messages.clear();
  EXPECT_EQ(VemoMix(in.c_str(), out.c_str(), 0, 0, 0, 0, 1, &added, record_status), 0u);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "The mixed Vemo file would grow past 4 GB.");
  EXPECT_FALSE(std::filesystem::exists(out));
}

// Decoded bytes of track t over every frame the file stores.
uint64_t decoded_track_bytes(const std::string &name, uint32_t t) {
  VemoReader *r = VemoOpenReader(name.c_str(), kVemoOpenCallerThread);
  if (r == nullptr) return 0;
  VemoTrackDecoder *d = VemoCreateTrackDecoder(r, t);
  uint64_t total = 0;
  if (d != nullptr) {
    std::vector<uint8_t> pcm(d->largest_output);
    for (uint32_t k = 1; k <= r->frame_count; ++k) {
      VemoSeekFrame(r, k, 0);
      total += VemoDecodeTrackAudio(d, pcm.data());
    }
    VemoDestroyTrackDecoder(d);
  }
  VemoCloseReader(r);
  return total;
}

// A file closed after a cancel stores fewer frames than it has index entries: the new
// sound runs as long as the stored pictures, not past the last of them.
TEST(VemoMix, NewSoundSpansTheStoredFramesOfAFileClosedEarly) {
  TempDir dir;
  const std::string in = dir.file("in.vmo"), out = dir.file("out.vmo");
  make_input(in, {4}, kFrames / 2);
  const Parsed a = parse(test::read_all(in));
  ASSERT_EQ(a.header.frame_count, kFrames / 2);
  ASSERT_EQ(a.header.index_entries, kFrames);
  VemoMakeTrack track{4, 11025, 16, 1, 50, 0, tone};
  ASSERT_GT(VemoMix(in.c_str(), out.c_str(), 0, 0, 0, 0, 1, &track, nullptr), 0u);
  // 22,050 bytes a second at 15 frames a second.
  EXPECT_EQ(decoded_track_bytes(out, 0), 22050u * (kFrames / 2) / 15);
}

// What the status callback saw of the record in its second argument.
struct Report {
  std::string text;
  bool record;
  uint32_t frame_count, width;
};
std::vector<Report> g_reports;
int32_t record_progress(int32_t code, void *info, const char *text) {
  if (code != 2) return 0;
  const auto *progress = static_cast<const VemoMixProgress *>(info);
  g_reports.push_back({text, progress != nullptr, progress != nullptr ? progress->frame_count : 0,
                       progress != nullptr ? progress->width : 0});
  return 0;
}

// Every report hands over the progress record, still zero before the input is read; the
// texts are the mixer's own.
TEST(VemoMix, ReportsCarryTheProgressRecordAndTheirExactTexts) {
  TempDir dir;
  const std::string in = dir.file("in.vmo"), junk = dir.file("junk.vmo"), folder = dir.file("folder");
  make_input(in, {1});
  test::write_all(junk, std::vector<uint8_t>(200, 'x'));
  std::filesystem::create_directory(folder);
  test::write_all(folder + "/inside", {1});
  const std::string missing_folder = dir.file("none/out.vmo");
  struct Case {
    const char *what;
    std::string input, output, text;
    bool written;  // the input was read: the record's constant fields are set
  } cases[] = {
      {"missing input", dir.file("missing.vmo"), dir.file("a.vmo"), "Couldn't open input Vemo file.", false},
      {"not a Vemo file", junk, dir.file("b.vmo"), "Input file isn't a Vemo file.", false},
      {"no temporary file", in, missing_folder,
       "Couldn't create temporary file.\n\nSome possible reasons for this error include:\n"
       "  1) mixing to a read-only drive (like a CD-ROM),\n"
       "  2) mixing to a drive that is full (out of disk space), or\n"
       "  3) mixing multiple files to the same Vemo output filename.",
       false},
      {"output a non-empty folder", in, folder,
       "Vemo couldn't overwrite, '" + folder + "', so the new Vemo file is called: '" + folder + ".tmp'.", true},
  };
  for (const Case &c : cases) {
    VemoMakeTrack track{1, 11025, 16, 1, 30, 0, tone};
    g_reports.clear();
    const uint32_t size = VemoMix(c.input.c_str(), c.output.c_str(), 0, 0, 0, 0, 1, &track, record_progress);
    EXPECT_EQ(size != 0, c.written) << c.what;
    ASSERT_EQ(g_reports.size(), 1u) << c.what;
    EXPECT_EQ(g_reports[0].text, c.text) << c.what;
    EXPECT_TRUE(g_reports[0].record) << c.what;
    EXPECT_EQ(g_reports[0].frame_count, c.written ? kFrames : 0) << c.what;
    EXPECT_EQ(g_reports[0].width, c.written ? kWidth : 0) << c.what;
  }
  EXPECT_TRUE(std::filesystem::exists(folder + ".tmp"));
}

// The silence before a re-encoded track's sound, as the mixer sets it up before the first
// frame (the record's first track), and the first track itself: the first re-encoded slot,
// past a removed one.
struct SilenceSeen {
  bool seen = false;
  uint32_t silence = 0, track_id = 0;
};
SilenceSeen g_silence;
int32_t look_at_first_track(int32_t code, void *info, const char *) {
  const auto *progress = static_cast<const VemoMixProgress *>(info);
  if (code != 1 || progress->frame != 0 || progress->first_track == nullptr) return 0;
  const auto *state = static_cast<const vemomake::VemoMakeTrackState *>(progress->first_track);
  g_silence = {true, state->silence_left, state->track_id};
  return 0;
}

TEST(VemoMix, DelaySilenceAndFirstTrack) {
  TempDir dir;
  const std::string in = dir.file("in.vmo"), out = dir.file("out.vmo");
  make_input(in, {1, 2});
  struct Case {
    int32_t delay;
    uint32_t rate, channels, rate_numerator, rate_denominator, silence;
  } cases[] = {
      {3, 44100, 2, 30, 1, 11760},  // two frames at 30 frames a second of 176,400 bytes a second
      {-500, 44100, 2, 30, 1, 88200},
      {1, 44100, 2, 30, 1, 0},
      {0, 44100, 2, 30, 1, 0},
      {2, 11025, 1, 30, 1, 732},  // 22,050 / 30 = 735, rounded down to a multiple of 4
      // The whole delay's bytes are scaled at once: 2 x 176,400 x 1,001 / 30,000 =
      // 11,771.76, and 30 x 176,400 x 1,001 / 30,000 = 176,576.4 (a frame's 5,885.88
      // bytes, truncated first, would give 176,550).
      {3, 44100, 2, 30000, 1001, 11768},
      {31, 44100, 2, 30000, 1001, 176576},
      {-500, 44100, 2, 30000, 1001, 88200},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "delay " << c.delay << " at " << c.rate_numerator << "/" << c.rate_denominator);
    VemoMakeTrack tracks[] = {{1, 8000, 16, 1, 30, 0, nullptr}, {2, c.rate, 16, c.channels, 30, 0, tone}};
    g_silence = {};
    ASSERT_GT(VemoMix(in.c_str(), out.c_str(), 0, c.rate_numerator, c.rate_denominator, c.delay, 2, tracks,
                      look_at_first_track),
              0u);
    EXPECT_TRUE(g_silence.seen);
    EXPECT_EQ(g_silence.track_id, 2u);
    EXPECT_EQ(g_silence.silence, c.silence);
  }
}

// A rate replaces the input's only when neither of its terms is 0; the new sound lasts as
// long as the frames at the rate in force.
TEST(VemoMix, RateWithATermOf0KeepsTheInputRate) {
  TempDir dir;
  const std::string in = dir.file("in.vmo"), out = dir.file("out.vmo");
  make_input(in, {1});
  struct Case {
    uint32_t numerator, denominator, kept_numerator, kept_denominator;
  } cases[] = {{0, 5, 15, 1}, {30, 0, 15, 1}, {0, 0, 15, 1}, {30, 1, 30, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.numerator << "/" << c.denominator);
    VemoMakeTrack track{1, 11025, 16, 1, 50, 0, tone};
    g_messages.clear();
    ASSERT_GT(VemoMix(in.c_str(), out.c_str(), 0, c.numerator, c.denominator, 0, 1, &track, record_status), 0u);
    EXPECT_TRUE(g_messages.empty());
    const Parsed b = parse(test::read_all(out));
    EXPECT_EQ(b.header.rate_numerator, c.kept_numerator);
    EXPECT_EQ(b.header.rate_denominator, c.kept_denominator);
    EXPECT_EQ(decoded_track_bytes(out, 0), 22050u * kFrames * c.kept_denominator / c.kept_numerator);
  }
}

// Appended tracks follow the input's in descriptor order, each with the chunks the
// compressor writes for the same descriptor.
TEST(VemoMix, AppendedTracksKeepTheirOrder) {
  TempDir dir;
  const std::string in = dir.file("in.vmo"), out = dir.file("out.vmo"), made = dir.file("made.vmo");
  make_input(in, {1});
  // The same descriptors as make_input's: tracks 30 and 40, each with its ID as user value.
  make_input(made, {30, 40});
  VemoMakeTrack tracks[] = {{30, 11025, 16, 1, 50, 30, tone}, {40, 11025, 16, 1, 50, 40, tone}};
  ASSERT_GT(VemoMix(in.c_str(), out.c_str(), 0, 0, 0, 0, 2, tracks, nullptr), 0u);
  const Parsed a = parse(test::read_all(in)), m = parse(test::read_all(made)), b = parse(test::read_all(out));
  EXPECT_EQ(b.tables.ids, (std::vector<uint32_t>{1, 30, 40}));
  EXPECT_EQ(b.tables.formats, (std::vector<uint32_t>{a.tables.formats[0], m.tables.formats[0], m.tables.formats[1]}));
  EXPECT_EQ(b.tables.largest_audio,
            (std::vector<uint32_t>{a.tables.largest_audio[0], m.tables.largest_audio[0], m.tables.largest_audio[1]}));
  ASSERT_EQ(b.chunks.size(), size_t{kFrames});
  for (uint32_t k = 0; k < kFrames; ++k) {
    EXPECT_TRUE(b.chunks[k][0] == a.chunks[k][0]) << "frame " << k;
    EXPECT_TRUE(b.chunks[k][1] == m.chunks[k][0]) << "frame " << k;
    EXPECT_TRUE(b.chunks[k][2] == m.chunks[k][1]) << "frame " << k;
    EXPECT_TRUE(b.video[k] == a.video[k]) << "frame " << k;
  }
}

// The silence comes first, then the caller's sound, in whatever pieces it is asked for.
uint32_t counting(void *, uintptr_t user, void *buffer, uint32_t bytes) {
  auto *next = reinterpret_cast<uint8_t *>(user);
  auto *out = static_cast<uint8_t *>(buffer);
  for (uint32_t i = 0; i < bytes; ++i) out[i] = ++*next;
  return bytes;
}

TEST(VemoMix, ReadWithSilenceHandsOutTheSilenceThenTheSound) {
  uint8_t next = 0;
  vemomake::VemoMakeTrackState state{};
  state.silence_left = 11760;
  state.saved_read = counting;
  state.saved_user = reinterpret_cast<uintptr_t>(&next);
  std::vector<uint8_t> got;
  for (const uint32_t piece : {5000u, 5000u, 4000u, 3000u}) {
    std::vector<uint8_t> buffer(piece, 0xEE);
    EXPECT_EQ(vemomake::VemoMixReadWithSilence(nullptr, reinterpret_cast<uintptr_t>(&state), buffer.data(), piece),
              piece);
    got.insert(got.end(), buffer.begin(), buffer.end());
  }
  ASSERT_EQ(got.size(), 17000u);
  EXPECT_EQ(std::count(got.begin(), got.begin() + 11760, 0), 11760);
  for (size_t i = 11760; i < got.size(); ++i) ASSERT_EQ(got[i], static_cast<uint8_t>(i - 11760 + 1)) << i;
}

// A descriptor that would re-encode a track at a sample rate no track can have is refused
// before anything is written.
TEST(VemoMix, BadSampleRatesAreRefused) {
  TempDir dir;
  const std::string in = dir.file("in.vmo"), out = dir.file("out.vmo");
  make_input(in, {1});
  struct Case {
    uint32_t id, rate;
  } cases[] = {{1, 0}, {1, 65536}, {2, 70000}};
  for (const Case &c : cases) {
    VemoMakeTrack track{c.id, c.rate, 16, 1, 30, 0, tone};
    g_messages.clear();
    EXPECT_EQ(VemoMix(in.c_str(), out.c_str(), 0, 0, 0, 0, 1, &track, record_status), 0u) << c.rate;
    EXPECT_EQ(g_messages, std::vector<std::string>{"A sound track's sample rate is invalid."}) << c.rate;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.rate;
    EXPECT_FALSE(std::filesystem::exists(out + ".tmp")) << c.rate;
  }
}


// Both the messages and the first track's silence.
int32_t record_status_and_silence(int32_t code, void *info, const char *text) {
  record_status(code, info, text);
  return look_at_first_track(code, info, text);
}

// The sound of a 44,100 Hz stereo track (176,400 bytes a second) over frames at a rate,
// through the compressor and the mixer, is the formula's (the whole track rounded up to a
// whole word, the mixer's delay silence down to one), or the call is refused. Rates whose
// terms are near 2^32 take the products past 64 bits.
TEST(VemoSoundSize, IsTheFormulaOrTheCallIsRefused) {
  TempDir dir;
  const std::string in = dir.file("in.vmo"), out = dir.file("out.vmo");
  make_input(in, {1});
  // About two frames a second: a frame's sound is less than the 0.75 s lead, so the whole
  // track is written by the last frame.
  constexpr uint32_t kNear = 0xFFFFFFFF, kHalf = 0x7FFFFFF0;
  constexpr uint32_t kRefused = 0xFFFFFFFF;
  struct Case {
    bool mix;
    uint32_t frames, numerator, denominator;
    int32_t delay;
    uint32_t sound, silence;
  } cases[] = {
      {false, 3, 15, 1, 0, 35280, 0},
      {false, 3, kNear, kHalf, 0, 264600, 0},          // 264,599.99
      {false, 48700, kNear, kHalf, 0, kRefused, 0},    // 4,295,339,968 bytes
      {false, 100000, 1, kNear, 0, kRefused, 0},       // 7.6e19 bytes
      {true, kFrames, 15, 1, 0, 141120, 0},
      {true, kFrames, kNear, kHalf, 0, 1058400, 0},
      {true, kFrames, kNear, kHalf, 48601, 1058400, 4286519968},  // 48,600 frames: all silence
      {true, kFrames, kNear, kHalf, 48701, kRefused, 0},          // 4,295,339,968 bytes of silence
      {true, kFrames, 1, kNear, 0, kRefused, 0},
      {true, kFrames, 15, 1, INT32_MIN, kRefused, 0},  // 2^31 ms
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.mix ? "mixer " : "compressor ") << c.frames << " frames at "
                                    << c.numerator << "/" << c.denominator << ", delay " << c.delay);
    VemoMakeTrack track{1, 44100, 16, 2, 30, 0, tone};
    g_messages.clear();
    g_silence = {};
    bool made = false;
    if (c.mix) {
      made = VemoMix(in.c_str(), out.c_str(), 0, c.numerator, c.denominator, c.delay, 1, &track,
                     record_status_and_silence) != 0;
    } else {
      VemoMakeHandle *h = VemoMake(out.c_str(), kWidth * 4, kWidth, kHeight, c.frames, 0, 0, c.numerator,
                                   c.denominator, 1, &track, 2, record_status);
      made = h != nullptr;
      if (made && c.sound != kRefused) {
        const std::vector<uint8_t> px(size_t{kWidth} * kHeight * 4, 0x80);
        for (uint32_t n = 0; n < c.frames; ++n) VemoMakePutVideo(h, 400, 3000, 0, px.data());
      }
      if (made) VemoMakeClose(h, c.sound == kRefused);
    }
    if (c.sound == kRefused) {
      EXPECT_FALSE(made);
      EXPECT_EQ(g_messages, std::vector<std::string>{c.mix ? "The mixed Vemo file would grow past 4 GB."
                                                           : "A sound track of this video would grow past 4 GB."});
      EXPECT_FALSE(std::filesystem::exists(out + ".tmp"));
      continue;
    }
    ASSERT_TRUE(made);
    EXPECT_TRUE(g_messages.empty());
    EXPECT_EQ(decoded_track_bytes(out, 0), c.sound);
    if (c.mix) {
      EXPECT_EQ(g_silence.silence, c.silence);
    }
    std::filesystem::remove(out);
  }
}

}  // namespace
}  // namespace tov
