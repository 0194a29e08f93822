// The compressor through its exported interface: files it writes read back consistently
// in the Vemo reader, frame errors and sound byte counts are what they claim, bad
// arguments and write errors fail cleanly, and flushes from another thread are safe.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/temp_dir.h"
#include "tov_vemomake.h"
#include "vemo/vemo_reader.h"
#include "vemomake/vemo_convert.h"

namespace tov {
namespace {

using test::TempDir;
using namespace vemomake;

constexpr uint32_t kWidth = 36, kHeight = 28;

// A moving gradient with a square that jumps every few frames.
std::vector<uint8_t> clip_frame(uint32_t n) {
  std::vector<uint8_t> px(size_t{kWidth} * kHeight * 4);
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint8_t *p = &px[(size_t{y} * kWidth + x) * 4];
      const bool square = x / 8 == (n / 3) % 4 && y / 8 == 1;
      p[0] = static_cast<uint8_t>(x * 5 + n * 3);
      p[1] = static_cast<uint8_t>(square ? 220 : y * 7);
      p[2] = static_cast<uint8_t>((x + y) * 3 + n);
      p[3] = static_cast<uint8_t>(x * 7);
    }
  return px;
}

std::vector<std::string> g_messages;
// Error reports that came without the handle (or its image) as second argument.
uint32_t g_null_reports = 0;
int32_t record_status(int32_t code, void *handle, const char *text) {
  if (code != 2) return 0;
  g_messages.emplace_back(text);
  if (handle == nullptr) ++g_null_reports;
  return 0;
}

// A 440 Hz tone; user counts the samples handed out so far.
uint32_t tone(void *, uintptr_t user, void *buffer, uint32_t bytes) {
  auto *phase = reinterpret_cast<uint32_t *>(user);
  auto *out = static_cast<int16_t *>(buffer);
  for (uint32_t i = 0; i < bytes / 2; ++i, ++*phase)
    out[i] = static_cast<int16_t>(8000 * std::sin(*phase * 0.0627));
  return bytes;
}
uint32_t silent(void *, uintptr_t, void *, uint32_t) { return 0; }
// Claims more than it was asked for: the compressor must not trust the count.
uint32_t overclaiming(void *info, uintptr_t user, void *buffer, uint32_t bytes) {
  return tone(info, user, buffer, bytes) + 100000;
}

struct Made {
  std::vector<uint32_t> errors;
  std::vector<uint32_t> index;
  uint64_t size = 0;
};

Made make(const std::string &name, uint32_t frames, uint32_t key_interval, const std::vector<VemoMakeTrack> &tracks,
          uint32_t num = 30, uint32_t den = 1, uint32_t format = 0, std::vector<int32_t> keys = {}) {
  g_messages.clear();
  VemoMakeHandle *h = VemoMake(name.c_str(), kWidth * 4, kWidth, kHeight, frames, key_interval, format, num, den,
                               static_cast<uint32_t>(tracks.size()), tracks.data(), 3, record_status);
  Made m;
  if (h == nullptr) return m;
  for (uint32_t n = 0; n < frames; ++n)
    VemoMakePutVideo(h, 600, 4000, n < keys.size() ? keys[n] : 0, clip_frame(n).data());
  m.errors.assign(h->frame_error, h->frame_error + frames);
  m.index.assign(h->frame_index, h->frame_index + frames + 1);
  m.size = VemoMakeClose(h, 0);
  return m;
}

struct ReaderCloser {
  void operator()(VemoReader *r) const { VemoCloseReader(r); }
};
using ReaderPtr = std::unique_ptr<VemoReader, ReaderCloser>;

uint64_t plane_sad(const uint8_t *decoded, uint32_t pitch, const std::vector<uint8_t> &source, uint32_t w, uint32_t h) {
  uint64_t sum = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) sum += static_cast<uint64_t>(std::abs(decoded[size_t{y} * pitch + x] - source[size_t{y} * w + x]));
  return sum;
}

