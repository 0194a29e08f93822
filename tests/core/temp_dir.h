// Scratch folders and files for one test, removed with everything in them afterwards.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tov::test {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovtest.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::filesystem::path &path() const { return path_; }
  std::string file(const std::string &name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::vector<uint8_t> read_all(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_all(const std::string &name, const std::vector<uint8_t> &bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file or folder made right in the root folder, the only place where the first word of
// a name holds no other "/"; nothing is made when the root folder cannot be written.
class RootEntry {
 public:
  explicit RootEntry(const std::string &pattern, bool folder) : name_(pattern) {
    if (::access("/", W_OK) != 0) {
      name_.clear();
    } else if (folder) {
      if (::mkdtemp(name_.data()) == nullptr) name_.clear();
    } else {
      // A file's pattern may go on after its XXXXXX ("/s4XXXXXX.wav").
      const auto suffix = static_cast<int>(name_.size() - name_.find_last_of('X') - 1);
      const int fd = ::mkstemps(name_.data(), suffix);
      if (fd < 0) {
        name_.clear();
      } else {
        ::close(fd);
      }
    }
  }
  ~RootEntry() {
    std::error_code ignored;
    if (!name_.empty()) std::filesystem::remove_all(name_, ignored);
  }
  const std::string &name() const { return name_; }

 private:
  std::string name_;
};

}  // namespace tov::test
