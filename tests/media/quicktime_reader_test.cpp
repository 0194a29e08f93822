// QuickTime module: GStreamer-made movies against GStreamer's own dumps, hand-built
// movies for every 'rle ' depth, every 'smc ' coding, the grey 'raw ' depths, 'ima4',
// 'cmov', 'co64', and refusals of damaged files.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "media/movie/byte_cursor.h"
#include "media/movie/movie_source.h"
#include "media/quicktime/qt_movie.h"
#include "media/quicktime/qt_sound.h"
#include "media/quicktime/qt_video.h"
#include "movie_test_files.h"
#include "quicktime_test_builder.h"

namespace tov::media {
namespace {

// Gives null when either step fails, with the reason left in error by the step that failed.
std::unique_ptr<QtMovie> open_path(const std::string &path, std::string &error) {
  auto source = open_file_source(path.c_str(), error);
  return source ? QtMovie::open(std::move(source), error) : nullptr;
}

// Keeps the bytes alive beside the movie that reads them.
struct BytesMovie {
  // Declared before the movie, so it is destroyed after it: members go in reverse order of
  // declaration.
  std::vector<uint8_t> bytes;
  std::unique_ptr<QtMovie> movie;
  std::string error;
  // The movie is opened in the body, not in the initializer list, because error is declared last
  // and must be constructed before open can write to it. A failed open leaves movie null, which
  // the tests of damaged files rely on.
  explicit BytesMovie(std::vector<uint8_t> b) : bytes(std::move(b)) { movie = QtMovie::open(memory_source(bytes), error); }
};

// Packs the four characters with the first in the highest byte and returns the first track whose
// handler matches, or null. The handler must have at least four characters. The pointer is into
// the movie's own track list, so it is good only while the movie lives.
const QtTrack *track_of(const QtMovie &movie, const char *handler) {
  for (const QtTrack &t : movie.tracks)
    if (t.handler == (static_cast<uint32_t>(handler[0]) << 24 | handler[1] << 16 | handler[2] << 8 | static_cast<uint32_t>(handler[3])))
      return &t;
  return nullptr;
}

// Decodes samples 0..n of the video track onto one picture.
bool decode_up_to(QtMovie &movie, uint32_t n, FrameBuffer &picture, std::string &error) {
  const QtTrack *track = track_of(movie, "vide");
  if (track == nullptr) return false;
  // Each call makes a new codec and resets the picture, then decodes from sample 0. A delta sample
  // changes only parts of the picture before it, so sample n cannot be checked without its
  // predecessors, and nothing carries over from an earlier call.
  auto codec = make_qt_video_codec(track->descriptions.front(), error);
  if (!codec || !picture.reset(track->descriptions.front().width, track->descriptions.front().height, 32)) return false;
  std::vector<uint8_t> sample;
  for (uint32_t i = 0; i <= n; ++i)
    if (!movie.read_sample(*track, i, sample) || !codec->decode(sample, picture, error)) return false;
  return true;
}

// Reads the four bytes as one word, 0xAARRGGBB on a little-endian machine. memcpy avoids an
// unaligned or wrongly typed access to the row's bytes.
uint32_t pixel(const FrameBuffer &p, int x, int y) {
  uint32_t v;
  std::memcpy(&v, p.row(y) + 4 * x, 4);
  return v;
}

TEST(QuickTimeReader, FramesOfEveryVideoCodingEqualGstreamerDumps) {
  struct Case {
    const char *name;
    int tolerance;
    const char *dump;  // the dumps of the same pictures
  };
  // 'jpeg' went through the dumps' YUV converter as 2vuy did; 'png ' holds the raw pictures.
  for (const Case &c : {Case{"rgb", 0, "rgb"}, Case{"2vuy", 6, "2vuy"}, Case{"jpeg", 6, "jpeg"}, Case{"png", 0, "rgb"}}) {
    std::string error;
    auto movie = open_path(test::data_path(std::string("quicktime/gst_") + c.name + ".mov"), error);
    ASSERT_TRUE(movie) << error;
    for (uint32_t n = 0; n < 3; ++n) {
      FrameBuffer picture;
      ASSERT_TRUE(decode_up_to(*movie, n, picture, error)) << c.name << ": " << error;
      const auto dump = test::read_file(test::data_path("quicktime/gst_" + std::string(c.dump) + "_" + std::to_string(n) + ".rgb"));
      ASSERT_EQ(dump.size(), 64u * 48 * 3);
      int worst = 0;
      for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
          // The dump holds three bytes a pixel without row padding, so d - 6 and d + 6 are the
          // pixels two to the left and two to the right. The test on x must come first: it keeps
          // both inside the row. Codings with tolerance 0 skip no pixel.
          const uint8_t *d = &dump[(y * 64 + x) * 3];
          // The dumps' converter filters chroma across colour edges: compare inside areas.
          if (c.tolerance > 0 && (x < 2 || x > 61 || std::memcmp(d - 6, d + 6, 3) != 0)) continue;
          const uint32_t p = pixel(picture, x, y);
          // Keeps the largest difference of any channel over the whole frame, so a bad frame gives
          // one failure with its worst error and not thousands.
          worst = std::max({worst, std::abs(static_cast<int>((p >> 16) & 255) - d[0]),
                            std::abs(static_cast<int>((p >> 8) & 255) - d[1]), std::abs(static_cast<int>(p & 255) - d[2])});
        }
      EXPECT_LE(worst, c.tolerance) << c.name << " frame " << n;
    }
  }
}


TEST(QuickTimeReader, SoundEqualsGstreamerPcm) {
  struct Case {
    const char *name;
    uint16_t bits, channels;
  };
  // The two companded codings store 8 bits a sample but are expected as 16, since the reader hands
  // out decoded PCM.
  for (const Case &c : {Case{"s16le", 16, 2}, Case{"s16be", 16, 2}, Case{"u8", 8, 2}, Case{"mulaw", 16, 1}, Case{"alaw", 16, 1}}) {
    std::string error;
    auto movie = open_path(test::data_path(std::string("quicktime/gst_") + c.name + ".mov"), error);
    ASSERT_TRUE(movie) << error;
    auto sound = QtSoundReader::create(*movie, *track_of(*movie, "soun"), error);
    ASSERT_TRUE(sound) << error;
    EXPECT_EQ(sound->rate(), 8000u);
    EXPECT_EQ(sound->bits(), c.bits) << c.name;
    EXPECT_EQ(sound->channels(), c.channels) << c.name;
    auto expected = test::read_file(test::data_path(std::string("quicktime/gst_") + c.name + ".raw"));
    if (std::string(c.name) == "s16be")  // we deliver little-endian
      for (size_t i = 0; i + 1 < expected.size(); i += 2) std::swap(expected[i], expected[i + 1]);
    ASSERT_EQ(sound->frames() * sound->frame_bytes(), expected.size()) << c.name;
    std::vector<uint8_t> got(expected.size());
    uint64_t done = 0;
    while (done < sound->frames()) {
      // Reads at most 301 frames at a time, each placed by the number already done, so the pieces
      // must join without a gap or overlap to equal the dump. The last read may be shorter.
      const uint64_t n = sound->read(done, 301, got.data() + done * sound->frame_bytes());
      // A read of zero frames would otherwise keep this loop running for ever.
      ASSERT_GT(n, 0u);
      done += n;
    }
    EXPECT_EQ(got, expected) << c.name;
  }
}

// One 'rle ' sample: a size, a header, then lines of (skip, codes..., -1).
std::vector<uint8_t> rle_sample(bool partial, const std::vector<std::vector<uint8_t>> &lines, uint16_t first_line = 0) {
  test::Bytes b;
  // The size is not known yet, so zero holds its place. Header 0 means the lines start at the top
  // of the picture; header 8 announces four more 16-bit fields, of which the first is the starting
  // line and the third the number of lines.
  b.be32(0).be16(partial ? 8 : 0);
  if (partial) b.be16(first_line).be16(0).be16(static_cast<uint32_t>(lines.size())).be16(0);
  for (const auto &line : lines) b.append(line);
  // This zero stands where the next line's skip byte would be and ends the sample.
  b.u8(0);
  const auto size = static_cast<uint32_t>(b.data.size());
  // Fills in the size, highest byte first. It counts the whole sample, including these four bytes
  // and the closing zero.
  for (int i = 0; i < 4; ++i) b.data[i] = static_cast<uint8_t>(size >> (8 * (3 - i)));
  return b.data;
}

// A movie of one video track whose first sample is its sync sample.
BytesMovie video_movie(std::vector<uint8_t> description, std::vector<std::vector<uint8_t>> samples, uint16_t width,
                       uint16_t height) {
  test::QtMovieSpec spec;
  spec.duration = static_cast<uint32_t>(samples.size());
  test::QtTrackSpec track;
  track.description = std::move(description);
  track.samples = std::move(samples);
  // Sync samples are numbered from 1, so this marks sample 0 of the reader as the key frame and
  // leaves the later ones as deltas.
  track.sync = {1};
  track.width = width;
  track.height = height;
  spec.tracks.push_back(track);
  return BytesMovie(test::build_mov(spec));
}

TEST(QuickTimeReader, RleAtEveryDepth) {
  for (const uint16_t depth : std::initializer_list<uint16_t>{1, 2, 4, 8, 16, 24, 32}) {
    // Codes count in units, not pixels. A unit is one pixel from depth 16 up, two bytes at depth 1
    // and four bytes at depths 2 to 8. That makes 16 pixels at depths 1 and 2, 8 at depth 4 and 4
    // at depth 8.
    const uint32_t unit_bytes = depth >= 16 ? depth / 8u : depth == 1 ? 2u : 4u;
    const uint32_t unit_pixels = depth >= 16 ? 1 : unit_bytes * 8 / depth;
    std::vector<uint8_t> a(unit_bytes), b(unit_bytes);
    for (uint32_t i = 0; i < unit_bytes; ++i) {
      // Gives a the bytes 81 9C B7 D2 and b the bytes 3C 69 96 C3, as far as the unit reaches. The
      // bytes differ within a unit and between the two, so swapped bytes or units show up.
      a[i] = static_cast<uint8_t>(0x81 + 0x1B * i);
      b[i] = static_cast<uint8_t>(0x3C ^ (0x55 * i));
    }
    // The colour of pixel i of a unit, worked out from the format.
    std::vector<uint32_t> palette(1u << std::min<uint16_t>(depth, 8));
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint32_t>(i * 0x010203 + 0x400000);
    const auto colour = [&](const std::vector<uint8_t> &u, uint32_t i) -> uint32_t {
      // Only depth 32 carries its own alpha, in the first byte; the other depths are expected
      // opaque.
      if (depth == 32) return static_cast<uint32_t>(u[0]) << 24 | u[1] << 16 | u[2] << 8 | u[3];
      if (depth == 24) return 0xFF000000u | u[0] << 16 | u[1] << 8 | u[2];
      if (depth == 16) {
        const uint32_t v = static_cast<uint32_t>(u[0]) << 8 | u[1];
        // Widens 5 bits to 8 by repeating the top bits below, so 0 stays 0, 31 becomes 255 and 16
        // becomes 132.
        const auto e = [](uint32_t c) { return (c << 3) | (c >> 2); };
        return 0xFF000000u | e((v >> 10) & 31) << 16 | e((v >> 5) & 31) << 8 | e(v & 31);
      }
      const uint32_t bit = i * depth;
      // The leftmost pixel sits in the highest bits. At depth 2 the byte 0x81 holds the indices 2,
      // 0, 0, 1: for i = 3, bit is 6, the shift is 0 and the mask leaves 1.
      const uint32_t index = (u[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
      return 0xFF000000u | palette[index];
    };
    // The skip byte is one more than the units skipped, because 0 is taken as the end of the
    // sample. The code after it is signed: 0xFE is -2, a run of two, while a positive code is
    // followed by that many literal units.
    std::vector<uint8_t> line0 = {1, 0xFE};  // skip nothing, run of 2 units of a
    line0.insert(line0.end(), a.begin(), a.end());
    line0.push_back(1);  // literal of 1 unit: b
    line0.insert(line0.end(), b.begin(), b.end());
    // 0xFF is -1, the code that ends a line.
    line0.push_back(0xFF);
    std::vector<uint8_t> line1 = {2, 1};  // skip one unit, then b
    line1.insert(line1.end(), b.begin(), b.end());
    line1.push_back(0xFF);
    std::vector<uint8_t> delta = {1, 1};  // second sample: line 1 only, first unit a
    delta.insert(delta.end(), a.begin(), a.end());
    delta.push_back(0xFF);

    // Three units wide, so row 0 reads a, a, b and row 1 has one untouched unit on each side of
    // its b.
    const auto width = static_cast<uint16_t>(3 * unit_pixels);
    BytesMovie m = video_movie(test::video_description("rle ", width, 2, depth, depth <= 8 ? palette : std::vector<uint32_t>{}),
                               {rle_sample(false, {line0, line1}), rle_sample(true, {delta}, 1)}, width, 2);
    ASSERT_TRUE(m.movie) << m.error;
    FrameBuffer picture;
    std::string error;
    ASSERT_TRUE(decode_up_to(*m.movie, 0, picture, error)) << error << " depth " << depth;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t in_unit = x % unit_pixels;
      EXPECT_EQ(pixel(picture, static_cast<int>(x), 0), colour(x < 2 * unit_pixels ? a : b, in_unit)) << "depth " << depth << " x " << x;
      // Skipped pixels are expected to be zero in all four bytes, alpha included: they keep what
      // the reset of the picture left there.
      EXPECT_EQ(pixel(picture, static_cast<int>(x), 1), x >= unit_pixels && x < 2 * unit_pixels ? colour(b, in_unit) : 0u) << "depth " << depth << " x " << x;
    }
    ASSERT_TRUE(decode_up_to(*m.movie, 1, picture, error)) << error;
    EXPECT_EQ(pixel(picture, 0, 1), colour(a, 0)) << "depth " << depth;
    EXPECT_EQ(pixel(picture, static_cast<int>(unit_pixels), 1), colour(b, 0)) << "depth " << depth;
  }
}

// An 'smc ' sample: a flags byte, the 24-bit size of the whole sample, then the codes.
std::vector<uint8_t> smc_sample(std::vector<uint8_t> codes) {
  // The four header bytes count towards the size, so the two codes 0x60, 1 give the header 0, 0,
  // 0, 6.
  const auto size = static_cast<uint32_t>(codes.size() + 4);
  codes.insert(codes.begin(), {0, static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)});
  return codes;
}

using SmcBlock = std::array<uint8_t, 16>;

// Palette entry i of the 'smc ' movies: a distinct colour for every index.
uint32_t smc_colour(uint32_t i) { return (i * 0x010203 + 0x400000) & 0xFFFFFF; }

// Checks the picture's blocks (4×4, raster order, clipped at the edges) against indices.
void expect_blocks(const FrameBuffer &picture, const std::vector<SmcBlock> &blocks, const char *what) {
  // Rounds up, so a clipped column still counts as a block: a picture 6 pixels wide has two blocks
  // a row.
  const int wide = (picture.width() + 3) / 4;
  for (size_t n = 0; n < blocks.size(); ++n)
    for (int i = 0; i < 16; ++i) {
      const int x = static_cast<int>(n % static_cast<size_t>(wide)) * 4 + i % 4;
      const int y = static_cast<int>(n / static_cast<size_t>(wide)) * 4 + i / 4;
      if (x < picture.width() && y < picture.height()) {
        EXPECT_EQ(pixel(picture, x, y), 0xFF000000u | smc_colour(blocks[n][static_cast<size_t>(i)]))
            << what << " block " << n << " pixel " << i;
      }
    }
}

BytesMovie smc_movie(uint16_t width, uint16_t height, std::vector<std::vector<uint8_t>> samples) {
  std::vector<uint32_t> palette(256);
  // The low byte of a colour is 3i modulo 256, which differs for each index as 3 is odd. A wrong
  // index therefore cannot pass as the right colour.
  for (uint32_t i = 0; i < 256; ++i) palette[i] = smc_colour(i);
  return video_movie(test::video_description("smc ", width, height, 8, palette), std::move(samples), width, height);
}

TEST(QuickTimeReader, SmcEveryOpcodeGroup) {
  const SmcBlock raw = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};
  const auto solid = [](uint8_t c) {
    SmcBlock b;
    b.fill(c);
    return b;
  };
  // A 16×16 key frame: one block of each coding, in raster order.
  const std::vector<uint8_t> key = {
      0xE0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,  // block 0: sixteen indices
      0x20,                                                                  // 1: the last block again
      0x60, 5,                                                               // 2: one colour
      0x41,                                                                  // 3-6: the last pair, twice
      0x80, 7, 9, 0xC0, 0x01,                                                // 7: a new pair (entry 0)
      0x90, 0, 0x0F, 0x0F,                                                   // 8: pair entry 0
      0xA0, 1, 2, 3, 4, 0x1B, 0x1B, 0xE4, 0x00,                              // 9: a new quad (entry 0)
      0xB0, 0, 0xFF, 0x00, 0x55, 0xAA,                                       // 10: quad entry 0
      0xC0, 30, 31, 32, 33, 34, 35, 36, 37, 0x05, 0x36, 0x97, 0x78, 0xFA, 0xC8,  // 11: a new octet
      0xD0, 0, 0xFF, 0xF0, 0x00, 0x00, 0x00, 0x07,                           // 12: octet entry 0
      0x70, 1, 0x33,                                                         // 13-14: one colour, counted
      0x30, 0,                                                               // 15: the last block, counted
  };
  // Then: skip two (counted), two single colours, the last pair once (counted), skip
  // one; the blocks after the last code stay.
  const std::vector<uint8_t> delta = {0x10, 1, 0x60, 0x44, 0x60, 0x45, 0x50, 0, 0x00};
  // The high half of an opcode names the coding and the low half is the number of blocks less one;
  // in the counted forms that number less one is in the next byte. So 0x70, 1 paints two blocks,
  // and 0x41 repeats the last two blocks twice, filling four.
  BytesMovie m = smc_movie(16, 16, {smc_sample(key), smc_sample(delta)});
  ASSERT_TRUE(m.movie) << m.error;
  // Flags are read from the highest bit. For the pair 7, 9 the flags 0xC001 give 9, 9, thirteen 7s
  // and a 9. The quad's 0x1B is 0, 1, 2, 3. An octet's six bytes are three words: the top 12 bits
  // of the first two, 0x053 and 0x977, hold pixels 0 to 7; the top 12 of the third, 0xFAC, and the
  // low four bits of each word, 6, 8, 8, hold pixels 8 to 15.
  const std::vector<SmcBlock> first = {
      raw, raw, solid(5), raw, solid(5), raw, solid(5),
      {9, 9, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 9},
      {7, 7, 7, 7, 9, 9, 9, 9, 7, 7, 7, 7, 9, 9, 9, 9},
      {1, 2, 3, 4, 1, 2, 3, 4, 4, 3, 2, 1, 1, 1, 1, 1},
      {4, 4, 4, 4, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3},
      {30, 31, 32, 33, 34, 35, 36, 37, 37, 36, 35, 34, 33, 32, 31, 30},
      {37, 37, 37, 37, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 37},
      solid(0x33), solid(0x33), solid(0x33)};
  FrameBuffer picture;
  std::string error;
  ASSERT_TRUE(decode_up_to(*m.movie, 0, picture, error)) << error;
  expect_blocks(picture, first, "key");
  std::vector<SmcBlock> second = first;
  // The pair repeat copies blocks 2 and 3, just painted by this delta, into 4 and 5, so "last"
  // refers to the new blocks and not to those of the key frame.
  second[2] = second[4] = solid(0x44);
  second[3] = second[5] = solid(0x45);
  ASSERT_TRUE(decode_up_to(*m.movie, 1, picture, error)) << error;
  expect_blocks(picture, second, "delta");