// The frame's error as the handle reports it: the SAD between what the reader decodes and
// the converted source, over all four planes.
uint64_t decoded_error(const VemoReader *r, uint32_t n, bool alpha) {
  const VemoFrameGeometry g = VemoMakeGeometry(kWidth, kHeight, true, alpha);
  std::vector<uint8_t> src[4];
  for (unsigned p = 0; p < 4; ++p) src[p].resize(g.plane_bytes(p));
  VemoConvertFrame(src[3].data(), src[0].data(), src[1].data(), src[2].data(), clip_frame(n).data(), kWidth * 4,
                   kWidth, kHeight);
  const uint8_t *set = r->plane_set[r->latest_set];
  const size_t luma = size_t{r->luma_pitch} * r->luma_buffer_height;
  const size_t chroma = size_t{r->chroma_pitch} * r->chroma_buffer_height;
  uint64_t sum = plane_sad(set, r->luma_pitch, src[0], g.padded_width, g.padded_height) +
                 plane_sad(set + luma, r->chroma_pitch, src[1], g.chroma_width, g.chroma_height) +
                 plane_sad(set + luma + chroma, r->chroma_pitch, src[2], g.chroma_width, g.chroma_height);
  if (alpha) sum += plane_sad(r->alpha_plane[r->latest_set], r->luma_pitch, src[3], g.padded_width, g.padded_height);
  return sum;
}

TEST(VemoMakeFile, TwoTracksReadBackConsistently) {
  TempDir dir;
  const std::string name = dir.file("two.vmo");
  uint32_t phase = 0;
  const std::vector<VemoMakeTrack> tracks = {
      {7, 22050, 16, 2, 60, reinterpret_cast<uintptr_t>(&phase), tone},
      {9, 11025, 8, 1, 150, 0, silent},
  };
  constexpr uint32_t kFrames = 40;
  const Made m = make(name, kFrames, 0, tracks, 60, 2, 1000);
  ASSERT_GT(m.size, 0u);
  EXPECT_TRUE(g_messages.empty());
  EXPECT_FALSE(std::filesystem::exists(name + ".tmp"));
  EXPECT_EQ(std::filesystem::file_size(name), m.size);

  ReaderPtr r(VemoOpenReader(name.c_str(), kVemoOpenCallerThread | kVemoOpenAlpha));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->frame_count, kFrames);
  EXPECT_EQ(r->rate_numerator, 30u);  // 60/2 reduced
  EXPECT_EQ(r->rate_denominator, 1u);
  EXPECT_EQ(r->header.width, kWidth);
  EXPECT_EQ(r->header.height, kHeight);
  EXPECT_EQ(r->header.file_size_minus_8 + 8ull, m.size);
  EXPECT_EQ(r->header.video_flags, kVemoFlagAlpha);
  ASSERT_EQ(r->track_count, 2u);
  EXPECT_EQ(VemoLookupTrackID(r.get(), 0), 7u);
  EXPECT_EQ(VemoLookupTrackFormat(r.get(), 0), 22050u | kVemoTrack16Bit | kVemoTrackStereo | kVemoTrackDct);
  EXPECT_EQ(VemoLookupTrackID(r.get(), 1), 9u);
  EXPECT_EQ(VemoLookupTrackFormat(r.get(), 1), 11025u | kVemoTrackDft);
  EXPECT_EQ(m.index[0] & kVemoIndexKey, kVemoIndexKey);
  for (uint32_t k = 0; k <= kFrames; ++k) EXPECT_EQ(r->frame_index[k], m.index[k]) << k;

  VemoTrackDecoder *decoders[2] = {VemoCreateTrackDecoder(r.get(), 0), VemoCreateTrackDecoder(r.get(), 1)};
  ASSERT_NE(decoders[0], nullptr);
  ASSERT_NE(decoders[1], nullptr);
  uint64_t decoded[2] = {};
  for (uint32_t n = 0; n < kFrames; ++n) {
    ASSERT_EQ(VemoDecodeFrame(r.get()), 0u);
    EXPECT_EQ(decoded_error(r.get(), n, true), m.errors[n]) << "frame " << n;
    for (unsigned t = 0; t < 2; ++t) {
      std::vector<uint8_t> pcm(decoders[t]->largest_output);
      const uint32_t got = VemoDecodeTrackAudio(decoders[t], pcm.data());
      // Decoded bytes of an 8-bit track count the 16-bit input the packets stand for.
      decoded[t] += decoders[t]->bits_per_sample == 8 ? got * 2 : got;
      // By the end of frame n the track has delivered its sound up to 0.75 s ahead.
      const uint64_t bps = t == 0 ? 22050 * 4 : 11025 * 2;
      const uint64_t whole = (bps * kFrames / 30 + 3) & ~3ull;
      EXPECT_GE(decoded[t], std::min(whole, bps * n / 30 + bps * 3 / 4)) << t << " " << n;
    }
    VemoAdvanceFrame(r.get());
  }
  // The whole video's length of sound, rounded up to 4 bytes: the silent track too.
  EXPECT_EQ(decoded[0], (22050ull * 4 * kFrames / 30 + 3) & ~3ull);
  EXPECT_EQ(decoded[1], (11025ull * 2 * kFrames / 30 + 3) & ~3ull);
  for (VemoTrackDecoder *d : decoders) VemoDestroyTrackDecoder(d);
}

