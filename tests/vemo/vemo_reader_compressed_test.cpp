// The reader on files made by the real compressor (tests/data/vemo/compressed_*.vmo):
// header, track tables and index as the compressor lays them out, every decoded frame
// as far from the source as the compressor's reconstruction was (the per-frame error the
// compressor reported, kept in compressed.sums) and equal to the checksums taken when the
// fixtures were made, and every frame's sound chunk of every track.
//
// The fixtures and compressed.sums are made by the disabled test below:
//   build/release/tests/test_vemo --gtest_also_run_disabled_tests
//     --gtest_filter='VemoCompressedFixtures.DISABLED_Write'
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tov_vemomake.h"
#include "vemo/vemo_format.h"
#include "vemo/vemo_reader.h"
#include "vemomake/vemo_convert.h"

namespace tov {
namespace {

const std::filesystem::path kFolder = std::filesystem::path(TOV_TEST_DATA_DIR) / "vemo";

// One fixture: how the compressor was called.
struct FixturePlan {
  const char *name;
  uint32_t width, height, frames, key_interval, format_code, rate_numerator, rate_denominator;
  std::vector<VemoMakeTrack> tracks;
};

// Source pictures from integer arithmetic only, so that they are the same on every
// machine: a drifting gradient, a square that jumps every few frames and a band of
// pseudo-random noise.
std::vector<uint8_t> source_frame(uint32_t width, uint32_t height, uint32_t n) {
  std::vector<uint8_t> px(size_t{width} * height * 4);
  uint32_t noise = 12345 + n * 977;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      uint8_t *p = &px[(size_t{y} * width + x) * 4];
      const bool square = x / 10 == (n / 3) % 4 && y / 10 == 1;
      const uint32_t grain = y >= height - 8 ? (noise >> 24) % 64 : 0;
      p[0] = static_cast<uint8_t>(x * 5 + n * 3 + grain);
      p[1] = static_cast<uint8_t>(square ? 220 : y * 6 + grain);
      p[2] = static_cast<uint8_t>((x + y) * 3 + n);
      p[3] = static_cast<uint8_t>(x * 7 + y);
    }
  }
  return px;
}

// Sound: a sweep, 16-bit samples; user points at the sample counter.
uint32_t sweep(void *, uintptr_t user, void *buffer, uint32_t bytes) {
  auto *sample = reinterpret_cast<uint32_t *>(user);
  auto *out = static_cast<int16_t *>(buffer);
  for (uint32_t i = 0; i < bytes / 2; ++i, ++*sample) {
    // A triangle wave whose period shortens: integer only, like the pictures.
    const uint32_t period = 80 - (*sample / 400) % 60, phase = *sample % period;
    const int32_t level = static_cast<int32_t>(phase < period / 2 ? phase : period - phase) * 16000 / static_cast<int32_t>(period / 2) - 8000;
    out[i] = static_cast<int16_t>(level);
  }
  return bytes;
}

uint32_t g_samples[2];

std::vector<FixturePlan> plans() {
  return {
      // Colour with alpha, key every 5th frame, a 16-bit mono DCT track and an 8-bit
      // stereo DFT track; 44x36 pads to 48x40 and 24x24 chroma.
      {"compressed_two_tracks.vmo", 44, 36, 12, 5, 1000, 24, 2, {
           {3, 8000, 16, 1, 30, reinterpret_cast<uintptr_t>(&g_samples[0]), sweep},
           {8, 6000, 8, 2, 125, reinterpret_cast<uintptr_t>(&g_samples[1]), sweep},
       }},
      // Grey (no chroma planes), scaling mode 3 (each pixel shown twice side by side), no sound.
      {"compressed_grey.vmo", 40, 32, 8, 0, 103, 15, 1, {}},
  };
}

// 64-bit FNV-1a of bytes, continued from hash.
uint64_t fnv(uint64_t hash, const uint8_t *bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
  return hash;
}
constexpr uint64_t kFnvStart = 0xcbf29ce484222325ull;

