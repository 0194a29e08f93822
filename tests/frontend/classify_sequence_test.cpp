#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "core/temp_dir.h"
#include "frontend/classify.h"
#include "frontend/fake_ui.h"
#include "frontend/sequence.h"

namespace tov::frontend {
namespace {

void write_text(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(ClassifyTest, KindsByTheFirstFourBytes) {
  test::TempDir dir;
  const struct {
    const char *bytes;
    int kind;
  } cases[] = {
      {"VMOf....", kVemoVideo}, {"VMOi", kVemoVideo}, {"MRV2xx", kMorvelVideo}, {"MRV4", kMorvelVideo},
      {"MRV3", kOtherFile},     {"VMO", kOtherFile},  {"RIFF....", kOtherFile}, {"", kOtherFile},
  };
  for (const auto &c : cases) {
    test::FakeUi ui;
    write_text(dir.file("f"), c.bytes);
    EXPECT_EQ(ClassifyVideo(ui, dir.file("f"), false).kind, c.kind) << c.bytes;
    EXPECT_TRUE(ui.shown.empty());
  }
  test::FakeUi ui;
  EXPECT_EQ(ClassifyVideo(ui, dir.file("missing"), false).kind, kOtherFile);
  write_text(dir.file("old one.vmo"), "VMObxxxx");
  EXPECT_EQ(ClassifyVideo(ui, "\"" + dir.file("old one.vmo") + "\" \"other\"", false).kind, kOldVemoVideo);
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].text,
            "This Vemo file uses an old or beta Vemo file format - please re-Vemo the original video file.");
}

TEST(ClassifyTest, SelfPlayCommandGivesOffsetAndSwitches) {
  const struct {
    const char *command;
    int32_t offset;
    const char *switches;
  } cases[] = {
      {"MorvPlw:1234567 /l2 /x~~~~", 1234567, "MorvPlw /l2 /x"},
      {"pre:12:34 /f", 12, "pre /f"},
      {"no offset /q~", 0, "no offset /q"},
      {"big:99999999999 /s", 0, "big /s"},  // does not fit: classifies at 0
      {"neg:-5 /s", 0, "neg-5 /s"},
  };
  for (const auto &c : cases) {
    Classification result;
    parse_self_play_command(c.command, result);
    EXPECT_EQ(result.EmbeddedOffset, c.offset) << c.command;
    EXPECT_EQ(result.EmbeddedSwitches, c.switches) << c.command;
  }
}

// The names of a folder, as the existence test sees them.
struct NameSet {
  std::set<std::string> names;
  int tests = 0;
  ExistsFn fn() {
    return [this](const std::string &name) {
      ++tests;
      return names.count(name) != 0;
    };
  }
};

// A folder holding format numbered from first to last, the name asked about and the
// sequence expected for it.
struct SequenceCase {
  const char *format;
  int first, last;
  const char *name;
  const char *expected;  // nullptr: no sequence
};

NameSet numbered(const char *format, int first, int last) {
  NameSet set;
  char name[256];
  for (int i = first; i <= last; ++i) {
    std::snprintf(name, sizeof name, format, i);
    set.names.insert(name);
  }
  return set;
}

TEST(SequenceTest, NumberedSequences) {
  const SequenceCase cases[] = {
      {"frame%04d.bmp", 1, 100, "frame0001.bmp", "frame0???.bmp*1-100"},
      {"a%d.bmp", 0, 9, "a1.bmp", "a?.bmp*0-9"},
      {"a%d.bmp", 1, 1, "a1.bmp", nullptr},
      {"take2_%04d.tga", 1, 20, "take2_0005.tga", "take2_00??.tga*1-20"},
      {"s1/f%02d.png", 3, 7, "s1/f05.png", "s1/f0?.png*3-7"},
      {"nodigits.png", 0, 0, "nodigits.png", nullptr},
  };
  for (const auto &c : cases) {
    NameSet set = numbered(c.format, c.first, c.last);
    const auto found = FindNumberedSequence(c.name, set.fn());
    if (!c.expected) {
      EXPECT_FALSE(found) << c.name;
      continue;
    }
    ASSERT_TRUE(found) << c.name;
    EXPECT_EQ(found->name, c.expected);
  }
}

// Both searches offer a sequence only when the list reader, given its name bare, reads it
// as the run: a "?" of the name's own text would be one more digit place, a blank at its
// end would be trimmed off, a name over the reader's 127 bytes is refused, a leading "#"
// makes a comment and " /" starts a switch. Then no name of the rest is marked either.
TEST(SequenceTest, OnlyNamesTheReaderReadsAsTheRunAreOffered) {
  const std::string n123(123 - 5, 'n'), n124(124 - 5, 'n'), n127(127 - 5, 'n');
  const struct {
    std::string format;  // the files 1 to 3; the name asked about is number 2
    std::string offered;  // empty: none
  } cases[] = {
      {"f%d.bmp", "f?.bmp*1-3"},
      {"what?%d.bmp", ""},
      {"q?d/frame%d.bmp", ""},
      {"/m/q?d/f%02d.png", ""},
      {"a?b%dc.bmp", ""},
      {"f%d.bmp ", ""},
      {"f%d.bmp\r", ""},
      {n123 + "%d.bmp", n123 + "?.bmp*1-3"},  // 127 bytes, as many as the reader takes
      {n124 + "%d.bmp", ""},
      {n127 + "%d.bmp", ""},
      {"#%d.bmp", ""},
      {"/m/#%d.bmp", "/m/#?.bmp*1-3"},  // "#" behind a folder starts no comment
      {"a /b%d.bmp", ""},
      {"x*%d.bmp", "x*?.bmp*1-3"},
      {"%d*.bmp", ""},  // the reader's run starts at the first "*" behind a "?"
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.format);
    NameSet set = numbered(c.format.c_str(), 1, 3);
    char name[256];
    std::snprintf(name, sizeof name, c.format.c_str(), 2);
    const auto single = FindNumberedSequence(name, set.fn());
    EXPECT_EQ(single ? single->name : "", c.offered);
    std::vector<ListMember> rest;
    for (const auto &other : set.names) rest.push_back({other});
    const auto list = FindListSequence(name, &rest, set.fn());
    EXPECT_EQ(list ? list->name : "", c.offered);
    for (const auto &member : rest) EXPECT_EQ(member.marked, !c.offered.empty()) << member.name;
  }
}

