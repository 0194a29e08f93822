// Sound input: wave files made by sox in every output format, headerless files, refused
// and broken wave files, rate conversion sequences, lists and sequences, Morvel and Vemo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "../core/temp_dir.h"
#include "avi_test_builder.h"
#include "platform/file_calls.h"
#include "sound_test_util.h"
#include "support/morvel_sound_writer.h"
#include "support/morvel_writer.h"
#include "support/self_play_packager.h"
#include "support/vemo_file_writer.h"
#include "tov_gfile.h"
#include "tov_sound.h"
#include "vemo/vemo_reader.h"

using namespace tov::test;

namespace {

struct WaveInfo {
  uint32_t rate, bits, channels;
  std::vector<uint8_t> data;
};

// The format and data chunk of a plain wave fixture (a 44-byte header as sox writes it).
WaveInfo wave_info(const std::string &name) {
  const std::vector<uint8_t> b = read_all(name);
  WaveInfo w{};
  w.channels = b[22] | b[23] << 8;
  w.rate = b[24] | b[25] << 8 | b[26] << 16 | b[27] << 24;
  w.bits = b[34] | b[35] << 8;
  const uint32_t size = b[40] | b[41] << 8 | b[42] << 16 | b[43] << 24;
  w.data.assign(b.begin() + 44, b.begin() + 44 + size);
  return w;
}

// Output frames for n source frames at source rate s and output rate r: every frame when
// the rates agree; averaging down gives a frame for each started group; interpolating up
// stops when the last source frame is read as the next one.
uint64_t expected_frames(uint64_t n, uint64_t s, uint64_t r) {
  if (r == s) return n;
  if (r < s) return (n - 1) * r / s + 1;
  return n < 2 ? 1 : std::max<uint64_t>(1, (n - 2) * r / s);
}

SFile *open_plain(const std::string &name, uint32_t rate = 0, uint32_t bits = 0, uint32_t channels = 0,
                  int32_t start = 0, int32_t end = 0) {
  Messages::list().clear();
  return SFileOpen(name.c_str(), rate, bits, channels, start, end, 0, 0, 0, 0, Messages::callback);
}

TEST(SFile, SoxWavesInEveryOutputFormat) {
  const char *fixtures[] = {"w11025_8m.wav", "w11025_16s.wav", "w22050_8s.wav", "w44100_8m.wav",
                            "w44100_16m.wav", "w44100_16s.wav"};
  for (const char *fixture : fixtures) {
    const WaveInfo w = wave_info(sound_fixture(fixture));
    const uint64_t n = w.data.size() / (w.bits * w.channels / 8);
    for (uint32_t rate : {11025u, 22050u, 44100u}) {
      for (uint32_t bits : {8u, 16u}) {
        for (uint32_t channels : {1u, 2u}) {
          SFile *s = open_plain(sound_fixture(fixture), rate, bits, channels);
          ASSERT_NE(s, nullptr) << fixture;
          const std::vector<uint8_t> out = read_sound(s, 1000);
          SFileClose(s);
          EXPECT_EQ(out.size(), expected_frames(n, w.rate, rate) * bits * channels / 8)
              << fixture << " to " << rate << "/" << bits << "/" << channels;
          if (rate == w.rate && bits == w.bits && channels == w.channels) {
            EXPECT_EQ(out, w.data) << fixture;
          }
        }
      }
    }
  }
}

TEST(SFile, EightBitSourcesWidenAndNarrowExactly) {
  const WaveInfo w = wave_info(sound_fixture("w11025_8m.wav"));
  SFile *s = open_plain(sound_fixture("w11025_8m.wav"), 0, 16, 0);
  ASSERT_NE(s, nullptr);
  const std::vector<int16_t> wide = samples16(read_sound(s));
  SFileClose(s);
  ASSERT_EQ(wide.size(), w.data.size());
  for (size_t i = 0; i < wide.size(); ++i) ASSERT_EQ(wide[i], (w.data[i] - 128) * 256);

  // 16 to 8 bits: value / 256 (toward zero) - 128, modulo 256.
  const std::vector<int16_t> values = {0, 255, 256, -1, -256, -257, 32767, -32768};
  TempDir dir;
  write_all(dir.file("v.wav"), wave_bytes(8000, 16, 1, pcm16(values)));
  s = open_plain(dir.file("v.wav"), 0, 8, 0);
  const std::vector<uint8_t> narrow = read_sound(s);
  SFileClose(s);
  EXPECT_EQ(narrow, (std::vector<uint8_t>{0x80, 0x80, 0x81, 0x80, 0x7F, 0x7F, 0xFF, 0x00}));
}

TEST(SFile, StartAndEndCutWholeFrames) {
  const WaveInfo w = wave_info(sound_fixture("w22050_16m.wav"));
  SFile *s = open_plain(sound_fixture("w22050_16m.wav"), 0, 0, 0, 1000, 3000);
  ASSERT_NE(s, nullptr);
  const std::vector<uint8_t> out = read_sound(s, 3000);
  ASSERT_EQ(out.size(), 88200u);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), w.data.begin() + 44100));
  // A reset gives the same range again.
  SFileReset(s);
  EXPECT_EQ(read_sound(s, 777), out);
  SFileClose(s);

  // A start past the end applies no cut; end 0 runs to the end; negative counts as ms.
  s = open_plain(sound_fixture("w22050_16m.wav"), 0, 0, 0, 60000, 0);
  EXPECT_EQ(read_sound(s).size(), w.data.size());
  SFileClose(s);
  s = open_plain(sound_fixture("w22050_16m.wav"), 0, 0, 0, -3000, 0);
  EXPECT_EQ(read_sound(s).size(), w.data.size() - 132300);
  SFileClose(s);
}

