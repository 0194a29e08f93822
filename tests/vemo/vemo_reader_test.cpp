// Tests of the Vemo reader: fixtures written from the format, opened every way a caller
// can, decoded against the planes the writer meant, and damaged in the ways files are.
#include "vemo/vemo_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include "core/group_alloc.h"
#include "core/temp_dir.h"
#include "support/failing_memory.h"
#include "support/vemo_file_writer.h"
#include "tov_memory.h"
#include "tov_yuv.h"

namespace tov::test {
namespace {

constexpr uint32_t kNameFlags = 0x8104000;    // as the media layer opens by name
constexpr uint32_t kHandleFlags = 0x8B04000;  // and by descriptor

uint64_t fnv(const uint8_t *p, size_t n, uint64_t h = 1469598103934665603ull) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

struct ReaderCloser {
  void operator()(VemoReader *r) const { VemoCloseReader(r); }
};
using ReaderPtr = std::unique_ptr<VemoReader, ReaderCloser>;
struct TrackCloser {
  void operator()(VemoTrackDecoder *d) const { VemoDestroyTrackDecoder(d); }
};
using TrackPtr = std::unique_ptr<VemoTrackDecoder, TrackCloser>;

// Descriptor owned by a test.
struct Fd {
  int fd = -1;
  explicit Fd(const std::string &name) : fd(::open(name.c_str(), O_RDONLY)) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

enum class Path { kName, kHandle, kOffset };
const char *path_name(Path p) { return p == Path::kName ? "name" : p == Path::kHandle ? "handle" : "offset"; }

// Writes the fixture and opens it by the given path. The handle path puts 13 junk bytes
// before the file; the offset path stores it at 4099 inside a bigger file with bytes after it.
class Opened {
 public:
  // flags: the open flags, or kDefault for the media layer's flags of the path (plus extra).
  static constexpr uint32_t kDefault = 0xFFFFFFFF;
  Opened(const VemoFixture &fx, Path path, uint32_t extra_flags = 0, uint32_t flags = kDefault) {
    std::vector<uint8_t> bytes;
    size_t skip = 0;
    if (path == Path::kName) {
      bytes = fx.bytes;
    } else {
      skip = path == Path::kHandle ? 13 : 4099;
      bytes.assign(skip, 0xA5);
      bytes.insert(bytes.end(), fx.bytes.begin(), fx.bytes.end());
      if (path == Path::kOffset) bytes.insert(bytes.end(), 5000, 0x3C);
    }
    name_ = dir_.file("clip.vmo");
    write_all(name_, bytes);
    if (path == Path::kName) {
      reader_.reset(VemoOpenReader(name_.c_str(), (flags == kDefault ? kNameFlags : flags) | extra_flags));
    } else {
      fd_ = std::make_unique<Fd>(name_);
      ::lseek(fd_->fd, static_cast<off_t>(skip), SEEK_SET);
      reader_.reset(VemoOpenReader(vemo_handle_argument(fd_->fd), kHandleFlags | extra_flags));
    }
  }
  VemoReader *get() const { return reader_.get(); }
  int fd() const { return fd_ ? fd_->fd : -1; }
  void close() { reader_.reset(); }