struct ReaderCloser {
  void operator()(VemoReader *r) const { VemoCloseReader(r); }
};
using ReaderPtr = std::unique_ptr<VemoReader, ReaderCloser>;

struct DecoderCloser {
  void operator()(VemoTrackDecoder *d) const { VemoDestroyTrackDecoder(d); }
};

// What the reader gives for one frame.
struct FrameResult {
  uint64_t sad = 0;          // against the converted source, over the coded planes
  uint64_t checksum = 0;     // of the coded planes' picture samples
  std::vector<uint32_t> audio_bytes;
  std::vector<uint64_t> audio_checksums;
};

// Decodes the current frame and measures it against source frame n.
FrameResult measure_frame(VemoReader *r, const FixturePlan &plan, uint32_t n,
                          const std::vector<std::unique_ptr<VemoTrackDecoder, DecoderCloser>> &decoders) {
  FrameResult result;
  EXPECT_EQ(VemoDecodeFrame(r), 0u);
  const bool chroma = (r->video_flags & kVemoFlagGrey) == 0, alpha = (r->video_flags & kVemoFlagAlpha) != 0;
  const vemomake::VemoFrameGeometry g = vemomake::VemoMakeGeometry(plan.width, plan.height, chroma, alpha);
  std::vector<uint8_t> source[4];
  for (unsigned p = 0; p < 4; ++p) source[p].resize(g.plane_bytes(p));
  vemomake::VemoConvertFrame(source[3].data(), source[0].data(), source[1].data(), source[2].data(),
                             source_frame(plan.width, plan.height, n).data(), plan.width * 4, plan.width, plan.height);
  const uint8_t *luma = r->plane_set[r->latest_set];
  const uint8_t *cr = luma + size_t{r->luma_pitch} * r->luma_buffer_height;
  const uint8_t *planes[4] = {luma, cr, cr + size_t{r->chroma_pitch} * r->chroma_buffer_height,
                              alpha ? r->alpha_plane[r->latest_set] : nullptr};
  result.checksum = kFnvStart;
  for (unsigned p = 0; p < 4; ++p) {
    if (!g.coded(p)) continue;
    const uint32_t pitch = p == 1 || p == 2 ? r->chroma_pitch : r->luma_pitch;
    for (uint32_t y = 0; y < g.plane_height(p); ++y) {
      const uint8_t *row = planes[p] + size_t{y} * pitch;
      result.checksum = fnv(result.checksum, row, g.plane_width(p));
      for (uint32_t x = 0; x < g.plane_width(p); ++x)
        result.sad += static_cast<uint64_t>(std::abs(row[x] - source[p][size_t{y} * g.plane_width(p) + x]));
    }
  }
  for (const auto &decoder : decoders) {
    std::vector<uint8_t> pcm(decoder->largest_output);
    const uint32_t bytes = VemoDecodeTrackAudio(decoder.get(), pcm.data());
    result.audio_bytes.push_back(bytes);
    result.audio_checksums.push_back(fnv(kFnvStart, pcm.data(), bytes));
  }
  return result;
}

// Opens a fixture with its track decoders and measures every frame.
std::vector<FrameResult> read_fixture(const FixturePlan &plan, ReaderPtr &reader) {
  reader.reset(VemoOpenReader((kFolder / plan.name).c_str(), kVemoOpenCallerThread | kVemoOpenAlpha));
  std::vector<FrameResult> results;
  if (reader == nullptr) return results;
  std::vector<std::unique_ptr<VemoTrackDecoder, DecoderCloser>> decoders;
  for (uint32_t t = 0; t < reader->track_count; ++t) decoders.emplace_back(VemoCreateTrackDecoder(reader.get(), t));
  for (const auto &d : decoders) EXPECT_NE(d, nullptr);
  if (decoders.size() != reader->track_count || std::count(decoders.begin(), decoders.end(), nullptr) != 0)
    return results;
  for (uint32_t n = 0; n < reader->frame_count; ++n) {
    results.push_back(measure_frame(reader.get(), plan, n, decoders));
    VemoAdvanceFrame(reader.get());
  }
  return results;
}