TEST(VemoMakeFile, KeyFramesFollowTheIntervalAndTheCaller) {
  TempDir dir;
  const Made m = make(dir.file("k.vmo"), 10, 3, {}, 30000, 1001, 0, {0, 0, 0, 0, 1});
  ASSERT_GT(m.size, 0u);
  std::vector<uint32_t> keys;
  for (uint32_t n = 0; n < 10; ++n)
    if (m.index[n] & kVemoIndexKey) keys.push_back(n);
  // Frame 0 has nothing to predict from; the countdown gives 2, the caller 4, which
  // restarts the count: 7.
  EXPECT_EQ(keys, (std::vector<uint32_t>{0, 2, 4, 7}));
  ReaderPtr r(VemoOpenReader(dir.file("k.vmo").c_str(), kVemoOpenCallerThread));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->rate_numerator, 30000u);
  EXPECT_EQ(r->rate_denominator, 1001u);
}

TEST(VemoMakeFile, OverclaimingCallbackIsCutToTheRequest) {
  TempDir dir;
  uint32_t phase = 0;
  const Made m = make(dir.file("o.vmo"), 6, 0, {{1, 8000, 16, 1, 50, reinterpret_cast<uintptr_t>(&phase), overclaiming}});
  ASSERT_GT(m.size, 0u);
  ReaderPtr r(VemoOpenReader(dir.file("o.vmo").c_str(), kVemoOpenCallerThread));
  ASSERT_NE(r, nullptr);
}

