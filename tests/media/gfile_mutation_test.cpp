// Mutation loop over an input of every kind GFile reads (the seed files of its fuzz
// target): each mutated file is opened and its first frames read in a child process of
// its own, in true colour and in 8-bit output with scaling and every filter. The child ends
// with 0 when the file was read and 1 when it was refused; anything else (a crash, a
// sanitizer report, a leak, a hang) fails. TOV_GFILE_MUTATIONS sets the mutations per
// seed file (one by default, so that the loop stays quick in every build) and
// TOV_GFILE_MUTATION_SEED the random seed (so that long runs can be split);
// TOV_GFILE_MUTATION_KEEP names a folder that receives a copy of every failing input.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "gfile_fixtures.h"
#include "mutate_bytes.h"
#include "tov_gfile.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace tov {
namespace {

constexpr uint32_t kDefaultMutations = 1;
constexpr unsigned kSecondsPerInput = 60;  // far beyond what a sanitized read of a seed takes
constexpr int kSanitizerExit = 86;

uint8_t quiet(const char *, int32_t) { return 0; }

// Opens and reads name; false when it was refused. Results other than 0 and 1 from
// GFileGet end the process with 2.
bool read_all(const std::string &name, uint32_t flags, int32_t scale) {
  GFile *file = GFileOpen(name.c_str(), flags, 0, 0, 0, 0, scale, scale, -2, 1, 0, 0, 0, 0, 0, 0, 256, 0, 0, 0,
                          nullptr, nullptr, quiet);
  if (file == nullptr) return false;
  const uint32_t frames = std::min<uint32_t>(file->output_frames + 1, 4);
  for (uint32_t k = 0; k < frames; ++k) {
    const uint8_t got = GFileGet(file, static_cast<int32_t>(k & 1), 0x32003200, 20, 120, 1.2f, 8);
    if (got > 1) std::_Exit(2);
    if (got == 0) break;
  }
  GFileClose(file);
  return true;
}

// The exit status of one mutated input read in a child process.
int status_of(const std::string &name) {
  const pid_t child = fork();
  if (child == 0) {
#if defined(__SANITIZE_ADDRESS__)
    // A sanitizer report would end the child with 1, which means "refused" here.
    __sanitizer_set_death_callback([] { _exit(kSanitizerExit); });
#endif
    alarm(kSecondsPerInput);
    const bool opened = read_all(name, 0, 0);
    read_all(name, 2 | GFILE_KEEP_ALPHA | GFILE_BLENDED, -1500);
    std::exit(opened ? 0 : 1);  // exit, not _exit: the leak check runs
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

// A positive number from the environment, or fallback.
uint32_t setting(const char *name, uint32_t fallback) {
  const char *given = std::getenv(name);
  const long value = given != nullptr ? std::atol(given) : 0;
  return value > 0 ? static_cast<uint32_t>(value) : fallback;
}

TEST(GFileMutation, EveryKindMutatedIsReadOrRefused) {
  const std::filesystem::path seeds = std::filesystem::path(TOV_TEST_DATA_DIR) / "../../fuzz/corpus/gfile_fuzz";
  test::GFileScratch dir;
  std::mt19937 random(setting("TOV_GFILE_MUTATION_SEED", 20261216));
  const uint32_t runs = setting("TOV_GFILE_MUTATIONS", kDefaultMutations);
  const char *keep = std::getenv("TOV_GFILE_MUTATION_KEEP");  // a folder for the failing inputs
  size_t files = 0;
  size_t read = 0;
  size_t total = 0;
  // The fuzz target's seeds, and inputs of the kinds it has no readable seed of.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs = {
      {"clip.vmo", test::vemo_bytes(24, 16, 3)},
      {"clip.mrv", test::morvel_bytes(64, 32, 3, 40)},
      {"sound.avi", test::avi_bytes(8, 6, 3, 15, 1, 6000)},
  };
  for (const auto &entry : std::filesystem::directory_iterator(seeds))
    inputs.emplace_back(entry.path().filename().string(), test::read_file(entry.path().string()));
  for (const auto &[seed, original] : inputs) {
    // The input keeps the seed's extension, so that detection sees the same name.
    const std::filesystem::path seed_path(seed);
    const std::string name = dir.file("input" + (seed_path.has_extension() ? seed_path.extension().string() : ".bin"));
    for (uint32_t i = 0; i < runs; ++i) {
      const std::vector<uint8_t> bytes = test::mutate(original, random);
      test::write_file(name, bytes);
      const int status = status_of(name);
      const bool answered = WIFEXITED(status) && WEXITSTATUS(status) <= 1;
      EXPECT_TRUE(answered) << seed << " mutation " << i << ": "
                            << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                    : "exit " + std::to_string(WEXITSTATUS(status)));
      if (!answered && keep != nullptr)
        test::write_file(std::string(keep) + "/" + std::to_string(i) + "_" + seed, bytes);
      read += WEXITSTATUS(status) == 0 ? 1 : 0;
      ++total;
    }
    ++files;
  }
  EXPECT_GT(files, 20u);
  std::printf("%zu of %zu inputs read, the rest refused\n", read, total);
}

}  // namespace
}  // namespace tov