  // 6×8: the blocks of the right column are clipped, yet a block copied from one keeps
  // the pixels that were not shown.
  const std::vector<uint8_t> clipped = {0x60, 1, 0xE0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 0x21};
  // Block 1 shows only its two left columns, and 0x21 copies it to blocks 2 and 3. Block 2 lies in
  // the left column and shows all sixteen pixels, so copying from the visible picture would lose
  // half of them.
  BytesMovie c = smc_movie(6, 8, {smc_sample(clipped)});
  ASSERT_TRUE(c.movie) << c.error;
  ASSERT_TRUE(decode_up_to(*c.movie, 0, picture, error)) << error;
  expect_blocks(picture, {solid(1), raw, raw, raw}, "clipped");
}

TEST(QuickTimeReader, DamagedSmcSamplesAreRefused) {
  // The codec is made straight from a description, without a movie, so the samples reach it
  // exactly as written here.
  QtSampleDescription d;
  d.format = fourcc_be("smc ");
  d.depth = 8;
  d.width = 12;
  d.height = 4;  // three blocks
  // The cases overrun either the picture or the sample. With three blocks, 0x63 asks for four and
  // 0x10, 3 skips four. Pair flags need two bytes and octet flags six, and each case gives one too
  // few. A pair repeat needs two blocks before it.
  const std::pair<const char *, std::vector<uint8_t>> cases[] = {
      {"no header", {0, 0}},
      {"repeat at the first block", smc_sample({0x20})},
      {"pair repeat after one block", smc_sample({0x60, 1, 0x40})},
      {"one colour past the picture", smc_sample({0x63, 1})},
      {"skip past the picture", smc_sample({0x10, 3})},
      {"count byte missing", smc_sample({0x30})},
      {"colour missing", smc_sample({0x60})},
      {"sixteen indices cut", smc_sample({0xE0, 1, 2, 3})},
      {"pair flags cut", smc_sample({0x80, 1, 2, 0xFF})},
      {"cache entry missing", smc_sample({0xB0})},
      {"octet flags cut", smc_sample({0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5})},
      {"opcode 0xF0", smc_sample({0xF0})},
  };
  for (const auto &[what, sample] : cases) {
    std::string error;
    // A new codec and picture for each case keep colour caches and earlier blocks from leaking
    // into the next one.
    auto codec = make_qt_video_codec(d, error);
    ASSERT_TRUE(codec);
    FrameBuffer picture;
    ASSERT_TRUE(picture.reset(d.width, d.height, 32));
    EXPECT_FALSE(codec->decode(sample, picture, error)) << what;
    EXPECT_EQ(error, "damaged 'smc ' sample") << what;
  }
  // A sample that stops between codes leaves the rest of the picture as it was.
  std::string error;
  auto codec = make_qt_video_codec(d, error);
  FrameBuffer picture;
  ASSERT_TRUE(picture.reset(d.width, d.height, 32));
  // One block of three is coded and the sample then ends, which counts as success, unlike a sample
  // that ends inside a code.
  EXPECT_TRUE(codec->decode(smc_sample({0x60, 1}), picture, error)) << error;
  // A depth that the coding does not support is refused when the codec is made, before any sample
  // is seen.
  d.depth = 16;
  EXPECT_FALSE(make_qt_video_codec(d, error));
  EXPECT_EQ(error, "unsupported QuickTime video format 'smc ' at depth 16");
}

