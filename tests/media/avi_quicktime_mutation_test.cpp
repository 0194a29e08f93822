// Mutation loop: every AVI and QuickTime seed file, changed in many small ways (bytes
// overwritten, size fields set to lies, the file cut short), goes through the readers as
// their callers drive them. Run under the sanitizers, it asks for errors only: no crash,
// no hang, no unbounded allocation.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "fuzz/movie_exercise.h"
#include "movie_test_files.h"
#include "mutate_bytes.h"

namespace tov::media {
namespace {

void run_loop(const char *corpus, void (*exercise)(std::span<const uint8_t>)) {
  const std::filesystem::path folder = std::filesystem::path(TOV_TEST_DATA_DIR) / "../../fuzz/corpus" / corpus;
  std::mt19937 random(20261216);
  size_t files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) {
    const auto original = test::read_file(entry.path().string());
    for (int i = 0; i < 120; ++i) exercise(test::mutate(original, random));
    ++files;
  }
  EXPECT_GT(files, 5u);
}

TEST(AviMutation, EveryFixtureMutatedGivesErrorsOnly) { run_loop("avi_reader_fuzz", exercise_avi); }
TEST(QuickTimeMutation, EveryFixtureMutatedGivesErrorsOnly) { run_loop("quicktime_reader_fuzz", exercise_quicktime); }

}  // namespace
}  // namespace tov::media
