// Tests of opening Morvel files and reading their frames in every form and reading mode.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <thread>
#include <filesystem>
#include <functional>
#include <memory>

#include "morvel/morvel_handle.h"
#include "morvel/morvel_sound.h"
#include "morvel_files.h"
#include "support/failing_memory.h"
#include "support/morvel_writer.h"
#include "tov_memory.h"

namespace tov::test {
namespace {

// Every test here runs with the decoder's trace on, so that failures can be checked
// for their trace line.
class TraceProfile : public ::testing::Environment {
 public:
  void SetUp() override {
    path_ = ::testing::TempDir() + "morvel_trace_" + std::to_string(getpid()) + ".ini";
    std::ofstream(path_) << "[Morvel]\nDebug=1\n";
    setenv("TOV_PROFILE", path_.c_str(), 1);
  }
  void TearDown() override { std::remove(path_.c_str()); }

 private:
  std::string path_;
};
const auto *const kTraceProfile = ::testing::AddGlobalTestEnvironment(new TraceProfile);

// What the writer put into each frame, and the palette each frame should leave.
struct Expected {
  std::vector<std::vector<uint8_t>> bytes;
  std::vector<std::array<const uint8_t *, 7>> unused;
};

class FrameModel {
 public:
  explicit FrameModel(const SampleFile &sample) : sample_(sample) {}

  // Checks the handle's current frame against frame `index` of the writer, with the
  // palette built from `palette` (the one before the frame).
  void check(const MorvHandle *h, uint32_t index, std::array<uint8_t, 768> &palette) const {
    SCOPED_TRACE("frame index " + std::to_string(index));
    ASSERT_EQ(h->frame_index, index);
    ASSERT_EQ(h->read_error, 0u);
    const Frame &frame = sample_.file.frames[index];
    const std::vector<uint8_t> bytes = frame.bytes();
    ASSERT_EQ(h->frame_size, bytes.size());
    ASSERT_EQ(h->frame_start, h->frame_data);
    ASSERT_EQ(0, std::memcmp(h->frame_data, bytes.data(), bytes.size()));
    size_t at = frame.palette.size();
    for (int n = 0; n < 7; ++n) {
      if (frame.sound[n].empty()) {
        EXPECT_EQ(h->sound_chunks[n], nullptr);
      } else {
        EXPECT_EQ(h->sound_chunks[n], h->frame_start + at);
        at += frame.sound[n].size();
      }
    }
    EXPECT_EQ(h->video_offset, at);
    EXPECT_EQ(h->video_data, h->frame_start + at);
    EXPECT_EQ(h->frame_damaged, 0u);
    const auto &commands = sample_.palettes[index];
    EXPECT_EQ(h->palette_changed, commands.empty() ? 0u : 1u);
    if (!commands.empty()) palette = apply_palette_commands(palette, commands);
    EXPECT_EQ(0, std::memcmp(h->palette, palette.data(), 768));
  }