TEST(QuickTimeReader, RawGreyDepthsRunFromWhiteToBlack) {
  struct Case {
    uint16_t depth;
    std::vector<uint8_t> row;
    std::vector<uint8_t> levels;
  };
  // Grey depths are 32 plus the bits a pixel, and index 0 is white. At depth 34 the byte 0x1B
  // holds 0, 1, 2, 3, which become FF, AA, 55, 00; at depth 36 the index 5 becomes FF - 55 = AA.
  const Case cases[] = {
      {33, {0xB0}, {0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
      {34, {0x1B}, {0xFF, 0xAA, 0x55, 0x00}},
      {36, {0x0F, 0x5A}, {0xFF, 0x00, 0xAA, 0x55}},
      {40, {0x00, 0x80, 0xFF}, {0xFF, 0x7F, 0x00}},
  };
  for (const Case &c : cases) {
    const auto width = static_cast<uint16_t>(c.levels.size());
    std::vector<uint8_t> sample = c.row;
    // Inverting the bits turns an index into the highest index minus itself, so the grey level
    // becomes 255 minus the level of row 0.
    for (uint8_t byte : c.row) sample.push_back(static_cast<uint8_t>(~byte));  // row 1: the inverse
    BytesMovie m = video_movie(test::video_description("raw ", width, 2, c.depth), {sample}, width, 2);
    ASSERT_TRUE(m.movie) << m.error;
    FrameBuffer picture;
    std::string error;
    ASSERT_TRUE(decode_up_to(*m.movie, 0, picture, error)) << error << " depth " << c.depth;
    for (int x = 0; x < width; ++x) {
      const uint32_t level = c.levels[static_cast<size_t>(x)], inverse = 255 - level;
      // Multiplying by 0x010101 copies the level into red, green and blue.
      EXPECT_EQ(pixel(picture, x, 0), 0xFF000000u | level * 0x010101u) << "depth " << c.depth << " x " << x;
      EXPECT_EQ(pixel(picture, x, 1), 0xFF000000u | inverse * 0x010101u) << "depth " << c.depth << " x " << x;
    }
  }
}

// Two frames of 3×2 pixels, nine bytes a row, with no byte value used twice, so a pixel's colour
// tells which sample and offset it came from. The tests of header variants and of damaged files
// both start from it.
test::QtMovieSpec raw24_movie() {
  test::QtMovieSpec spec;
  spec.duration = 2;
  test::QtTrackSpec track;
  track.description = test::video_description("raw ", 3, 2, 24);
  track.samples = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18},
                   {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38}};
  track.width = 3;
  track.height = 2;
  spec.tracks.push_back(track);
  return spec;
}