 private:
  TempDir dir_;
  std::string name_;
  std::unique_ptr<Fd> fd_;
  ReaderPtr reader_;
};

// Copies a plane out of the reader's latest set without the pitch padding.
std::vector<uint8_t> plane_of(const uint8_t *base, uint32_t pitch, uint32_t width, uint32_t height) {
  std::vector<uint8_t> out(size_t{width} * height);
  for (uint32_t y = 0; y < height; ++y) std::memcpy(&out[size_t{y} * width], base + size_t{y} * pitch, width);
  return out;
}

VemoFixturePlanes latest_planes(const VemoReader *r, const VemoPlaneSizes &s) {
  const uint8_t *set = r->plane_set[r->latest_set];
  const size_t luma_bytes = size_t{r->luma_pitch} * r->luma_buffer_height;
  const size_t chroma_bytes = size_t{r->chroma_pitch} * r->chroma_buffer_height;
  VemoFixturePlanes p;
  p.luma = plane_of(set, r->luma_pitch, s.luma_width, s.luma_height);
  p.cr = plane_of(set + luma_bytes, r->chroma_pitch, s.chroma_width, s.chroma_height);
  p.cb = plane_of(set + luma_bytes + chroma_bytes, r->chroma_pitch, s.chroma_width, s.chroma_height);
  if (r->alpha_plane[r->latest_set] != nullptr) {
    p.alpha = plane_of(r->alpha_plane[r->latest_set], r->luma_pitch, s.luma_width, s.luma_height);
  }
  return p;
}

// Everything a pass over the clip yields: a checksum over planes and audio, and the
// audio bytes per track.
struct PassResult {
  uint64_t checksum = 0;
  std::vector<uint64_t> audio_bytes;
};

// Decodes every frame (and each track's audio), checks the planes against the writer's
// and the ring's bookkeeping, then wraps to frame 1 once more.
PassResult decode_all(VemoReader *r, const VemoFixture &fx, bool grey, const std::string &label) {
  PassResult result;
  std::vector<TrackPtr> tracks;
  for (uint32_t t = 0; t < r->track_count; ++t) tracks.emplace_back(VemoCreateTrackDecoder(r, t));
  result.audio_bytes.assign(r->track_count, 0);
  uint64_t h = 1469598103934665603ull;
  for (uint32_t f = 0; f < fx.header.frame_count; ++f) {
    SCOPED_TRACE(label + " frame " + std::to_string(f + 1));
    EXPECT_EQ(r->current_frame, f + 1);
    EXPECT_EQ(VemoDecodeFrame(r), 0u);
    const VemoFixturePlanes got = latest_planes(r, fx.sizes);
    const VemoFixturePlanes &want = fx.frames[f];
    EXPECT_EQ(got.luma, want.luma);
    if (!grey) {
      EXPECT_EQ(got.cr, want.cr);
      EXPECT_EQ(got.cb, want.cb);
    }
    if (!want.alpha.empty() && (r->object_flags & kVemoOpenAlpha) != 0) {
      EXPECT_EQ(got.alpha, want.alpha);
    }
    h = fnv(got.luma.data(), got.luma.size(), h);
    h = fnv(got.cr.data(), got.cr.size(), h);
    h = fnv(got.cb.data(), got.cb.size(), h);
    h = fnv(got.alpha.data(), got.alpha.size(), h);
    for (uint32_t t = 0; t < r->track_count; ++t) {
      if (!tracks[t]) continue;
      std::vector<uint8_t> audio(tracks[t]->largest_output);
      const uint32_t n = VemoDecodeTrackAudio(tracks[t].get(), audio.data());
      EXPECT_LE(n, audio.size());
      result.audio_bytes[t] += n;
      h = fnv(audio.data(), n, h);
    }
    const VemoStream &s = r->stream;
    if (r->preloaded == nullptr) {
      EXPECT_EQ(s.buffered + s.free_bytes, s.ring_size);
      EXPECT_EQ(s.buffered, s.file_position - s.logical_position);
    }
    VemoAdvanceFrame(r);
  }
  EXPECT_EQ(r->current_frame, 1u);
  EXPECT_EQ(r->read_error, 0u);
  result.checksum = h;
  return result;
}

struct FixtureCase {
  const char *name;
  VemoFixturePlan plan;
  bool preloaded;
};

VemoFixtureTrack track(uint32_t rate, uint32_t channels, bool sixteen, bool dft, std::vector<uint32_t> packets,
                       uint32_t cut = 0) {
  VemoFixtureTrack t;
  t.rate = rate;
  t.channels = channels;
  t.sixteen_bit = sixteen;
  t.dft = dft;
  t.id = rate * 10 + channels;
  t.packets_per_frame = std::move(packets);
  t.cut = cut;
  return t;
}

std::vector<FixtureCase> fixture_cases() {
  std::vector<FixtureCase> cases;
  auto add = [&](const char *name, bool preloaded, auto &&edit) {
    VemoFixturePlan plan;
    edit(plan);
    cases.push_back({name, plan, preloaded});
  };
  add("single_frame", true, [](VemoFixturePlan &s) {
    s.frames = 1;
    s.tracks = {track(22050, 1, true, false, {2})};
  });
  add("all_key", true, [](VemoFixturePlan &s) {
    s.frames = 5;
    s.key_interval = 1;
  });
  add("key_and_inter_ring", false, [](VemoFixturePlan &s) {
    s.width = 96;
    s.height = 64;
    s.frames = 40;
    s.rate_numerator = 8;  // a ring of two blocks, so frames straddle its end
    s.key_interval = 10;
    s.spare_index_entries = 7;
    s.tracks = {track(11025, 1, true, false, {1, 2}, 6), track(22050, 2, true, true, {1})};
  });
  add("all_key_ring", false, [](VemoFixturePlan &s) {
    s.width = 80;
    s.height = 48;
    s.frames = 30;
    s.rate_numerator = 3;
    s.key_interval = 1;
  });
  add("alpha", true, [](VemoFixturePlan &s) {
    s.alpha = true;
    s.frames = 3;
  });
  add("alpha_grey", true, [](VemoFixturePlan &s) {
    s.alpha = true;
    s.grey = true;
    s.frames = 3;
  });
  add("grey", true, [](VemoFixturePlan &s) {
    s.grey = true;
    s.width = 17;
    s.height = 9;
  });
  add("version_f", true, [](VemoFixturePlan &s) { s.version = 'f'; });
  add("version_h", true, [](VemoFixturePlan &s) {
    s.version = 'h';
    s.width = 33;
    s.height = 21;
  });
  add("version_h_ring", false, [](VemoFixturePlan &s) {
    s.version = 'h';
    s.width = 96;
    s.height = 64;
    s.frames = 30;
    s.rate_numerator = 1;
  });
  add("oversized_luma_size_word", true, [](VemoFixturePlan &s) { s.luma_size_padding = 12; });
  add("empty_chunks_and_8bit", true, [](VemoFixturePlan &s) {
    s.frames = 6;
    s.tracks = {track(22050, 1, false, false, {0, 1, 2}), track(8000, 2, true, false, {1, 0}),
                track(22050, 1, true, false, {0, 1, 2})};
  });
  add("scaled_mode_4", true, [](VemoFixturePlan &s) { s.scaling_mode = 4; });
  return cases;
}

void PrintTo(const FixtureCase &c, std::ostream *os) { *os << c.name; }

class FixturePaths : public ::testing::TestWithParam<FixtureCase> {};

// Every fixture decodes to the writer's planes through every open path, with the same
// checksum, and each track yields the audio its D words promise.
TEST_P(FixturePaths, DecodeToWriterPlanesThroughEveryPath) {
  const FixtureCase &c = GetParam();
  const VemoFixture fx = vemo_write_fixture(c.plan);
  std::vector<uint64_t> sums;
  for (Path path : {Path::kName, Path::kHandle, Path::kOffset}) {
    Opened opened(fx, path);
    VemoReader *r = opened.get();
    ASSERT_NE(r, nullptr) << path_name(path);
    EXPECT_EQ((r->object_flags & kVemoObjectPreloaded) != 0, c.preloaded) << path_name(path);
    EXPECT_EQ(r->frame_count, c.plan.frames);
    EXPECT_EQ(r->track_count, c.plan.tracks.size());
    const bool all_key = c.plan.key_interval == 1 || c.plan.frames == 1;
    EXPECT_EQ(r->plane_set[0] == r->plane_set[1], all_key);
    const PassResult pass = decode_all(r, fx, c.plan.grey, path_name(path));
    for (size_t t = 0; t < c.plan.tracks.size(); ++t) {
      const uint64_t promised = fx.audio_bytes[t];
      EXPECT_EQ(pass.audio_bytes[t], c.plan.tracks[t].sixteen_bit ? promised : promised / 2) << t;
      EXPECT_EQ(VemoLookupTrackID(r, static_cast<uint32_t>(t)), c.plan.tracks[t].id);
    }
    // The second time round frame 1 decodes again and gives the same picture.
    EXPECT_EQ(VemoDecodeFrame(r), 0u);
    EXPECT_EQ(latest_planes(r, fx.sizes).luma, fx.frames[0].luma);
    sums.push_back(pass.checksum);
  }
  EXPECT_EQ(sums[1], sums[0]);
  EXPECT_EQ(sums[2], sums[0]);

  // A ring clip's twin with a frame rate that makes the reader preload it decodes the same.
  if (!c.preloaded) {
    VemoFixturePlan twin = c.plan;
    twin.rate_numerator = twin.frames;
    const VemoFixture tfx = vemo_write_fixture(twin);
    Opened preloaded(tfx, Path::kName);
    ASSERT_NE(preloaded.get(), nullptr);
    EXPECT_NE(preloaded.get()->object_flags & kVemoObjectPreloaded, 0u);
    EXPECT_EQ(decode_all(preloaded.get(), tfx, c.plan.grey, "preloaded twin").checksum, sums[0]);
  }

  // The sound reader's flags leave the alpha plane out; the picture is the same.
  Opened sound(fx, Path::kName, 0, 0x8004000);
  ASSERT_NE(sound.get(), nullptr);
  EXPECT_EQ(sound.get()->alpha_plane[0], nullptr);
  decode_all(sound.get(), fx, c.plan.grey, "sound flags");
}

INSTANTIATE_TEST_SUITE_P(Vemo, FixturePaths, ::testing::ValuesIn(fixture_cases()),
                         [](const ::testing::TestParamInfo<FixtureCase> &p) { return std::string(p.param.name); });

// The leading fields the media layer reads: shown size by scaling mode, and the object
// flags that version, grey, alpha and preloading add.
TEST(VemoReaderOpen, LeadingFieldsAndObjectFlags) {
  struct Case {
    char version;
    uint32_t mode;
    bool alpha, grey;
    uint32_t open_alpha;
    uint32_t shown_w, shown_h, flags;  // flags beyond the open flags and preloading
  };
  const Case cases[] = {
      {'i', 0, false, false, kVemoOpenAlpha, 24, 16, 0},
      {'f', 1, false, false, 0, 24, 32, 0x8000 | 0x10000 | (1u << 28)},
      {'g', 3, false, false, 0, 48, 16, 0x8000 | 0x10000 | (3u << 28)},
      {'h', 5, false, true, 0, 48, 32, 0x8000 | 0x20000 | (5u << 28)},
      {'i', 6, true, false, kVemoOpenAlpha, 24, 16, 0x100000 | (6u << 28)},
      {'i', 2, true, false, 0, 24, 32, 2u << 28},  // alpha in the file, not asked for
      {'i', 7, false, false, 0, 24, 16, 0},         // undefined mode reads as 0
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(1, c.version) + " mode " + std::to_string(c.mode));
    VemoFixturePlan plan;
    plan.version = c.version;
    plan.scaling_mode = c.mode;
    plan.alpha = c.alpha;
    plan.grey = c.grey;
    plan.frames = 2;
    const VemoFixture fx = vemo_write_fixture(plan);
    TempDir dir;
    write_all(dir.file("a.vmo"), fx.bytes);
    ReaderPtr r(VemoOpenReader(dir.file("a.vmo").c_str(), 0x8004000 | c.open_alpha));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->shown_width, c.shown_w);
    EXPECT_EQ(r->shown_height, c.shown_h);
    EXPECT_EQ(r->object_flags, 0x8004000u | c.flags | kVemoObjectPreloaded);
    EXPECT_EQ(r->video_flags, fx.header.video_flags);
    EXPECT_EQ(r->file_size_minus_8, fx.bytes.size() - 8);
    EXPECT_EQ(r->reserved, 0u);
    EXPECT_EQ(r->rate_numerator, 15u);
    EXPECT_EQ(r->rate_denominator, 1u);
    EXPECT_EQ(r->luma_pitch, 32u);  // 2 x ((24 + 1) / 2 rounded up to 8)
    EXPECT_EQ(r->alpha_plane[0] != nullptr, c.alpha && c.open_alpha != 0);
  }
}

// Open failures return null, leave no descriptor open and no grouped registration behind.
TEST(VemoReaderOpen, DamagedFilesAreRefused) {
  VemoFixturePlan plan;
  plan.frames = 3;
  plan.tracks = {track(22050, 1, true, false, {1})};
  const VemoFixture fx = vemo_write_fixture(plan);
  const size_t tables_end = kVemoHeaderSize + 12 + 4 * 4;
  auto word = [](std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  struct Case {
    const char *name;
    std::function<void(std::vector<uint8_t> &)> damage;
  };
  const Case cases[] = {
      {"bad_magic", [](auto &b) { b[3] = 'e'; }},
      {"frame_count_0", [&](auto &b) { word(b, 8, 0); }},
      {"frames_above_index_count", [&](auto &b) { word(b, 8, 4); }},
      {"rate_denominator_0", [&](auto &b) { word(b, 32, 0); }},
      {"width_0", [&](auto &b) { word(b, 20, 0); }},
      {"plane_set_above_4gb", [&](auto &b) { word(b, 20, 80000), word(b, 24, 80000); }},
      {"tables_beyond_4gb", [&](auto &b) { word(b, 40, 0x20000000); }},
      {"index_beyond_4gb", [&](auto &b) { word(b, 16, 0x40000000); }},
      {"short_header", [](auto &b) { b.resize(40); }},
      {"short_tables", [](auto &b) { b.resize(kVemoHeaderSize + 8); }},
      {"short_index", [&](auto &b) { b.resize(tables_end - 2); }},
      {"file_size_below_index", [&](auto &b) { word(b, 4, 20); }},
      {"empty", [](auto &b) { b.clear(); }},
  };
  TempDir dir;
  const auto fds = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
  };
  const auto fds_before = fds();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = fx.bytes;
    c.damage(bytes);
    write_all(dir.file("bad.vmo"), bytes);
    EXPECT_EQ(VemoOpenReader(dir.file("bad.vmo").c_str(), kNameFlags), nullptr);
    Fd fd(dir.file("bad.vmo"));
    EXPECT_EQ(VemoOpenReader(vemo_handle_argument(fd.fd), kHandleFlags), nullptr);
    EXPECT_EQ(GroupAllocTotal(), 0u);
  }
  EXPECT_EQ(VemoOpenReader(dir.file("missing.vmo").c_str(), kNameFlags), nullptr);
  EXPECT_EQ(VemoOpenReader(vemo_handle_argument(-1), kHandleFlags), nullptr);
  EXPECT_EQ(fds(), fds_before);
}

