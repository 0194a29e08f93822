// Where written outputs land and the mode they get: every writer that renames a temporary
// file into place (the still, Flic and AVI outputs, the list editor and the settings file)
// gives a new file the mode the umask allows and a replaced file the permissions it had,
// and writes through symbolic links to the file they lead to, leaving the links as they
// were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/temp_dir.h"
#include "frontend/output_writers.h"

namespace tov {
namespace {

// Sets the umask while it lives.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }
  Umask(const Umask &) = delete;
  Umask &operator=(const Umask &) = delete;

 private:
  mode_t old_;
};

// The permission bits in octal, as chmod takes them ("missing" when there is no file).
std::string mode_of(const std::string &name) {
  struct stat status {};
  if (::stat(name.c_str(), &status) != 0) return "missing";
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(status.st_mode & 07777));
  return text;
}

std::string link_text(const std::string &name) {
  std::error_code error;
  const auto text = std::filesystem::read_symlink(name, error);
  return error ? "no link" : text.string();
}

// The entries of a folder, to see that no temporary file is left beside an output.
size_t entries_in(const std::filesystem::path &folder) {
  size_t count = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

// The output is named out/out; a case may make it a chain of symbolic links, each given
// as the link's name and its text, both within the scratch folder (a text that starts
// with "/" is taken from the scratch folder). The file at the end of the chain is the
// target, made beforehand with old_mode unless that is 0. Every name gets the writer's
// extension.
struct Link {
  std::string name, text;
};
struct Case {
  const char *what;
  mode_t umask;
  std::vector<Link> links;
  std::string target;
  mode_t old_mode;
  const char *expected;
};

TEST(OutputMode, NewFilesFollowTheUmaskReplacedFilesKeepTheirModeAndLinksAreWrittenThrough) {
  const Case cases[] = {
      {"new under umask 002", 002, {}, "out/out", 0, "0664"},
      {"new under umask 022", 022, {}, "out/out", 0, "0644"},
      {"new under umask 027", 027, {}, "out/out", 0, "0640"},
      {"new under umask 077", 077, {}, "out/out", 0, "0600"},
      {"replaces a 0600 file", 022, {}, "out/out", 0600, "0600"},
      {"replaces a 0640 file", 022, {}, "out/out", 0640, "0640"},
      {"replaces a 0664 file under umask 077", 077, {}, "out/out", 0664, "0664"},
      {"replaces a 0755 file", 022, {}, "out/out", 0755, "0755"},
      {"replaces a set-user-ID 4755 file", 022, {}, "out/out", 04755, "0755"},
      {"replaces a set-group-ID sticky 3775 file", 002, {}, "out/out", 03775, "0775"},
      {"a link to a file beside it", 022, {{"out/out", "t"}}, "out/t", 0640, "0640"},
      {"a link into another folder", 022, {{"out/out", "../real/t"}}, "real/t", 0600, "0600"},
      {"an absolute link", 022, {{"out/out", "/real/t"}}, "real/t", 0644, "0644"},
      {"a chain of links", 022, {{"out/out", "mid"}, {"out/mid", "../real/t"}}, "real/t", 0755, "0755"},
      // The second link's text is read against its own folder, not the output's.
      {"a chain through a second folder", 022, {{"out/out", "../real/mid"}, {"real/mid", "t"}}, "real/t", 0640,
       "0640"},
      {"a dangling link makes its file", 027, {{"out/out", "../real/t"}}, "real/t", 0, "0640"},
  };
  for (const test::Writer &writer : test::kRenamingWriters) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(writer.extension) + ": " + c.what);
      test::TempDir dir;
      const auto out = dir.path() / "out", real = dir.path() / "real";
      std::filesystem::create_directory(out);
      std::filesystem::create_directory(real);
      const std::string name = (out / "out").string() + writer.extension;
      const auto in_scratch = [&](const std::string &path) { return (dir.path() / path).string() + writer.extension; };
      std::vector<std::string> link_names, link_texts;
      for (const Link &link : c.links) {
        link_names.push_back(in_scratch(link.name));
        link_texts.push_back((link.text.starts_with('/') ? dir.path().string() : "") + link.text + writer.extension);
        ASSERT_EQ(::symlink(link_texts.back().c_str(), link_names.back().c_str()), 0);
      }
      const std::string target = in_scratch(c.target);
      if (c.old_mode != 0) {
        test::write_all(target, {'o', 'l', 'd'});
        ASSERT_EQ(::chmod(target.c_str(), c.old_mode), 0);
      }
      const size_t entries_before = entries_in(out) + entries_in(real) + (c.old_mode == 0 ? 1 : 0);
      {
        Umask mask(c.umask);
        ASSERT_TRUE(writer.write(name).written);
      }
      for (size_t i = 0; i < link_names.size(); ++i) EXPECT_EQ(link_text(link_names[i]), link_texts[i]);
      const auto bytes = test::read_all(target);
      const std::vector<uint8_t> old{'o', 'l', 'd'};
      EXPECT_TRUE(!bytes.empty() && bytes != old);
      EXPECT_EQ(mode_of(target), c.expected);
      EXPECT_EQ(entries_in(out) + entries_in(real), entries_before);
    }
  }
}

// A loop of links leads to no file: the output is refused, the links stay, and nothing is
// left behind.
TEST(OutputMode, LoopOfLinksIsRefused) {
  for (const test::Writer &writer : test::kRenamingWriters) {
    SCOPED_TRACE(writer.extension);
    test::TempDir dir;
    const std::string a = dir.file(std::string("a") + writer.extension), b = dir.file(std::string("b") + writer.extension);
    ASSERT_EQ(::symlink(b.c_str(), a.c_str()), 0);
    ASSERT_EQ(::symlink(a.c_str(), b.c_str()), 0);
    EXPECT_FALSE(writer.write(a).written);
    EXPECT_EQ(link_text(a), b);
    EXPECT_EQ(link_text(b), a);
    EXPECT_EQ(entries_in(dir.path()), 2u);
  }
}

}  // namespace
}  // namespace tov