// compressed.sums: per fixture and frame, "name frame error checksum" followed by the
// decoded bytes and checksum of each track's chunk.
struct Sums {
  std::map<std::string, std::vector<FrameResult>> frames;  // sad holds the compressor's error
};

Sums load_sums() {
  Sums sums;
  std::ifstream in(kFolder / "compressed.sums");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name;
    uint32_t n = 0;
    FrameResult f;
    fields >> name >> n >> f.sad >> std::hex >> f.checksum >> std::dec;
    uint32_t bytes = 0;
    uint64_t checksum = 0;
    while (fields >> bytes >> std::hex >> checksum >> std::dec) {
      f.audio_bytes.push_back(bytes);
      f.audio_checksums.push_back(checksum);
    }
    auto &list = sums.frames[name];
    EXPECT_EQ(list.size(), n) << line;
    list.push_back(f);
  }
  return sums;
}

uint32_t track_format(const VemoMakeTrack &t) {
  return t.sample_rate | (t.bits == 16 ? kVemoTrack16Bit : 0) | (t.channels == 2 ? kVemoTrackStereo : 0) |
         (t.audio_code < 100 ? kVemoTrackDct : kVemoTrackDft);
}

TEST(VemoCompressedFixtures, HeaderTablesAndIndexAreTheCompressors) {
  for (const FixturePlan &plan : plans()) {
    SCOPED_TRACE(plan.name);
    const uint64_t size = std::filesystem::file_size(kFolder / plan.name);
    ReaderPtr r(VemoOpenReader((kFolder / plan.name).c_str(), kVemoOpenCallerThread | kVemoOpenAlpha));
    ASSERT_NE(r, nullptr);
    const bool grey = (plan.format_code / 100) % 10 != 0, alpha = plan.format_code / 1000 != 0;
    const uint32_t mode = plan.format_code % 100;
    EXPECT_EQ(r->header.version, 'i');
    EXPECT_EQ(r->header.file_size_minus_8 + 8ull, size);
    EXPECT_EQ(r->frame_count, plan.frames);
    EXPECT_EQ(r->header.index_entries, plan.frames);
    EXPECT_EQ(r->header.width, plan.width);
    EXPECT_EQ(r->header.height, plan.height);
    EXPECT_EQ(r->shown_width, plan.width * (mode >= 3 && mode <= 5 ? 2 : 1));
    EXPECT_EQ(r->rate_numerator * plan.rate_denominator, r->rate_denominator * plan.rate_numerator);
    EXPECT_EQ(r->header.video_flags, (mode << 28) | (grey ? kVemoFlagGrey : 0) | (alpha ? kVemoFlagAlpha : 0));
    ASSERT_EQ(r->track_count, plan.tracks.size());
    for (uint32_t t = 0; t < r->track_count; ++t) {
      EXPECT_EQ(VemoLookupTrackID(r.get(), t), plan.tracks[t].track_id);
      EXPECT_EQ(VemoLookupTrackFormat(r.get(), t), track_format(plan.tracks[t]));
    }
    // The index: the first frame right after header, tables and index; offsets growing;
    // key frames at the start and every key interval; the end word is the file's end; the
    // largest frame is the largest step.
    const uint32_t *index = r->frame_index;
    EXPECT_EQ(index[0] & ~kVemoIndexKey, 44 + 12 * plan.tracks.size() + 4 * (plan.frames + 1));
    uint32_t largest = 0;
    for (uint32_t n = 0; n < plan.frames; ++n) {
      const bool key = n == 0 || (plan.key_interval != 0 && n % plan.key_interval == 0);
      EXPECT_EQ(index[n] & kVemoIndexKey, key ? kVemoIndexKey : 0) << n;
      const uint32_t start = index[n] & ~kVemoIndexKey, end = index[n + 1] & ~kVemoIndexKey;
      ASSERT_LT(start, end) << n;
      largest = std::max(largest, end - start);
    }
    EXPECT_EQ(index[plan.frames], size);
    EXPECT_EQ(r->largest_frame, largest);
  }
}