// Memory running out at any of the open's allocations, ring or preload: null, nothing left
// open or allocated (the leak checker of the sanitizer build sees the rest).
TEST(VemoReaderOpen, EveryAllocationFailureIsRefused) {
  for (uint32_t rate : {1u, 30u}) {
    VemoFixturePlan plan;
    plan.width = 96;
    plan.height = 64;
    plan.frames = 30;
    plan.rate_numerator = rate;
    plan.key_interval = 10;
    plan.alpha = true;
    const VemoFixture fx = vemo_write_fixture(plan);
    TempDir dir;
    write_all(dir.file("m.vmo"), fx.bytes);
    bool opened = false;
    for (int fail = 0; fail < 10 && !opened; ++fail) {
      SCOPED_TRACE(fail);
      VemoReader *r = nullptr;
      {
        const FailingMemory memory(fail);
        r = VemoOpenReader(dir.file("m.vmo").c_str(), kNameFlags);
      }
      EXPECT_EQ(GroupAllocTotal(), 0u);
      opened = r != nullptr;
      if (opened) {
        EXPECT_GE(fail, 3);  // record, planes, ring or preloaded frames
        EXPECT_EQ((r->object_flags & kVemoObjectPreloaded) != 0, rate == 30);
        EXPECT_EQ(VemoDecodeFrame(r), 0u);
        EXPECT_EQ(latest_planes(r, fx.sizes).luma, fx.frames[0].luma);
      }
      VemoCloseReader(r);
    }
    EXPECT_TRUE(opened);
  }
}