 private:
  const SampleFile &sample_;
};

struct ReadingMode {
  const char *name;
  SampleOptions options;
  uint32_t flags;
  int32_t io_size;
  bool expect_ring;  // for file forms
};

const ReadingMode kModes[] = {
    {"read_all", {.frames = 12, .max_video = 200}, 0, 0, false},
    {"ring_small_frames", {.frames = 300, .ring_frame = true, .max_video = 300, .seed = 2}, 0, 0, true},
    {"ring_large_frames", {.frames = 20, .min_video = 4000, .max_video = 40000, .seed = 3}, 0, 0, true},
    {"ring_odd_first_frame", {.frames = 200, .ring_frame = true, .max_video = 400, .tree_padding = 4097, .seed = 4},
     0, 0, true},
    {"automatic", {.frames = 400, .max_video = 2000, .seed = 5}, 0, -1, true},
    {"any_negative_is_automatic", {.frames = 400, .max_video = 2000, .seed = 5}, 0, -77, true},
    {"fill_ring", {.frames = 100, .ring_frame = true, .max_video = 6000, .seed = 6}, kMorvOpenFillRing, 65536, true},
    {"asked_to_read_all", {.frames = 100, .ring_frame = true, .max_video = 6000, .seed = 7}, kMorvOpenReadAll, 0,
     false},
};

class MorvOpenForms : public ::testing::TestWithParam<std::tuple<OpenForm, int>> {};

TEST_P(MorvOpenForms, StepAndSeekDeliverTheWrittenFrames) {
  const auto [form, mode_index] = GetParam();
  const ReadingMode &mode = kModes[mode_index];
  SampleOptions options = mode.options;
  if (options.tree_padding != 0 && first_frame_offset(sample_file(options).file) % 2 == 0) ++options.tree_padding;
  const SampleFile sample = sample_file(options);
  const std::vector<uint8_t> bytes = write_morvel(sample.file);
  OpenedFile opened(bytes, form, mode.flags, mode.io_size);
  MorvHandle *h = opened.handle;
  ASSERT_NE(h, nullptr);
  const FrameModel model(sample);
  const uint32_t frames = mode.options.frames;
  const bool ring_frame = mode.options.ring_frame;
  const bool in_memory = form == OpenForm::kMemory || !mode.expect_ring;
  EXPECT_EQ(h->ring.base == nullptr, in_memory);
  EXPECT_EQ((h->flags & kMorvOpenReadAll) != 0, in_memory);
  EXPECT_EQ(h->file == -1, in_memory);
  EXPECT_EQ(h->first_frame_offset, opened.start() + first_frame_offset(sample.file));
  if (options.tree_padding != 0) {
    EXPECT_EQ(first_frame_offset(sample.file) % 2, 1u);
  }
  EXPECT_EQ(h->frame_total, frames + (ring_frame ? 1 : 0));
  // The open reads the file in order from its start: what it counts as read is where
  // the file stands.
  if (form != OpenForm::kMemory) {
    const uint64_t reached = in_memory ? bytes.size() : h->ring.next_file_position + h->ring.held - opened.start();
    EXPECT_EQ(h->bytes_read, reached);
    EXPECT_EQ(h->open_read_time, h->read_time);
    EXPECT_EQ(h->read_ahead_time, 0u);
    if (!in_memory) {
      EXPECT_GE(h->peak_ring_fill, h->ring.held);
      // Reads stay on 4096-byte blocks of the file once the first block is reached.
      EXPECT_EQ((h->ring.next_file_position + h->ring.held) % kMorvRingBlock, 0u);
    }
    if ((mode.flags & kMorvOpenFillRing) != 0) {
      EXPECT_GT(h->bytes_read_ahead, 0u);
      EXPECT_LT(h->ring.size - h->ring.held, kMorvRingBlock);
    }
  }

  // Play two and a half passes: the ring frame stands in for the first frame on every
  // pass but the first; without it, playback rewinds to a black palette.
  TestRandom random(99);
  std::array<uint8_t, 768> palette{};
  model.check(h, 0, palette);
  uint32_t expected = 0;
  for (uint32_t step = 0; step < frames * 5 / 2; ++step) {
    for (uint32_t k = random() % 4; k > 0; --k) MorvReadAheadBlock(h);
    MorvAdvanceFrame(h);
    ++expected;
    if (expected == frames && !ring_frame) {
      expected = 0;
      palette.fill(0);
    } else if (expected == frames + 1) {
      expected = 1;
    }
    model.check(h, expected, palette);
    if (::testing::Test::HasFatalFailure()) return;
  }

  // Seeks anywhere, the ring frame included. A seek applies the frame's palette chunk
  // to the palette in force; a seek to the first frame starts from black.
  const uint32_t total = h->frame_total;
  std::vector<uint32_t> targets = {total, 1, total, total / 2, 2, 1};
  for (int i = 0; i < 20; ++i) targets.push_back(1 + random() % total);
  for (uint32_t target : targets) {
    const uint32_t before = h->frame_index;
    std::array<uint8_t, 768> p{};
    std::memcpy(p.data(), h->palette, 768);
    MorvSeekFrame(h, target);
    if (target - 1 == before) continue;  // the current frame: nothing happens
    if (target == 1) p.fill(0);
    model.check(h, target - 1, p);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    AllFormsAndModes, MorvOpenForms,
    ::testing::Combine(::testing::Values(OpenForm::kName, OpenForm::kDescriptor, OpenForm::kDescriptorAtOffset,
                                         OpenForm::kMemory),
                       ::testing::Range(0, static_cast<int>(std::size(kModes)))),
    [](const auto &param_info) {
      return std::string(form_name(std::get<0>(param_info.param))) + "_" + kModes[std::get<1>(param_info.param)].name;
    });

TEST(MorvOpen, SeekingToTheCurrentFrameReadsNothing) {
  const SampleFile sample = sample_file({.frames = 300, .max_video = 300, .seed = 8});
  OpenedFile opened(write_morvel(sample.file), OpenForm::kName, 0, 0);
  MorvHandle *h = opened.handle;
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h->ring.base, nullptr);
  // Frame 0 and frame 1 both mean the first frame, which is current.
  const uint32_t bytes_read = h->bytes_read;
  MorvSeekFrame(h, 0);
  MorvSeekFrame(h, 1);
  EXPECT_EQ(h->bytes_read, bytes_read);
  MorvSeekFrame(h, 3);
  EXPECT_EQ(h->frame_index, 2u);
  MorvSeekFrame(h, 0);
  EXPECT_EQ(h->frame_index, 0u);
  // Past the last frame is refused.
  MorvSeekFrame(h, 302);
  EXPECT_EQ(h->frame_index, 0u);
  EXPECT_EQ(h->read_error, 0u);
}

TEST(MorvOpen, SeeksInsideTheRingReadNothing) {
  const SampleFile sample = sample_file({.frames = 300, .max_video = 300, .seed = 8});
  OpenedFile opened(write_morvel(sample.file), OpenForm::kName, kMorvOpenFillRing, 65536);
  MorvHandle *h = opened.handle;
  ASSERT_NE(h, nullptr);
  ASSERT_GT(h->ring.held, 4 * 1200u);
  const uint32_t bytes_read = h->bytes_read;
  MorvSeekFrame(h, 5);  // frames 2 to 5 are in the ring
  EXPECT_EQ(h->bytes_read, bytes_read);
  MorvSeekFrame(h, 2);  // behind the ring: read again from the file
  EXPECT_GT(h->bytes_read, bytes_read);
  EXPECT_EQ(h->frame_index, 1u);
}

TEST(MorvOpen, TallyOfFrameTimes) {
  const std::vector<uint8_t> bytes = write_morvel(sample_file({.frames = 4, .seed = 3}).file);
  OpenedFile opened(bytes, OpenForm::kMemory, 0, 0);
  MorvHandle *h = opened.handle;
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(MorvTallyFrameTimes(h), -1);  // nothing open, no timer read
  // Intervals are opened in the past (the timer first runs on) so that their order is
  // certain.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  auto frame_took = [&](uint32_t index, uint32_t ms) {
    h->frame_index = index;
    h->frame_start_time = TOVTimerRead() - ms;
    MorvTallyFrameTimes(h);
    EXPECT_EQ(h->frame_start_time, 0u);
  };
  frame_took(0, 40);
  EXPECT_EQ(h->slowest_frame_index, 0u);
  frame_took(1, 1);  // another frame, shorter: the second slowest
  EXPECT_EQ(h->slowest_frame_index, 0u);
  EXPECT_EQ(h->second_slowest_index, 1u);
  frame_took(2, 100);  // the slowest; frame 0 moves to second
  EXPECT_EQ(h->slowest_frame_index, 2u);
  EXPECT_EQ(h->second_slowest_index, 0u);
  frame_took(2, 120);  // slower again but the same frame: the second stays
  EXPECT_EQ(h->slowest_frame_index, 2u);
  EXPECT_EQ(h->second_slowest_index, 0u);
  frame_took(3, 70);  // between the two: the new second
  EXPECT_EQ(h->second_slowest_index, 3u);
  EXPECT_GE(h->slowest_frame, 120u);
  EXPECT_GE(h->second_slowest, 70u);
  EXPECT_LT(h->second_slowest, 100u);
  // The video interval is the result; the blit interval goes to the blit time.
  h->video_start_time = TOVTimerRead() - 100;
  h->blit_start_time = TOVTimerRead() - 50;
  const int32_t video = MorvTallyFrameTimes(h);
  EXPECT_LE(video, static_cast<int32_t>(h->video_time));
  EXPECT_EQ(h->video_start_time, 0u);
  EXPECT_EQ(h->blit_start_time, 0u);
  EXPECT_LT(h->blit_time, h->video_time);
}

// Frames of the given lengths (multiples of 4) with no chunks.
MorvelFile file_of_frame_lengths(const std::vector<uint32_t> &lengths, int32_t frame_time) {
  MorvelFile file;
  file.frame_time = frame_time;
  for (size_t i = 0; i < lengths.size(); ++i) {
    Frame frame;
    frame.video = pattern_bytes(lengths[i], static_cast<uint32_t>(i));
    file.frames.push_back(frame);
  }
  return file;
}

TEST(MorvOpen, WholeReadThresholdOfTheSmallestRing) {
  // An I/O size of 0 gives a ring of 8192 bytes; frame data whose 4/5 fits it is read
  // at open.
  for (auto [total, read_all] : {std::pair{10240u, true}, std::pair{10244u, false}}) {
    SCOPED_TRACE(total);
    OpenedFile opened(write_morvel(file_of_frame_lengths({total - 4000, 4000}, 40)), OpenForm::kName, 0, 0);
    ASSERT_NE(opened.handle, nullptr);
    EXPECT_EQ((opened.handle->flags & kMorvOpenReadAll) != 0, read_all);
    if (!read_all) {
      EXPECT_EQ(opened.handle->ring.size, 8192u);
    }
  }
}

// The statistics as the format's rules define them, computed the plain way.
struct Statistics {
  uint32_t largest = 0, busiest = 0, busiest_start = 1, average = 0;
};
Statistics plain_statistics(const std::vector<uint32_t> &stored, uint32_t window) {
  Statistics s;
  uint64_t sum = 0;
  for (uint32_t v : stored) {
    s.largest = std::max(s.largest, v);
    sum += v;
  }
  const auto n = static_cast<uint32_t>(stored.size());
  s.average = static_cast<uint32_t>(sum / n);
  if (n - 1 < window) {
    s.busiest = static_cast<uint32_t>(sum);
    return s;
  }
  for (uint32_t start = 2; start <= n - window; ++start) {
    uint64_t w = 0;
    for (uint32_t i = start - 1; i < start - 1 + window; ++i) w += stored[i];
    if (w > s.busiest) {
      s.busiest = static_cast<uint32_t>(w);
      s.busiest_start = start;
    }
  }
  return s;
}

TEST(MorvOpen, FrameStatistics) {
  struct Case {
    const char *name;
    int32_t frame_time;
    uint32_t window;
    uint32_t frames;
  };
  const Case cases[] = {
      {"no frame time: the whole data", 0, 100000, 40},
      {"40 ms: 25 frames", 40, 25, 120},
      {"-7100: 14 frames", -7100, 14, 60},
      {"only the first window: none", 40, 25, 26},
      {"one frame more: one window", 40, 25, 27},
      {"fewer frames than a second", 40, 25, 25},
      {"2 s per frame: a window of 1", 2000, 1, 9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TestRandom random(c.frames);
    std::vector<uint32_t> lengths;
    for (uint32_t i = 0; i < c.frames; ++i) lengths.push_back(4 * (random() % 600));
    MorvelFile file = file_of_frame_lengths(lengths, c.frame_time);
    std::vector<uint32_t> stored;
    for (size_t i = 0; i < file.frames.size(); ++i) {
      // Flag bits of the size words count in the statistics.
      file.frames[i].size_flag_bits = static_cast<uint32_t>(i % 4);
      stored.push_back(file.frames[i].stored_size());
    }
    OpenedFile opened(write_morvel(file), OpenForm::kMemory, 0, 0);
    const MorvHandle *h = opened.handle;
    ASSERT_NE(h, nullptr);
    const Statistics s = plain_statistics(stored, c.window);
    EXPECT_EQ(h->largest_frame, s.largest);
    EXPECT_EQ(h->busiest_second, s.busiest);
    EXPECT_EQ(h->busiest_second_start, s.busiest_start);
    EXPECT_EQ(h->average_frame, s.average);
  }
}

TEST(MorvOpen, AutomaticRingSize) {
  // The busiest second, at most a quarter of all frame data, at least 0x3000, on whole
  // 4096-byte blocks; without a frame time 0x3000.
  struct Case {
    int32_t frame_time;
    uint32_t frames;
    uint32_t length;
    uint32_t ring;
  };
  const Case cases[] = {
      {40, 400, 1000, 28672},   // busiest 25000 -> 28672
      {40, 100, 1000, 28672},   // quarter of 100000 = 25000 (busiest 25000)
      {40, 60, 1000, 16384},    // quarter of 60000 = 15000
      {40, 400, 100, 12288},    // busiest 2500 -> 0x3000
      {0, 400, 1000, 12288},    // no frame time
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.frames);
    OpenedFile opened(write_morvel(file_of_frame_lengths(std::vector<uint32_t>(c.frames, c.length), c.frame_time)),
                      OpenForm::kName, 0, -1);
    ASSERT_NE(opened.handle, nullptr);
    ASSERT_NE(opened.handle->ring.base, nullptr);
    EXPECT_EQ(opened.handle->ring.size, c.ring);
  }
}

TEST(MorvOpen, HeaderAsShown) {
  struct Case {
    int32_t frame_time;
    uint32_t header_flags;
    uint32_t open_flags;
    uint32_t height;
    uint32_t layout_flags;
    uint32_t frame_time_units;
  };
  MorvSetRateOverride(25);
  const Case cases[] = {
      {40, 0, 0, 32, 0, 4000},
      {-7100, 2, 0, 64, kMorvOpenInterlaced, 7100},
      {40, 4, 0, 64, kMorvOpenDoubled, 4000},
      {40, 6, 0, 32, 0, 4000},
      {40, 2, kMorvOpenLayoutMask, 32, 0, 4000},
      {40, 0, kMorvOpenDoubled, 64, kMorvOpenDoubled, 4000},
      {100, 0, kMorvOpenRateOverride, 32, 0, 4000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.frame_time);
    MorvelFile file = file_of_frame_lengths({8, 8}, c.frame_time);
    file.flags = c.header_flags;
    OpenedFile opened(write_morvel(file), OpenForm::kMemory, c.open_flags | kMorvOpenTrack0, 0);
    const MorvHandle *h = opened.handle;
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->header.height, c.height);
    EXPECT_EQ(h->flags & kMorvOpenLayoutMask, c.layout_flags);
    EXPECT_EQ(h->frame_time, c.frame_time_units);
    EXPECT_EQ(h->stored_frame_time, morv_frame_time_units(c.frame_time));
    // This build has no sound driver: requested tracks are dropped.
    EXPECT_EQ(h->flags & kMorvOpenTrackMask, 0u);
    EXPECT_EQ(h->timing_track, -1);
  }
  MorvSetRateOverride(0);
}