TEST(QuickTimeReader, CompressedHeaderAnd64BitOffsetsReadTheSameMovie) {
  // Variant 0 is the plain movie, 1 has the compressed header and 2 the 64-bit chunk offsets. The
  // same pixels are expected of all three.
  for (int variant = 0; variant < 3; ++variant) {
    test::QtMovieSpec spec = raw24_movie();
    spec.compressed = variant == 1;
    spec.co64 = variant == 2;
    BytesMovie m(test::build_mov(spec));
    ASSERT_TRUE(m.movie) << m.error;
    FrameBuffer picture;
    std::string error;
    ASSERT_TRUE(decode_up_to(*m.movie, 1, picture, error)) << error;
    // Frame 1 starts with 21, 22, 23, which are 15, 16, 17 in hexadecimal. Pixel (2, 1) is at byte
    // 9 + 6 = 15 of the sample, where 36, 37, 38 stand.
    EXPECT_EQ(pixel(picture, 0, 0), 0xFF151617u) << variant;
    EXPECT_EQ(pixel(picture, 2, 1), 0xFF242526u) << variant;
  }
}

TEST(QuickTimeReader, Ima4StereoPackets) {
  // Two packets (left, right) of 64 frames: left holds +step codes from 4096, right
  // stays at -2048 with zero codes.
  std::vector<uint8_t> left = {0x10, 0x00};
  // A packet is 34 bytes: a big-endian word, then 32 bytes of two 4-bit codes each, so 64 samples.
  // The top nine bits of the word are the starting value and the low seven the step index, so
  // 0x1000 means 4096 at index 0.
  left.insert(left.end(), 32, 0x44);
  std::vector<uint8_t> right = {0xF8, 0x00};
  right.insert(right.end(), 32, 0x00);
  std::vector<uint8_t> data = left;
  data.insert(data.end(), right.begin(), right.end());
  test::QtMovieSpec spec;
  spec.duration = 64;
  spec.time_scale = 8000;
  test::QtTrackSpec track;
  track.handler = "soun";
  track.description = test::sound_description("ima4", 2, 16, 8000, true, 64, 34);
  track.samples = {data};
  // The sample table counts sound frames with a nominal size of 1, although the data is 68 bytes.
  // The real size has to come from the packet figures in the description, 64 frames in 34 bytes a
  // channel.
  track.constant_size = 1;
  track.sample_count = 64;
  track.time_scale = 8000;
  spec.tracks.push_back(track);
  BytesMovie m(test::build_mov(spec));
  ASSERT_TRUE(m.movie) << m.error;
  std::string error;
  auto sound = QtSoundReader::create(*m.movie, m.movie->tracks[0], error);
  ASSERT_TRUE(sound) << error;
  ASSERT_EQ(sound->frames(), 64u);
  std::vector<int16_t> pcm(128);
  ASSERT_EQ(sound->read(0, 64, reinterpret_cast<uint8_t *>(pcm.data())), 64u);
  // Code 4 adds step + step / 8 with steps 7, 9, 11, 13, 16 (the index moves up by 2).
  const int16_t expected_left[5] = {4103, 4113, 4125, 4139, 4157};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(pcm[2 * i], expected_left[i]) << i;
  // Code 0 adds step / 8, which is 0 for the smallest step of 7, and lowers an index that is
  // already at its minimum. So the value does not move.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(pcm[2 * i + 1], -2048) << i;
  // A read from the middle of the packet.
  std::vector<int16_t> part(4);
  // Each value builds on the one before, so frame 3 comes out right only if frames 0 to 2 of the
  // packet are decoded too. The result is interleaved, which puts the left value of frame 3 first.
  ASSERT_EQ(sound->read(3, 2, reinterpret_cast<uint8_t *>(part.data())), 2u);
  EXPECT_EQ(part[0], 4139);
}