// Headers whose counts the file cannot hold: the open refuses them, or sizes what it
// allocates from what the file really holds, by name and by descriptor. Hand-made files:
// a 45-byte one asking for 3.4 GB of index and tables, a 1.5 KB one declaring a picture
// of 45056 x 45056, and a 684-byte one whose header and index promise 4 GB of frames.
TEST(VemoReaderOpen, CountsTheFileCannotHoldAllocateLittle) {
  auto header = [](uint32_t file_size_minus_8, uint32_t index_entries, uint32_t size, uint32_t tracks) {
    std::vector<uint8_t> b = {'V', 'M', 'O', 'i'};
    for (uint32_t w : {file_size_minus_8, 1u, 64u, index_entries, size, size, 25u, 1u, 0u, tracks}) {
      for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> 8 * i));
    }
    return b;
  };
  std::vector<uint8_t> tables = header(37, 0x20000000, 16, 0x2000000);
  tables.push_back(0);
  std::vector<uint8_t> picture = header(1492, 1, 45056, 0);
  picture.resize(1500);
  std::vector<uint8_t> preload = header(0xFFFFFFF0, 1, 16, 0);
  for (uint32_t w : {52u | 1u, 0xFFFFFFF0u}) {
    for (int i = 0; i < 4; ++i) preload.push_back(static_cast<uint8_t>(w >> 8 * i));
  }
  preload.resize(684);
  struct Case {
    const char *name;
    const std::vector<uint8_t> &bytes;
    bool opens;
  };
  const Case cases[] = {{"tables", tables, false}, {"picture", picture, false}, {"preload", preload, true}};
  TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    write_all(dir.file("big.vmo"), c.bytes);
    for (bool by_handle : {false, true}) {
      Fd fd(dir.file("big.vmo"));
      VemoReader *r = nullptr;
      {
        const FailingMemory memory(-1);  // the heap serves everything
        r = by_handle ? VemoOpenReader(vemo_handle_argument(fd.fd), kHandleFlags)
                      : VemoOpenReader(dir.file("big.vmo").c_str(), kNameFlags);
        EXPECT_LT(memory.largest_request(), 1u << 20);
      }
      EXPECT_EQ(r != nullptr, c.opens);
      if (r != nullptr) {
        // The one frame lies past the data: the reader is in the read-error state.
        EXPECT_EQ(VemoDecodeFrame(r), 1u);
        EXPECT_LT(r->preloaded_size, 684u);
      }
      VemoCloseReader(r);
      EXPECT_EQ(GroupAllocTotal(), 0u);
    }
  }
}