TEST(SequenceTest, NineteenDigitsVaryOnlyInTheRightmostEighteen) {
  NameSet set;
  const std::string head = "9999999999999999999";  // 19 digits, then the frame number
  for (int i = 1; i <= 3; ++i) set.names.insert(head + "_00" + std::to_string(i) + ".bmp");
  const auto found = FindNumberedSequence(head + "_002.bmp", set.fn());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, head + "_00?.bmp*1-3");
}

TEST(SequenceTest, ListSequenceMarksMembers) {
  NameSet set = numbered("x%02dy.bmp", 9, 12);
  std::vector<ListMember> rest{{"x11y.bmp"}, {"other.bmp"}, {"x12y.bmp"}};
  const auto found = FindListSequence("x10y.bmp", &rest, set.fn());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "x??y.bmp*9-12");
  EXPECT_TRUE(rest[0].marked);
  EXPECT_FALSE(rest[1].marked);
  EXPECT_TRUE(rest[2].marked);
  NameSet lonely = numbered("x%02dy.bmp", 10, 10);
  EXPECT_FALSE(FindListSequence("x10y.bmp", nullptr, lonely.fn()));
  EXPECT_FALSE(FindListSequence("plain.bmp", nullptr, lonely.fn()));
}

// In list creation only the file name's digits vary: digits of a folder ("s5", "2024")
// stay, also when the neighbours of a folder's number exist.
TEST(SequenceTest, ListSequenceVariesTheFileNamesDigits) {
  const SequenceCase cases[] = {
      {"/w/s5/media/seq/frame%04d.bmp", 1, 100, "/w/s5/media/seq/frame0001.bmp", "/w/s5/media/seq/frame????.bmp*1-100"},
      {"/home/u/2024/x%02dy.bmp", 9, 12, "/home/u/2024/x10y.bmp", "/home/u/2024/x??y.bmp*9-12"},
      // "\\" separates no folders: the "7" is the file name's leftmost digit.
      {"c:\\take7\\f%d.png", 3, 5, "c:\\take7\\f4.png", nullptr},
      {"c:\\take%d\\f4.png", 6, 8, "c:\\take7\\f4.png", "c:\\take?\\f4.png*6-8"},
      {"s%d/plain.bmp", 4, 6, "s5/plain.bmp", nullptr},
  };
  for (const auto &c : cases) {
    NameSet set = numbered(c.format, c.first, c.last);
    const auto found = FindListSequence(c.name, nullptr, set.fn());
    if (!c.expected) {
      EXPECT_FALSE(found) << c.name;
      continue;
    }
    ASSERT_TRUE(found) << c.name;
    EXPECT_EQ(found->name, c.expected);
    EXPECT_EQ(found->first, c.first);
    EXPECT_EQ(found->last, c.last);
  }
}

