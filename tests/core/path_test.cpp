// Path, file, time and number helpers over tables of cases on this platform's paths.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui.h"
#include "temp_dir.h"
#include "tov_path.h"

namespace tov::test {
namespace {

// Runs a test inside a scratch folder and restores the current folder afterwards.
class PathTest : public ::testing::Test {
 protected:
  // The working folder is process-wide, so it is saved before the move into the scratch folder.
  // The saved path is what TearDown needs to get back.
  void SetUp() override {
    ASSERT_NE(getcwd(saved_, sizeof saved_), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // Read back from the system rather than taken from dir: if the temporary folder is reached
    // through a symbolic link, the current folder is reported resolved, and expected paths built
    // from dir.path() would not match.
    root = std::filesystem::current_path().string();
  }
  // Runs before the fixture's members are destroyed, so the process has left the scratch folder by
  // the time dir removes it. Resetting the backend keeps a RecordingUi from one test out of the
  // next.
  void TearDown() override {
    ASSERT_EQ(chdir(saved_), 0);
    platform::ui_set_backend(nullptr);
  }
  TempDir dir;
  std::string root;

 private:
  char saved_[4096];
};

// A user-interface form that records what it is shown and answers from a script.
struct RecordingUi {
  // Static because the backend consists of plain function pointers with no object to carry state.
  // The record therefore outlives a test, and install() has to clear it.
  static inline std::vector<std::string> shown;
  static inline bool answer = false;
  static void message(const char *caption, const char *text, bool error) {
    shown.push_back(std::string(error ? "error " : "info ") + caption + "|" + text);
  }
  // The two flags become words in the record, so one string comparison checks the default answer
  // and the form of the question too: default_no true and dialog false give "ask no status
  // caption|question".
  static bool ask(const char *caption, const char *question, bool default_no, bool dialog) {
    shown.push_back(std::string("ask ") + (default_no ? "no " : "yes ") + (dialog ? "dialog " : "status ") + caption +
                    "|" + question);
    return answer;
  }
  // Has static storage, so the pointer handed to ui_set_backend stays valid after install()
  // returns.
  static constexpr platform::UiBackend kBackend{&message, &ask};
  static void install(bool next_answer) {
    shown.clear();
    answer = next_answer;
    platform::ui_set_backend(&kBackend);
  }
};

TEST(PathNames, HasExtension) {
  struct Case {
    const char *path;
    int offset;  // -1: none
  } cases[] = {
      {"/a.b/name", -1}, {"name.tar.gz", 8}, {".hidden", 0}, {"dir/.hidden", 4}, {"", -1}, {"a.", 1},
      {"/x/y.png", 4},
      // "\\" and ":" are characters of a name: the extension runs over them.
      {"c:\\a.b\\name", 4}, {"a.b:name", 1},
  };
  for (const Case &c : cases) {
    const char *dot = HasExtension(c.path);
    // The pointer result is compared as an offset, which tells the last dot from an earlier one:
    // in "name.tar.gz" the dots stand at 4 and 8, and 8 is expected.
    EXPECT_EQ(dot == nullptr ? -1 : static_cast<int>(dot - c.path), c.offset) << c.path;
  }
}

// Nothing named in the table is created, so "." and ".." must be resolved from the text alone.
// Letter case and a trailing "/" survive, and ".." at the root stays at the root.
TEST_F(PathTest, FullPathsAreMadeLexically) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a.mrv", root + "/a.mrv"},
      {"./sub/../A.MRV", root + "/A.MRV"},
      {"sub/", root + "/sub/"},
      {"/x/./y//z/../w", "/x/y/w"},
      // "\\" and ":" are characters of a name, not separators.
      {"\\x\\y.bmp", root + "/\\x\\y.bmp"},
      {"c:\\sub\\..\\y", root + "/c:\\sub\\..\\y"},
      {"/../..", "/"},
      {"/", "/"},
  };
  for (const Case &c : cases) {
    char buffer[256];
    // The expansion is done in place, so each name is copied into a writable buffer first.
    std::strcpy(buffer, c.in.c_str());
    EXPECT_EQ(ExpandFileName(buffer), 1) << c.in;
    EXPECT_EQ(std::string(buffer), c.out) << c.in;
  }
  char buffer[256];
  std::strcpy(buffer, "x/y");
  // GetDrive expands the buffer as well as returning the root character, hence the check of its
  // contents afterwards.
  EXPECT_EQ(GetDrive(buffer), '/');
  EXPECT_EQ(std::string(buffer), root + "/x/y");
  // A full path longer than the buffer leaves the name as it was.
  const std::string long_name = std::string(250 - root.size() + 20, 'n');
  // The name has 270 - root.size() characters, so root, "/" and name always make 271, too many for
  // 256 bytes. With a root of 19 characters the name is 251 long and still fits by itself.
  std::strcpy(buffer, long_name.c_str());
  EXPECT_EQ(ExpandFileName(buffer), 0);
  EXPECT_EQ(std::string(buffer), long_name);
  EXPECT_EQ(GetDrive(buffer), 0);
}

// The buffer is trimmed, expanded and stripped of its trailing "/" even when the answer is 0; "/"
// alone keeps its slash.
TEST_F(PathTest, IsDirectoryAndFolderChanges) {
  ASSERT_EQ(mkdir("sub", 0700), 0);
  write_all("file.txt", {1});
  char buffer[256];
  struct Case {
    const char *in;
    int result;
    std::string out;
  } cases[] = {
      {"/", 1, "/"},
      {" sub/ ", 1, root + "/sub"},
      {"sub/../sub", 1, root + "/sub"},
      {"sub\\..\\sub", 0, root + "/sub\\..\\sub"},
      {"file.txt", 0, root + "/file.txt"},
      {"missing", 0, root + "/missing"},
  };
  for (const Case &c : cases) {
    std::strcpy(buffer, c.in);
    EXPECT_EQ(IsDirectory(buffer, 0), c.result) << c.in;
    EXPECT_EQ(std::string(buffer), c.out) << c.in;
    // With a second argument of 0 the current folder must not move, not even for a folder that
    // exists.
    EXPECT_EQ(std::filesystem::current_path().string(), root);
  }
  std::strcpy(buffer, "sub");
  // A second argument of 1 also enters the folder. This comes last because later relative names
  // would resolve against "sub".
  EXPECT_EQ(IsDirectory(buffer, 1), 1);
  EXPECT_EQ(std::filesystem::current_path().string(), root + "/sub");
}

// A trailing "/" marks a folder even if it does not exist, and an existing folder counts as one
// without the slash: "sub" has no name piece, but its folder piece is root + "/sub/". The
// extension starts at the last dot, and the drive flag adds nothing to these paths.
TEST_F(PathTest, GetFilePiecesSelectsPieces) {
  ASSERT_EQ(mkdir("sub", 0700), 0);
  struct Case {
    const char *in;
    int drive, folder, name, extension;
    std::string out;
  } cases[] = {
      {"/x/y/name.tar.gz", 0, 1, 0, 0, "/x/y/"},
      {"/x/y/name.tar.gz", 0, 0, 1, 0, "name.tar"},
      {"/x/y/name.tar.gz", 0, 0, 0, 1, ".gz"},
      {"/x/y/name.tar.gz", 1, 1, 1, 1, "/x/y/name.tar.gz"},
      {"/x/y/name.tar.gz", 1, 0, 0, 0, ""},
      {"clip.mrv", 0, 1, 1, 0, root + "/clip"},
      {"/x/noext", 0, 0, 1, 1, "noext"},
      {"/x/gone/", 0, 1, 1, 1, "/x/gone/"},
      {"/x/gone/", 0, 0, 1, 1, ""},
      {"sub/", 0, 1, 0, 0, root + "/sub/"},
      {"sub", 0, 0, 1, 1, ""},
      {"sub", 0, 1, 1, 1, root + "/sub/"},
      {"/", 0, 1, 0, 0, "/"},
      {"   ", 0, 1, 1, 1, ""},
  };
  for (const Case &c : cases) {
    char buffer[256];
    std::strcpy(buffer, c.in);
    GetFilePieces(buffer, c.drive, c.folder, c.name, c.extension);
    EXPECT_EQ(std::string(buffer), c.out) << c.in << " " << c.folder << c.name << c.extension;
  }
}

// The number is spelled as eight letters, lowest hex digit first, with A for 0 to P for 15. 0x1234
// gives EDCBAAAA; the prefix then covers the leading letters, so TMP leaves TMPBAAAA. A null
// prefix works like an empty one.
TEST(PathNames, TempNames) {
  char buffer[256];
  EXPECT_STREQ(GetTempName(buffer, "/tmp/", "TMP", 0x1234), "/tmp/TMPBAAAA.AAA");
  EXPECT_STREQ(GetTempName(buffer, "", "", 0), "AAAAAAAA.AAA");
  EXPECT_STREQ(GetTempName(buffer, "", nullptr, 0xFEDCBA98), "IJKLMNOP.AAA");
  // Only eight bytes of a longer prefix are used.
  EXPECT_STREQ(GetTempName(buffer, "d/", "ABCDEFGHIJKL", 0), "d/ABCDEFGH.AAA");
}

// A missing file, a folder and a null name all give 0, so a size of 0 does not prove that an empty
// file is there.
TEST_F(PathTest, FileSizes) {
  write_all("five", {1, 2, 3, 4, 5});
  EXPECT_EQ(tovfilesize("five"), 5u);
  EXPECT_EQ(tovfilesize("missing"), 0u);
  EXPECT_EQ(tovfilesize(root.c_str()), 0u);
  EXPECT_EQ(tovfilesize(nullptr), 0u);
}

TEST_F(PathTest, OverwriteAsksOnlyForExistingNames) {
  RecordingUi::install(true);
  write_all("there", {1});
  EXPECT_EQ(overwrite("there", 0), 1);
  // Only the answer changes here; calling install() again would clear the first question, which is
  // checked below together with the second.
  RecordingUi::answer = false;
  EXPECT_EQ(overwrite("there", 1), 0);
  ASSERT_EQ(RecordingUi::shown.size(), 2u);
  EXPECT_EQ(RecordingUi::shown[0], "ask no status |File there exists, overwrite?");
  EXPECT_EQ(RecordingUi::shown[1], "ask no dialog |File there exists, overwrite?");

  // Names that are there, and names that cannot be looked at, which hold no file to lose:
  // the write is tried on them and fails with its own message.
  const std::string locked(150, 'L'), longest(NAME_MAX, 'n');
  write_all(locked, {1});
  // With mode 0 the file can still be looked up but, except by root, not opened, so an existence
  // check based on opening it would miss it.
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  write_all(longest, {1});
  ASSERT_EQ(symlink("nowhere", "dangling"), 0);
  // A link to itself never resolves, so looking up "loop/x" fails with an error other than "not
  // found".
  ASSERT_EQ(symlink("loop", "loop"), 0);
  ASSERT_EQ(mkdir("shut", 0700), 0);
  write_all("shut/x", {1});
  ASSERT_EQ(chmod("shut", 0), 0);
  const struct {
    std::string name;
    bool asked;
  } cases[] = {
      {"missing", false},
      {"nofolder/missing", false},
      {"there/x", false},                           // inside a file
      {std::string(252, 'n') + ".lst", false},      // one byte too long for a name
      {longest, true},
      {locked, true},                               // there, though it cannot be opened
      {"dangling", true},                           // a write would follow the link
      {"loop/x", false},
      {"shut/x", geteuid() == 0},                   // only root looks into a folder of mode 0
  };
  for (const auto &c : cases) {
    RecordingUi::shown.clear();
    // The scripted answer is still "no", so 0 means the question was put and refused, while 1
    // means the call went ahead without asking.
    EXPECT_EQ(overwrite(c.name.c_str(), 0), c.asked ? 0 : 1) << c.name;
    EXPECT_EQ(RecordingUi::shown, c.asked ? std::vector<std::string>{"ask no status |File " + c.name +
                                                                     " exists, overwrite?"}
                                          : std::vector<std::string>{})
        << c.name;
  }
  // Without its permissions back, the folder could not be emptied by TempDir, whose destructor
  // ignores errors and would leave it behind.
  ASSERT_EQ(chmod("shut", 0700), 0);
}

// A result of 0 means a clash. Full paths are compared without regard to case, so "a.mrv" clashes
// with "./A.MRV" although neither exists. The hard and soft links have different paths and clash
// because they lead to the same file.
TEST_F(PathTest, CheckForDupComparesFullPathsAndFiles) {
  RecordingUi::install(false);
  write_all("in.bmp", {1});
  ASSERT_EQ(link("in.bmp", "hard.bmp"), 0);
  ASSERT_EQ(symlink("in.bmp", "soft.bmp"), 0);
  const std::string shared(140, 's');
  struct Case {
    std::string input, output;
    int result;
  } cases[] = {
      {"a.mrv", "./A.MRV", 0},
      {"a.mrv", ".\\a.mrv", 1},  // "\\" is a character of the name, not a separator
      {"a.mrv", "b.mrv", 1},
      {"a.mrv", root + "/sub/../a.mrv", 0},
      {"in.bmp", "hard.bmp", 0},
      {"in.bmp", "soft.bmp", 0},
      {"in.bmp", "out.bmp", 1},
      {"/x/" + shared + "/one", "/x/" + shared + "/two", 1},
  };
  int clashes = 0;
  for (const Case &c : cases) {
    EXPECT_EQ(CheckForDup(c.input.c_str(), c.output.c_str()), c.result) << c.input << " " << c.output;
    clashes += c.result == 0 ? 1 : 0;
  }
  // One message per clash and none for accepted pairs; the table holds four clashes.
  ASSERT_EQ(RecordingUi::shown.size(), static_cast<size_t>(clashes));
  EXPECT_EQ(RecordingUi::shown[0], "error |Output filename must be different than the input filename.");
}

// Units are cut, not rounded, and at most two are shown: 59999 ms is "59 seconds", and seconds
// vanish from one hour on. UINT32_MAX is 1193 hours plus 167295 ms, which leaves 2 whole minutes.
TEST(PathNumbers, ElapsedTimes) {
  struct Case {
    uint32_t ms;
    const char *text;
  } cases[] = {
      {0, "0 milliseconds"},          {1, "1 millisecond"},
      {999, "999 milliseconds"},      {1000, "1 second"},
      {59999, "59 seconds"},          {60000, "1 minute 0 seconds"},
      {61000, "1 minute 1 second"},   {3599999, "59 minutes 59 seconds"},
      {3600000, "1 hour 0 minutes"},  {7260000, "2 hours 1 minute"},
      {UINT32_MAX, "1193 hours 2 minutes"},
  };
  for (const Case &c : cases) {
    char buffer[40];
    EXPECT_STREQ(GetElapsedTime(buffer, c.ms), c.text) << c.ms;
  }
}

// Negative codes down to -1500 are multiplied by 100, so -30 gives 3000; from -1501 on the
// magnitude is taken as it is. INT32_MIN has no positive int32_t counterpart, so its magnitude
// must be formed unsigned. Positive codes divide 100000, as 1000 gives 100, but 30000 expects 5
// and not the bare quotient 3.
TEST(PathNumbers, FrameRates) {
  struct Case {
    int32_t code;
    uint32_t rate;
  } cases[] = {
      {0, 0},         {-30, 3000},      {-2997, 2997},        {1000, 100},
      {30000, 5},     {-1500, 150000},  {-1501, 1501},        {1, 100000},
      {100001, 0},    {-1, 100},        {INT32_MIN, 2147483648u},
  };
  for (const Case &c : cases) EXPECT_EQ(MakeFrameRate(c.code), c.rate) << c.code;
}

TEST(PathNumbers, CommaNumbers) {
  struct Case {
    uint64_t value;
    const char *text;
  } cases[] = {
      {0, "0"},           {999, "999"},       {1000, "1,000"},
      {1234567, "1,234,567"}, {100000, "100,000"}, {UINT64_MAX, "18,446,744,073,709,551,615"},
  };
  for (const Case &c : cases) {
    // The longest result, for UINT64_MAX, has 20 digits and 6 commas, 27 bytes with the
    // terminator.
    char buffer[32];
    EXPECT_STREQ(CommaNum(buffer, c.value), c.text) << c.value;
  }
}

}  // namespace
}  // namespace tov::test