// A FIFO in the file's place is refused at once rather than waited on.
TEST(VemoReaderOpen, OnlyRegularFilesOpenByName) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo.vmo").c_str(), 0600), 0);
  EXPECT_EQ(VemoOpenReader(dir.file("fifo.vmo").c_str(), kNameFlags), nullptr);
  EXPECT_EQ(VemoOpenReader(dir.path().c_str(), kNameFlags), nullptr);
}

// Decoding once per frame, advancing with wrap-around, and seeking.
TEST(VemoReaderFrames, DecodeOnceAdvanceWrapAndSeek) {
  VemoFixturePlan plan;
  plan.frames = 1;
  Opened one(vemo_write_fixture(plan), Path::kName);
  VemoReader *r = one.get();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(VemoDecodeFrame(r), 0u);
  const uint32_t latest = r->latest_set;
  EXPECT_EQ(VemoDecodeFrame(r), 0u);  // same frame: no work
  VemoAdvanceFrame(r);                // a single frame: frame 1 again, already decoded
  EXPECT_EQ(r->current_frame, 1u);
  EXPECT_EQ(VemoDecodeFrame(r), 0u);
  EXPECT_EQ(r->latest_set, latest);

  plan.frames = 4;
  const VemoFixture fx = vemo_write_fixture(plan);
  Opened four(fx, Path::kName);
  r = four.get();
  ASSERT_NE(r, nullptr);
  for (int i = 0; i < 3; ++i) VemoAdvanceFrame(r);
  EXPECT_EQ(r->current_frame, 4u);
  EXPECT_EQ(r->previous_frame, 3u);
  VemoAdvanceFrame(r);
  EXPECT_EQ(r->current_frame, 1u);
  VemoSeekFrame(r, 99, 1);
  EXPECT_EQ(r->current_frame, 4u);
  VemoSeekFrame(r, 0, 1);
  EXPECT_EQ(r->current_frame, 1u);
  ASSERT_EQ(VemoDecodeFrame(r), 0u);
  EXPECT_EQ(latest_planes(r, fx.sizes).luma, fx.frames[0].luma);
  // With video off a decode touches no plane.
  EXPECT_EQ(VemoEnableVideo(r, 0), 0u);
  VemoAdvanceFrame(r);
  const uint32_t set = r->latest_set;
  EXPECT_EQ(VemoDecodeFrame(r), 0u);
  EXPECT_EQ(r->latest_set, set);
}

// A truncated file: the frames before the damage decode; from the first frame that cannot
// be read on, every decode returns 1 and the planes keep the last good picture. Both for
// the ring and for preloaded frames.
TEST(VemoReaderFrames, TruncatedFileKeepsLastGoodPicture) {
  for (bool ring : {true, false}) {
    SCOPED_TRACE(ring ? "ring" : "preloaded");
    VemoFixturePlan plan;
    plan.width = 96;
    plan.height = 64;
    plan.frames = 30;
    plan.rate_numerator = ring ? 8 : 30;  // a ring of two blocks reads well ahead of the damage
    const VemoFixture fx = vemo_write_fixture(plan);
    const uint32_t damaged = 17;  // cut inside frame 17
    std::vector<uint8_t> bytes(fx.bytes.begin(), fx.bytes.begin() + fx.frame_offsets[damaged - 1] + 5);
    TempDir dir;
    write_all(dir.file("cut.vmo"), bytes);
    ReaderPtr r(VemoOpenReader(dir.file("cut.vmo").c_str(), kNameFlags));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ((r->object_flags & kVemoObjectPreloaded) == 0, ring);
    for (uint32_t f = 1; f < damaged; ++f) {
      ASSERT_EQ(VemoDecodeFrame(r.get()), 0u) << f;
      ASSERT_EQ(latest_planes(r.get(), fx.sizes).luma, fx.frames[f - 1].luma) << f;
      VemoAdvanceFrame(r.get());
    }
    const std::vector<uint8_t> last_good = latest_planes(r.get(), fx.sizes).luma;
    for (uint32_t f = damaged; f <= plan.frames + 2; ++f) {
      EXPECT_EQ(VemoDecodeFrame(r.get()), 1u) << f;
      VemoAdvanceFrame(r.get());
    }
    EXPECT_EQ(r->read_error, 1u);
    EXPECT_EQ(latest_planes(r.get(), fx.sizes).luma, last_good);
  }
}