// A header written out byte by byte: the track words are taken from offset 72, and the
// seven words at offset 24 are not read.
TEST(MorvOpen, TrackWordsComeFromOffset72) {
  const uint32_t word_at_72 = kMorvTrackPresent | 8000;  // raw 8-bit mono
  const uint32_t word_at_24 = kMorvTrackPresent | kMorvTrackCompressed | kMorvTrackStereo | kMorvTrack16Bit | 44100;
  std::vector<uint8_t> bytes;
  auto put = [&bytes](uint32_t word) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(word >> 8 * i));
  };
  bytes = {'M', 'R', 'V', '4'};
  for (uint32_t word : {8u, 8u, 1u, 40u, 0u}) put(word);  // width, height, frames, time, flags
  for (int n = 0; n < 7; ++n) put(word_at_24 + static_cast<uint32_t>(n));
  for (uint32_t word : {1u, 0u, 0u, 0u, 0u}) put(word);  // tree data size, node areas
  put(word_at_72);
  for (int n = 1; n < 7; ++n) put(0);
  put(0);  // reserved
  ASSERT_EQ(bytes.size(), 104u);
  put(12);            // frame 0: 12 bytes
  bytes.push_back(2);  // with a sound chunk of track 0
  bytes.push_back(0);  // tree data: four absent trees
  put(8);             // the chunk: its length, then four samples
  for (int sample : {0x10, 0x20, 0x30, 0x40}) bytes.push_back(static_cast<uint8_t>(sample));
  put(0);  // video

  OpenedFile opened(bytes, OpenForm::kMemory, 0, 0);
  MorvHandle *h = opened.handle;
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->header.tracks[0], word_at_72);
  for (int n = 1; n < 7; ++n) EXPECT_EQ(h->header.tracks[n], 0u) << n;
  ASSERT_EQ(h->frame_damaged, 0u);
  ASSERT_NE(h->sound_chunks[0], nullptr);
  // Read as a raw track: the four samples come back as they stand.
  uint8_t audio[16] = {};
  ASSERT_EQ(MorvExtractTrackAudio(h, audio, sizeof audio, kMorvOpenTrack0), 4u);
  EXPECT_EQ(std::vector<uint8_t>(audio, audio + 4), (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40}));
}