TEST(SFile, RateConversionSequences) {
  TempDir dir;
  const std::vector<int16_t> f = {0, 100, 1000, 1001, -50, 50, 7, 9, 400};
  // 22050 to 11025 averages pairs (the last one alone).
  write_all(dir.file("a.wav"), wave_bytes(22050, 16, 1, pcm16(f)));
  SFile *s = open_plain(dir.file("a.wav"), 11025, 16, 1);
  EXPECT_EQ(samples16(read_sound(s)), (std::vector<int16_t>{50, 1000, 0, 8, 400}));
  SFileClose(s);
  // 11025 to 22050: frames 0 and 1, then the midpoint of k and k + 1 and frame k + 1 in turn.
  write_all(dir.file("b.wav"), wave_bytes(11025, 16, 1, pcm16(f)));
  s = open_plain(dir.file("b.wav"), 22050, 16, 1);
  EXPECT_EQ(samples16(read_sound(s, 6)),
            (std::vector<int16_t>{0, 100, 550, 1000, 1000, 1001, 475, -50, 0, 50, 28, 7, 8, 9}));
  SFileClose(s);
  // Stereo to mono gives (left + right) / 2; mono to stereo copies.
  write_all(dir.file("c.wav"), wave_bytes(8000, 16, 2, pcm16({10, 20, -7, 0, 5, 5})));
  s = open_plain(dir.file("c.wav"), 0, 0, 1);
  EXPECT_EQ(samples16(read_sound(s)), (std::vector<int16_t>{15, -3, 5}));
  SFileClose(s);
  write_all(dir.file("d.wav"), wave_bytes(8000, 16, 1, pcm16({3, -4})));
  s = open_plain(dir.file("d.wav"), 0, 0, 2);
  EXPECT_EQ(samples16(read_sound(s)), (std::vector<int16_t>{3, 3, -4, -4}));
  SFileClose(s);
}

