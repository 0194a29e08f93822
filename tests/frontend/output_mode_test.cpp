// Where written outputs land and the mode they get: every writer that renames a temporary
// file into place (the still, Flic and AVI outputs and the list editor) gives a new file
// the mode the umask allows and a replaced file the permissions it had, and writes through
// symbolic links to the file they lead to, leaving the links as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/temp_dir.h"
#include "frontend/dialogs/list_editor.h"
#include "frontend/fake_ui.h"
#include "tov_ogfile.h"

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

// One frame of 4 × 2 pixels through the conversion output; output_flags 1 for 8-bit
// frames with a palette, 0 for 32-bit pixels.
bool write_one_frame(const std::string &name, uint32_t output_flags) {
  OGFile *out = OGFileCreate(0, name.c_str(), 1, 15, 1, 4, 2, 4, nullptr, OGFILE_NEVER_ASK, output_flags);
  if (out == nullptr) return false;
  const std::vector<uint8_t> pixels(4 * 2 * 4, 9), palette(768, 0);
  OGFilePut(out, pixels.data(), palette.data());
  return OGFileClose(out) > 0;
}

bool write_still(const std::string &name) { return write_one_frame(name, 0); }
bool write_flic(const std::string &name) { return write_one_frame(name, 1); }
bool write_avi(const std::string &name) { return write_one_frame(name, 0); }

// A new list of one entry saved under name by the list editor.
bool write_list(const std::string &name) {
  test::FakeUi ui;
  frontend::ListEditor list(ui, {[&](const std::string &) { return std::optional(name); }, {}});
  list.open({"clip.bmp"});
  return list.save_as();
}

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

struct Writer {
  const char *extension;
  std::function<bool(const std::string &)> write;
};
const Writer kWriters[] = {
    {".png", write_still},
    {".flc", write_flic},
    {".avi", write_avi},
    {".lst", write_list},
};

// The output is named out/out; a case may make it a chain of symbolic links, each link
// in out/ ("out/out" says links[0], "out/" + links[0] says links[1], ...); a link text
// that starts with "/" is taken from the scratch folder. The file at the end of the chain
// (or out/out itself) is the target, made beforehand with old_mode unless that is 0.
// Every name gets the writer's extension.
struct Case {
  const char *what;
  mode_t umask;
  std::vector<std::string> links;
  mode_t old_mode;
  const char *expected;
};

TEST(OutputMode, NewFilesFollowTheUmaskReplacedFilesKeepTheirModeAndLinksAreWrittenThrough) {
  const Case cases[] = {
      {"new under umask 002", 002, {}, 0, "0664"},
      {"new under umask 022", 022, {}, 0, "0644"},
      {"new under umask 027", 027, {}, 0, "0640"},
      {"new under umask 077", 077, {}, 0, "0600"},
      {"replaces a 0600 file", 022, {}, 0600, "0600"},
      {"replaces a 0640 file", 022, {}, 0640, "0640"},
      {"replaces a 0664 file under umask 077", 077, {}, 0664, "0664"},
      {"replaces a 0755 file", 022, {}, 0755, "0755"},
      {"replaces a set-user-ID 4755 file", 022, {}, 04755, "0755"},
      {"replaces a set-group-ID sticky 3775 file", 002, {}, 03775, "0775"},
      {"a link to a file beside it", 022, {"t"}, 0640, "0640"},
      {"a link into another folder", 022, {"../real/t"}, 0600, "0600"},
      {"an absolute link", 022, {"/real/t"}, 0644, "0644"},
      {"a chain of links", 022, {"mid", "../real/t"}, 0755, "0755"},
      {"a dangling link makes its file", 027, {"../real/t"}, 0, "0640"},
  };
  for (const Writer &writer : kWriters) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(writer.extension) + ": " + c.what);
      test::TempDir dir;
      const auto out = dir.path() / "out", real = dir.path() / "real";
      std::filesystem::create_directory(out);
      std::filesystem::create_directory(real);
      const std::string name = (out / "out").string() + writer.extension;
      std::vector<std::string> link_names, link_texts;
      std::string target = name;
      for (const std::string &link : c.links) {
        link_names.push_back(target);
        link_texts.push_back((link.starts_with('/') ? dir.path().string() : "") + link + writer.extension);
        ASSERT_EQ(::symlink(link_texts.back().c_str(), target.c_str()), 0);
        target = link.starts_with('/') ? link_texts.back() : (out / link).string() + writer.extension;
      }
      if (c.old_mode != 0) {
        test::write_all(target, {'o', 'l', 'd'});
        ASSERT_EQ(::chmod(target.c_str(), c.old_mode), 0);
      }
      const size_t entries_before = entries_in(out) + entries_in(real) + (c.old_mode == 0 ? 1 : 0);
      {
        Umask mask(c.umask);
        ASSERT_TRUE(writer.write(name));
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
  for (const Writer &writer : kWriters) {
    SCOPED_TRACE(writer.extension);
    test::TempDir dir;
    const std::string a = dir.file(std::string("a") + writer.extension), b = dir.file(std::string("b") + writer.extension);
    ASSERT_EQ(::symlink(b.c_str(), a.c_str()), 0);
    ASSERT_EQ(::symlink(a.c_str(), b.c_str()), 0);
    EXPECT_FALSE(writer.write(a));
    EXPECT_EQ(link_text(a), b);
    EXPECT_EQ(link_text(b), a);
    EXPECT_EQ(entries_in(dir.path()), 2u);
  }
}

}  // namespace
}  // namespace tov