TEST(MorvOpen, OneFrameFileRewindsAndReappliesItsPalette) {
  MorvelFile file = file_of_frame_lengths({16}, 40);
  const std::vector<PaletteCommand> commands = {PaletteCommand::rgb(63, 32, 1), PaletteCommand::keep(128),
                                                PaletteCommand::copy(64, 0)};
  file.frames[0].palette = palette_chunk(commands);
  OpenedFile opened(write_morvel(file), OpenForm::kMemory, 0, 0);
  MorvHandle *h = opened.handle;
  ASSERT_NE(h, nullptr);
  const std::array<uint8_t, 768> palette = apply_palette_commands({}, commands);
  EXPECT_EQ(h->palette_changed, 1u);
  // Once the decoder has shown the frame's palette, parsing the frame again reports it
  // unchanged; the palette still starts from black and comes out the same.
  h->palette_frame = 0;
  for (int i = 0; i < 3; ++i) {
    MorvAdvanceFrame(h);
    EXPECT_EQ(h->frame_index, 0u);
    EXPECT_EQ(h->palette_changed, 0u);
    EXPECT_EQ(0, std::memcmp(h->palette, palette.data(), 768));
  }
}

TEST(MorvOpen, ReadSpeedIsSimulated) {
  MorvSetReadSpeed(200000);
  const std::vector<uint8_t> bytes = write_morvel(file_of_frame_lengths({20000, 20000, 20000}, 40));
  const uint32_t before = TOVTimerRead();
  OpenedFile opened(bytes, OpenForm::kName, kMorvOpenReadSpeed, 1 << 20);
  ASSERT_NE(opened.handle, nullptr);
  ASSERT_EQ(opened.handle->file, -1);
  EXPECT_EQ(opened.handle->read_speed, 200000u);
  // At least the frame data's 60000 bytes were read: 300 ms at 200000 bytes a second.
  EXPECT_GE(TOVTimerRead() - before, 300u);
  MorvSetReadSpeed(0);
}

