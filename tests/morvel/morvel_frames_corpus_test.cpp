// Writes the seed corpus of the Morvel frame-decoding fuzz target when
// TOV_MORVEL_FRAMES_CORPUS_DIR names a folder; otherwise skipped.
#include <gtest/gtest.h>

#include <cstdlib>

#include "morvel_video_files.h"

namespace tov::test {
namespace {

// Saves four video fixtures that vary in version, size and header layout flags, then one whose
// video streams stop early. Widths need not be multiples of 4: 42 pixels give 10 whole blocks a
// row.
TEST(MorvFramesCorpus, WriteSeeds) {
  const char *folder = std::getenv("TOV_MORVEL_FRAMES_CORPUS_DIR");
  if (folder == nullptr) GTEST_SKIP() << "set TOV_MORVEL_FRAMES_CORPUS_DIR to write the seed corpus";
  auto save = [folder](const std::string &name, const std::vector<uint8_t> &bytes) { save_seed(folder, name, bytes); };
  save("mrv4_plain", make_video_fixture(true, 42, 24, 0, 1).bytes);
  save("mrv2_interlaced", make_video_fixture(false, 40, 16, 2, 2).bytes);
  save("mrv4_doubled", make_video_fixture(true, 64, 12, 4, 3).bytes);
  save("mrv4_wide", make_video_fixture(true, 208, 20, 0, 4).bytes);
  {
    VideoFixture fixture = make_video_fixture(true, 40, 24, 0, 5);
    MorvelFile cut = fixture.file;
    // Halving happens in the model, before write_morvel, so palettes stay whole and only the video
    // runs out of bits.
    for (Frame &frame : cut.frames) frame.video.resize(frame.video.size() / 2);
    save("short_streams", write_morvel(cut));
  }
}

}  // namespace
}  // namespace tov::test
