// File and memory byte sources for the movie readers.
#include "media/movie/movie_source.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/file_calls.h"

namespace tov::media {

bool MovieSource::read_vector(uint64_t offset, uint64_t count, std::vector<uint8_t> &out) {
  // Checking the range before resizing keeps a bogus count from a damaged header from allocating
  // memory. If the read itself fails, out has already been resized.
  if (!contains(offset, count)) return false;
  out.resize(static_cast<size_t>(count));
  return read_at(offset, out);
}

namespace {

class FileSource final : public MovieSource {
 public:
  // The source takes over the descriptor and closes it when destroyed, which is why copying is
  // disabled.
  FileSource(int fd, uint64_t size) : fd_(fd) { size_ = size; }
  ~FileSource() override { platform::file_close(fd_); }
  FileSource(const FileSource &) = delete;
  FileSource &operator=(const FileSource &) = delete;

  bool read_at(uint64_t offset, std::span<uint8_t> destination) override {
    if (!contains(offset, destination.size())) return false;
    if (destination.empty()) return true;
    // The seek moves the descriptor's single file offset, so two threads must not read through one
    // source at the same time.
    if (platform::file_seek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
    size_t done = 0;
    while (done < destination.size()) {
      const ssize_t got = platform::file_read(fd_, destination.data() + done, destination.size() - done);
      // A read may return fewer bytes than asked, hence the loop. End of file counts as failure
      // too, for instance when the file shrank after its size was taken.
      if (got <= 0) return false;
      done += static_cast<size_t>(got);
    }
    return true;
  }

 private:
  int fd_;
};

class MemorySource final : public MovieSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) { size_ = bytes.size(); }
  bool read_at(uint64_t offset, std::span<uint8_t> destination) override {
    if (!contains(offset, destination.size())) return false;
    if (!destination.empty()) std::memcpy(destination.data(), bytes_.data() + offset, destination.size());
    return true;
  }

 private:
  std::span<const uint8_t> bytes_;
};

}  // namespace

std::unique_ptr<MovieSource> open_file_source(const char *path, std::string &error) {
  // errno is cleared first because the message below uses it to tell a system error from a file of
  // the wrong kind.
  errno = 0;
  const int fd = platform::file_open_regular(path, O_RDONLY, 0);
  struct stat status {};
  if (fd < 0 || platform::file_stat(fd, &status) != 0) {
    // A name that opens but is no regular file leaves errno clear.
    error = std::string("cannot open ") + path + ": " + (errno != 0 ? std::strerror(errno) : "not a regular file");
    if (fd >= 0) platform::file_close(fd);
    return nullptr;
  }
  return std::make_unique<FileSource>(fd, static_cast<uint64_t>(status.st_size));
}

std::unique_ptr<MovieSource> memory_source(std::span<const uint8_t> bytes) {
  return std::make_unique<MemorySource>(bytes);
}

}  // namespace tov::media
