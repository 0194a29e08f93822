// Flic reader on hand-built files (every chunk kind it decodes, frame times, bounds) and
// the writer in randomised round trips through the reader.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "../core/temp_dir.h"
#include "support/flic_rla_builders.h"
#include "tov_flic.h"

namespace tov {
namespace {

using test::build_flic;
using test::FlicChunk;
using test::FlicFrame;
using test::FlicHeader;

// Writes the given bytes to a file in its own temporary folder, opens it with the reader and holds
// the frame buffer that next() decodes into. A refused file leaves flic null and the buffer empty,
// so a test that expects success checks flic before it calls next() or at().
struct OpenFlic {
  test::TempDir dir;
  TOVFlic *flic = nullptr;
  std::vector<uint8_t> buffer;
  explicit OpenFlic(const std::vector<uint8_t> &bytes, const char *name = "clip.flc") {
    test::write_all(dir.file(name), bytes);
    flic = TOVFlicOpen(dir.file(name).c_str());
    // The buffer is padded_height rows of pitch bytes, which can be larger than the picture.
    // Filling it with 0xEE lets a test tell bytes the reader wrote from bytes it left alone, such
    // as padding that has to come out as 0.
    if (flic != nullptr) buffer.assign(static_cast<size_t>(flic->pitch) * flic->padded_height, 0xEE);
  }
  // The destructor body runs before the members are destroyed, so the reader is closed while the
  // folder holding its file still exists. It also runs after a refused open, with flic null.
  ~OpenFlic() { TOVFlicClose(flic); }
  uint8_t at(uint32_t x, uint32_t y) const { return buffer[static_cast<size_t>(y) * flic->pitch + x]; }
  int next() { return TOVFlicGetNext(flic, buffer.data()); }
};

// Pixel data for an uncompressed chunk in which pixel (x, y) has the value base + y * w + x,
// modulo 256. In an 8 × 4 frame every pixel differs, so a misplaced one shows: with base 100,
// pixel (7, 3) is 131.
std::vector<uint8_t> copy_chunk(uint32_t w, uint32_t h, uint8_t base) {
  std::vector<uint8_t> data(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(base + i);
  return data;
}

// Times are negative and in units of 10 µs. The 0xAF12 speed is in milliseconds, so 66 gives
// -6600; the 0xAF11 speed counts seventieths of a second, so 5 gives 5 * 100000 / 70 = 7142 after
// truncation. The exact field wins only if it agrees with the speed: 6667 / 100 truncates to 66,
// which matches a speed of 66 but not 67. Zero or more than 30 seconds gives -20000.
TEST(FlicReader, FrameTimes) {
  struct Case {
    uint16_t magic;
    uint32_t speed;
    int32_t exact;
    int32_t expected;
  };
  const Case cases[] = {
      {0xAF12, 66, -6667, -6667},  // our own exact field
      {0xAF12, 66, 0, -6600},      // a foreign FLC
      {0xAF12, 67, -6667, -6700},  // an exact field that disagrees with the speed is ignored
      {0xAF12, 0, 0, -20000},
      {0xAF12, 30001, 0, -20000},
      {0xAF11, 5, 0, -7142},
      {0xAF11, 0, 0, -20000},
      {0xAF11, 2100, 0, -3000000},     // 30 seconds, the longest kept
      {0xAF11, 2101, 0, -20000},       // longer falls back as for FLC
      {0xAF11, 0x38000000, 0, -20000}, // would overflow the frame time
  };
  for (const Case &c : cases) {
    FlicHeader h;
    h.magic = c.magic;
    h.speed = c.speed;
    h.exact_time = c.exact;
    // Each case carries one real frame, because a file with a frame count of 0 is refused and
    // would never reach the frame time check.
    OpenFlic f(build_flic(h, {{{16, copy_chunk(8, 4, 0)}}}));
    ASSERT_NE(f.flic, nullptr);
    EXPECT_EQ(f.flic->frame_time, c.expected) << c.magic << " " << c.speed;
  }
}

TEST(FlicReader, RefusesBadHeaders) {
  FlicHeader h;
  const FlicFrame frame = {{16, copy_chunk(8, 4, 0)}};
  // Without explicit bytes the file is built from the header passed in; with them the header is
  // ignored.
  auto refused = [&](FlicHeader header, std::vector<uint8_t> bytes = {}) {
    if (bytes.empty()) bytes = build_flic(header, {frame});
    OpenFlic f(bytes);
    return f.flic == nullptr;
  };
  // The unchanged header has to open first. Otherwise the refusals below could come from something
  // other than the one field each of them alters.
  EXPECT_FALSE(refused(h));
  FlicHeader bad = h;
  bad.magic = 0xAF13;
  EXPECT_TRUE(refused(bad));
  bad = h;
  bad.frame_count = 0;
  EXPECT_TRUE(refused(bad));
  bad = h;
  bad.width = 4097;
  EXPECT_TRUE(refused(bad));
  bad = h;
  bad.height = 0;
  EXPECT_TRUE(refused(bad));
  auto bytes = build_flic(h, {frame});
  // 100 bytes end inside the 128-byte file header, so the header itself cannot be read in full.
  bytes.resize(100);
  EXPECT_TRUE(refused(h, bytes));
  test::TempDir dir;
  EXPECT_EQ(TOVFlicOpen(dir.file("missing").c_str()), nullptr);
}

TEST(FlicReader, NameWithoutExtensionTriesFlcThenFli) {
  test::TempDir dir;
  FlicHeader h;
  h.magic = 0xAF11;
  // Only the .fli file exists, so the search has to get past the missing .flc name. TOVFlicGetName
  // then reports the name that was really opened.
  test::write_all(dir.file("clip.fli"), build_flic(h, {{{16, copy_chunk(8, 4, 0)}}}));
  TOVFlic *flic = TOVFlicOpen(dir.file("clip").c_str());
  ASSERT_NE(flic, nullptr);
  EXPECT_EQ(std::string(TOVFlicGetName(flic, nullptr)), dir.file("clip.fli"));
  TOVFlicClose(flic);
}

TEST(FlicReader, PaletteChunks) {
  // Each packet is a skip, a count and the colours, and a skip counts on from the end of the
  // previous packet. The first packet skips 2 and sets entry 2; the second skips entry 3 and sets
  // entries 4 and 5. Entry 3 therefore stays 0 in the comparison of bytes 6 to 17.
  std::vector<uint8_t> p256 = {2, 0, /*packet*/ 2, 1, 10, 20, 30, /*packet*/ 1, 2, 1, 2, 3, 4, 5, 6};
  // Chunk type 11 holds 6-bit channels, widened by repeating the top bits: 63 becomes 255, 32
  // becomes 128 + 2 = 130, and 1, 2, 3 become 4, 8, 12.
  std::vector<uint8_t> p64 = {1, 0, 0, 2, 63, 32, 0, 1, 2, 3};
  OpenFlic f(build_flic({}, {{{4, p256}}, {{11, p64}}, {}}));
  ASSERT_NE(f.flic, nullptr);
  // The result is 2 when the frame carried a palette chunk and 1 when it did not, as the empty
  // third frame shows. The pointer from TOVFlicGetPalette is fetched once and must show the new
  // colours after the next call.
  EXPECT_EQ(f.next(), 2);
  const uint8_t *pal = TOVFlicGetPalette(f.flic);
  EXPECT_EQ(std::vector<uint8_t>(pal + 6, pal + 18), (std::vector<uint8_t>{10, 20, 30, 0, 0, 0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(f.next(), 2);
  EXPECT_EQ(std::vector<uint8_t>(pal, pal + 6), (std::vector<uint8_t>{255, 130, 0, 4, 8, 12}));
  EXPECT_EQ(f.next(), 1);
  // A count of 0 means 256 colours; a packet running past index 255 stops writing there.
  std::vector<uint8_t> full = {1, 0, 0, 0};
  for (int i = 0; i < 768; ++i) full.push_back(static_cast<uint8_t>(i));
  std::vector<uint8_t> past = {1, 0, 255, 3, 7, 7, 7, 8, 8, 8, 9, 9, 9};
  OpenFlic g(build_flic({}, {{{4, full}, {4, past}}}));
  EXPECT_EQ(g.next(), 2);
  const uint8_t *gp = TOVFlicGetPalette(g.flic);
  EXPECT_EQ(gp[3], 3);
  EXPECT_EQ(gp[765], 7);
}

TEST(FlicReader, PixelChunks) {
  // 8 × 4 frames; each chunk kind on top of a copied frame.
  const auto base = copy_chunk(8, 4, 100);
  // Every row starts with a packet count. Here a positive size repeats one byte and a negative
  // size copies that many literal bytes; the line delta below uses the signs the other way round.
  const std::vector<uint8_t> byte_run = {
      2, 3, 9, static_cast<uint8_t>(-5), 1, 2, 3, 4, 5,  // row 0: 9 9 9 1 2 3 4 5
      1, 8, 7,                                          // row 1: all 7
      1, 8, 6, 1, 8, 5};                                // rows 2, 3
  // Column skips count from the end of the previous packet. After 40 and 41 at x = 2 and 3, a skip
  // of 1 leaves x = 4 at its base value 100 + 12 = 112, and the run of three 50s fills x = 5 to 7.
  const std::vector<uint8_t> line_delta = {1, 0, 2, 0,  // skip 1 line, 2 lines
                                           2, 2, 2, 40, 41, 1, static_cast<uint8_t>(-3), 50,  // x2: 40 41, x5: 50 50 50
                                           0};                                                 // line 2: no packets
  // Sizes count pairs of bytes, so -2 repeats the pair 70 71 twice and covers four pixels. Words
  // ahead of a line's packet count are told apart by their top bits: 0xFFFE is -2 and skips two
  // lines, while 0x8044 sets the line's last pixel to 0x44. Neither uses up one of the 2 lines
  // announced.
  const std::vector<uint8_t> word_delta = {2, 0,                             // 2 lines with packets
                                           0xFE, 0xFF,                       // skip 2 lines
                                           0x44, 0x80,                       // last pixel of line 2 = 0x44
                                           1, 0, 2, 1, 60, 61,               // x2: 60 61
                                           1, 0, 0, static_cast<uint8_t>(-2), 70, 71};  // line 3: 70 71 70 71
  // Both deltas sit behind a fresh copy of the base picture in the same frame, so chunks must be
  // applied in file order and the untouched pixels have known values.
  OpenFlic f(build_flic({}, {{{16, base}}, {{15, byte_run}}, {{16, base}, {12, line_delta}},
                              {{16, base}, {7, word_delta}}, {{13, {}}}}));
  ASSERT_NE(f.flic, nullptr);
  EXPECT_EQ(f.next(), 1);
  EXPECT_EQ(f.at(7, 3), 131);
  EXPECT_EQ(f.next(), 1);
  EXPECT_EQ(std::vector<uint8_t>(f.buffer.begin(), f.buffer.begin() + 8), (std::vector<uint8_t>{9, 9, 9, 1, 2, 3, 4, 5}));
  EXPECT_EQ(f.at(0, 1), 7);
  EXPECT_EQ(f.at(7, 3), 5);
  EXPECT_EQ(f.next(), 1);
  EXPECT_EQ(f.at(2, 1), 40);
  EXPECT_EQ(f.at(3, 1), 41);
  EXPECT_EQ(f.at(4, 1), 112);
  EXPECT_EQ(f.at(5, 1), 50);
  EXPECT_EQ(f.at(7, 1), 50);
  EXPECT_EQ(f.at(0, 0), 100);
  EXPECT_EQ(f.next(), 1);
  EXPECT_EQ(f.at(7, 2), 0x44);
  EXPECT_EQ(f.at(2, 2), 60);
  EXPECT_EQ(f.at(3, 2), 61);
  EXPECT_EQ(std::vector<uint8_t>(f.buffer.begin() + 3 * 8, f.buffer.begin() + 3 * 8 + 5),
            (std::vector<uint8_t>{70, 71, 70, 71, 128}));
  EXPECT_EQ(f.next(), 1);
  EXPECT_EQ(f.at(0, 0), 0);
  EXPECT_EQ(f.at(7, 3), 0);
  // After the last frame it starts again with frame 1.
  EXPECT_EQ(f.next(), 1);
  EXPECT_EQ(f.at(7, 3), 131);
  // Going back from frame 2 to frame 1 must also work, although frames are otherwise decoded in
  // sequence. Pixel (0, 1) tells the two apart: 7 in frame 2, and 100 + 8 = 108 in frame 1.
  EXPECT_EQ(TOVFlicGoto(f.flic, 2, f.buffer.data()), 1);
  EXPECT_EQ(f.at(0, 1), 7);
  EXPECT_EQ(TOVFlicGoto(f.flic, 1, f.buffer.data()), 1);
  EXPECT_EQ(f.at(0, 1), 108);
}

TEST(FlicReader, WritesStayInsideTheBuffer) {
  // Runs and deltas that reach beyond the width and height, and a chunk that claims more
  // bytes than its frame holds: the sanitizers see no write outside the buffer.
  std::vector<uint8_t> byte_run;
  // Four rows of 127 pixels each, for a picture of 6 × 3, so the data overruns both the width and
  // the height.
  for (int row = 0; row < 4; ++row) byte_run.insert(byte_run.end(), {1, 127, 9});
  // The first line skip of 3 already lands below the last row, and 50 lines are announced after
  // it.
  const std::vector<uint8_t> line_delta = {3, 0, 50, 0, 1, 250, 100, 7, 7, 7};
  // 0xC000 read as a signed word skips 16384 lines. The packet that follows skips 255 columns and
  // announces 127 pairs while holding only one.
  const std::vector<uint8_t> word_delta = {3, 0, 0, 0xC0, 1, 0, 255, 127, 1, 1};
  FlicFrame oversized = {{15, byte_run}};
  FlicHeader narrow;
  narrow.width = 6;  // pitch 8: two padding columns that must stay clear
  narrow.height = 3;  // one padding row
  OpenFlic f(build_flic(narrow, {oversized, {{12, line_delta}}, {{7, word_delta}}}));
  ASSERT_NE(f.flic, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_GE(f.next(), 1);
  // The last visible pixel keeps the 9 from the first frame: the run was clipped at the picture's
  // edge rather than dropped, and the two deltas changed nothing there.
  EXPECT_EQ(f.at(5, 2), 9);
  // In the three picture rows the check starts at x = 6, and in the padding row at x = 0. The
  // buffer began as 0xEE, so a 0 here means the reader cleared the padding itself.
  for (uint32_t y = 0; y < f.flic->padded_height; ++y)
    for (uint32_t x = y < 3 ? f.flic->width : 0; x < f.flic->pitch; ++x) EXPECT_EQ(f.at(x, y), 0) << x << "," << y;
  auto bytes = build_flic({}, {{{16, copy_chunk(8, 4, 1)}}});
  // The first chunk begins after the 128-byte file header and the 16-byte frame header. Its pixels
  // must still decode in full: 1 + 31 = 32 at the last one.
  bytes[128 + 16] = 0xFF;  // the chunk's size claims far more than the frame
  bytes[128 + 17] = 0xFF;
  OpenFlic g(bytes);
  ASSERT_NE(g.flic, nullptr);
  EXPECT_EQ(g.next(), 1);
  EXPECT_EQ(g.at(7, 3), 32);
}

// A hand-built file with every chunk kind, cut short at every length and with bits
// flipped: each open and decode ends with an answer, inside the buffer.
TEST(FlicReader, TruncatedAndFlippedFiles) {
  const std::vector<uint8_t> palette = {1, 0, 0, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const std::vector<uint8_t> runs = {1, 8, 7, 1, 8, 6, 1, 8, 5, 1, 8, 4};
  const std::vector<uint8_t> line_delta = {1, 0, 1, 0, 1, 2, 2, 40, 41};
  const std::vector<uint8_t> word_delta = {1, 0, 0xFF, 0xFF, 1, 0, 2, 1, 60, 61};
  const auto good = build_flic({}, {{{4, palette}, {16, copy_chunk(8, 4, 1)}}, {{15, runs}}, {{12, line_delta}},
                                    {{11, palette}, {7, word_delta}}, {{13, {}}}});
  test::TempDir dir;
  const std::string name = dir.file("d.flc");
  // A refused file is a valid outcome, and decode results are not compared. The test passes if
  // every call returns and the sanitizers stay silent.
  auto play = [&](const std::vector<uint8_t> &bytes) {
    test::write_all(name, bytes);
    TOVFlic *flic = TOVFlicOpen(name.c_str());
    if (flic == nullptr) return;
    std::vector<uint8_t> buffer(static_cast<size_t>(flic->pitch) * flic->padded_height);
    // Runs through the clip twice and one step more, so the return from the last frame to the
    // first is covered too. The cap of 50 keeps a damaged frame count from making the loop very
    // long.
    for (uint32_t i = 0; i < 2 * std::min<uint32_t>(flic->frames, 50) + 1; ++i) TOVFlicGetNext(flic, buffer.data());
    TOVFlicGoto(flic, 3, buffer.data());
    TOVFlicClose(flic);
  };
  for (size_t cut = 0; cut < good.size(); cut += 3) play({good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)});
  std::minstd_rand random(5);
  for (int round = 0; round < 100; ++round) {
    auto damaged = good;
    for (int i = 0; i < 3; ++i) damaged[random() % damaged.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
    play(damaged);
  }
}

// Parses the written file's frames: (chunk types) per frame.
std::vector<std::vector<uint16_t>> chunk_types(const std::vector<uint8_t> &file) {
  std::vector<std::vector<uint16_t>> frames;
  size_t at = 128;
  while (at + 16 <= file.size()) {
    const uint32_t size = file[at] | file[at + 1] << 8 | file[at + 2] << 16 | static_cast<uint32_t>(file[at + 3]) << 24;
    const uint32_t count = file[at + 6] | file[at + 7] << 8;
    std::vector<uint16_t> types;
    size_t chunk = at + 16;
    for (uint32_t i = 0; i < count; ++i) {
      types.push_back(static_cast<uint16_t>(file[chunk + 4] | file[chunk + 5] << 8));
      chunk += file[chunk] | file[chunk + 1] << 8 | file[chunk + 2] << 16;
    }
    frames.push_back(types);
    at += size;
  }
  return frames;
}

// Reads a little-endian number of up to 4 bytes, starting from its highest byte: 0x12 0xAF gives
// 0xAF12.
uint32_t le(const std::vector<uint8_t> &b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
  return v;
}

TEST(FlicWriter, HeaderFieldsAndIdenticalFrames) {
  test::TempDir dir;
  const std::string name = dir.file("out");
  TOVOFlic *o = TOVOFlicCreate(name.c_str(), 320, 200, -6667);
  ASSERT_NE(o, nullptr);
  std::vector<uint8_t> frame(320 * 200, 3), palette(768, 0);
  palette[3] = 255;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(TOVOFlicPutNext(o, frame.data(), palette.data()), 1);
  frame[1000] = 4;
  // A null palette means no palette change, so this frame needs a pixel chunk only.
  EXPECT_EQ(TOVOFlicPutNext(o, frame.data(), nullptr), 1);
  const uint32_t size = TOVOFlicClose(o);
  // The name was passed without an extension, and the writer added .flc to it.
  const auto file = test::read_all(name + ".flc");
  ASSERT_EQ(size, file.size());
  EXPECT_EQ(le(file, 0, 4), file.size());
  EXPECT_EQ(le(file, 4, 2), 0xAF12u);
  EXPECT_EQ(le(file, 6, 2), 4u);
  EXPECT_EQ(le(file, 8, 2), 320u);
  EXPECT_EQ(le(file, 10, 2), 200u);
  EXPECT_EQ(le(file, 12, 2), 8u);
  EXPECT_EQ(le(file, 14, 2), 3u);
  // The speed field holds whole milliseconds, 6667 / 100 = 66, and the signed field at 26 keeps
  // the exact time. Reopening the file below gives -6667 again, not -6600.
  EXPECT_EQ(le(file, 16, 4), 66u);
  EXPECT_EQ(static_cast<int32_t>(le(file, 26, 4)), -6667);
  EXPECT_EQ(le(file, 38, 2), 6u);
  EXPECT_EQ(le(file, 40, 2), 5u);
  // The fields at 80 and 84 are the file offsets of the first two frames, so the second equals 128
  // plus the size of the first.
  EXPECT_EQ(le(file, 80, 4), 128u);
  EXPECT_EQ(le(file, 84, 4), 128 + le(file, 128, 4));
  const auto types = chunk_types(file);
  // The header counts 4 frames but the file holds 5. The ring frame turns the last picture back
  // into the first, here by restoring pixel 1000, so it also needs just one line delta.
  ASSERT_EQ(types.size(), 5u);  // 4 frames and the ring frame
  EXPECT_EQ(types[0], (std::vector<uint16_t>{4, 15}));
  EXPECT_TRUE(types[1].empty());
  EXPECT_TRUE(types[2].empty());
  EXPECT_EQ(types[3], (std::vector<uint16_t>{12}));  // 320 × 200 uses the line delta
  EXPECT_EQ(types[4], (std::vector<uint16_t>{12}));
  TOVFlic *flic = TOVFlicOpen((name + ".flc").c_str());
  ASSERT_NE(flic, nullptr);
  EXPECT_EQ(flic->frame_time, -6667);
  TOVFlicClose(flic);
}

TEST(FlicWriter, RefusesOddWidth) {
  test::TempDir dir;
  EXPECT_EQ(TOVOFlicCreate(dir.file("odd.flc").c_str(), 321, 200, -6667), nullptr);
  // The refusal has to come before any file is created, so nothing is left behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(FlicWriter, RandomRoundTrips) {
  std::minstd_rand random(2026);
  test::TempDir dir;
  for (int trial = 0; trial < 12; ++trial) {
    // Widths are even, from 2 to 80, because the writer refuses odd ones. Many of them are not
    // multiples of 4, which makes the reader's pitch differ from the width.
    const auto w = static_cast<uint32_t>(2 * (1 + random() % 40)), h = static_cast<uint32_t>(1 + random() % 30);
    const auto count = static_cast<uint32_t>(1 + random() % 6);
    const std::string name = dir.file("round" + std::to_string(trial) + ".flc");
    TOVOFlic *o = TOVOFlicCreate(name.c_str(), w, h, -static_cast<int32_t>(1000 + random() % 9000));
    ASSERT_NE(o, nullptr);
    std::vector<std::vector<uint8_t>> frames, palettes;
    std::vector<uint8_t> frame(static_cast<size_t>(w) * h), palette(768);
    for (auto &b : frame) b = static_cast<uint8_t>(random() % 4);
    for (auto &b : palette) b = static_cast<uint8_t>(random());
    for (uint32_t i = 0; i < count; ++i) {
      // Mixtures of unchanged areas, runs and noise, so every encoder gets its turn.
      const auto kind = static_cast<uint32_t>(random() % 4);
      for (size_t p = 0; p < frame.size(); ++p) {
        if (kind == 0 && random() % 8 == 0) frame[p] = static_cast<uint8_t>(random());
        if (kind == 1) frame[p] = static_cast<uint8_t>((p / 7) & 0xFF);
        if (kind == 2) frame[p] = static_cast<uint8_t>(random());
      }
      if (random() % 2) palette[random() % 768] = static_cast<uint8_t>(random());
      frames.push_back(frame);
      palettes.push_back(palette);
      // The frame passed has exactly width × height bytes: no row is read past its end.
      std::vector<uint8_t> exact(frame);
      ASSERT_EQ(TOVOFlicPutNext(o, exact.data(), palette.data()), 1);
    }
    ASSERT_GT(TOVOFlicClose(o), 0u);
    TOVFlic *flic = TOVFlicOpen(name.c_str());
    ASSERT_NE(flic, nullptr);
    ASSERT_EQ(flic->frames, count);
    std::vector<uint8_t> buffer(static_cast<size_t>(flic->pitch) * flic->padded_height);
    // The second round covers the step from the last frame back to the first and checks that the
    // pictures repeat. Palettes are compared in the first round only.
    for (uint32_t round = 0; round < 2; ++round) {
      for (uint32_t i = 0; i < count; ++i) {
        TOVFlicGetNext(flic, buffer.data());
        for (uint32_t y = 0; y < h; ++y) {
          // Rows are compared one at a time because they lie pitch bytes apart in the reader's
          // buffer but w bytes apart in the saved frame.
          ASSERT_EQ(std::memcmp(&buffer[static_cast<size_t>(y) * flic->pitch], &frames[i][static_cast<size_t>(y) * w], w), 0)
              << "trial " << trial << " frame " << i << " row " << y;
        }
        if (round == 0) {
          ASSERT_EQ(std::memcmp(TOVFlicGetPalette(flic), palettes[i].data(), 768), 0);
        }
      }
    }
    TOVFlicClose(flic);
  }
}

}  // namespace
}  // namespace tov
