// Tests of the INI profile: lookups, rewrites that keep the file's other lines, and
// writes that fail without touching the stored file.
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tov::platform::profile_get_int;
using tov::platform::profile_get_string;
using tov::platform::profile_path;
using tov::platform::profile_set_string;

// Restores an environment variable to what it was when the guard was made.
class EnvGuard {
 public:
  explicit EnvGuard(const char *name) : name_(name) {
    if (const char *value = std::getenv(name)) old_ = value;
  }
  ~EnvGuard() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  EnvGuard(const EnvGuard &) = delete;
  EnvGuard &operator=(const EnvGuard &) = delete;

 private:
  const char *name_;
  std::optional<std::string> old_;
};

std::string read_text(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Each test gets its own folder and points TOV_PROFILE at a file inside it.
class ProfileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tov-profile-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    use(dir_ / "win.ini");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, ignored);
    fs::remove_all(dir_, ignored);
  }
  void use(const fs::path &path) {
    file_ = path;
    setenv("TOV_PROFILE", path.c_str(), 1);
  }
  std::string get(const char *section, const char *key, const char *fallback = "<none>") {
    char buffer[256];
    profile_get_string(section, key, fallback, buffer, sizeof buffer);
    return buffer;
  }
  // Files in the folder other than the profile itself (leftover temporaries).
  std::vector<std::string> strays() const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir_)) {
      if (entry.path() != file_) names.push_back(entry.path().filename().string());
    }
    return names;
  }

  EnvGuard env_{"TOV_PROFILE"};
  fs::path dir_;
  fs::path file_;
};