TEST(MorvOpen, ReadErrorFreezesTheHandle) {
  const SampleFile sample = sample_file({.frames = 200, .max_video = 400, .seed = 9});
  const std::vector<uint8_t> bytes = write_morvel(sample.file);
  OpenedFile opened(bytes, OpenForm::kDescriptor, 0, 0);
  MorvHandle *h = opened.handle;
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h->ring.base, nullptr);
  // The file loses its second half after the open.
  ASSERT_EQ(::truncate(opened.path().c_str(), static_cast<off_t>(bytes.size() / 2)), 0);
  for (int i = 0; i < 400 && h->read_error == 0; ++i) MorvAdvanceFrame(h);
  ASSERT_EQ(h->read_error, 1u);
  const uint32_t index = h->frame_index;
  const uint32_t bytes_read = h->bytes_read;
  MorvAdvanceFrame(h);
  EXPECT_EQ(h->frame_index, index + 1);
  MorvSeekFrame(h, 1);
  EXPECT_EQ(h->frame_index, index + 1);
  EXPECT_EQ(MorvReadAheadBlock(h), 0u);
  EXPECT_EQ(h->bytes_read, bytes_read);
}

TEST(MorvOpen, NoSourceAndCloseOfNull) {
  EXPECT_EQ(MorvOpen(MorvSource{}, 0, 0), nullptr);
  EXPECT_EQ(MorvOpen(MorvSource::from_descriptor(-1), 0, 0), nullptr);
  EXPECT_EQ(MorvOpen(MorvSource::file(::testing::TempDir().c_str()), 0, 0), nullptr);
  // A FIFO in a file's place is refused rather than waited on.
  const std::string fifo = ::testing::TempDir() + "morvel_fifo_" + std::to_string(getpid());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(MorvOpen(MorvSource::file(fifo.c_str()), 0, 0), nullptr);
  ::unlink(fifo.c_str());
  EXPECT_EQ(MorvOpen(MorvSource::file(nullptr), 0, 0), nullptr);
  EXPECT_EQ(MorvOpen(MorvSource::memory(nullptr, 0), 0, 0), nullptr);
  MorvClose(nullptr);
}

