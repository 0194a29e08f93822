// Writes the seed corpus of the Morvel fuzz target when TOV_MORVEL_CORPUS_DIR names a
// folder; otherwise skipped.
#include <gtest/gtest.h>

#include <cstdlib>

#include "morvel_files.h"
#include "support/morvel_writer.h"

namespace tov::test {
namespace {

// Builds five small files from sample_file's random model, plus two whose model is altered before
// write_morvel turns it into bytes, and saves each under its own name. The seeds are fixed, so the
// random choices repeat from run to run. The folder must already exist, because save_seed only
// opens a file inside it.
TEST(MorvCorpus, WriteSeeds) {
  const char *folder = std::getenv("TOV_MORVEL_CORPUS_DIR");
  if (folder == nullptr) GTEST_SKIP() << "set TOV_MORVEL_CORPUS_DIR to write the seed corpus";
  auto save = [folder](const std::string &name, const std::vector<uint8_t> &bytes) { save_seed(folder, name, bytes); };
  save("small", write_morvel(sample_file({.frames = 6, .max_video = 60, .seed = 1}).file));
  save("ring_frame", write_morvel(sample_file({.frames = 5, .ring_frame = true, .max_video = 40, .seed = 2}).file));
  save("large_frames", write_morvel(sample_file({.frames = 3, .min_video = 4100, .max_video = 9000, .seed = 3}).file));
  save("ring_reads", write_morvel(sample_file({.frames = 60, .max_video = 400, .tree_padding = 3, .seed = 4}).file));
  {
    MorvelFile file = sample_file({.frames = 3, .max_video = 40, .seed = 5}).file;
    file.signature = "MRV2";
    file.flags = 4;
    file.frame_time = -7100;
    // The second tree has one value with an empty code; the third's lengths 1, 2, 3, 4, 4 fill the
    // code space exactly (1/2 + 1/4 + 1/8 + 1/16 + 1/16 = 1).
    file.trees = {absent_tree16(), make_tree16(tree_from_codes({{0x1234, ""}}), {0x1234, 0xFFFF, 0xFFFF}),
                  make_tree16(tree_from_lengths({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 4}}), {2, 9, 9}),
                  absent_tree16()};
    save("absent_and_escapes", write_morvel(file));
  }
  {
    MorvelFile file = sample_file({.frames = 3, .max_video = 40, .seed = 6}).file;
    // Frames get track 0 sound only about half the time, hence the palette as second choice.
    put_u32(file.frames[1].sound[0].empty() ? file.frames[1].palette : file.frames[1].sound[0], 0, 0x7FFF);
    save("damaged_chunk", write_morvel(file));
  }
}

}  // namespace
}  // namespace tov::test
