// Writes the seed corpus of the Vemo reader's fuzz target from the test-only file writer
// when TOV_VEMO_READER_CORPUS_DIR names a folder. Each seed is a mode byte (how the
// target opens and reads the file) followed by the file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/vemo_file_writer.h"

namespace tov::test {
namespace {

TEST(VemoReaderCorpus, WriteSeeds) {
  const char *folder = std::getenv("TOV_VEMO_READER_CORPUS_DIR");
  if (folder == nullptr) GTEST_SKIP() << "set TOV_VEMO_READER_CORPUS_DIR to write the seed corpus";
  auto save = [&](const std::string &name, uint8_t mode, const VemoFixturePlan &plan) {
    const VemoFixture fx = vemo_write_fixture(plan);
    std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
    out.put(static_cast<char>(mode));
    out.write(reinterpret_cast<const char *>(fx.bytes.data()), static_cast<std::streamsize>(fx.bytes.size()));
  };
  VemoFixturePlan s;
  s.frames = 3;
  VemoFixtureTrack t;
  t.packets_per_frame = {1, 0, 2};
  s.tracks = {t};
  save("writer_i_audio", 0x00, s);
  VemoFixtureTrack t8 = t;
  t8.sixteen_bit = false;
  t8.dft = true;
  t8.channels = 2;
  t8.rate = 11025;
  s.tracks = {t, t8};
  save("writer_i_two_tracks_handle", 0x01, s);
  s.tracks = {};
  s.alpha = true;
  s.width = 16;
  s.height = 16;
  save("writer_alpha", 0x42, s);
  s.alpha = false;
  s.grey = true;
  s.version = 'h';
  s.width = 17;
  s.height = 9;
  save("writer_grey_h", 0x90, s);
  s.grey = false;
  s.version = 'f';
  s.scaling_mode = 4;
  s.width = 24;
  s.height = 16;
  save("writer_f_mode4", 0x80, s);
  s.version = 'i';
  s.scaling_mode = 0;
  s.luma_size_padding = 8;
  s.key_interval = 1;
  save("writer_i_padding_all_key", 0x04, s);
  VemoFixturePlan ring;
  ring.width = 48;
  ring.height = 32;
  ring.frames = 24;
  ring.rate_numerator = 1;
  ring.key_interval = 8;
  save("writer_ring", 0x05, ring);
}

}  // namespace
}  // namespace tov::test