// Bad input: the open fails with its trace line, or the damaged frame is passed over.
struct BadFile {
  const char *name;
  std::vector<uint8_t> bytes;
  const char *trace;  // the expected trace line; null when the open succeeds
};

std::vector<BadFile> bad_files() {
  const SampleFile sample = sample_file({.frames = 6, .max_video = 100, .seed = 10});
  const std::vector<uint8_t> good = write_morvel(sample.file);
  const uint64_t frames_at = first_frame_offset(sample.file);
  std::vector<BadFile> cases;
  for (size_t cut : {size_t{0}, size_t{50}, size_t{103}, size_t{104}, size_t{120}, static_cast<size_t>(frames_at - 3),
                     static_cast<size_t>(frames_at + 5), good.size() - 1}) {
    const char *trace = cut < 104 ? "Wasn't a Morvel file" : cut < frames_at ? "Morvel file is shorter than its header says"
                                                                             : "Morvel frame sizes run past the end of the file";
    cases.push_back({"truncated", truncated(good, cut), trace});
  }
  auto changed = [&](size_t offset, uint32_t value) {
    std::vector<uint8_t> bytes = good;
    put_u32(bytes, offset, value);
    return bytes;
  };
  cases.push_back({"bad signature", changed(0, 0x3356524D), "Wasn't a Morvel file"});
  cases.push_back({"huge frame count", changed(kHeaderFrameCount, 0xFFFFFFFF), "Morvel file is shorter than its header says"});
  cases.push_back({"no frames", changed(kHeaderFrameCount, 0), "Morvel file is shorter than its header says"});
  cases.push_back({"huge tree data", changed(kHeaderTreeDataSize, 0xFFFFFFF0), "Morvel file is shorter than its header says"});
  cases.push_back({"huge node area", changed(kHeaderNodeAreaSizes + 8, 0xFFFFFFFC), "Bad Morvel trees"});
  cases.push_back({"node areas past the lookups", changed(kHeaderNodeAreaSizes, 0x01000000), "Bad Morvel trees"});
  cases.push_back({"size table past the end", changed(104 + 4 * 3, 0x7FFFFFF0), "Morvel frame sizes run past the end of the file"});
  {
    MorvelFile file = sample.file;
    file.tree_data = pattern_bytes(write_tree_data(file.trees).size(), 5);
    cases.push_back({"malformed trees", write_morvel(file), "Bad Morvel trees"});
    file.tree_data = std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF};
    cases.push_back({"trees past the tree data", write_morvel(file), "Bad Morvel trees"});
  }
  return cases;
}

