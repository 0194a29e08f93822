// The mode of written outputs: every writer that renames a temporary file into place
// gives a new file the mode the umask allows and a replaced file the mode it had.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "media/avi/avi_writer.h"
#include "media/image/image.h"
#include "movie_test_files.h"
#include "tov_flic.h"

namespace tov {
namespace {

// Sets the umask while it lives.
class Umask {
 public:
  // umask returns the mask it replaces, so one call both sets the new mask and yields the one to
  // restore.
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }
  Umask(const Umask &) = delete;
  Umask &operator=(const Umask &) = delete;

 private:
  mode_t old_;
};

bool write_png(const std::string &name) {
  Image image;
  if (!image_allocate(image, 4, 2, 24)) return false;
  const bool saved = image_save(ImageFormat::kPng, name.c_str(), image, 0);
  image_free(image);
  return saved;
}

bool write_flic(const std::string &name) {
  TOVOFlic *flic = TOVOFlicCreate(name.c_str(), 4, 2, -6667);
  if (flic == nullptr) return false;
  // The eight bytes are 4×2 palette indices and the 768 are 256 colours of three bytes. The result
  // of the put is not looked at; success is judged by what the close returns.
  const std::vector<uint8_t> frame(8, 1), palette(768, 0);
  TOVOFlicPutNext(flic, frame.data(), palette.data());
  return TOVOFlicClose(flic) > 0;
}

bool write_avi(const std::string &name) {
  media::AviWriterSettings settings;
  settings.width = 4;
  settings.height = 2;
  std::string error;
  auto writer = media::AviWriter::create(name.c_str(), settings, error);
  if (!writer) return false;
  const std::vector<uint8_t> pixels(4 * 2 * 4, 9);
  const media::FrameView frame{4, 2, 32, 16, pixels.data(), nullptr};
  return writer->put_frame(frame, error) > 0 && writer->close(error);
}

// The permission bits in octal, as chmod takes them ("missing" when there is no file).
std::string mode_of(const std::string &name) {
  struct stat status {};
  if (::stat(name.c_str(), &status) != 0) return "missing";
  char text[8];
  // The mask drops the file type bits, so a regular file of mode 0640 gives "0640" and not
  // "100640".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(status.st_mode & 07777));
  return text;
}

TEST(OutputMode, NewFilesFollowTheUmaskAndReplacedFilesKeepTheirMode) {
  struct Writer {
    const char *name;
    std::function<bool(const std::string &)> write;
  } const writers[] = {
      {"out.png", write_png},
      {"out.flc", write_flic},
      {"out.avi", write_avi},
  };
  // A new file would get 0644 under umask 022 and 0600 under 077, so the modes expected of the
  // three replacing cases can come only from the old file.
  struct Case {
    const char *what;
    mode_t umask;
    mode_t old_mode;  // 0: no file before
    const char *expected;
  } const cases[] = {
      {"new under umask 077", 077, 0, "0600"},
      {"new under umask 027", 027, 0, "0640"},
      {"replaces a 0600 file", 022, 0600, "0600"},
      {"replaces a 0640 file", 022, 0640, "0640"},
      {"replaces a 0664 file under umask 077", 077, 0664, "0664"},
  };
  for (const Writer &writer : writers) {
    for (const Case &c : cases) {
      test::TempDir dir;
      const std::string name = dir.file(writer.name);
      if (c.old_mode != 0) {
        test::write_file(name, {'o', 'l', 'd'});
        // The mode is set by chmod because a mode asked for at creation would be cut by the umask
        // in force.
        ASSERT_EQ(::chmod(name.c_str(), c.old_mode), 0);
      }
      {
        // The braces end the mask's life before the checks, and its destructor also restores the
        // umask when the assertion returns early.
        Umask mask(c.umask);
        ASSERT_TRUE(writer.write(name)) << writer.name << ": " << c.what;
      }
      // The old content is three bytes long, so another size shows that the writer's output took
      // its place.
      EXPECT_NE(test::read_file(name).size(), 3u) << writer.name << ": " << c.what;
      EXPECT_EQ(mode_of(name), c.expected) << writer.name << ": " << c.what;
    }
  }
}

}  // namespace
}  // namespace tov
