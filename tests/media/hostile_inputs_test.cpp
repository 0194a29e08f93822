// Hostile inputs: tiny files whose headers claim huge pictures or frame counts, reads one
// byte past a colour map, and names that are no regular file. Every case must be refused
// (or fail its first frame) while the library's peak memory stays small.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "gfile_fixtures.h"
#include "media/avi/avi_reader.h"
#include "media/movie/movie_source.h"
#include "media/quicktime/qt_movie.h"
#include "quicktime_test_builder.h"
#include "tov_gfile.h"
#include "tov_memory.h"
#include "tov_sound.h"

namespace {

// Bytes held through operator new and the library's allocator, and the highest mark
// reached since the last reset.
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};

void count_in(void *block) {
  const int64_t now = g_live += static_cast<int64_t>(malloc_usable_size(block));
  int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

void count_out(void *block) { g_live -= static_cast<int64_t>(malloc_usable_size(block)); }

void *counted_malloc(size_t size) {
  void *block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) count_in(block);
  return block;
}

void counted_free(void *block) {
  if (block == nullptr) return;
  count_out(block);
  std::free(block);
}

}  // namespace

void *operator new(size_t size) {
  if (void *block = counted_malloc(size)) return block;
  throw std::bad_alloc();
}
void *operator new[](size_t size) { return operator new(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept { return counted_malloc(size); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return counted_malloc(size); }
void operator delete(void *block, const std::nothrow_t &) noexcept { counted_free(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { counted_free(block); }
void operator delete(void *block) noexcept { counted_free(block); }
void operator delete[](void *block) noexcept { counted_free(block); }
void operator delete(void *block, size_t) noexcept { counted_free(block); }
void operator delete[](void *block, size_t) noexcept { counted_free(block); }

namespace tov {
namespace {

void *library_alloc(uint32_t size) { return counted_malloc(size); }
int library_free(void *block) {
  counted_free(block);
  return 0;
}

// Peak bytes allocated while it lives, above what was held when it started.
class MemoryMeter {
 public:
  MemoryMeter() : base_(g_live.load()) {
    g_peak = base_;
    TOVSetMemory(library_alloc, library_free);
  }
  ~MemoryMeter() { TOVSetMemory(nullptr, nullptr); }
  MemoryMeter(const MemoryMeter &) = delete;
  MemoryMeter &operator=(const MemoryMeter &) = delete;
  int64_t peak() const { return g_peak.load() - base_; }

 private:
  int64_t base_;
};

constexpr int64_t kSmall = 8 << 20;  // far below any claimed picture, far above the files

using test::Bytes;

GFile *open_gfile(const std::string &name) {
  return GFileOpen(name.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256, 0, 0, 0, nullptr, nullptr, nullptr);
}

// Opens through GFile and reads the first frame; true when a frame came out.
bool open_and_read(const std::string &name) {
  GFile *file = open_gfile(name);
  if (file == nullptr) return false;
  const bool read = GFileGet(file, 0, 0, 0, 100, 1.0f, 0) != 0;
  GFileClose(file);
  return read;
}

std::vector<uint8_t> gif_claiming(uint32_t side) {
  Bytes b;
  b.text("GIF89a").le16(side).le16(side).u8(0x80).u8(0).u8(0).zeros(6);  // 2-entry map
  b.u8(0x2C).le16(0).le16(0).le16(side).le16(side).u8(0);                  // image descriptor
  b.u8(2).u8(2).u8(0x4C).u8(0x01).u8(0).u8(0x3B);                          // a few codes, then the end
  return b.data;
}

std::vector<uint8_t> tiff_claiming(uint32_t side, uint16_t compression) {
  Bytes b;
  b.text("II").le16(42).le32(8).le16(7);
  const auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) { b.le16(tag).le16(type).le32(1).le32(value); };
  entry(256, 4, side);          // width
  entry(257, 4, side);          // height
  entry(258, 3, 8);             // bits per sample
  entry(259, 3, compression);   // compression
  entry(262, 3, 1);             // black is zero
  entry(273, 4, 8 + 2 + 7 * 12 + 4);  // the strip: just past the directory
  entry(279, 4, 16);            // strip bytes
  b.le32(0).zeros(16);
  return b.data;
}

std::vector<uint8_t> jpeg_claiming(uint32_t side) {
  Bytes b;
  b.u8(0xFF).u8(0xD8);
  b.u8(0xFF).u8(0xDB).be16(67).u8(0).zeros(64);                                     // quantisation table
  b.u8(0xFF).u8(0xC0).be16(11).u8(8).be16(side).be16(side).u8(1).u8(1).u8(0x11).u8(0);  // grey baseline frame
  b.u8(0xFF).u8(0xC4).be16(20).u8(0x00).u8(1).zeros(15).u8(0);                     // DC table: one code
  b.u8(0xFF).u8(0xC4).be16(20).u8(0x10).u8(1).zeros(15).u8(0);                     // AC table: end of block
  b.u8(0xFF).u8(0xDA).be16(8).u8(1).u8(1).u8(0x00).u8(0).u8(63).u8(0);
  b.zeros(8).u8(0xFF).u8(0xD9);
  return b.data;
}

std::vector<uint8_t> raw_frames_claiming(uint32_t frames, uint32_t side) {
  Bytes b;
  b.text("RAWB").le32(frames).le32(side).le32(side).le32(100);
  b.le32(1).zeros(20);
  return b.data;
}

// Frames that end at their closing tag without any pixel record.
std::vector<uint8_t> raw_frames_without_pixels(uint32_t frames, uint32_t side) {
  Bytes b;
  b.text("RAWB").le32(frames).le32(side).le32(side).le32(100);
  for (uint32_t k = 0; k < frames; ++k) b.le32(2);
  return b.data;
}

// An 8192 × 8192 uncompressed AVI whose only frame is empty.
std::vector<uint8_t> avi_with_empty_first_frame() {
  return test::build_avi({{"vids", test::bitmap_format(8192, 8192, 24, 0)}}, {{"00db", {}}});
}

// A 'raw ' movie of 4096 × 4096 pixels whose three samples are empty.
std::vector<uint8_t> movie_with_empty_raw_samples() {
  test::QtMovieSpec spec;
  test::QtTrackSpec track;
  track.description = test::video_description("raw ", 4096, 4096, 32);
  track.samples = {{}, {}, {}};
  spec.tracks.push_back(track);
  spec.duration = 3;
  return test::build_mov(spec);
}

TEST(HostileInputs, TinyFilesClaimingHugePicturesCostLittle) {
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"claim.gif", gif_claiming(16384)},
      {"claim.tif", tiff_claiming(16384, 1)},
      {"packed.tif", tiff_claiming(16384, 32773)},
      {"claim.jpg", jpeg_claiming(16384)},
      {"claim.raw", raw_frames_claiming(16777216, 16384)},
      {"no_pixels.raw", raw_frames_without_pixels(1, 16384)},
      {"no_pixels_1000.raw", raw_frames_without_pixels(1000, 16384)},
      {"empty.avi", avi_with_empty_first_frame()},
      {"empty.mov", movie_with_empty_raw_samples()},
  };
  test::GFileScratch dir;
  for (const Case &c : cases) {
    test::write_file(dir.file(c.name), c.bytes);
    MemoryMeter meter;
    EXPECT_FALSE(open_and_read(dir.file(c.name))) << c.name;
    EXPECT_LT(meter.peak(), kSmall) << c.name;
  }
}

// The sound reader opens movies for their sound alone: a video stream's picture size
// costs it nothing.
TEST(HostileInputs, SoundReaderPaysNothingForAVideoStream) {
  test::GFileScratch dir;
  test::write_file(dir.file("video.avi"), test::build_avi({{"vids", test::bitmap_format(8192, 8192, 32, 0)}},
                                                          {{"00db", std::vector<uint8_t>(64, 1)}}));
  MemoryMeter meter;
  SFile *sound = SFileOpen(dir.file("video.avi").c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
  EXPECT_EQ(sound, nullptr);
  SFileClose(sound);
  EXPECT_LT(meter.peak(), kSmall);
}

// A true-colour TGA may carry a colour map of 8-bit entries that it does not use; the
// map's last byte is the file's last byte.
TEST(HostileInputs, UnusedColourMapOfByteEntriesStaysInsideTheFile) {
  Bytes b;
  b.u8(0).u8(1).u8(2).le16(0).le16(1).u8(8).le16(0).le16(0).le16(1).le16(1).u8(24).u8(0);
  b.u8(7);  // the map: one 8-bit entry, and no pixels follow
  Picture picture;
  const std::vector<uint8_t> exact(b.data.begin(), b.data.end());
  EXPECT_FALSE(image_decode(ImageFormat::kTga, exact, picture, false));
  b.u8(1).u8(2).u8(3);  // with its pixel the picture reads
  ASSERT_TRUE(image_decode(ImageFormat::kTga, b.data, picture, false));
  EXPECT_EQ(picture.pixels[0], 1);
  EXPECT_EQ(picture.pixels[2], 3);
}

// A FIFO with no writer in a file's place is refused at once by every reader that
// takes a name, instead of blocking the open.
TEST(HostileInputs, FifoWithoutWriterIsRefused) {
  test::GFileScratch dir;
  for (const char *name : {"pipe.avi", "pipe.mov", "pipe.gif", "pipe.exe", "pipe"}) {
    const std::string path = dir.file(name);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    SFile *sound = SFileOpen(path.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(sound, nullptr) << name;
    SFileClose(sound);
    GFile *video = open_gfile(path);
    EXPECT_EQ(video, nullptr) << name;
    GFileClose(video);
  }
}

// Where a text first stands in bytes.
size_t find(const std::vector<uint8_t> &bytes, const std::string &text) {
  return static_cast<size_t>(std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) - bytes.begin());
}

// An OpenDML AVI of one 4 × 4 frame whose super index names the file's chunk index at
// each of the given shifts from its start (0: exactly; 8: inside it).
std::vector<uint8_t> odml_avi(const std::vector<uint32_t> &index_shifts) {
  const auto build = [&](uint64_t ix_offset, uint32_t frame_data) {
    Bytes file;
    file.chunk("RIFF", [&](Bytes &riff) {
      riff.text("AVI ");
      riff.list("hdrl", [&](Bytes &h) {
        h.chunk("avih", [](Bytes &b) { b.zeros(56); });
        h.list("strl", [&](Bytes &l) {
          l.chunk("strh", [](Bytes &b) { b.text("vids").zeros(16).le32(1).le32(10).zeros(28); });
          l.chunk("strf", [](Bytes &b) { b.append(test::bitmap_format(4, 4, 24, 0)); });
          l.chunk("indx", [&](Bytes &b) {
            b.le16(4).u8(0).u8(0).le32(static_cast<uint32_t>(index_shifts.size())).text("00db").zeros(12);
            for (uint32_t shift : index_shifts) b.le32(static_cast<uint32_t>(ix_offset + shift)).le32(0).le32(32).le32(1);
          });
        });
      });
      riff.list("movi", [&](Bytes &m) {
        m.chunk("00db", [](Bytes &b) { b.zeros(48); });
        m.chunk("ix00", [&](Bytes &b) {
          b.le16(2).u8(0).u8(1).le32(1).text("00db").le32(0).le32(0).le32(0);
          b.le32(frame_data).le32(48);
        });
      });
    });
    return file.data;
  };
  const std::vector<uint8_t> draft = build(0, 0);
  return build(find(draft, "ix00"), static_cast<uint32_t>(find(draft, "movi00db") + 12));
}

TEST(HostileInputs, OpenDmlChunkIndexesStandOnce) {
  struct Case {
    std::vector<uint32_t> shifts;
    bool opens;
  };
  const Case cases[] = {
      {{0}, true},
      {{0, 0}, false},     // the same chunk index twice
      {{0, 8}, false},     // a second index inside the first
      {{0, 0, 0, 0}, false},
  };
  for (const Case &c : cases) {
    const std::vector<uint8_t> bytes = odml_avi(c.shifts);
    std::string error;
    const auto reader = media::AviReader::open(media::memory_source(bytes), error);
    ASSERT_EQ(reader != nullptr, c.opens) << c.shifts.size() << " " << error;
    if (reader) {
      EXPECT_EQ(reader->frame_count(), 1u);
    }
  }
}

// A compressed movie header whose stated size is far beyond what its file could hold is
// refused before the space is taken.
TEST(HostileInputs, CompressedMovieHeaderIsBoundByTheFile) {
  test::QtMovieSpec spec;
  spec.compressed = true;
  test::QtTrackSpec track;
  track.description = test::video_description("raw ", 2, 2, 32);
  track.samples = {std::vector<uint8_t>(16, 7)};
  spec.tracks.push_back(track);
  spec.duration = 1;
  std::vector<uint8_t> bytes = test::build_mov(spec);
  std::string error;
  EXPECT_NE(media::QtMovie::open(media::memory_source(bytes), error), nullptr) << error;
  // The inflated size stands just after the 'cmvd' type.
  const size_t at = find(bytes, "cmvd") + 4;
  const uint32_t claim = 60u << 20;
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(claim >> (24 - 8 * i));
  MemoryMeter meter;
  EXPECT_EQ(media::QtMovie::open(media::memory_source(bytes), error), nullptr);
  EXPECT_LT(meter.peak(), kSmall);
}

}  // namespace
}  // namespace tov