TEST(MorvOpen, BadFilesFailWithATraceLine) {
  for (const BadFile &bad : bad_files()) {
    for (OpenForm form : {OpenForm::kName, OpenForm::kMemory}) {
      SCOPED_TRACE(std::string(bad.name) + " " + form_name(form) + " " + std::to_string(bad.bytes.size()));
      ::testing::internal::CaptureStderr();
      {
        OpenedFile opened(bad.bytes, form, 0, 0);
        EXPECT_EQ(opened.handle, nullptr);
      }
      const std::string trace = ::testing::internal::GetCapturedStderr();
      // An empty vector has no data: that memory form is no source at all.
      if (form == OpenForm::kMemory && bad.bytes.empty()) continue;
      EXPECT_NE(trace.find(std::string(bad.trace) + "\n"), std::string::npos) << trace;
    }
  }
}

TEST(MorvOpen, ChunksThatDoNotFitDamageTheirFrame) {
  struct Case {
    const char *name;
    std::function<void(Frame &)> spoil;
    bool palette_applies;
  };
  const Case cases[] = {
      {"sound chunk past the frame", [](Frame &f) { put_u32(f.sound[0], 0, 4000); }, true},
      {"raw chunk under 4 bytes", [](Frame &f) { put_u32(f.sound[0], 0, 3); }, true},
      {"compressed chunk under 8 bytes", [](Frame &f) { put_u32(f.sound[5], 0, 4); }, true},
      {"palette past the frame", [](Frame &f) { f.palette[0] = 200; }, false},
      {"palette of no length", [](Frame &f) { f.palette[0] = 0; }, false},
      {"chunks the frame does not hold", [](Frame &f) { f.type_byte = 0xFF; f.palette.clear(); f.sound = {}; f.video.clear(); }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MorvelFile file = file_of_frame_lengths({40, 40, 40}, 40);
    file.tracks[5] = 22050 | 1u << 30 | 1u << 31;
    const std::vector<PaletteCommand> commands = {PaletteCommand::rgb(10, 20, 30)};
    Frame &frame = file.frames[1];
    frame.palette = palette_chunk(commands);
    frame.sound[0] = raw_sound_chunk(pattern_bytes(20, 1));
    frame.sound[5] = compressed_sound_chunk(100, pattern_bytes(12, 2));
    c.spoil(frame);
    for (OpenForm form : {OpenForm::kName, OpenForm::kMemory}) {
      OpenedFile opened(write_morvel(file), form, 0, 0);
      MorvHandle *h = opened.handle;
      ASSERT_NE(h, nullptr);
      ::testing::internal::CaptureStderr();
      MorvAdvanceFrame(h);
      const std::string trace = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(h->frame_index, 1u);
      EXPECT_EQ(h->frame_damaged, 1u);
      EXPECT_EQ(h->video_data, nullptr);
      for (uint8_t *chunk : h->sound_chunks) EXPECT_EQ(chunk, nullptr);
      EXPECT_EQ(h->palette_changed, c.palette_applies ? 1u : 0u);
      EXPECT_NE(trace.find("Damaged Morvel frame: 1\n"), std::string::npos) << trace;
      // Playback goes on.
      MorvAdvanceFrame(h);
      EXPECT_EQ(h->frame_damaged, 0u);
      EXPECT_NE(h->video_data, nullptr);
      EXPECT_EQ(h->read_error, 0u);
    }
  }
}

size_t open_descriptors() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator()));
}

