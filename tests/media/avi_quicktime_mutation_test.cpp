// Mutation loop: every AVI and QuickTime seed file, changed in many small ways (bytes
// overwritten, size fields set to lies, the file cut short), goes through the readers as
// their callers drive them. Run under the sanitizers, it asks for errors only: no crash,
// no hang, no unbounded allocation.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "fuzz/movie_exercise.h"
#include "movie_test_files.h"

namespace tov::media {
namespace {

std::vector<uint8_t> mutate(const std::vector<uint8_t> &original, std::mt19937 &random) {
  std::vector<uint8_t> bytes = original;
  if (bytes.size() < 16) return bytes;
  const auto at = [&](size_t room) { return std::uniform_int_distribution<size_t>(0, bytes.size() - room)(random); };
  switch (random() % 4) {
    case 0:  // a few bytes overwritten
      for (int i = 0, n = 1 + static_cast<int>(random() % 8); i < n; ++i) bytes[at(1)] = static_cast<uint8_t>(random());
      break;
    case 1: {  // a 32-bit field (size, count or offset) set to a lie
      static constexpr uint32_t kLies[] = {0, 1, 7, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFF0, 0x10000};
      const uint32_t lie = kLies[random() % std::size(kLies)];
      const size_t p = at(4) & ~size_t{3};
      for (int i = 0; i < 4; ++i) bytes[p + i] = static_cast<uint8_t>(lie >> (8 * i));
      break;
    }
    case 2:  // cut short
      bytes.resize(at(1));
      break;
    default:  // a range copied over another (chunks moved)
      {
        const size_t from = at(8), to = at(8);
        std::copy_n(original.begin() + static_cast<ptrdiff_t>(from), 8, bytes.begin() + static_cast<ptrdiff_t>(to));
      }
      break;
  }
  return bytes;
}

void run_loop(const char *corpus, void (*exercise)(std::span<const uint8_t>)) {
  const std::filesystem::path folder = std::filesystem::path(TOV_TEST_DATA_DIR) / "../../fuzz/corpus" / corpus;
  std::mt19937 random(20261216);
  size_t files = 0;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) {
    const auto original = test::read_file(entry.path().string());
    for (int i = 0; i < 120; ++i) exercise(mutate(original, random));
    ++files;
  }
  EXPECT_GT(files, 5u);
}

TEST(AviMutation, EveryFixtureMutatedGivesErrorsOnly) { run_loop("avi_reader_fuzz", exercise_avi); }
TEST(QuickTimeMutation, EveryFixtureMutatedGivesErrorsOnly) { run_loop("quicktime_reader_fuzz", exercise_quicktime); }

}  // namespace
}  // namespace tov::media
