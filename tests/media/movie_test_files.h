// Test helpers for the movie readers: little- and big-endian byte builders, fixture
// paths, whole-file reads and temporary files.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace tov::test {

// Byte builder; chunk() writes a RIFF chunk (little-endian size after the id), atom()
// a QuickTime atom (big-endian size before the type).
struct Bytes {
  std::vector<uint8_t> data;
  Bytes &u8(uint32_t v) {
    data.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Bytes &le16(uint32_t v) { return u8(v).u8(v >> 8); }
  Bytes &le32(uint32_t v) { return le16(v & 0xFFFF).le16(v >> 16); }
  Bytes &be16(uint32_t v) { return u8(v >> 8).u8(v); }
  Bytes &be32(uint32_t v) { return be16(v >> 16).be16(v & 0xFFFF); }
  Bytes &be64(uint64_t v) { return be32(static_cast<uint32_t>(v >> 32)).be32(static_cast<uint32_t>(v)); }
  Bytes &text(const char *s) {
    while (*s) u8(static_cast<uint8_t>(*s++));
    return *this;
  }
  Bytes &zeros(size_t n) {
    data.insert(data.end(), n, 0);
    return *this;
  }
  Bytes &append(const std::vector<uint8_t> &bytes) {
    data.insert(data.end(), bytes.begin(), bytes.end());
    return *this;
  }
  Bytes &chunk(const char *id, const std::function<void(Bytes &)> &body) {
    text(id);
    const size_t at = data.size();
    le32(0);
    body(*this);
    const size_t size = data.size() - at - 4;
    for (int i = 0; i < 4; ++i) data[at + i] = static_cast<uint8_t>(size >> (8 * i));
    if (size & 1) u8(0);
    return *this;
  }
  Bytes &list(const char *type, const std::function<void(Bytes &)> &body) {
    return chunk("LIST", [&](Bytes &b) {
      b.text(type);
      body(b);
    });
  }
  Bytes &atom(const char *type, const std::function<void(Bytes &)> &body) {
    const size_t at = data.size();
    be32(0).text(type);
    body(*this);
    const size_t size = data.size() - at;
    for (int i = 0; i < 4; ++i) data[at + i] = static_cast<uint8_t>(size >> (8 * (3 - i)));
    return *this;
  }
};

inline std::string data_path(const std::string &name) { return std::string(TOV_TEST_DATA_DIR) + "/" + name; }

inline std::vector<uint8_t> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file name in a fresh temporary folder, removed with the object.
class MovieTempDir {
 public:
  MovieTempDir() {
    char pattern[] = "/tmp/tov_movie_test.XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~MovieTempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs a command through the shell and returns its standard output; exit status in status.
inline std::string run(const std::string &command, int *status = nullptr) {
  std::string out;
  FILE *pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int rc = pclose(pipe);
  if (status) *status = rc;
  return out;
}

inline bool have_tool(const char *name) { return run(std::string("command -v ") + name).size() > 0; }

}  // namespace tov::test