TEST(VemoCompressedFixtures, FramesAndSoundAreTheCompressors) {
  const Sums sums = load_sums();
  for (const FixturePlan &plan : plans()) {
    SCOPED_TRACE(plan.name);
    ReaderPtr r;
    const std::vector<FrameResult> got = read_fixture(plan, r);
    ASSERT_NE(r, nullptr);
    const auto found = sums.frames.find(plan.name);
    ASSERT_NE(found, sums.frames.end());
    const std::vector<FrameResult> &want = found->second;
    ASSERT_EQ(got.size(), plan.frames);
    ASSERT_EQ(want.size(), plan.frames);
    std::vector<uint64_t> sound(plan.tracks.size());
    for (uint32_t n = 0; n < plan.frames; ++n) {
      // The decoded picture is the compressor's reconstruction: as far from the source
      // as the compressor said, sample for sample what it was when the fixture was made.
      EXPECT_EQ(got[n].sad, want[n].sad) << "frame " << n;
      EXPECT_EQ(got[n].checksum, want[n].checksum) << "frame " << n;
      EXPECT_EQ(got[n].audio_bytes, want[n].audio_bytes) << "frame " << n;
      EXPECT_EQ(got[n].audio_checksums, want[n].audio_checksums) << "frame " << n;
      for (size_t t = 0; t < sound.size() && t < got[n].audio_bytes.size(); ++t) sound[t] += got[n].audio_bytes[t];
    }
    // Each track holds the video's length of sound, rounded up to 4 bytes of 16-bit input
    // (an 8-bit track decodes to half as many bytes).
    for (size_t t = 0; t < sound.size(); ++t) {
      const VemoMakeTrack &track = plan.tracks[t];
      const uint64_t per_second = uint64_t{track.sample_rate} * (track.channels == 2 ? 2 : 1) * 2;
      const uint64_t whole = (per_second * plan.frames * plan.rate_denominator / plan.rate_numerator + 3) & ~3ull;
      EXPECT_EQ(track.bits == 16 ? sound[t] : sound[t] * 2, whole) << "track " << t;
    }
  }
}

// Makes the fixtures and compressed.sums (see the top of the file).
TEST(VemoCompressedFixtures, DISABLED_Write) {
  VemoMakeSetMaxCPUs(1);
  std::ofstream sums(kFolder / "compressed.sums");
  sums << "# name frame compressor-error plane-checksum [track-bytes track-checksum]...\n";
  for (const FixturePlan &plan : plans()) {
    g_samples[0] = g_samples[1] = 0;
    const std::string name = (kFolder / plan.name).string();
    VemoMakeHandle *maker =
        VemoMake(name.c_str(), static_cast<int32_t>(plan.width * 4), plan.width, plan.height, plan.frames,
                 plan.key_interval, plan.format_code, plan.rate_numerator, plan.rate_denominator,
                 static_cast<uint32_t>(plan.tracks.size()), plan.tracks.data(), 4, nullptr);
    ASSERT_NE(maker, nullptr);
    const uint32_t target = plan.width * plan.height / 4;
    for (uint32_t n = 0; n < plan.frames; ++n)
      VemoMakePutVideo(maker, target, target * 4, n == 0, source_frame(plan.width, plan.height, n).data());
    const std::vector<uint32_t> errors(maker->frame_error, maker->frame_error + plan.frames);
    ASSERT_GT(VemoMakeClose(maker, 0), 0u);
    ReaderPtr r;
    const std::vector<FrameResult> got = read_fixture(plan, r);
    ASSERT_EQ(got.size(), plan.frames);
    for (uint32_t n = 0; n < plan.frames; ++n) {
      EXPECT_EQ(got[n].sad, errors[n]) << plan.name << " frame " << n;
      sums << plan.name << ' ' << n << ' ' << errors[n] << ' ' << std::hex << got[n].checksum << std::dec;
      for (size_t t = 0; t < got[n].audio_bytes.size(); ++t)
        sums << ' ' << got[n].audio_bytes[t] << ' ' << std::hex << got[n].audio_checksums[t] << std::dec;
      sums << '\n';
    }
  }
}

}  // namespace
}  // namespace tov