// Index entries that run backwards, leave the file or exceed the largest frame put the
// reader into the read-error state at that frame; the frames before it decode.
TEST(VemoReaderFrames, DamagedIndexEntriesStopAtTheirFrame) {
  VemoFixturePlan plan;
  plan.frames = 5;
  const VemoFixture fx = vemo_write_fixture(plan);
  const size_t index_at = kVemoHeaderSize;  // no tracks
  const uint32_t end = static_cast<uint32_t>(fx.bytes.size());
  struct Case {
    const char *name;
    uint32_t entry;  // index entry e ends frame e and starts frame e + 1
    uint32_t value;
  };
  const Case cases[] = {
      {"backwards", 3, fx.frame_offsets[1]},
      {"beyond_file", 3, end + 64},
      {"before_first_frame", 2, 8},
      {"above_largest_frame", 3, fx.frame_offsets[4]},  // frame 3 would span frames 3 and 4
  };
  for (bool ring_flags : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<uint8_t> bytes = fx.bytes;
      for (size_t i = 0; i < 4; ++i) bytes[index_at + 4 * c.entry + i] = static_cast<uint8_t>(c.value >> (8 * i));
      TempDir dir;
      write_all(dir.file("x.vmo"), bytes);
      ReaderPtr r(VemoOpenReader(dir.file("x.vmo").c_str(), kNameFlags | (ring_flags ? kVemoOpenNoFill : 0)));
      ASSERT_NE(r, nullptr);
      const uint32_t bad_frame = c.entry;
      for (uint32_t f = 1; f < bad_frame; ++f) {
        ASSERT_EQ(VemoDecodeFrame(r.get()), 0u) << f;
        EXPECT_EQ(latest_planes(r.get(), fx.sizes).luma, fx.frames[f - 1].luma);
        VemoAdvanceFrame(r.get());
      }
      EXPECT_EQ(VemoDecodeFrame(r.get()), 1u);
      EXPECT_EQ(r->read_error, 1u);
    }
  }
}

// Opening by descriptor reads relative to its position, fills no ring with the no-fill
// flag and leaves the descriptor open.
TEST(VemoReaderOpen, DescriptorStaysOpenAndRingIsNotFilled) {
  VemoFixturePlan plan;
  plan.width = 96;
  plan.height = 64;
  plan.frames = 30;
  plan.rate_numerator = 1;
  const VemoFixture fx = vemo_write_fixture(plan);
  Opened opened(fx, Path::kHandle);
  ASSERT_NE(opened.get(), nullptr);
  EXPECT_EQ(opened.get()->stream.base_offset, 13);
  EXPECT_EQ(opened.get()->stream.buffered, 0u);
  ASSERT_EQ(VemoDecodeFrame(opened.get()), 0u);
  EXPECT_GT(opened.get()->stream.buffered, 0u);  // the decode topped the ring up
  const int fd = opened.fd();
  opened.close();
  EXPECT_GE(::lseek(fd, 0, SEEK_CUR), 0);

  // By name the ring is filled during the open as far as it goes.
  Opened by_name(fx, Path::kName);
  ASSERT_NE(by_name.get(), nullptr);
  const VemoStream &s = by_name.get()->stream;
  EXPECT_GT(s.buffered, 0u);
  EXPECT_LT(s.free_bytes, kVemoStreamBlock);
}