TEST(VemoMakeArguments, BadArgumentsGiveNullAndAMessage) {
  TempDir dir;
  const std::string name = dir.file("bad.vmo");
  const std::string long_name = dir.file(std::string(250, 'n'));
  const VemoMakeTrack rate0{1, 0, 16, 1, 50, 0, silent}, rate_big{1, 70000, 16, 1, 50, 0, silent};
  struct Case {
    const char *what;
    const char *name;
    uint32_t width, height, frames, num, den, tracks;
    const VemoMakeTrack *track;
  } cases[] = {
      {"numerator 0", name.c_str(), 16, 16, 5, 0, 1, 0, nullptr},
      {"denominator 0", name.c_str(), 16, 16, 5, 30, 0, 0, nullptr},
      {"width 0", name.c_str(), 0, 16, 5, 30, 1, 0, nullptr},
      {"height 0", name.c_str(), 16, 0, 5, 30, 1, 0, nullptr},
      {"too wide", name.c_str(), 4040, 16, 5, 30, 1, 0, nullptr},
      {"too many pixels", name.c_str(), 4032, 0x7FFFFFF0, 5, 30, 1, 0, nullptr},
      {"no frames", name.c_str(), 16, 16, 0, 30, 1, 0, nullptr},
      {"sample rate 0", name.c_str(), 16, 16, 5, 30, 1, 1, &rate0},
      {"sample rate above 65535", name.c_str(), 16, 16, 5, 30, 1, 1, &rate_big},
      {"tracks missing", name.c_str(), 16, 16, 5, 30, 1, 2, nullptr},
      {"null name", nullptr, 16, 16, 5, 30, 1, 0, nullptr},
      {"name too long", long_name.c_str(), 16, 16, 5, 30, 1, 0, nullptr},
  };
  g_null_reports = 0;
  for (const Case &c : cases) {
    g_messages.clear();
    EXPECT_EQ(VemoMake(c.name, 64, c.width, c.height, c.frames, 0, 0, c.num, c.den, c.tracks, c.track, 2,
                       record_status),
              nullptr)
        << c.what;
    EXPECT_EQ(g_messages.size(), 1u) << c.what;
    EXPECT_FALSE(std::filesystem::exists(name + ".tmp")) << c.what;
  }
  g_messages.clear();
  EXPECT_EQ(VemoMake(dir.file("none/x.vmo").c_str(), 64, 16, 16, 5, 0, 0, 30, 1, 0, nullptr, 2, record_status), nullptr);
  EXPECT_EQ(g_messages, std::vector<std::string>{
                            "Couldn't create temporary file.\n\nSome possible reasons for this error include:\n"
                            "  1) compressing to a read-only drive (like a CD-ROM),\n"
                            "  2) compressing to a drive that is full (out of disk space), or\n"
                            "  3) compressing multiple files to the same Vemo output filename."});
  // Every refusal hands the callback the handle image, which it may read.
  EXPECT_EQ(g_null_reports, 0u);
  VemoMakePutVideo(nullptr, 1, 1, 0, clip_frame(0).data());
  EXPECT_EQ(VemoMakeClose(nullptr, 0), 0u);
  EXPECT_EQ(VemoMakeFlush(nullptr), 0);
}

// The widest picture the format allows, padded width 4032, is accepted like any other:
// both the exact width and one that padding brings up to it make files that decode.
TEST(VemoMakeArguments, WidestPictureIsAcceptedAndWritten) {
  TempDir dir;
  constexpr uint32_t kHigh = 8, kFrames = 2;
  for (const uint32_t width : {4032u, 4025u}) {
    SCOPED_TRACE(width);
    const std::string name = dir.file("wide.vmo");
    std::vector<uint8_t> px(size_t{width} * kHigh * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i / 4 % width + i % 4 * 50);
    g_messages.clear();
    VemoMakeHandle *h = VemoMake(name.c_str(), static_cast<int32_t>(width * 4), width, kHigh, kFrames, 0, 0, 30, 1,
                                 0, nullptr, 2, record_status);
    ASSERT_NE(h, nullptr) << (g_messages.empty() ? "" : g_messages[0]);
    for (uint32_t n = 0; n < kFrames; ++n) VemoMakePutVideo(h, 6000, 40000, 0, px.data());
    EXPECT_EQ(h->frames_written, kFrames);
    EXPECT_GT(VemoMakeClose(h, 0), 0u);
    EXPECT_TRUE(g_messages.empty());

    ReaderPtr r(VemoOpenReader(name.c_str(), kVemoOpenCallerThread));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->header.width, width);
    EXPECT_EQ(r->header.height, kHigh);
    ASSERT_EQ(r->frame_count, kFrames);
    for (uint32_t n = 0; n < kFrames; ++n, VemoAdvanceFrame(r.get())) EXPECT_EQ(VemoDecodeFrame(r.get()), 0u) << n;
  }
}

// Progress reports as (progress, text), in order.
std::vector<std::pair<int32_t, std::string>> g_progress;
int32_t record_progress(int32_t code, void *handle, const char *text) {
  if (code == 1) g_progress.emplace_back(static_cast<VemoMakeHandle *>(handle)->progress, text);
  return 0;
}

