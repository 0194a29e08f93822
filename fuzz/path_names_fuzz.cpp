// Fuzz target of the path and name helpers. Input: byte 0 selects the pieces for
// GetFilePieces (bits 0-3), bytes 1-4 are a number for GetTempName, then a path; a line
// feed in it starts the second text (the folder of GetTempName, its prefix after another
// line feed). Every helper works on exact-size heap copies of the caller's 256-byte
// buffers, so a write past them shows up under the sanitizers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "tov_path.h"

namespace {

constexpr size_t kPathBuffer = 256;

void require(bool condition) {
  if (!condition) std::abort();
}

// The caller's 256-byte buffer holding text (cut to 255 bytes).
std::unique_ptr<char[]> path_buffer(const std::string &text) {
  auto buffer = std::make_unique<char[]>(kPathBuffer);
  const size_t length = text.size() < kPathBuffer ? text.size() : kPathBuffer - 1;
  std::memcpy(buffer.get(), text.data(), length);
  buffer[length] = '\0';
  return buffer;
}

bool terminated(const char *buffer) { return std::memchr(buffer, 0, kPathBuffer) != nullptr; }

std::string part(const std::string &text, size_t index) {
  size_t start = 0;
  for (size_t i = 0; i < index; ++i) {
    start = text.find('\n', start);
    if (start == std::string::npos) return {};
    ++start;
  }
  return text.substr(start, text.find('\n', start) - start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 5) return 0;
  const uint8_t pieces = data[0];
  uint32_t number = 0;
  std::memcpy(&number, data + 1, 4);
  const std::string text(reinterpret_cast<const char *>(data + 5), size - 5);
  const std::string path = part(text, 0);

  // HasExtension reads the text only; its "." lies inside it.
  const std::string exact = path.substr(0, path.find('\0'));
  const char *dot = HasExtension(exact.c_str());
  require(dot == nullptr || (dot >= exact.c_str() && dot < exact.c_str() + exact.size() && *dot == '.'));

  auto buffer = path_buffer(path);
  ExpandFileName(buffer.get());
  require(terminated(buffer.get()));
  buffer = path_buffer(path);
  GetDrive(buffer.get());
  require(terminated(buffer.get()));
  buffer = path_buffer(path);
  GetFilePieces(buffer.get(), pieces & 1, pieces & 2, pieces & 4, pieces & 8);
  require(terminated(buffer.get()));
  // Without keep the current folder never changes.
  buffer = path_buffer(path);
  IsDirectory(buffer.get(), 0);
  require(terminated(buffer.get()));

  const std::string folder = part(text, 1);
  const std::string prefix = part(text, 2);
  auto destination = std::make_unique<char[]>(kPathBuffer);
  GetTempName(destination.get(), folder.substr(0, folder.find('\0')).c_str(), prefix.c_str(), number);
  require(terminated(destination.get()));
  return 0;
}