// The searches on real files, in a child process: a neighbour that is a FIFO or a folder
// ends the run like a missing file, and a FIFO never blocks the search (an alarm ends a
// child that blocks, and the test fails).
void exit_with_searches_next_to_fifo_and_folder(const std::string &folder) {
  ::alarm(5);
  if (::chdir(folder.c_str()) != 0) std::exit(2);
  std::string got;
  for (const char *name : {"clip001.mrv", "take001.mrv"}) {
    const auto single = FindNumberedSequence(name);
    const auto list = FindListSequence(name, nullptr);
    got += (single ? single->name : "-") + " " + (list ? list->name : "-") + "\n";
  }
  std::fputs(got.c_str(), stderr);
  std::exit(got == "clip00?.mrv*0-1 clip???.mrv*0-1\ntake00?.mrv*0-1 take???.mrv*0-1\n" ? 0 : 1);
}

TEST(SequenceTest, OnlyRegularFilesAreNeighbours) {
  test::TempDir dir;
  for (const char *name : {"clip000.mrv", "clip001.mrv", "take000.mrv", "take001.mrv"}) write_text(dir.file(name), "x");
  ASSERT_EQ(::mkfifo(dir.file("clip002.mrv").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.file("take002.mrv"));
  EXPECT_EXIT(exit_with_searches_next_to_fifo_and_folder(dir.path().string()), testing::ExitedWithCode(0), "");
}

TEST(SequenceTest, AskingOnRealFiles) {
  using platform::UiAnswer;
  test::TempDir dir;
  for (int i = 1; i <= 3; ++i) write_text(dir.file("f" + std::to_string(i) + ".bmp"), "x");
  test::FakeUi ui;
  std::string name = dir.file("f2.bmp");
  ui.answers = {UiAnswer::no};
  EXPECT_FALSE(AskSequence(ui, name));
  EXPECT_EQ(name, dir.file("f2.bmp"));
  ui.answers = {UiAnswer::yes};
  EXPECT_TRUE(AskSequence(ui, name));
  EXPECT_EQ(name, dir.file("f?.bmp*1-3"));
  EXPECT_EQ(ui.shown.back().caption, "Treat as sequence?");
  EXPECT_EQ(ui.shown.back().text, "File, \"" + dir.file("f2.bmp") +
                                      "\", appears to be part of a sequence of files (1 to 3).\nDo you want to treat "
                                      "the sequence as a single animation?");

  // A full name in a folder whose name holds a digit asks about the files' numbers.
  std::filesystem::create_directory(dir.file("s5"));
  for (int i = 1; i <= 4; ++i) write_text(dir.file("s5/f" + std::to_string(i) + ".bmp"), "x");
  std::vector<ListMember> others{{dir.file("s5/f4.bmp")}};
  name = dir.file("s5/f1.bmp");
  ui.answers = {UiAnswer::yes};
  EXPECT_TRUE(AskListSequence(ui, others, name));
  EXPECT_EQ(name, dir.file("s5/f?.bmp*1-4"));
  EXPECT_TRUE(others.empty());

  // List names are relative to the current folder (the leftmost digits vary).
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::vector<ListMember> rest{{"f3.bmp"}, {"g.bmp"}};
  name = "f1.bmp";
  ui.answers = {UiAnswer::yes};
  EXPECT_TRUE(AskListSequence(ui, rest, name));
  std::filesystem::current_path(here);
  EXPECT_EQ(name, "f?.bmp*1-3");
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].name, "g.bmp");
}

}  // namespace
}  // namespace tov::frontend
