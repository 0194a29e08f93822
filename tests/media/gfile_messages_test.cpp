// Every text GFile shows, provoked through GFileOpen and GFileGet and compared byte for
// byte with its kind. Each case runs in a fresh process of its own, so the warnings that
// appear once per process start afresh and can be counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gfile_fixtures.h"
#include "tov_gfile.h"
#include "tov_memory.h"

namespace tov {
namespace {

using test::messages;
using test::record_message;
using Message = std::pair<int32_t, std::string>;
using Messages = std::vector<Message>;

std::string shown(const Message &m) { return std::to_string(m.first) + " \"" + m.second + "\"\n"; }

// What is wrong with the messages got against expected (in this order; with whole,
// nothing else may come); empty when nothing is. A warning may come once only.
std::string mismatch(const Messages &got, const Messages &expected, bool whole) {
  std::string problem;
  if (whole && got != expected) problem = "not exactly the expected messages\n";
  auto at = got.begin();
  for (const Message &m : expected) {
    at = std::find(at, got.end(), m);
    if (at == got.end()) {
      problem += "missing or out of order: " + shown(m);
      break;
    }
    ++at;
  }
  for (const Message &m : got)
    if (m.first == TOV_MESSAGE_WARNING && std::count(got.begin(), got.end(), m) > 1) problem += "again: " + shown(m);
  if (problem.empty()) return problem;
  problem += "got:\n";
  for (const Message &m : got) problem += shown(m);
  return problem;
}

// Runs scenario and ends the process: 0 when its messages are as expected, else 1 after
// writing what differs.
[[noreturn]] void check_messages(const std::function<void()> &scenario, const Messages &expected, bool whole) {
  messages.clear();
  scenario();
  const std::string problem = mismatch(messages, expected, whole);
  std::fputs(problem.c_str(), stderr);
  std::_Exit(problem.empty() ? 0 : 1);
}

GFile *open_with(const std::string &name, uint32_t flags, int32_t s = 0, const char *palette_file = nullptr,
                 const char *message = nullptr) {
  return GFileOpen(name.c_str(), flags, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, s, 0, 0, 0, 256, 0, 0, 2, palette_file, message,
                   record_message);
}

// Opens name and takes every output frame, twice over (two records in one process).
void read_twice(const std::string &name) {
  for (int round = 0; round < 2; ++round) {
    GFile *file = open_with(name, 0);
    if (file == nullptr) return;
    for (uint32_t k = 0; k < file->output_frames; ++k) GFileGet(file, 0, 0, 0, 100, 1.0f, 0);
    GFileClose(file);
  }
}

void get_frames(GFile *file, uint32_t count) {
  for (uint32_t k = 0; k < count && file != nullptr; ++k) GFileGet(file, 0, 0, 0, 100, 1.0f, 0);
  GFileClose(file);
}

std::string warning(const char *what) {
  return std::string(what) + " (possibly corrupted)!!\n\nThe Tov Video Tools will attempt to work around the crash.";
}
const Message kCrash{TOV_MESSAGE_PROGRESS, "Crash while reading input file..."};

// Every allocation of 40,000 bytes or more fails.
void *refuse_large(uint32_t size) { return size >= 40000 ? reinterpret_cast<void *>(-1) : nullptr; }
int free_nothing(void *) { return 0; }

class GFileMessagesTest : public test::GFileTest {};

TEST_F(GFileMessagesTest, EveryTextExactly) {
  write("two.avi", test::avi_bytes(8, 4, 2, 15, 1));
  write("three.raw", test::raw_bytes(3, 4, 2, 4000));
  test::write_still(path("wide.png"), ImageFormat::kPng, 200, 100, 24);
  const std::string list = path("two.avi") + "\n";
  write("one.lst", std::vector<uint8_t>(list.begin(), list.end()));
  write("empty.lst", {});
  const std::string long_name = path(std::string(130, 'x') + ".avi");

  // Damaged inputs, one per reader that can fail on a frame.
  std::vector<uint8_t> avi = test::avi_bytes(4, 2, 3, 15, 1);
  {
    const std::string text(avi.begin(), avi.end());
    size_t at = text.find("00db", text.find("idx1"));
    at = text.find("00db", at + 1);
    avi[at + 12] = 4;  // the index gives the second frame 4 bytes
  }
  write("bad.avi", avi);
  std::vector<uint8_t> png = test::read_file(path("wide.png"));
  png.resize(png.size() / 2);  // the header stands, the picture is cut
  write("cut.png", png);
  {
    test::MorvelFile morvel;
    for (int i = 0; i < 3; ++i) {
      test::Frame frame;
      frame.video = {0xFF, 0xFF, 0xFF, 0xFF};
      morvel.frames.push_back(frame);
    }
    morvel.frames[1].palette = {0, 0, 0, 0};  // a palette chunk of no length
    write("bad.mrv", test::write_morvel(morvel));
  }
  std::vector<uint8_t> vemo = test::vemo_bytes(24, 16, 4);
  vemo.resize(vemo.size() - 8);  // the last frame is cut
  write("cut.vmo", vemo);

  struct Case {
    const char *what;
    std::function<void()> scenario;
    Messages expected;  // in this order; other messages may come between them
    bool whole;         // nothing else may come
  } const cases[] = {
      {"missing file", [&] { open_with(path("missing.png"), 0); },
       {{TOV_MESSAGE_ERROR, "Error opening: " + path("missing.png")}}, true},
      {"name too long", [&] { open_with(long_name, 0); }, {{TOV_MESSAGE_ERROR, "Error opening: " + long_name}}, true},
      {"empty list", [&] { open_with(path("empty.lst"), 0); },
       {{TOV_MESSAGE_ERROR, "No files in the list file."}}, true},
      {"list members", [&] { GFileClose(open_with(path("one.lst"), 0)); },
       {{TOV_MESSAGE_PROGRESS, "Opening " + path("two.avi") + "..."}}, true},
      {"progress", [&] { get_frames(open_with(path("two.avi"), 0, 0, nullptr, "Converting"), 3); },
       {{TOV_MESSAGE_PROGRESS, "Converting frame 1 of 2..."},
        {TOV_MESSAGE_PROGRESS, "Converting frame 2 of 2..."},
        {TOV_MESSAGE_PROGRESS, "Converting frame 3 of 2..."}},
       true},
      {"skipping", [&] { get_frames(open_with(path("three.raw"), 0, 3), 1); },
       {{TOV_MESSAGE_PROGRESS, "Processing frame 3 of 3..."},
        {TOV_MESSAGE_FIRST, "Skipping frame 1..."},
        {TOV_MESSAGE_PROGRESS, "Skipping frame 2..."}},
       true},
      {"palettes", [&] { get_frames(open_with(path("two.avi"), 2), 1); },
       {{TOV_MESSAGE_PROGRESS, "Processing frame 1 of 2..."},
        {TOV_MESSAGE_FIRST, "Analyzing colors in frame 2 of 2..."},
        {TOV_MESSAGE_PROGRESS, "Analyzing colors in frame 2 of 2..."},
        {TOV_MESSAGE_FIRST, "Reducing the number of colors (1%)..."},
        {TOV_MESSAGE_FIRST, "Minimizing palette changes..."}},
       false},
      {"palette file missing", [&] { get_frames(open_with(path("two.avi"), 2, 0, path("none.png").c_str()), 1); },
       {{TOV_MESSAGE_ERROR, "Error opening: " + path("none.png")},
        {TOV_MESSAGE_ERROR, "Error opening palette graphics file."}},
       false},
      {"out of memory",
       [&] {
         GFile *file = open_with(path("wide.png"), 1);
         TOVSetMemory(refuse_large, free_nothing);
         const uint8_t got = GFileGet(file, 0, 0, 0, 100, 1.0f, 0);
         TOVSetMemory(nullptr, nullptr);
         if (got != 0) record_message("delivered", -1);
         GFileClose(file);
       },
       {{TOV_MESSAGE_PROGRESS, "Processing frame 1 of 1..."}, {TOV_MESSAGE_ERROR, "Out of memory"}}, true},
      {"AVI fault", [&] { read_twice(path("bad.avi")); },
       {{TOV_MESSAGE_WARNING, "Windows " + warning("crashed while reading this AVI file")}, kCrash, kCrash}, false},
      {"still fault", [&] { read_twice(path("cut.png")); },
       {{TOV_MESSAGE_WARNING, warning("Crashed while reading this file")}, kCrash, kCrash}, false},
      {"Vemo fault", [&] { read_twice(path("cut.vmo")); },
       {{TOV_MESSAGE_WARNING, warning("Crashed while reading this Vemo file")}, kCrash, kCrash}, false},
      // Reading (not skipping) a damaged Morvel frame gives the warning alone.
      {"Morvel fault", [&] { read_twice(path("bad.mrv")); },
       {{TOV_MESSAGE_PROGRESS, "Processing frame 1 of 3..."},
        {TOV_MESSAGE_PROGRESS, "Processing frame 2 of 3..."},
        {TOV_MESSAGE_WARNING, warning("Crashed while reading this Morvel file")},
        {TOV_MESSAGE_PROGRESS, "Processing frame 3 of 3..."},
        {TOV_MESSAGE_PROGRESS, "Processing frame 1 of 3..."},
        {TOV_MESSAGE_PROGRESS, "Processing frame 2 of 3..."},
        {TOV_MESSAGE_PROGRESS, "Processing frame 3 of 3..."}},
       true},
  };
  // Each case runs in a fresh process (the test program started again), where no
  // warning has been shown yet.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case &c : cases)
    EXPECT_EXIT(check_messages(c.scenario, c.expected, c.whole), ::testing::ExitedWithCode(0), "") << c.what;
  GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(GFileMessagesTest, LargeAviWarnsBeforeUse) {
  write("large.avi", test::avi_bytes(8, 4, 2, 15, 1));
  std::error_code failed;
  std::filesystem::resize_file(path("large.avi"), 1ull << 31, failed);  // sparse: no disk space taken
  if (failed) GTEST_SKIP() << "cannot make a 2 GB file here";
  messages.clear();
  GFileClose(open_with(path("large.avi"), 0));
  const Messages expected = {
      {TOV_MESSAGE_WARNING,
       "This AVI file is larger than 2 GB.\n\nWindows will not read AVI files larger than 2 GB, and will crash when "
       "the\nTov Video Tools asks it to decompress the first frame past the 2 GB limit.\n\nYou should re-create this "
       "file in a format that supports greater than 2 GB files\n(like QuickTime) or use a series of still images.\n\n"
       "The Tov Video Tools will try to use the file anyway unless you cancel the operation..."}};
  EXPECT_EQ(messages, expected);
}

}  // namespace
}  // namespace tov
