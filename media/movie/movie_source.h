// Random-access byte source under the movie readers: a file or a memory range, read at
// absolute offsets with every range checked against the size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tov::media {

class MovieSource {
 public:
  virtual ~MovieSource() = default;
  uint64_t size() const { return size_; }
  // Reads exactly destination.size() bytes at offset; false when the range leaves the
  // source or the read fails.
  virtual bool read_at(uint64_t offset, std::span<uint8_t> destination) = 0;
  // Reads a range into a vector (resized); false as read_at.
  bool read_vector(uint64_t offset, uint64_t count, std::vector<uint8_t> &out);
  // True when [offset, offset + count) lies inside the source.
  bool contains(uint64_t offset, uint64_t count) const { return offset <= size_ && count <= size_ - offset; }

 protected:
  uint64_t size_ = 0;
};

// Opens a regular file; null (with a message) when it cannot be read.
std::unique_ptr<MovieSource> open_file_source(const char *path, std::string &error);
// A source over bytes the caller keeps alive.
std::unique_ptr<MovieSource> memory_source(std::span<const uint8_t> bytes);

}  // namespace tov::media