TEST_F(ProfileTest, MissingFileGivesDefaults) {
  EXPECT_EQ(profile_get_int("Morvel", "Debug", 7), 7);
  EXPECT_EQ(get("Morvel", "Debug", "dflt"), "dflt");
  EXPECT_EQ(get("Morvel", "Debug", nullptr), "");

  // The copy is cut to the buffer and always terminated; the count says what was copied.
  char small[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(profile_get_string("S", "K", "abcdef", small, sizeof small), 3u);
  EXPECT_STREQ(small, "abc");
  EXPECT_EQ(profile_get_string("S", "K", "abcdef", small, 0), 0u);
  EXPECT_EQ(profile_get_string("S", "K", "abcdef", nullptr, 4), 0u);
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(ProfileTest, FirstWriteCreatesFoldersAndFile) {
  use(dir_ / "a" / "b" / "win.ini");
  ASSERT_TRUE(profile_set_string("Tov Video Tools", "JPEGLevel", "85"));
  EXPECT_EQ(read_text(file_), "[Tov Video Tools]\nJPEGLevel=85\n");
  EXPECT_EQ(fs::status(dir_ / "a").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(dir_ / "a" / "b").permissions() & fs::perms::all, fs::perms::owner_all);

  EXPECT_EQ(profile_get_int("Tov Video Tools", "JPEGLevel", 100), 85);
  ASSERT_TRUE(profile_set_string("Tov Video Tools", "MorvQuickPlay", "/L5 /Z2"));
  ASSERT_TRUE(profile_set_string("Morvel", "Debug", "1"));
  ASSERT_TRUE(profile_set_string("Tov Video Tools", "JPEGLevel", "90"));
  EXPECT_EQ(read_text(file_),
            "[Tov Video Tools]\nJPEGLevel=90\nMorvQuickPlay=/L5 /Z2\n\n[Morvel]\nDebug=1\n");
  EXPECT_EQ(get("Tov Video Tools", "MorvQuickPlay"), "/L5 /Z2");
  EXPECT_EQ(profile_get_int("Morvel", "Debug", 0), 1);
}

TEST_F(ProfileTest, WritesLandInTheFileALinkLeadsToWithItsPermissionBitsOnly) {
  // A profile kept elsewhere and linked into place (as dotfile managers do) stays linked:
  // the file at the end of the links gets the new text, each link's text taken against
  // the link's own folder. A replaced file keeps its permission bits but never a set-ID
  // bit. The profile is out/win.ini; links and target are named within the test's folder.
  struct Link {
    std::string name, text;
  };
  struct Case {
    const char *what;
    std::vector<Link> links;
    std::string target;
  };
  const Case cases[] = {
      {"a chain beside it", {{"out/win.ini", "hop.ini"}, {"out/hop.ini", "../real/win.ini"}}, "real/win.ini"},
      {"a chain through a second folder", {{"out/win.ini", "../real/mid.ini"}, {"real/mid.ini", "t.ini"}},
       "real/t.ini"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "out");
    fs::remove_all(dir_ / "real");
    fs::create_directory(dir_ / "out");
    fs::create_directory(dir_ / "real");
    use(dir_ / "out" / "win.ini");
    write_text(dir_ / c.target, "[Morvel]\nDebug=0\n");
    ASSERT_EQ(chmod((dir_ / c.target).c_str(), 06640), 0);
    for (const Link &link : c.links) fs::create_symlink(link.text, dir_ / link.name);
    ASSERT_TRUE(profile_set_string("Morvel", "Debug", "1"));
    for (const Link &link : c.links) EXPECT_EQ(fs::read_symlink(dir_ / link.name), link.text);
    EXPECT_EQ(read_text(dir_ / c.target), "[Morvel]\nDebug=1\n");
    struct stat info {};
    ASSERT_EQ(stat((dir_ / c.target).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    const auto entries = [&](const char *folder) {
      return std::distance(fs::directory_iterator(dir_ / folder), fs::directory_iterator{});
    };
    EXPECT_EQ(entries("out") + entries("real"), static_cast<std::ptrdiff_t>(c.links.size() + 1));  // no temporary left
  }
}

TEST_F(ProfileTest, NamesMatchWithoutCaseAndBlanksAreTrimmed) {
  write_text(file_, "  [ Tov Video Tools ]  \n\t JPEGLevel =  75  \nName = two words \n");
  EXPECT_EQ(profile_get_int("tov video tools", "jpeglevel", 0), 75);
  EXPECT_EQ(profile_get_int("TOV VIDEO TOOLS", "JPEGLEVEL", 0), 75);
  EXPECT_EQ(get(" Tov Video Tools ", " Name "), "two words");
  EXPECT_EQ(get("Tov Video Tool", "Name"), "<none>");  // no prefix match

  // Updating through another spelling rewrites the stored line; it adds no second key.
  ASSERT_TRUE(profile_set_string("TOV VIDEO TOOLS", "jpeglevel", " 60 "));
  EXPECT_EQ(read_text(file_), "  [ Tov Video Tools ]  \nJPEGLevel=60\nName = two words \n");
}

TEST_F(ProfileTest, IntegerValues) {
  struct Case {
    const char *stored;
    int expected;
  };
  const Case cases[] = {
      {"42", 42},           {"-17", -17},
      {"+8", 8},            {"12abc", 12},
      {"007", 7},           {"0x10", 0},
      {"abc", -5},          {"-", -5},
      {"", -5},             {"- 3", -5},
      {"2147483647", INT_MAX},  {"-2147483648", INT_MIN},
      {"2147483648", INT_MAX},  {"-2147483649", INT_MIN},
      {"99999999999999999999999", INT_MAX}, {"-99999999999999999999999", INT_MIN},
  };
  std::string text = "[N]\n";
  for (size_t i = 0; i < std::size(cases); ++i) text += "k" + std::to_string(i) + "=" + cases[i].stored + "\n";
  write_text(file_, text);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string key = "k" + std::to_string(i);
    EXPECT_EQ(profile_get_int("N", key.c_str(), -5), cases[i].expected) << "stored \"" << cases[i].stored << '"';
  }
  EXPECT_EQ(profile_get_int("N", "missing", -5), -5);
  EXPECT_EQ(profile_get_int(nullptr, "k0", -5), -5);
  EXPECT_EQ(profile_get_int("N", nullptr, -5), -5);
}

TEST_F(ProfileTest, RewriteKeepsCommentsUnknownLinesAndLayout) {
  const std::string before =
      "; settings of the suite\n"
      "orphan=before any section\n"
      "[First]\n"
      "; a comment inside\n"
      "a=1\n"
      "this line means nothing\n"
      "\n"
      "\n"
      "[Second]\n"
      "b=2\n";
  write_text(file_, before);
  EXPECT_EQ(get("First", "orphan"), "<none>");  // keys before the first section belong to none
  EXPECT_EQ(get("First", "; a comment inside"), "<none>");

  ASSERT_TRUE(profile_set_string("First", "c", "3"));
  EXPECT_EQ(read_text(file_),
            "; settings of the suite\n"
            "orphan=before any section\n"
            "[First]\n"
            "; a comment inside\n"
            "a=1\n"
            "this line means nothing\n"
            "c=3\n"
            "\n"
            "\n"
            "[Second]\n"
            "b=2\n");
  EXPECT_TRUE(strays().empty());
}

TEST_F(ProfileTest, ValueMayHoldEqualsSigns) {
  write_text(file_, "[S]\nk=a=b\n");
  EXPECT_EQ(get("S", "k"), "a=b");
  ASSERT_TRUE(profile_set_string("S", "cmd", "/L5 x=1 =="));
  EXPECT_EQ(get("S", "cmd"), "/L5 x=1 ==");
  EXPECT_EQ(get("S", "k"), "a=b");
}

TEST_F(ProfileTest, NullValueRemovesTheKey) {
  write_text(file_, "[S]\nkeep=1\ngone=2\n[Other]\ngone=3\n[s]\nGONE=4\n");
  EXPECT_EQ(get("S", "gone"), "2");  // the first one counts
  ASSERT_TRUE(profile_set_string("S", "gone", nullptr));
  EXPECT_EQ(read_text(file_), "[S]\nkeep=1\n[Other]\ngone=3\n[s]\n");
  EXPECT_EQ(get("S", "gone"), "<none>");
  EXPECT_EQ(get("Other", "gone"), "3");

  // Removing what is not there succeeds and creates nothing.
  use(dir_ / "absent.ini");
  EXPECT_TRUE(profile_set_string("S", "gone", nullptr));
  EXPECT_FALSE(fs::exists(file_));
}

TEST_F(ProfileTest, CrlfFilesReadCleanAndStayCrlf) {
  write_text(file_, "[S]\r\na=1\r\nb= two \r\n");
  EXPECT_EQ(get("S", "b"), "two");
  EXPECT_EQ(profile_get_int("S", "a", 0), 1);
  ASSERT_TRUE(profile_set_string("S", "c", "3"));
  ASSERT_TRUE(profile_set_string("T", "d", "4"));
  EXPECT_EQ(read_text(file_), "[S]\r\na=1\r\nb= two \r\nc=3\r\n\r\n[T]\r\nd=4\r\n");
}

TEST_F(ProfileTest, LineBreaksAndSplittingCharactersAreRefused) {
  const std::string before = "[S]\nk=1\n";
  write_text(file_, before);
  EXPECT_FALSE(profile_set_string("S", "k", "2\n[Morvel]\nDebug=1"));
  EXPECT_FALSE(profile_set_string("S", "k", "2\r"));
  EXPECT_FALSE(profile_set_string("S", "k\nx", "1"));
  EXPECT_FALSE(profile_set_string("S\n[T", "k", "1"));
  EXPECT_FALSE(profile_set_string("S]x", "k", "1"));      // would read back as section "S"
  EXPECT_FALSE(profile_set_string("S", "Debug=1 k", "1"));  // would read back as key "Debug"
  EXPECT_FALSE(profile_set_string("S", "[T]", "1"));
  EXPECT_FALSE(profile_set_string("S", ";k", "1"));
  EXPECT_FALSE(profile_set_string("S", "  ", "1"));
  EXPECT_FALSE(profile_set_string(nullptr, "k", "1"));
  EXPECT_FALSE(profile_set_string("S", nullptr, "1"));
  EXPECT_EQ(read_text(file_), before);
  EXPECT_EQ(profile_get_int("Morvel", "Debug", 0), 0);
}

// A write that cannot finish leaves the stored file as it was and no temporary behind.
TEST_F(ProfileTest, FailedWriteLeavesOldFile) {
  const std::string before = "[S]\nk=1\n";
  write_text(file_, before);

  // The file-size limit stops the write part-way for any user, root included.
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  small.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = profile_set_string("S", "k", std::string(64, 'v').c_str());
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(written);
  EXPECT_EQ(read_text(file_), before);
  EXPECT_TRUE(strays().empty());

  // A folder the writer may not create files in.
  if (geteuid() != 0) {
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(profile_set_string("S", "k", "2"));
    fs::permissions(dir_, fs::perms::owner_all);
    EXPECT_EQ(read_text(file_), before);
    EXPECT_TRUE(strays().empty());
  }
}

TEST_F(ProfileTest, UnreadableProfileIsNeverOverwritten) {
  // A folder where the file should be: reads fail, so a write must not replace it.
  fs::create_directory(file_);
  EXPECT_EQ(profile_get_int("S", "k", 9), 9);
  EXPECT_FALSE(profile_set_string("S", "k", "1"));
  EXPECT_TRUE(fs::is_directory(file_));

  // A FIFO in its place: nothing waits for a writer, nothing replaces it.
  use(dir_ / "fifo.ini");
  ASSERT_EQ(mkfifo(file_.c_str(), 0600), 0);
  EXPECT_EQ(profile_get_int("S", "k", 9), 9);
  EXPECT_FALSE(profile_set_string("S", "k", "1"));
  EXPECT_TRUE(fs::is_fifo(file_));

  // A parent that is a file.
  write_text(dir_ / "plain", "x");
  use(dir_ / "plain" / "win.ini");
  EXPECT_FALSE(profile_set_string("S", "k", "1"));
  EXPECT_EQ(read_text(dir_ / "plain"), "x");
}

TEST_F(ProfileTest, OversizedAndBinaryFilesAreBounded) {
  // Past the first MiB the file counts as absent, and a write would lose that part, so
  // the file is not rewritten.
  std::string text = "[S]\nfirst=1\n";
  const std::string filler = "; " + std::string(98, 'x') + "\n";
  while (text.size() < (size_t{1} << 20) + 4096) text += filler;
  text += "[S]\nlast=2\n";
  write_text(file_, text);
  EXPECT_EQ(profile_get_int("S", "first", 0), 1);
  EXPECT_EQ(profile_get_int("S", "last", 0), 0);
  EXPECT_FALSE(profile_set_string("S", "first", "3"));
  EXPECT_EQ(read_text(file_), text);

  // NUL and high bytes are plain bytes of a line.
  static constexpr char kBinary[] = "[B\0n]\nk=\xff\xfe\n\0\0=\n[B]\nk=v\0w\n";
  write_text(file_, std::string(kBinary, sizeof kBinary - 1));
  EXPECT_EQ(get("B", "k"), "v");  // the copy ends at the NUL, as any C string does
  EXPECT_EQ(get("B\xff", "k"), "<none>");
}

TEST_F(ProfileTest, ConcurrentWritesAreNotLost) {
  constexpr int kThreads = 4;
  constexpr int kKeys = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int k = 0; k < kKeys; ++k) {
        const std::string key = "t" + std::to_string(t) + "k" + std::to_string(k);
        profile_set_string("Threads", key.c_str(), std::to_string(t * 100 + k).c_str());
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kKeys; ++k) {
      const std::string key = "t" + std::to_string(t) + "k" + std::to_string(k);
      EXPECT_EQ(profile_get_int("Threads", key.c_str(), -1), t * 100 + k) << key;
    }
  }
}

TEST(ProfilePath, ChosenFromTheEnvironment) {
  EnvGuard profile("TOV_PROFILE");
  EnvGuard config("XDG_CONFIG_HOME");
  EnvGuard home("HOME");
  setenv("HOME", "/home/u", 1);

  setenv("TOV_PROFILE", "/tmp/x.ini", 1);
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(profile_path(), "/tmp/x.ini");

  unsetenv("TOV_PROFILE");
  EXPECT_EQ(profile_path(), "/cfg/tov/win.ini");
  setenv("TOV_PROFILE", "", 1);
  EXPECT_EQ(profile_path(), "/cfg/tov/win.ini");

  setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  EXPECT_EQ(profile_path(), "/home/u/.config/tov/win.ini");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(profile_path(), "/home/u/.config/tov/win.ini");
}

}  // namespace