TEST(QuickTimeReader, DamagedAndUnsupportedMoviesAreRefused) {
  const std::vector<uint8_t> good = test::build_mov(raw24_movie());
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    const char *message;
  };
  std::vector<Case> cases;
  {
    auto bytes = good;  // the chunk offset points past the end
    // The end is moved back by one to leave the string's closing zero out of the search. The
    // position found is that of the atom's type; version and flags, then the entry count follow,
    // so the first offset starts at + 12.
    const size_t at = std::search(bytes.begin(), bytes.end(), std::begin("stco"), std::end("stco") - 1) - bytes.begin();
    bytes[at + 12] = 0x7F;
    cases.push_back({"offset", bytes, "samples lie past the end of the file"});
  }
  {
    auto bytes = good;  // the sample count grows past the size table
    const size_t at = std::search(bytes.begin(), bytes.end(), std::begin("stsz"), std::end("stsz") - 1) - bytes.begin();
    // After the type come version and flags, the common sample size and then the count at + 12.
    // Setting its top byte raises the count above a billion.
    bytes[at + 12] = 0x40;
    cases.push_back({"count", bytes, "damaged sample size table"});
  }
  {
    auto bytes = good;  // an atom larger than its parent
    const size_t at = std::search(bytes.begin(), bytes.end(), std::begin("mvhd"), std::end("mvhd") - 1) - bytes.begin();
    // An atom's size is in the four bytes before its type, so this is its second lowest byte and
    // makes the size at least 0x7F00, or 32,512 bytes.
    bytes[at - 2] = 0x7F;
    cases.push_back({"atom", bytes, "damaged QuickTime atom"});
  }
  {
    test::Bytes b;  // a reference movie
    b.atom("moov", [](test::Bytes &m) { m.atom("rmra", [](test::Bytes &r) { r.zeros(8); }); });
    cases.push_back({"reference", b.data, "reference movies are not supported"});
  }
  {
    auto bytes = good;  // the data reference is another file
    const size_t at = std::search(bytes.begin(), bytes.end(), std::begin("alis"), std::end("alis") - 1) - bytes.begin();
    // Clears the lowest flag byte of the data reference. Its bit 0 is what says that the media is
    // in the movie's own file.
    bytes[at + 7] = 0;
    cases.push_back({"external", bytes, "movies that refer to other files are not supported"});
  }
  cases.push_back({"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "not a QuickTime movie"});
  for (const Case &c : cases) {
    // The error text is compared as well, so a movie refused for a different reason than the
    // intended damage fails the test.
    BytesMovie m(c.bytes);
    EXPECT_FALSE(m.movie) << c.what;
    EXPECT_EQ(m.error, c.message) << c.what;
  }
  std::string error;
  QtSampleDescription d;
  d.format = fourcc_be("avc1");
  d.depth = 24;
  // An unknown format is refused from the description alone, and the message names both the format
  // and the depth.
  EXPECT_FALSE(make_qt_video_codec(d, error));
  EXPECT_EQ(error, "unsupported QuickTime video format 'avc1' at depth 24");
}

}  // namespace
}  // namespace tov::media