// Memory running out at each of the open's allocations in turn, for the three forms: NULL
// with the allocation's trace line (trees and ring fail silently), nothing left allocated
// (the sanitizer build's leak checker sees the rest), a file opened by name closed again
// and the caller's descriptor left open.
TEST(MorvOpen, EveryAllocationFailureIsRefused) {
  const std::vector<uint8_t> bytes =
      write_morvel(sample_file({.frames = 300, .max_video = 400, .seed = 12}).file);
  struct Form {
    OpenForm form;
    std::vector<const char *> traces;  // per allocation; null for none
  };
  const std::vector<const char *> file_traces = {"Couldn't allocate Morv structure", "Couldn't allocate track table",
                                                 nullptr, "Couldn't allocate input buffer", nullptr,
                                                 "Couldn't allocate I/O buffer"};
  const Form forms[] = {{OpenForm::kName, file_traces},
                        {OpenForm::kDescriptor, file_traces},
                        {OpenForm::kMemory, {file_traces.begin(), file_traces.begin() + 4}}};
  for (const Form &form : forms) {
    SCOPED_TRACE(form_name(form.form));
    for (size_t fail = 0; fail <= form.traces.size(); ++fail) {
      SCOPED_TRACE(fail);
      const size_t descriptors = open_descriptors();
      ::testing::internal::CaptureStderr();
      auto memory = std::make_unique<FailingMemory>(static_cast<int>(fail));
      {
        OpenedFile opened(bytes, form.form, 0, 8192);  // a ring of 8 KB
        memory.reset();
        const std::string trace = ::testing::internal::GetCapturedStderr();
        if (fail == form.traces.size()) {
          EXPECT_NE(opened.handle, nullptr) << "every allocation served";
          continue;
        }
        EXPECT_EQ(opened.handle, nullptr);
        const std::string last = trace.substr(trace.rfind('\n', trace.size() - 2) + 1);
        if (form.traces[fail] != nullptr) {
          EXPECT_EQ(last, std::string(form.traces[fail]) + "\n");
        } else {
          EXPECT_EQ(last.find("Couldn't"), std::string::npos) << last;
        }
        if (form.form == OpenForm::kDescriptor) {
          EXPECT_NE(::fcntl(opened.descriptor(), F_GETFD), -1);
        }
      }
      EXPECT_EQ(open_descriptors(), descriptors);
    }
  }
}

TEST(MorvOpen, TraceOfOpenAndClose) {
  const std::vector<uint8_t> bytes = write_morvel(file_of_frame_lengths({8}, 40));
  const std::string path = write_temp_file(bytes);
  ::testing::internal::CaptureStderr();
  MorvHandle *h = MorvOpen(MorvSource::file(path.c_str()), 0, 0);
  MorvClose(h);
  EXPECT_EQ(MorvOpen(MorvSource::file((path + ".missing").c_str()), 0, 0), nullptr);
  const std::string trace = ::testing::internal::GetCapturedStderr();
  const std::string address = std::to_string(reinterpret_cast<uintptr_t>(h));
  EXPECT_EQ(trace, "MorvOpen - file: " + path + "\nMorvOpen returned: " + address + "\nMorvClose: " + address +
                       "\nMorvOpen - file: " + path + ".missing\nCouldn't open the Morvel file\n");
  ::unlink(path.c_str());
}

TEST(MorvOpen, DescriptorsThatCannotBeReadFailToOpen) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  for (int fd : {-1, pipe_ends[0]}) {
    SCOPED_TRACE(fd);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MorvOpen(MorvSource::from_descriptor(fd), 0, 0), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "MorvOpen - file handle: " + std::to_string(fd) + "\nCouldn't open the Morvel file\n");
  }
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}

}  // namespace
}  // namespace tov::test