// Each coded frame reports "Compressing" with its number, then every stage with progress
// -1; the chroma and alpha stages only for the planes the file has.
TEST(VemoMakeReports, StageTextsInOrder) {
  TempDir dir;
  const std::vector<std::pair<int32_t, std::string>> full = {
      {0, "Compressing"},
      {-1, "Compressing Y plane"},
      {-1, "Compressing Cr plane"},
      {-1, "Compressing Cb plane"},
      {-1, "Compressing alpha plane"},
      {-1, "Compressing Y high-plane"},
      {-1, "Compressing Cr high-plane"},
      {-1, "Compressing alpha high-plane"},
      {-1, "Allocating bandwidth"},
      {-1, "Merging multi-resolution planes"},
      {-1, "Encoding Y plane"},
      {-1, "Encoding Cr plane"},
      {-1, "Encoding Cb plane"},
      {-1, "Encoding alpha plane"},
  };
  const std::vector<std::pair<int32_t, std::string>> grey = {
      {0, "Compressing"},          {-1, "Compressing Y plane"},
      {-1, "Compressing Y high-plane"}, {-1, "Allocating bandwidth"},
      {-1, "Merging multi-resolution planes"}, {-1, "Encoding Y plane"},
  };
  // Alpha is the second coded plane here; each stage still names it.
  const std::vector<std::pair<int32_t, std::string>> grey_alpha = {
      {0, "Compressing"},
      {-1, "Compressing Y plane"},
      {-1, "Compressing alpha plane"},
      {-1, "Compressing Y high-plane"},
      {-1, "Compressing alpha high-plane"},
      {-1, "Allocating bandwidth"},
      {-1, "Merging multi-resolution planes"},
      {-1, "Encoding Y plane"},
      {-1, "Encoding alpha plane"},
  };
  const struct {
    uint32_t format;
    const std::vector<std::pair<int32_t, std::string>> &reports;
  } cases[] = {{1000, full}, {100, grey}, {1100, grey_alpha}};
  for (const auto &c : cases) {
    VemoMakeHandle *h =
        VemoMake(dir.file("s.vmo").c_str(), kWidth * 4, kWidth, kHeight, 1, 0, c.format, 30, 1, 0, nullptr, 2,
                 record_progress);
    ASSERT_NE(h, nullptr);
    g_progress.clear();
    VemoMakePutVideo(h, 500, 2000, 0, clip_frame(0).data());
    EXPECT_GT(VemoMakeClose(h, 0), 0u);
    EXPECT_EQ(g_progress, c.reports) << c.format;
  }
}

// The queue holds the look-ahead, raised to 2 and held to 64: the oldest frame is coded
// when the queue is full.
TEST(VemoMakeFile, LookAheadIsHeldBetween2And64) {
  TempDir dir;
  const struct {
    uint32_t look_ahead, queue;
  } cases[] = {{0, 2}, {1, 2}, {2, 2}, {5, 5}, {64, 64}, {100, 64}};
  const std::vector<uint8_t> frame = clip_frame(0);
  for (const auto &c : cases) {
    // One frame more than the queue, so that filling it does not end the clip.
    VemoMakeHandle *h = VemoMake(dir.file("q.vmo").c_str(), kWidth * 4, kWidth, kHeight, c.queue + 1, 0, 0, 30, 1, 0,
                                 nullptr, c.look_ahead, nullptr);
    ASSERT_NE(h, nullptr);
    uint32_t put = 0;
    while (h->frames_written == 0 && put <= c.queue) {
      VemoMakePutVideo(h, 500, 2000, 0, frame.data());
      ++put;
    }
    EXPECT_EQ(put, c.queue) << c.look_ahead;
    VemoMakeClose(h, 1);
  }
}

int32_t cancel_at_two(int32_t code, void *handle, const char *text) {
  return code == 1 && std::strcmp(text, "Compressing") == 0 && static_cast<VemoMakeHandle *>(handle)->progress == 2;
}