TEST(SFile, HeaderlessFiles) {
  const std::vector<uint8_t> raw = read_all(sound_fixture("r22050_16s.raw"));
  const uint32_t word = 1 | 2 | (22050 << 3);
  SFile *s = SFileOpen(sound_fixture("r22050_16s.raw").c_str(), 0, 0, 0, 0, 0, 0, word, 400, 0, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(read_sound(s), std::vector<uint8_t>(raw.begin() + 400, raw.end()));
  SFileClose(s);
  // An offset past the end leaves the last byte (less than a frame: no sound).
  s = SFileOpen(sound_fixture("r22050_16s.raw").c_str(), 0, 0, 0, 0, 0, 0, word, 0, 1, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(read_sound(s).empty());
  SFileClose(s);
  // The same bytes as 8-bit mono at the word's rate.
  s = SFileOpen(sound_fixture("r22050_16s.raw").c_str(), 0, 0, 0, 0, 0, 0, 11025 << 3, 0, 0, nullptr);
  EXPECT_EQ(read_sound(s), raw);
  SFileClose(s);
}

TEST(SFile, RefusesWhatIsNoPcmWave) {
  TempDir dir;
  const std::vector<uint8_t> pcm(64, 0x80);
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> truncated_header = wave_bytes(8000, 8, 1, pcm);
  truncated_header.resize(30);
  const std::vector<Case> cases = {
      {"zero_channels.wav", wave_bytes(8000, 8, 0, pcm)},  {"zero_rate.wav", wave_bytes(0, 8, 1, pcm)},
      {"zero_bits.wav", wave_bytes(8000, 0, 1, pcm)},      {"bits12.wav", wave_bytes(8000, 12, 1, pcm)},
      {"three_channels.wav", wave_bytes(8000, 8, 3, pcm)}, {"tag3.wav", wave_bytes(8000, 16, 1, pcm, 3)},
      {"short.wav", truncated_header},                     {"empty.wav", {}},
  };
  for (const Case &c : cases) {
    write_all(dir.file(c.name), c.bytes);
    EXPECT_EQ(open_plain(dir.file(c.name)), nullptr) << c.name;
    EXPECT_EQ(Messages::last_error(), "Error opening the audio input file.") << c.name;
  }
  for (const char *fixture : {"alaw.wav", "pcm24.wav", "float.wav", "ima.wav"}) {
    EXPECT_EQ(open_plain(sound_fixture(fixture)), nullptr) << fixture;
    EXPECT_EQ(Messages::last_error(), "Error opening the audio input file.") << fixture;
  }
  EXPECT_EQ(open_plain(dir.file("missing.wav")), nullptr);
}

// A chunk of odd length is followed by a pad byte that keeps the next chunk at an even
// offset. Text tags (a "LIST" "INFO" chunk with an odd-length string) stand before the
// format or the data in many files; the reader steps over them and their pad byte.
TEST(SFile, OddChunksBeforeFormatAndDataArePaddedOver) {
  TempDir dir;
  const std::vector<uint8_t> pcm = pcm16({100, -200, 300, -400, 500});
  using Part = std::function<void(Bytes &)>;
  const Part tag = [](Bytes &b) { b.list("INFO", [](Bytes &info) { info.text("ICMT").le32(3).text("abc"); }); };
  const Part one_byte = [](Bytes &b) { b.chunk("note", [](Bytes &c) { c.text("x"); }); };
  const Part format = [](Bytes &b) { b.chunk("fmt ", [](Bytes &f) { f.append(pcm_format(1, 8000, 16)); }); };
  const Part data = [&pcm](Bytes &b) { b.chunk("data", [&pcm](Bytes &d) { d.append(pcm); }); };
  const struct {
    const char *what;
    std::vector<Part> parts;
  } cases[] = {
      {"a tag before the format", {tag, format, data}},
      {"a tag between the format and the data", {format, tag, data}},
      {"one-byte chunks before both", {one_byte, format, one_byte, data}},
  };
  for (const auto &c : cases) {
    Bytes file;
    file.chunk("RIFF", [&c](Bytes &riff) {
      riff.text("WAVE");
      for (const Part &part : c.parts) part(riff);
    });
    write_all(dir.file("tagged.wav"), file.data);
    SFile *s = open_plain(dir.file("tagged.wav"));
    ASSERT_NE(s, nullptr) << c.what << ": " << Messages::last_error();
    EXPECT_EQ(read_sound(s), pcm) << c.what;
    SFileClose(s);
  }
}

TEST(SFile, DataSizePastTheEndIsCut) {
  TempDir dir;
  std::vector<uint8_t> b = wave_bytes(8000, 8, 1, std::vector<uint8_t>(100, 0x90));
  b[40] = 0xFF;
  b[41] = 0xFF;
  b[42] = 0xFF;
  b[43] = 0x7F;
  write_all(dir.file("long.wav"), b);
  SFile *s = open_plain(dir.file("long.wav"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(read_sound(s), std::vector<uint8_t>(100, 0x90));
  SFileClose(s);
}

TEST(SFile, NameWithoutExtensionTriesWav) {
  TempDir dir;
  write_all(dir.file("tone.wav"), wave_bytes(8000, 8, 1, std::vector<uint8_t>(10, 0x81)));
  SFile *s = open_plain(dir.file("tone"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(read_sound(s).size(), 10u);
  SFileClose(s);
}

TEST(SFile, ProgressReports) {
  // Kind 1 while the record has read nothing into a buffer of its own: a file's first
  // read, and every read of a list, which reads through its members' buffers.
  TempDir dir;
  const std::string wave = sound_fixture("w11025_8m.wav");
  write_all(dir.file("four.lst"), [&] {
    std::string text;
    for (int i = 0; i < 4; ++i) text += "\"" + wave + "\"\n";
    return std::vector<uint8_t>(text.begin(), text.end());
  }());
  using Report = std::pair<std::string, int32_t>;
  const struct {
    std::string name;
    uint32_t piece;  // bytes asked for per read
    int reads;
    std::vector<Report> expected;
  } cases[] = {
      // The first read fills the 16 KB buffer with the whole file.
      {wave, 1378, 2, {{"Processing sound data (0%)...", 1}, {"Processing sound data (100%)...", 0}}},
      // One member per read.
      {dir.file("four.lst"),
       16384,
       4,
       {{"Processing sound data (0%)...", 1},
        {"Processing sound data (25%)...", 1},
        {"Processing sound data (50%)...", 1},
        {"Processing sound data (75%)...", 1}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SFile *s = open_plain(c.name);
    ASSERT_NE(s, nullptr);
    std::vector<uint8_t> buffer(c.piece);
    for (int i = 0; i < c.reads; ++i) EXPECT_NE(SFileGet(s, buffer.data(), c.piece), 0u);
    SFileClose(s);
    EXPECT_EQ(Messages::list(), c.expected);
  }
}

TEST(SFileList, TwoFormatsInOneList) {
  TempDir dir;
  const std::string a = sound_fixture("w11025_8m.wav");
  const std::string b = sound_fixture("w22050_8s.wav");
  write_all(dir.file("two.lst"), [&] {
    const std::string text = "\"" + a + "\"\r\n# a comment\r\n\r\n\"" + b + "\"\n";
    return std::vector<uint8_t>(text.begin(), text.end());
  }());
  SFile *s = open_plain(dir.file("two.lst"));
  ASSERT_NE(s, nullptr);
  const std::vector<uint8_t> out = read_sound(s, 500);
  SFileClose(s);
  // Both in the first member's format: 11025 Hz 8-bit mono.
  SFile *first = open_plain(a);
  SFile *second = open_plain(b, 11025, 8, 1);
  std::vector<uint8_t> expected = read_sound(first);
  const std::vector<uint8_t> tail = read_sound(second);
  expected.insert(expected.end(), tail.begin(), tail.end());
  SFileClose(first);
  SFileClose(second);
  EXPECT_EQ(out, expected);

  // The requested format wins; a start skips across the first member.
  s = open_plain(dir.file("two.lst"), 22050, 16, 2, 300, 0);
  ASSERT_NE(s, nullptr);
  // 300 ms is 26460 bytes: 22048 of the first member, then 50 ms into the second; the
  // list holds 22048 + 22048 - 26460 bytes.
  second = open_plain(b, 22050, 16, 2, 50, 0);
  const std::vector<uint8_t> cut = read_sound(s);
  const std::vector<uint8_t> rest = read_sound(second);
  ASSERT_EQ(cut.size(), 17636u);
  EXPECT_TRUE(std::equal(cut.begin(), cut.end(), rest.begin()));
  SFileClose(second);
  SFileClose(s);
}

TEST(SFileList, RepeatsSequencesAndErrors) {
  TempDir dir;
  for (int n : {5, 6, 7}) {
    write_all(dir.file("snd0" + std::to_string(n) + ".wav"),
              wave_bytes(8000, 8, 1, std::vector<uint8_t>(4, static_cast<uint8_t>(n))));
  }
  const auto text_file = [&](const std::string &name, const std::string &text) {
    write_all(dir.file(name), std::vector<uint8_t>(text.begin(), text.end()));
  };
  // A sequence name with two "?" from 5 to 7.
  SFile *s = open_plain(dir.file("snd??.wav") + "*5-7");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(read_sound(s), (std::vector<uint8_t>{5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7}));
  SFileClose(s);

  // /L on a plain line plays it that often; on a sequence line it plays the whole run.
  text_file("rep.lst", "\"" + dir.file("snd05.wav") + "\" /L3\n\"" + dir.file("snd??.wav") + "*6-7\" /L2\n");
  s = open_plain(dir.file("rep.lst"));
  ASSERT_NE(s, nullptr);
  std::vector<uint8_t> expected;
  for (int n : {5, 5, 5, 6, 7, 6, 7}) expected.insert(expected.end(), 4, static_cast<uint8_t>(n));
  EXPECT_EQ(read_sound(s, 3), expected);
  SFileReset(s);
  EXPECT_EQ(read_sound(s, 64), expected);
  SFileClose(s);

  // A list that names itself, directly or through another, fails instead of recursing.
  text_file("self.lst", "\"" + dir.file("self.lst") + "\"\n");
  EXPECT_EQ(open_plain(dir.file("self.lst")), nullptr);
  EXPECT_EQ(Messages::last_error(), "Error opening the audio input file.");
  text_file("x.lst", "\"" + dir.file("snd05.wav") + "\"\n\"" + dir.file("y.lst") + "\"\n");
  text_file("y.lst", "\"" + dir.file("x.lst") + "\"\n");
  EXPECT_EQ(open_plain(dir.file("x.lst")), nullptr);

  text_file("empty.lst", "# nothing\n\n");
  EXPECT_EQ(open_plain(dir.file("empty.lst")), nullptr);
  EXPECT_EQ(Messages::last_error(), "No files in the list file.");

  // A huge repeat count is counted, not opened again at open.
  text_file("many.lst", "\"" + dir.file("snd06.wav") + "\" /L1000000000\n");
  s = open_plain(dir.file("many.lst"));
  ASSERT_NE(s, nullptr);
  SFileClose(s);
}

TEST(SFileList, FoldersThatReadLikeSwitches) {
  // Names in folders that read like switches: the folders stay in the name and only the
  // entry's switches count.
  TempDir dir;
  const auto pcm = [](int n) {
    std::vector<uint8_t> bytes(16);
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(n * 16 + i);
    return bytes;
  };
  const std::pair<const char *, int> files[] = {
      {"s4/t1.wav", 1}, {"s4/t2.wav", 2}, {"e10/b.wav", 3}, {"my clips/l3/c.wav", 4}, {"S1x/d.wav", 5}};
  for (const auto &[name, n] : files) {
    std::filesystem::create_directories(std::filesystem::path(dir.file(name)).parent_path());
    write_all(dir.file(name), wave_bytes(8000, 8, 1, pcm(n)));
  }
  // Each row: the list's lines with "@" for the folder, and the sound as (file, first
  // byte, end byte) pieces; at 8000 Hz a millisecond is 8 bytes.
  struct Piece {
    int n, from, to;
  };
  const struct {
    const char *lines;
    std::vector<Piece> sound;
  } cases[] = {
      {"@/s4/t1.wav\n", {{1, 0, 16}}},
      {"@/e10/b.wav /L2\n", {{3, 0, 16}, {3, 0, 16}}},
      {"@/my clips/l3/c.wav /S1\n", {{4, 8, 16}}},
      {"@/S1x/d.wav /E1\n@/s4/t?.wav*1-2\n", {{5, 0, 8}, {1, 0, 16}, {2, 0, 16}}},
      // Switches in front of the name, a quoted name, a switch right after the closing
      // quote and one glued to an existing file.
      {"/E1 @/s4/t1.wav\n/L2 @/e10/b.wav /S1\n", {{1, 0, 8}, {3, 8, 16}, {3, 8, 16}}},
      {"\"@/my clips/l3/c.wav\" /S1\n\"@/S1x/d.wav\"/E1\n", {{4, 8, 16}, {5, 0, 8}}},
      {"@/e10/b.wav/L2\n@/s4/t2.wav/E1/L2\n", {{3, 0, 16}, {3, 0, 16}, {2, 0, 8}, {2, 0, 8}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.lines);
    std::string text = c.lines;
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) text.replace(at, 1, dir.path().string());
    write_all(dir.file("list.lst"), std::vector<uint8_t>(text.begin(), text.end()));
    std::vector<uint8_t> expected;
    for (const Piece &p : c.sound) {
      const std::vector<uint8_t> bytes = pcm(p.n);
      expected.insert(expected.end(), bytes.begin() + p.from, bytes.begin() + p.to);
    }
    SFile *s = open_plain(dir.file("list.lst"));
    EXPECT_EQ(s != nullptr ? read_sound(s) : std::vector<uint8_t>{}, expected) << Messages::last_error();
    SFileClose(s);
  }
}

TEST(SFileList, ExistingNamesInTheRootFolderAreNoSwitches) {
  // A file right in the root folder has a first word without another "/"; it is a name.
  const RootEntry file("/s4XXXXXX.wav", false);
  if (file.name().empty()) GTEST_SKIP() << "the root folder cannot be written";
  std::vector<uint8_t> pcm(16);
  for (int i = 0; i < 16; ++i) pcm[i] = static_cast<uint8_t>(i);
  write_all(file.name(), wave_bytes(8000, 8, 1, pcm));
  TempDir dir;
  const std::string text = file.name() + " /E1\n/L2 " + file.name() + "\n";
  write_all(dir.file("list.lst"), std::vector<uint8_t>(text.begin(), text.end()));
  std::vector<uint8_t> expected(pcm.begin(), pcm.begin() + 8);
  expected.insert(expected.end(), pcm.begin(), pcm.end());
  expected.insert(expected.end(), pcm.begin(), pcm.end());
  SFile *s = open_plain(dir.file("list.lst"));
  EXPECT_EQ(s != nullptr ? read_sound(s) : std::vector<uint8_t>{}, expected) << Messages::last_error();
  SFileClose(s);
}

// The members a repeat test plays: wave files at, above and below the list's rate, a cut
// line, a Morvel clip, a Vemo clip, a list, an AVI and a QuickTime movie; each copied into
// dir so that it can be removed while the list plays it.
struct RepeatCase {
  const char *member;
  uint32_t rate, bits, channels;  // the list's format (0: the member's own)
  int32_t start, end;             // on the list line
  bool kept_open;                 // played again from the open member
};

void write_repeat_members(const TempDir &dir) {
  MorvelFile morvel;
  morvel.frame_time = -10000;
  morvel.tracks[0] = track_word(8000, false, false);
  for (int f = 0; f < 3; ++f) {
    Frame frame;
    frame.sound[0] = raw_sound_chunk(pattern_bytes(800, static_cast<uint32_t>(f + 1)));
    frame.video = pattern_bytes(16, 9);
    morvel.frames.push_back(frame);
  }
  write_all(dir.file("clip.mrv"), write_morvel(morvel));
  VemoFixturePlan plan;
  plan.frames = 4;
  plan.rate_numerator = 10;
  VemoFixtureTrack track;
  track.rate = 22050;
  track.packets_per_frame = {2};
  plan.tracks.push_back(track);
  write_all(dir.file("clip.vmo"), vemo_write_fixture(plan).bytes);
  const std::string inner = "\"" + sound_fixture("w11025_8m.wav") + "\"\n\"" + sound_fixture("w22050_8s.wav") + "\"\n";
  write_all(dir.file("inner.lst"), std::vector<uint8_t>(inner.begin(), inner.end()));
  for (const char *name : {"sound/w11025_8m.wav", "sound/w22050_8s.wav", "sound/w44100_16s.wav", "avi/gst_bgr_s16.avi",
                           "quicktime/gst_s16be.mov"}) {
    std::filesystem::copy_file(std::string(TOV_TEST_DATA_DIR) + "/" + name,
                               dir.file(std::filesystem::path(name).filename().string()));
  }
}

// A line played many times gives the member's own bytes every time, in the list's format.
// A member whose reset replays it exactly stays open from play to play, so its file may go
// once the first bytes came; Morvel and Vemo clips, whose sound decoders carry state from
// packet to packet, are opened afresh.
TEST(SFileList, RepeatedMemberPlaysEveryTimeFromTheOpenFile) {
  TempDir dir;
  write_repeat_members(dir);
  const RepeatCase cases[] = {
      {"w11025_8m.wav", 0, 0, 0, 0, 0, true},        {"w22050_8s.wav", 44100, 16, 2, 0, 0, true},
      {"w44100_16s.wav", 11025, 8, 1, 20, 70, true}, {"clip.mrv", 0, 0, 0, 0, 0, false},
      {"clip.mrv", 11025, 16, 2, 2, 0, false},       {"clip.vmo", 0, 0, 0, 0, 0, false},
      {"inner.lst", 0, 0, 0, 0, 0, true},            {"inner.lst", 8000, 16, 1, 30, 0, true},
      {"gst_bgr_s16.avi", 0, 0, 0, 0, 0, true},      {"gst_s16be.mov", 22050, 8, 2, 0, 0, true},
  };
  constexpr int kPlays = 4;
  for (const RepeatCase &c : cases) {
    const std::string member = dir.file(c.member);
    const std::string copy = member + ".kept";
    std::filesystem::copy_file(member, copy, std::filesystem::copy_options::overwrite_existing);
    SFile *alone = open_plain(member, c.rate, c.bits, c.channels, -c.start, -c.end);
    ASSERT_NE(alone, nullptr) << c.member;
    const std::vector<uint8_t> once = read_sound(alone, 1000);
    SFileClose(alone);
    ASSERT_FALSE(once.empty()) << c.member;
    std::vector<uint8_t> expected;
    for (int k = 0; k < kPlays; ++k) expected.insert(expected.end(), once.begin(), once.end());

    const std::string line = "\"" + member + "\" /S" + std::to_string(c.start) + " /E" + std::to_string(c.end) +
                             " /L" + std::to_string(kPlays) + "\n";
    write_all(dir.file("rep.lst"), std::vector<uint8_t>(line.begin(), line.end()));
    SFile *s = open_plain(dir.file("rep.lst"), c.rate, c.bits, c.channels);
    ASSERT_NE(s, nullptr) << c.member;
    // The list's length counts each play at its converted length, which may be a little
    // less than what a play gives when averaging down: the last play is cut there.
    expected.resize(std::min<size_t>(expected.size(), s->total));
    std::vector<uint8_t> out(64);
    out.resize(SFileGet(s, out.data(), static_cast<uint32_t>(out.size())));
    if (c.kept_open) std::filesystem::remove(member);
    const std::vector<uint8_t> rest = read_sound(s, 700);
    out.insert(out.end(), rest.begin(), rest.end());
    SFileClose(s);
    EXPECT_EQ(out, expected) << c.member;
    std::filesystem::rename(copy, member);
  }
}

// A list's start inside a long run of repeats: the repeats it passes whole are counted,
// not opened, and the one it ends in starts that much later.
TEST(SFileList, StartInsideRepeatsCountsThePlaysItPasses) {
  TempDir dir;
  const std::vector<uint8_t> pcm = pattern_bytes(80, 3);  // 10 ms at 8,000 Hz
  write_all(dir.file("m.wav"), wave_bytes(8000, 8, 1, pcm));
  const std::string line = "\"" + dir.file("m.wav") + "\" /L5\n";
  write_all(dir.file("five.lst"), std::vector<uint8_t>(line.begin(), line.end()));
  // 25 ms: two plays whole, then 5 ms into the third.
  SFile *s = open_plain(dir.file("five.lst"), 0, 0, 0, 25, 0);
  ASSERT_NE(s, nullptr);
  std::vector<uint8_t> expected(pcm.begin() + 40, pcm.end());
  for (int k = 0; k < 2; ++k) expected.insert(expected.end(), pcm.begin(), pcm.end());
  EXPECT_EQ(read_sound(s, 30), expected);
  SFileClose(s);

  const std::string many = "\"" + dir.file("m.wav") + "\" /L2000000000\n";
  write_all(dir.file("many.lst"), std::vector<uint8_t>(many.begin(), many.end()));
  const uint64_t calls = tov::platform::file_call_count();
  s = open_plain(dir.file("many.lst"), 0, 0, 0, 1000005, 0);  // 100,000 plays and 5 ms
  ASSERT_NE(s, nullptr);
  std::vector<uint8_t> out(80);
  out.resize(SFileGet(s, out.data(), static_cast<uint32_t>(out.size())));
  SFileClose(s);
  EXPECT_EQ(out, std::vector<uint8_t>(pcm.begin() + 40, pcm.end()));
  EXPECT_LT(tov::platform::file_call_count() - calls, 100u);
}

// A member that gives nothing, or that cannot be opened again, is not tried again for each
// of its repeats.
TEST(SFileList, RepeatsOfAMemberThatGivesNothingCostNothing) {
  TempDir dir;
  // Three bytes of 16-bit stereo data: no whole sample frame.
  write_all(dir.file("short.wav"), wave_bytes(8000, 16, 2, {1, 2, 3}));
  for (const char *name : {"short.wav", "gone.wav"}) {
    write_all(dir.file("gone.wav"), wave_bytes(8000, 8, 1, pattern_bytes(80, 5)));
    const std::string line = "\"" + dir.file(name) + "\" /L100000\n";
    write_all(dir.file("rep.lst"), std::vector<uint8_t>(line.begin(), line.end()));
    SFile *s = open_plain(dir.file("rep.lst"), 44100, 16, 2);
    ASSERT_NE(s, nullptr) << name;
    std::filesystem::remove(dir.file("gone.wav"));
    const uint64_t calls = tov::platform::file_call_count();
    EXPECT_TRUE(read_sound(s).empty()) << name;
    EXPECT_LT(tov::platform::file_call_count() - calls, 100u) << name;
    SFileClose(s);
  }
}

TEST(SFileMorvel, TracksCutsAndMessages) {
  TempDir dir;
  MorvelFile file;
  file.frame_time = -10000;  // 100 ms frames
  file.tracks[1] = track_word(8000, false, false);
  std::vector<uint8_t> sound;
  for (int f = 0; f < 5; ++f) {
    Frame frame;
    const std::vector<uint8_t> pcm = pattern_bytes(800, static_cast<uint32_t>(f + 1));
    frame.sound[1] = raw_sound_chunk(pcm);
    sound.insert(sound.end(), pcm.begin(), pcm.end());
    frame.video = pattern_bytes(16, 9);
    file.frames.push_back(frame);
  }
  write_all(dir.file("clip.mrv"), write_morvel(file));
  SFile *s = open_plain(dir.file("clip"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(read_sound(s, 300), sound);
  SFileClose(s);
  // Start -2 begins at frame 2; end -3 ends after frame 3.
  s = open_plain(dir.file("clip.mrv"), 0, 0, 0, -2, -3);
  EXPECT_EQ(read_sound(s, 512), std::vector<uint8_t>(sound.begin() + 800, sound.begin() + 2400));
  SFileClose(s);
  Messages::list().clear();
  EXPECT_EQ(SFileOpen(dir.file("clip.mrv").c_str(), 0, 0, 0, 0, 0, 3, 0, 0, 0, Messages::callback), nullptr);
  EXPECT_EQ(Messages::last_error(), "No sound found in the specified Morvel track.");
  file.tracks[1] = 0;
  for (Frame &frame : file.frames) frame.sound[1].clear();
  write_all(dir.file("quiet.mrv"), write_morvel(file));
  EXPECT_EQ(open_plain(dir.file("quiet.mrv")), nullptr);
  EXPECT_EQ(Messages::last_error(), "No sound found in the Morvel file.");
}

TEST(SFileVemo, TrackSoundThroughTheReader) {
  TempDir dir;
  VemoFixturePlan plan;
  plan.frames = 6;
  plan.rate_numerator = 10;
  VemoFixtureTrack track;
  track.rate = 22050;
  track.packets_per_frame = {2};
  plan.tracks.push_back(track);
  const VemoFixture fixture = vemo_write_fixture(plan);
  write_all(dir.file("clip.vmo"), fixture.bytes);
  // What the reader itself gives, frame by frame.
  tov::VemoReader *reader = tov::VemoOpenReader(dir.file("clip.vmo").c_str(), tov::kVemoOpenCallerThread);
  ASSERT_NE(reader, nullptr);
  tov::VemoTrackDecoder *decoder = tov::VemoCreateTrackDecoder(reader, 0);
  std::vector<uint8_t> direct;
  std::vector<uint8_t> frame(decoder->largest_output + 8);
  for (uint32_t f = 0; f < plan.frames; ++f) {
    const uint32_t got = tov::VemoDecodeTrackAudio(decoder, frame.data());
    direct.insert(direct.end(), frame.begin(), frame.begin() + got);
    tov::VemoAdvanceFrame(reader);
  }
  tov::VemoDestroyTrackDecoder(decoder);
  tov::VemoCloseReader(reader);

  SFile *s = open_plain(dir.file("clip"));
  ASSERT_NE(s, nullptr);
  const std::vector<uint8_t> out = read_sound(s, 1000);
  SFileClose(s);
  // 0.6 s of 22050 Hz 16-bit mono, as far as the frames hold it.
  const size_t total = 26460;
  ASSERT_EQ(out.size(), std::min(total, direct.size()));
  EXPECT_TRUE(std::equal(out.begin(), out.end(), direct.begin()));
  EXPECT_EQ(SFileOpen(dir.file("clip.vmo").c_str(), 0, 0, 0, 0, 0, 1, 0, 0, 0, Messages::callback), nullptr);
  EXPECT_EQ(Messages::last_error(), "No sound found in the Vemo file.");
}

TEST(SFileVemo, DamagedIndexIsReportedNotReadAsSilence) {
  // Seeds of the sound reader's fuzz target (a mode byte, then the file). A frame whose
  // index entries are damaged ends the sound with the Vemo reading warning; the frames
  // before it are read.
  const std::string seeds = std::string(TOV_TEST_DATA_DIR) + "/../../fuzz/corpus/sfile_fuzz/";
  constexpr uint32_t kAsStored = 0xFFFFFFFF;
  const struct {
    const char *what, *seed;
    uint32_t track;
    uint32_t first_entry;  // index entry 0 written over, or kAsStored
    size_t bytes;
    bool warned;
  } cases[] = {
      {"runs backwards from frame 1", "vemo_313a48ecd559e798d35acef5b054602143b79651", 1, kAsStored, 0, true},
      {"runs backwards from frame 1, one track", "vemo_b7886a24e745e37d66a6ce50a129d2b1fbb18238", 0, kAsStored, 0,
       true},
      {"runs backwards at frame 2: frame 1's sound, then the warning",
       "vemo_a461a2c679bcf2ef8079ea78dae807b552a2ce33", 0, kAsStored, 1920, true},
      {"every entry past the end of the file", "vemo_040868763e9b0925d91ba1be6788fa03c60c96b3", 0, kAsStored, 0,
       true},
      // Entry 0 of a two-track file at the index itself, 20 bytes before the first frame.
      {"starts before the first frame", "vemo_made_1", 0, 68 | 1, 0, true},
      {"undamaged", "vemo_made_1", 0, kAsStored, 6400, false},
  };
  TempDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> file = read_all(seeds + c.seed);
    ASSERT_GT(file.size(), 1u);
    file.erase(file.begin());
    if (c.first_entry != kAsStored) {
      const uint32_t tracks = file[40] | file[41] << 8 | file[42] << 16 | file[43] << 24;
      const size_t at = 44 + 12 * size_t{tracks};
      for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(c.first_entry >> (8 * i));
    }
    write_all(dir.file("seed.vmo"), file);
    Messages::list().clear();
    SFile *s = SFileOpen(dir.file("seed.vmo").c_str(), 0, 0, 0, 0, 0, c.track, 0, 0, 0, Messages::callback);
    ASSERT_NE(s, nullptr) << Messages::last_error();
    EXPECT_EQ(read_sound(s).size(), c.bytes);
    SFileClose(s);
    const auto warnings = std::count_if(Messages::list().begin(), Messages::list().end(), [](const auto &m) {
      return m.second == 4 &&
             m.first.rfind("Crashed while reading this Vemo file (possibly corrupted)!!", 0) == 0;
    });
    EXPECT_EQ(warnings, c.warned ? 1 : 0);
  }
}

TEST(SFile, CommandLineSwitches) {
  struct Case {
    const char *line;
    uint32_t rate, bits, channels;
    int32_t start, end;
    uint32_t track, raw, skip;
  };
  const Case cases[] = {
      {"in.wav", 0, 0, 0, 0, 0, 0, 0, 0},
      {"in.wav /R22050 /B8 /C1 /S-5 /E2000 /T2", 22050, 8, 1, -5, 2000, 2, 0, 0},
      {"in.raw /Y4 /K100", 0, 0, 0, 0, 0, 0, 3 + 11025 * 8, 100},
      {"in.raw /Y2 /D44100", 0, 0, 0, 0, 0, 0, 1 + 44100 * 8, 0},
      {"in.raw /Y9 /K100 /D8000", 0, 0, 0, 0, 0, 0, 9, 0},
  };
  for (const Case &c : cases) {
    char line[128];
    std::strcpy(line, c.line);
    uint32_t rate, bits, channels, track, raw, skip;
    int32_t start, end;
    SFileCommandLine(line, &rate, &bits, &channels, &start, &end, &track, &raw, &skip);
    EXPECT_EQ(rate, c.rate) << c.line;
    EXPECT_EQ(bits, c.bits) << c.line;
    EXPECT_EQ(channels, c.channels) << c.line;
    EXPECT_EQ(start, c.start) << c.line;
    EXPECT_EQ(end, c.end) << c.line;
    EXPECT_EQ(track, c.track) << c.line;
    EXPECT_EQ(raw, c.raw) << c.line;
    EXPECT_EQ(skip, c.skip) << c.line;
  }
  char line[32] = "x /R1";
  SFileCommandLine(line, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Sources that the movie readers and the self-play command-area reader provide.
std::string movie_fixture(const std::string &name) { return std::string(TOV_TEST_DATA_DIR) + "/" + name; }

TEST(SFileMovies, AviSoundWholeAndFromAVideoFrame) {
  // 8,000 Hz 16-bit stereo beside 10 frames per second of video: frame 2 starts 100 ms in.
  const std::vector<uint8_t> pcm = read_all(movie_fixture("avi/gst_s16.raw"));
  SFile *s = open_plain(movie_fixture("avi/gst_bgr_s16.avi"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(read_sound(s, 1000), pcm);
  SFileClose(s);
  s = open_plain(movie_fixture("avi/gst_bgr_s16.avi"), 0, 0, 0, -2, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(read_sound(s, 1000), std::vector<uint8_t>(pcm.begin() + 3200, pcm.end()));
  SFileClose(s);
  // An AVI without sound is no sound source.
  EXPECT_EQ(open_plain(movie_fixture("avi/gst_bgr.avi")), nullptr);
  EXPECT_EQ(Messages::last_error(), "Error opening the audio input file.");
}

TEST(SFileMovies, AviSoundBesideAPictureWhateverTheStreamRate) {
  // 16-bit mono 11,025 Hz sound; some writers put the byte rate into its stream header. A
  // file with a picture takes its sound either way; without one the rates must agree.
  const std::vector<uint8_t> pcm = pattern_bytes(5880, 7);
  struct Case {
    const char *what;
    int32_t side;  // picture width and height the video format declares; -1: no video
    uint32_t stream_rate;
    bool accepted;
  } const cases[] = {
      {"picture, sample rate", 16, 11025, true},
      {"picture, byte rate", 16, 22050, true},
      {"no video, sample rate", -1, 11025, true},
      {"no video, byte rate", -1, 22050, false},
      {"video without a picture size, byte rate", 0, 22050, false},
  };
  TempDir dir;
  for (const Case &c : cases) {
    std::vector<AviStreamSpec> streams;
    std::vector<AviChunkSpec> chunks;
    if (c.side >= 0) {
      streams.push_back({"vids", bitmap_format(c.side, c.side, 24, 0), 1, 15});
      chunks.push_back({"00db", std::vector<uint8_t>(static_cast<size_t>(c.side) * c.side * 3, 0x40)});
    }
    streams.push_back({"auds", pcm_format(1, 11025, 16), 1, c.stream_rate});
    chunks.push_back({c.side >= 0 ? "01wb" : "00wb", pcm});
    const std::string name = dir.file("clip.avi");
    write_all(name, build_avi(streams, chunks));
    SFile *s = open_plain(name);
    ASSERT_EQ(s != nullptr, c.accepted) << c.what;
    if (s != nullptr) {
      EXPECT_STREQ(s->type, "AVI") << c.what;
      EXPECT_EQ(read_sound(s, 1000), pcm) << c.what;
      SFileClose(s);
    }
    if (c.side <= 0) continue;
    // The picture reader reports the same sound.
    GFile *file = GFileOpen(name.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256, 0, 0, 2, nullptr, nullptr,
                            nullptr);
    ASSERT_NE(file, nullptr) << c.what;
    EXPECT_EQ(file->has_sound, 1u) << c.what;
    GFileClose(file);
  }
}

TEST(SFileMovies, QuickTimeSoundInEveryByteOrder) {
  for (const char *name : {"s16le", "s16be"}) {
    SFile *s = open_plain(movie_fixture(std::string("quicktime/gst_") + name + ".mov"));
    ASSERT_NE(s, nullptr) << name;
    std::vector<uint8_t> expected = read_all(movie_fixture(std::string("quicktime/gst_") + name + ".raw"));
    if (std::string(name) == "s16be")
      for (size_t i = 0; i + 1 < expected.size(); i += 2) std::swap(expected[i], expected[i + 1]);
    EXPECT_EQ(read_sound(s, 1000), expected) << name;
    SFileClose(s);
  }
}

TEST(SFileMovies, SelfPlayingProgramGivesTheSoundOfItsClip) {
  const auto player = std::filesystem::path(TOV_BUILD_DIR) / "bin" / "MorvPlw";
  if (!std::filesystem::exists(player)) GTEST_SKIP() << "MorvPlw is not built";
  TempDir dir;
  MorvelFile file;
  file.frame_time = -10000;
  file.tracks[0] = track_word(8000, false, false);
  std::vector<uint8_t> sound;
  for (int f = 0; f < 3; ++f) {
    Frame frame;
    const std::vector<uint8_t> pcm = pattern_bytes(800, static_cast<uint32_t>(f + 3));
    frame.sound[0] = raw_sound_chunk(pcm);
    sound.insert(sound.end(), pcm.begin(), pcm.end());
    frame.video = pattern_bytes(16, 9);
    file.frames.push_back(frame);
  }
  std::string error;
  ASSERT_TRUE(package_player(player.string(), write_morvel(file), "/L", dir.file("show.exe"), error)) << error;
  SFile *s = open_plain(dir.file("show.exe"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(read_sound(s, 300), sound);
  SFileClose(s);
}

}  // namespace