// The blit against the converter run directly on the planes the writer meant: whole
// picture, bottom-up, a rectangle in shown pixels, rows cut to the destination, and the
// alpha surface on files with and without alpha.
TEST(VemoReaderBlit, MatchesConverterOnWriterPlanes) {
  struct Case {
    const char *name;
    char version;
    uint32_t mode;
    bool alpha;
  };
  const Case cases[] = {{"plain", 'i', 0, false}, {"exchanged", 'f', 0, false}, {"mode4", 'i', 4, false},
                        {"mode2", 'h', 2, true},  {"mode6", 'i', 6, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    VemoFixturePlan plan;
    plan.version = c.version;
    plan.scaling_mode = c.mode;
    plan.alpha = c.alpha;
    plan.width = 40;
    plan.height = 24;
    plan.frames = 2;
    const VemoFixture fx = vemo_write_fixture(plan);
    Opened opened(fx, Path::kName, kVemoOpenAlpha);
    VemoReader *r = opened.get();
    ASSERT_NE(r, nullptr);
    VemoAdvanceFrame(r);
    VemoSeekFrame(r, 1, 1);
    ASSERT_EQ(VemoDecodeFrame(r), 0u);
    VemoAdvanceFrame(r);
    ASSERT_EQ(VemoDecodeFrame(r), 0u);

    // The writer's planes of frame 2 in a buffer laid out like the reader's.
    const VemoFixturePlanes &want = fx.frames[1];
    const uint32_t pitch = r->luma_pitch, ph = r->luma_buffer_height;
    std::vector<uint8_t> planes(size_t{pitch} * ph * 3 / 2, 0), alpha(size_t{pitch} * ph, 0);
    for (uint32_t y = 0; y < fx.sizes.luma_height; ++y) {
      std::memcpy(&planes[size_t{y} * pitch], &want.luma[size_t{y} * fx.sizes.luma_width], fx.sizes.luma_width);
      if (c.alpha) std::memcpy(&alpha[size_t{y} * pitch], &want.alpha[size_t{y} * fx.sizes.luma_width], fx.sizes.luma_width);
    }
    for (uint32_t y = 0; y < fx.sizes.chroma_height; ++y) {
      const size_t w = fx.sizes.chroma_width;
      std::memcpy(&planes[size_t{pitch} * ph + size_t{y} * pitch / 2], &want.cr[y * w], w);
      std::memcpy(&planes[size_t{pitch} * ph * 5 / 4 + size_t{y} * pitch / 2], &want.cb[y * w], w);
    }

    const int32_t sw = static_cast<int32_t>(r->shown_width), sh = static_cast<int32_t>(r->shown_height);
    const int32_t dw = sw + 6, dh = sh + 4, dp = 4 * dw;
    const size_t row = static_cast<size_t>(dp);
    const uint32_t extra = r->object_flags & kVemoBlitObjectBits;
    auto blank = [&] { return std::vector<uint8_t>(row * dh, 0x11); };

    for (uint32_t surface : {kVemoSurface32, kVemoSurface32Alpha}) {
      const bool with_alpha = surface == kVemoSurface32Alpha && c.alpha;
      auto direct = [&](std::vector<uint8_t> &d, int32_t dx, int32_t dy, int32_t x, int32_t y, int32_t w, int32_t h) {
        if (with_alpha) {
          YUV_blit_32abpp(d.data(), dx, dy, dp, planes.data(), x, y, w, h, static_cast<int32_t>(pitch),
                          static_cast<int32_t>(ph), alpha.data(), surface | extra);
        } else {
          YUV_blit_32bpp(d.data(), dx, dy, dp, planes.data(), x, y, w, h, static_cast<int32_t>(pitch),
                         static_cast<int32_t>(ph), surface | extra);
        }
      };
      // Whole picture at (2, 1).
      std::vector<uint8_t> got = blank(), expect = blank();
      EXPECT_EQ(VemoBlitFrame(r, got.data(), dp, dh, 2, 1, surface), 0u);
      direct(expect, 2, 1, 0, 0, 40, 24);
      EXPECT_EQ(got, expect) << surface;

      // Bottom-up: the rows of the top-down blit in reverse order.
      std::vector<uint8_t> up = blank();
      VemoBlitFrame(r, up.data(), -dp, dh, 2, 1, surface);
      for (int32_t y = 0; y < dh; ++y) {
        ASSERT_EQ(0, std::memcmp(&up[row * (dh - 1 - y)], &expect[row * y], row)) << y;
      }

      // A rectangle in shown pixels reaching beyond the picture is cut to it.
      got = blank();
      expect = blank();
      VemoBlitFrameRect(r, got.data(), dp, dh, 0, 0, sw / 2, sh / 2, sw, sh, surface);
      direct(expect, 0, 0, 20, 12, 20, 12);
      EXPECT_EQ(got, expect);
      got = blank();
      VemoBlitFrameRect(r, got.data(), dp, dh, 0, 0, 4, 4, 0, sh, surface);
      EXPECT_EQ(got, blank());

      // A destination shorter than the picture, top-down and bottom-up, at y 0 and 3: its
      // rows from y on hold the full blit's lines; modes 1 and 4 leave a last line that
      // only half a doubled source row would fill blank, and nothing else is touched.
      expect = blank();
      direct(expect, 0, 0, 0, 0, 40, 24);
      const int32_t short_h = 7;
      const bool doubled_rows = c.mode == 1 || c.mode == 4;
      std::vector<uint8_t> clipped(row * short_h);
      for (int32_t y0 : {0, 3}) {
        for (int32_t sign : {1, -1}) {
          SCOPED_TRACE("y " + std::to_string(y0) + (sign < 0 ? " bottom-up" : " top-down"));
          std::fill(clipped.begin(), clipped.end(), 0x11);
          EXPECT_EQ(VemoBlitFrame(r, clipped.data(), sign * dp, short_h, 0, y0, surface), 0u);
          const int32_t drawn = doubled_rows ? (short_h - y0) / 2 * 2 : short_h - y0;
          for (int32_t y = 0; y < short_h; ++y) {
            const uint8_t *line = &clipped[row * static_cast<size_t>(sign > 0 ? y : short_h - 1 - y)];
            if (y >= y0 && y < y0 + drawn) {
              EXPECT_EQ(0, std::memcmp(line, &expect[row * static_cast<size_t>(y - y0)], row)) << y;
            } else {
              EXPECT_TRUE(std::all_of(line, line + row, [](uint8_t b) { return b == 0x11; })) << y;
            }
          }
        }
      }
      std::fill(clipped.begin(), clipped.end(), 0x11);
      EXPECT_EQ(VemoBlitFrame(r, clipped.data(), dp, short_h, 0, short_h, surface), 0u);
      EXPECT_TRUE(std::all_of(clipped.begin(), clipped.end(), [](uint8_t b) { return b == 0x11; }));
    }
  }
}

// A chunk length of 1 to 3 (too short for its decoded-size word) fails the whole frame:
// no track gives audio from it, and the frames around it keep theirs.
TEST(VemoReaderAudio, DamagedChunkLengthFailsTheFrame) {
  VemoFixturePlan plan;
  plan.frames = 3;
  plan.tracks = {track(22050, 1, true, false, {1}), track(11025, 1, true, false, {1})};
  const VemoFixture fx = vemo_write_fixture(plan);
  for (uint32_t length : {1u, 2u, 3u}) {
    SCOPED_TRACE(length);
    VemoFixture damaged = fx;
    for (size_t i = 0; i < 4; ++i) damaged.bytes[fx.frame_offsets[1] + i] = static_cast<uint8_t>(length >> (8 * i));
    Opened opened(damaged, Path::kName);
    VemoReader *r = opened.get();
    ASSERT_NE(r, nullptr);
    TrackPtr first(VemoCreateTrackDecoder(r, 0)), second(VemoCreateTrackDecoder(r, 1));
    ASSERT_TRUE(first && second);
    std::vector<uint8_t> audio(std::max(first->largest_output, second->largest_output));
    for (uint32_t frame = 1; frame <= 3; ++frame) {
      const bool expected = frame != 2;
      EXPECT_EQ(VemoDecodeTrackAudio(first.get(), audio.data()) > 0, expected) << frame;
      EXPECT_EQ(VemoDecodeTrackAudio(second.get(), audio.data()) > 0, expected) << frame;
      VemoAdvanceFrame(r);
    }
  }
}

// Track look-ups and decoders: IDs and formats, indexes out of range, tracks without a
// coding, 8-bit output as the high bytes of the 16-bit output plus 128, and a D larger
// than the table's largest output, which is cut to it.
TEST(VemoReaderAudio, TrackDecodersAndOutputLimits) {
  VemoFixturePlan plan;
  plan.frames = 4;
  VemoFixtureTrack t16 = track(22050, 1, true, false, {2, 1});
  VemoFixtureTrack t8 = t16;
  t8.sixteen_bit = false;
  VemoFixtureTrack none = track(22050, 1, true, false, {1});
  none.format_bits = 1u << 27;  // neither coding bit
  VemoFixtureTrack greedy = track(11025, 2, true, true, {1, 3});
  greedy.largest_cut = 1000;  // the table promises less than the three-packet frames hold
  t16.id = 0xABCD0001;
  plan.tracks = {t16, t8, none, greedy};
  const VemoFixture fx = vemo_write_fixture(plan);
  Opened opened(fx, Path::kName);
  VemoReader *r = opened.get();
  ASSERT_NE(r, nullptr);

  EXPECT_EQ(VemoLookupTrackID(r, 0), 0xABCD0001u);
  EXPECT_EQ(VemoLookupTrackFormat(r, 0), 22050u | kVemoTrackDct | kVemoTrack16Bit);
  EXPECT_EQ(VemoLookupTrackFormat(r, 3), 11025u | kVemoTrackDft | kVemoTrack16Bit | kVemoTrackStereo);
  EXPECT_EQ(VemoLookupTrackFormat(r, 4), 0u);
  EXPECT_EQ(VemoLookupTrackID(r, 4), 0u);
  EXPECT_EQ(VemoLookupTrackID(nullptr, 0), 0u);
  EXPECT_EQ(VemoCreateTrackDecoder(r, 4), nullptr);
  EXPECT_EQ(VemoCreateTrackDecoder(r, 2), nullptr);
  EXPECT_EQ(VemoCreateTrackDecoder(nullptr, 0), nullptr);

  TrackPtr d16(VemoCreateTrackDecoder(r, 0)), d8(VemoCreateTrackDecoder(r, 1)), dg(VemoCreateTrackDecoder(r, 3));
  ASSERT_TRUE(d16 && d8 && dg);
  EXPECT_EQ(d16->bits_per_sample, 16u);
  EXPECT_EQ(d8->bits_per_sample, 8u);
  EXPECT_EQ(d8->largest_output, d16->largest_output / 2);
  EXPECT_EQ(dg->channels, 2u);
  EXPECT_EQ(dg->largest_output, (fx.largest_audio[3] + 3) & ~3u);
  for (uint32_t f = 0; f < plan.frames; ++f) {
    SCOPED_TRACE(f);
    std::vector<uint8_t> a16(d16->largest_output), a8(d8->largest_output), ag(dg->largest_output);
    const uint32_t n16 = VemoDecodeTrackAudio(d16.get(), a16.data());
    const uint32_t n8 = VemoDecodeTrackAudio(d8.get(), a8.data());
    ASSERT_EQ(n8 * 2, n16);
    for (uint32_t i = 0; i < n8; ++i) {
      const auto s = static_cast<int16_t>(a16[2 * i] | a16[2 * i + 1] << 8);
      ASSERT_EQ(a8[i], static_cast<uint8_t>((s >> 8) + 128)) << i;
    }
    // The greedy track's decoder stops at the table's largest output, whatever D says.
    const uint32_t ng = VemoDecodeTrackAudio(dg.get(), ag.data());
    EXPECT_EQ(ng, std::min(fx.decoded[f][3], dg->largest_output));
    VemoAdvanceFrame(r);
  }
}

}  // namespace
}  // namespace tov::test
