// Compressed sound output: chunks decode through the Morvel sound decoder to the source's
// PCM, the lossy levels stay within their threshold, Vemo packets match the encoder's own,
// and delay, length, repeat, loop and padding behave.
#include <gtest/gtest.h>

#include <cstring>

#include "../core/temp_dir.h"
#include "morvel/morvel_sound.h"
#include "sound_test_util.h"
#include "support/morvel_sound_writer.h"
#include "tov_sound.h"
#include "vemo/audio_encoder.h"

using namespace tov::test;

namespace {

// One record of the output file as put_chunks parses it. The size counts the whole record, its own
// word and the padding included, so adding it leads to the next record.
struct Chunk {
  uint32_t size;
  uint32_t pcm;
  std::vector<uint8_t> body;  // after the size (and PCM) words, padding included
};

// Runs puts of bytes each until a put writes nothing or count puts are done.
std::vector<Chunk> put_chunks(CSFile *cs, const std::string &out_name, uint32_t bytes, int count, bool raw = false) {
  TOVFile *out = TOVFileCreate(4096, out_name.c_str());
  CSFileSetOutput(cs, out);
  for (int i = 0; i < count; ++i) {
    CSFilePut(cs, bytes);
    // A put that writes nothing marks the end of the sound; count is the limit for sources that
    // loop without end.
    if (cs->last_chunk_bytes == 0) break;
  }
  // Closed before the file is read back, so that everything written has reached it.
  TOVFileClose(out);
  const std::vector<uint8_t> b = read_all(out_name);
  std::vector<Chunk> chunks;
  size_t at = 0;
  while (at + 4 <= b.size()) {
    Chunk c;
    const auto word = [&](size_t p) { return uint32_t{b[p]} | b[p + 1] << 8 | b[p + 2] << 16 | uint32_t{b[p + 3]} << 24; };
    c.size = word(at);
    // A size below 8 can't be a record, and 0 would keep the loop on the same spot for ever, so
    // parsing stops with a failure.
    if (c.size < 8 || at + c.size > b.size()) {
      ADD_FAILURE() << "bad chunk size " << c.size;
      break;
    }
    // Raw chunks have no PCM word, so this figure includes padding: a chunk of size 20 gives 16
    // even when only 15 bytes are sound.
    c.pcm = raw ? c.size - 4 : word(at + 4);
    c.body.assign(b.begin() + static_cast<long>(at + (raw ? 4 : 8)), b.begin() + static_cast<long>(at + c.size));
    chunks.push_back(std::move(c));
    at += chunks.back().size;
  }
  EXPECT_EQ(at, b.size());
  return chunks;
}

// The PCM of delta-coded chunks through the Morvel sound decoder.
std::vector<uint8_t> decode_delta(const std::vector<Chunk> &chunks) {
  std::vector<uint8_t> pcm;
  // The scratch size is in bytes; holding it as 32-bit words gives the decoder aligned memory.
  std::vector<uint32_t> scratch(tov::kMorvSoundScratchSize / 4);
  for (const Chunk &c : chunks) {
    // Sized to the chunk's own PCM word, which the decoder must fill exactly; padding in the body
    // thus never turns into sound.
    std::vector<uint8_t> out(c.pcm);
    const uint32_t got = tov::MorvDecodeSoundPacket(c.body, c.pcm, reinterpret_cast<uint8_t *>(scratch.data()),
                                                    out.data(), out.data() + out.size(), out.data());
    EXPECT_EQ(got, c.pcm);
    pcm.insert(pcm.end(), out.begin(), out.end());
  }
  return pcm;
}

// Names the options these tests vary and passes zero for the rest. raw_format is for files without
// a header and stays 0 for WAV sources.
CSFile *open_cs(const std::string &name, int32_t level, int32_t repeat = 0, int32_t loop = 0, uint32_t delay = 0,
                uint32_t length = 0, uint32_t raw_format = 0) {
  return CSFileOpen(name.c_str(), level, repeat, loop, delay, length, 0, 0, 0, 0, 0, 0, raw_format, 0, nullptr);
}

struct Source {
  uint32_t rate;
  bool stereo, sixteen;
};
// Covers both sample sizes, each in mono and stereo.
const Source kSources[] = {{11025, false, false}, {11025, true, false}, {22050, false, true}, {22050, true, true}};

std::string write_source(const TempDir &dir, const Source &src, uint32_t frames, uint32_t seed) {
  // The file name holds only the seed, so a second call with the same seed and directory
  // overwrites the file; the CSFile reading it has to be closed first.
  const std::string name = dir.file("src" + std::to_string(seed) + ".wav");
  write_all(name, wave_bytes(src.rate, src.sixteen ? 16 : 8, src.stereo ? 2 : 1,
                             test_tone(frames, src.stereo, src.sixteen, seed)));
  return name;
}

TEST(CSFile, LosslessLevelsDecodeToTheSourceBytes) {
  TempDir dir;
  uint32_t seed = 1;
  for (const Source &src : kSources) {
    // An odd frame count gives the 8-bit mono source 3001 bytes, so its last chunk can't come out
    // even without padding.
    const std::string name = write_source(dir, src, 3001, seed);
    const std::vector<uint8_t> pcm = read_all(name);
    // The samples start after the 44-byte WAV header.
    const std::vector<uint8_t> data(pcm.begin() + 44, pcm.end());
    for (int level = 0; level <= 9; ++level) {
      CSFile *cs = open_cs(name, level);
      ASSERT_NE(cs, nullptr);
      EXPECT_EQ(cs->vemo_encoder, nullptr);
      // The put size runs from 1000 at level 0 to 1333 at level 9, so odd sizes are asked of
      // 16-bit and stereo sources too. The largest source is 3001 * 4 = 12004 bytes, far less than
      // 100 puts can take.
      const std::vector<Chunk> chunks = put_chunks(cs, dir.file("out.bin"), 1000 + 37 * level, 100);
      for (const Chunk &c : chunks) EXPECT_EQ(c.size % 4, 0u);
      EXPECT_EQ(cs->total_pcm_bytes, data.size());
      CSFileClose(cs);
      EXPECT_EQ(decode_delta(chunks), data) << "level " << level << " rate " << src.rate;
    }
    ++seed;
  }
}

TEST(CSFile, LossyLevelsStayWithinTheirThreshold) {
  TempDir dir;
  struct Case {
    Source src;
    int level;
    uint32_t mask;
    int32_t threshold;
  };
  // Level 99 lies nine tenths of the way from 2048 to 3072, which is 2048 + 921 = 2969 in whole
  // numbers. Level 104 on the 8-bit source keeps a full mask and no threshold, so it is delta
  // coding without loss, while the 16-bit source of the next test gets the Vemo encoder at that
  // level.
  const Case cases[] = {{{22050, false, true}, 55, 0xFF80, 192},
                        {{22050, false, true}, 99, 0xF800, 2048 + (3072 - 2048) * 9 / 10},
                        {{11025, false, false}, 55, 0xF8, 7},
                        {{11025, false, false}, 104, 0xFF, 0}};
  for (const Case &c : cases) {
    const std::string name = write_source(dir, c.src, 2000, 7);
    const std::vector<uint8_t> file = read_all(name);
    const std::vector<uint8_t> data(file.begin() + 44, file.end());
    CSFile *cs = open_cs(name, c.level);
    ASSERT_NE(cs, nullptr);
    EXPECT_EQ(cs->delta_mask, c.mask);
    EXPECT_EQ(cs->threshold, c.threshold);
    const std::vector<uint8_t> decoded = decode_delta(put_chunks(cs, dir.file("out.bin"), 1500, 100));
    CSFileClose(cs);
    ASSERT_EQ(decoded.size(), data.size());
    if (c.src.sixteen) {
      const std::vector<int16_t> a = samples16(data), b = samples16(decoded);
      for (size_t i = 0; i < a.size(); ++i) ASSERT_LE(std::abs(a[i] - b[i]), c.threshold) << i;
      // Some sample must differ, or the lossy path wasn't taken at all.
      EXPECT_NE(a, b);
    } else {
      for (size_t i = 0; i < data.size(); ++i) ASSERT_LE(std::abs(data[i] - decoded[i]), c.threshold) << i;
    }
  }
}

TEST(CSFile, VemoPacketsMatchTheEncoder) {
  TempDir dir;
  for (const auto &[level, flags] : {std::pair{104, 1u}, std::pair{230, 0u}}) {
    const Source src{22050, false, true};
    const std::string name = write_source(dir, src, 9000, 3);
    const std::vector<uint8_t> file = read_all(name);
    const std::vector<uint8_t> data(file.begin() + 44, file.end());
    CSFile *cs = open_cs(name, level);
    ASSERT_NE(cs, nullptr);
    ASSERT_NE(cs->vemo_encoder, nullptr);
    // The last two digits of the level are the quality: 104 gives 4 and 230 gives 30.
    EXPECT_EQ(cs->quality, static_cast<uint32_t>(level % 100));
    const std::vector<Chunk> chunks = put_chunks(cs, dir.file("out.bin"), 2940, 20);
    EXPECT_EQ(cs->total_pcm_bytes, data.size());
    CSFileClose(cs);
    // The reference gets the same samples and quality and is asked for chunks of the same size in
    // step with the puts, since each call yields the next part of the stream.
    VemoChunkWriter writer(22050, 1, flags, data, level % 100);
    ASSERT_EQ(chunks.size(), 5u);
    // The same packets; the writer also codes a last packet that stands for no input,
    // which the put leaves out once the sound's bytes are all accounted for.
    for (size_t i = 0; i < chunks.size(); ++i) {
      const Chunk &c = chunks[i];
      const std::vector<uint8_t> expected = writer.chunk(2940);
      // The last chunk may be shorter than the reference's, so its size is left out and its body
      // is checked as a prefix.
      if (i + 1 < chunks.size()) {
        EXPECT_EQ(c.size, expected.size());
      }
      // Two bytes of the PCM word are enough, as the whole sound is only 18000 bytes.
      EXPECT_EQ(c.pcm, expected[4] | expected[5] << 8);
      EXPECT_EQ(c.size % 4, 0u);
      EXPECT_TRUE(std::equal(c.body.begin(), c.body.end(), expected.begin() + 8)) << "level " << level;
    }
    // Chunks smaller than a packet: the input the encoder holds at the end is still coded.
    cs = open_cs(name, level);
    put_chunks(cs, dir.file("out.bin"), 500, 100);
    EXPECT_EQ(cs->total_pcm_bytes, data.size());
    CSFileClose(cs);
  }
}

TEST(CSFile, DelayLengthRepeatAndLoop) {
  TempDir dir;
  std::vector<uint8_t> tone(100);
  // The ramp runs from 20 to 119 and so never equals the silence value 0x80; each byte also tells
  // its place in the tone.
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<uint8_t>(i + 20);
  write_all(dir.file("t.wav"), wave_bytes(11025, 8, 1, tone));
  const auto concat = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const std::vector<uint8_t> head(tone.begin(), tone.begin() + 20);

  // 100 ms of delay at 11025 Hz 8-bit mono is 1102 bytes of 0x80.
  CSFile *cs = open_cs(dir.file("t.wav"), 0, 0, 0, 100);
  EXPECT_EQ(decode_delta(put_chunks(cs, dir.file("o"), 5000, 5)),
            concat({std::vector<uint8_t>(1102, 0x80), tone}));
  CSFileClose(cs);
  // 20 ms is 220 bytes: without repeat silence fills it, with repeat the sound restarts.
  cs = open_cs(dir.file("t.wav"), 0, 0, 0, 0, 20);
  // Small puts make the change from tone to silence at byte 100 fall inside the second chunk,
  // which covers bytes 64 to 127.
  EXPECT_EQ(decode_delta(put_chunks(cs, dir.file("o"), 64, 50)), concat({tone, std::vector<uint8_t>(120, 0x80)}));
  CSFileClose(cs);
  cs = open_cs(dir.file("t.wav"), 0, 1, 0, 0, 20);
  // 220 bytes are two full tones and 20 bytes more, and a single put has to cross both restarts.
  EXPECT_EQ(decode_delta(put_chunks(cs, dir.file("o"), 1000, 5)), concat({tone, tone, head}));
  CSFileClose(cs);
  // With loop the length starts again with its delay (1 ms is 11 bytes).
  cs = open_cs(dir.file("t.wav"), 0, 0, 1, 1, 20);
  // The delay counts towards the length: 11 bytes of delay, 100 of tone and 109 of silence make
  // the 220 bytes of 20 ms.
  const std::vector<uint8_t> period = concat({std::vector<uint8_t>(11, 0x80), tone, std::vector<uint8_t>(109, 0x80)});
  // A loop has no end, so one put is made: 500 bytes are two periods of 220 and 60 bytes of a
  // third.
  EXPECT_EQ(decode_delta(put_chunks(cs, dir.file("o"), 500, 1)),
            concat({period, period, std::vector<uint8_t>(period.begin(), period.begin() + 60)}));
  CSFileClose(cs);

  // 16-bit stereo: 100 ms of delay is 4412 bytes of 0.
  write_all(dir.file("s.wav"), wave_bytes(11025, 16, 2, std::vector<uint8_t>(40, 0x11)));
  cs = open_cs(dir.file("s.wav"), 0, 0, 0, 100);
  // 100 ms would be 4410 bytes, which cuts a 4-byte stereo frame in half; 4412 is 1103 whole
  // frames. Silence is 0 here because 16-bit samples are signed.
  EXPECT_EQ(decode_delta(put_chunks(cs, dir.file("o"), 8000, 3)),
            concat({std::vector<uint8_t>(4412, 0), std::vector<uint8_t>(40, 0x11)}));
  CSFileClose(cs);
}

TEST(CSFile, EmptySourceWithRepeatOrLoopEnds) {
  TempDir dir;
  write_all(dir.file("e.wav"), wave_bytes(11025, 8, 1, {}));
  CSFile *cs = open_cs(dir.file("e.wav"), 0, 1, 0, 0, 100);
  ASSERT_NE(cs, nullptr);
  // With no data to repeat, the length is filled with silence and then ends: 600 bytes, 502 bytes,
  // then an empty put.
  EXPECT_EQ(decode_delta(put_chunks(cs, dir.file("o"), 600, 4)), std::vector<uint8_t>(1102, 0x80));
  CSFileClose(cs);
  cs = open_cs(dir.file("e.wav"), 0, 1, 1);
  // Neither data, delay nor length leaves anything to loop over, so the first put must return with
  // nothing written.
  EXPECT_TRUE(put_chunks(cs, dir.file("o"), 600, 4).empty());
  CSFileClose(cs);
  cs = open_cs(dir.file("e.wav"), 0, 1, 1, 0, 10);
  // A length of 10 ms gives the loop silence to go round on, so it runs until the count of 3 stops
  // it.
  EXPECT_EQ(put_chunks(cs, dir.file("o"), 600, 3).size(), 3u);
  CSFileClose(cs);
}

TEST(CSFile, RawChunksForHeaderlessTypeFive) {
  TempDir dir;
  std::vector<uint8_t> raw(45);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(3 * i);
  write_all(dir.file("r.raw"), raw);
  // The low three bits hold the type less one, so 4 is type five, and the sample rate sits above
  // them.
  CSFile *cs = open_cs(dir.file("r.raw"), 0, 0, 0, 0, 0, 4 | (8000 << 3));
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(cs->raw, 1u);
  const std::vector<Chunk> chunks = put_chunks(cs, dir.file("o"), 30, 5, true);
  CSFileClose(cs);
  ASSERT_EQ(chunks.size(), 2u);
  // 4 + 30 bytes rounded up to a multiple of 4.
  EXPECT_EQ(chunks[0].size, 36u);
  EXPECT_EQ(chunks[1].size, 20u);  // 4 + 15 + 1 byte of padding
  // Compares only the 30 sound bytes, as the body also holds two bytes of padding.
  EXPECT_TRUE(std::equal(raw.begin(), raw.begin() + 30, chunks[0].body.begin()));
  EXPECT_TRUE(std::equal(raw.begin() + 30, raw.end(), chunks[1].body.begin()));
  EXPECT_EQ(chunks[1].body.back(), 0);
  // Headerless types 1 to 4 are coded like any other source.
  cs = open_cs(dir.file("r.raw"), 0, 0, 0, 0, 0, 8000 << 3);
  EXPECT_EQ(cs->raw, 0u);
  // Delta chunks carry their PCM count, so the 45 bytes come back without the padding that raw
  // chunks show.
  EXPECT_EQ(decode_delta(put_chunks(cs, dir.file("o"), 30, 5)), raw);
  CSFileClose(cs);
  EXPECT_EQ(open_cs(dir.file("missing.wav"), 0), nullptr);
}

TEST(CSFile, CommandLine) {
  char line[128] = "in.wav /P /L55 /R22050 /B16";
  int32_t level = 0, flag = 0;
  uint32_t rate = 0, bits = 0;
  // Null is passed for each value the caller doesn't want.
  CSFileCommandline(line, &level, &flag, &rate, &bits, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(level, 55);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(rate, 22050u);
  EXPECT_EQ(bits, 16u);
  char plain[32] = "in.wav";
  // level and flag still hold 55 and 1 from the first call, so the checks below prove that missing
  // switches set the defaults instead of leaving the variables alone.
  CSFileCommandline(plain, &level, &flag, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(level, 104);
  EXPECT_EQ(flag, 0);
}

}  // namespace