TEST(VemoMakeLifecycle, AbortCancelAndReplace) {
  TempDir dir;
  const std::string name = dir.file("l.vmo");
  // Abort: nothing left, and the size of the file deleted comes back.
  VemoMakeHandle *h = VemoMake(name.c_str(), kWidth * 4, kWidth, kHeight, 4, 0, 0, 30, 1, 0, nullptr, 2, nullptr);
  ASSERT_NE(h, nullptr);
  VemoMakePutVideo(h, 500, 2000, 0, clip_frame(0).data());
  VemoMakePutVideo(h, 500, 2000, 0, clip_frame(1).data());
  const uint32_t coded_size = h->file_size;
  ASSERT_GT(coded_size, 0u) << "the first frame was coded";
  EXPECT_GE(VemoMakeClose(h, 1), coded_size);
  EXPECT_FALSE(std::filesystem::exists(name));
  EXPECT_FALSE(std::filesystem::exists(name + ".tmp"));

  // Cancel at frame 2: a valid file of three frames replaces the existing output.
  test::write_all(name, {1, 2, 3});
  h = VemoMake(name.c_str(), kWidth * 4, kWidth, kHeight, 8, 0, 0, 30, 1, 0, nullptr, 2, cancel_at_two);
  ASSERT_NE(h, nullptr);
  for (uint32_t n = 0; n < 8; ++n) VemoMakePutVideo(h, 500, 2000, 0, clip_frame(n).data());
  EXPECT_EQ(h->frames_written, 3u);
  EXPECT_GT(VemoMakeClose(h, 0), 0u);
  ReaderPtr r(VemoOpenReader(name.c_str(), kVemoOpenCallerThread));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->frame_count, 3u);
  EXPECT_EQ(r->index_entries, 8u);
  for (uint32_t n = 0; n < 3; ++n, VemoAdvanceFrame(r.get())) EXPECT_EQ(VemoDecodeFrame(r.get()), 0u);
}

// Flushes from another thread while frames are coded; at points where the caller's
// thread flushes, the temporary file decodes every frame its header counts.
TEST(VemoMakeFlushThread, FlushesAreSafeAndLeaveADecodableFile) {
  TempDir dir;
  const std::string name = dir.file("f.vmo");
  uint32_t phase = 0;
  const VemoMakeTrack track{3, 22050, 16, 1, 40, reinterpret_cast<uintptr_t>(&phase), tone};
  constexpr uint32_t kFrames = 16;
  VemoMakeHandle *h = VemoMake(name.c_str(), kWidth * 4, kWidth, kHeight, kFrames, 5, 0, 30, 1, 1, &track, 2, nullptr);
  ASSERT_NE(h, nullptr);
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> flushes{0};
  std::thread flusher([&] {
    while (!stop.load()) {
      flushes += static_cast<uint32_t>(VemoMakeFlush(h));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  for (uint32_t n = 0; n < kFrames; ++n) {
    VemoMakePutVideo(h, 700, 3000, 0, clip_frame(n).data());
    if (n % 4 != 3) continue;
    while (VemoMakeFlush(h) == 0) {
    }
    ReaderPtr r(VemoOpenReader(h->temporary_name, kVemoOpenCallerThread));
    ASSERT_NE(r, nullptr) << n;
    // The newest frame is still queued, except after the last one.
    EXPECT_EQ(r->frame_count, n + 1 == kFrames ? kFrames : n);
    for (uint32_t k = 0; k < r->frame_count; ++k, VemoAdvanceFrame(r.get())) EXPECT_EQ(VemoDecodeFrame(r.get()), 0u);
  }
  stop = true;
  flusher.join();
  EXPECT_GT(flushes.load(), 0u);
  EXPECT_GT(VemoMakeClose(h, 0), 0u);
}

// A file size limit with SIGXFSZ ignored makes writes fail: the compressor reports it,
// returns 0 and leaves neither the temporary nor the output file.
TEST(VemoMakeWriteError, FileSizeLimitLeavesNothingAndFails) {
  TempDir dir;
  const std::string name = dir.file("w.vmo");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{6000, 6000};
    setrlimit(RLIMIT_FSIZE, &limit);
    const Made m = make(name, 30, 0, {});
    const bool ok = m.size == 0 && g_messages.size() == 1 && !std::filesystem::exists(name) &&
                    !std::filesystem::exists(name + ".tmp");
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tov
