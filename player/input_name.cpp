// Input names: which file a name of the playlist opens, and at which offset.
#include "player/input_name.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "morvel/morvel_handle.h"
#include "platform/file_calls.h"
#include "platform/file_names.h"
#include "player/sound_drivers.h"
#include "player/switches.h"
#include "tov_path.h"

namespace tov::player {
namespace {

// Splits an input name into a file and an optional offset text, then opens the video it names. A
// plain file goes to the decoder by name; a stored video is opened here, positioned at its offset
// and passed on as a descriptor. The offset text is checked only on opening, so parsing itself
// reports no bad offset.
constexpr char kOwnProgram[] = "/proc/self/exe";

// A decimal offset of digits only, without overflow.
bool read_offset(const std::string &text, uint64_t &offset) {
  // Nineteen digits stay below 10^19, which fits in 64 bits, so the loop needs no overflow check.
  if (text.empty() || text.size() > 19) return false;
  offset = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    offset = offset * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

}  // namespace

InputName parse_input_name(const std::string &name) {
  InputName input;
  if (!name.empty() && name[0] == ':') {
    input.kind = InputName::Kind::kOwnProgram;
    input.file = kOwnProgram;
    input.offset = name.substr(1);
    return input;
  }
  // The first bar splits the name: "a.bin|4096" gives file "a.bin" and offset "4096". Text with a
  // second bar fails later in read_offset().
  if (const size_t bar = name.find('|'); bar != std::string::npos) {
    input.kind = InputName::Kind::kInsideFile;
    input.file = platform::find_file_any_case(name.substr(0, bar));
    input.offset = name.substr(bar + 1);
    return input;
  }
  input.file = platform::find_file_any_case(HasExtension(name.c_str()) != nullptr ? name : name + ".Mrv");
  return input;
}

int open_stored_input(const InputName &input) {
  uint64_t offset = 0;
  if (input.kind == InputName::Kind::kFile || !read_offset(input.offset, offset)) return -1;
  // From here each failure must close the descriptor; on success it passes to the caller.
  const int fd = platform::file_open_regular(input.file.c_str(), O_RDONLY, 0);
  if (fd < 0) return -1;
  struct stat status {};
  // An offset at or past the end holds no video.
  if (platform::file_stat(fd, &status) != 0 || offset >= static_cast<uint64_t>(status.st_size) ||
      platform::file_seek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    platform::file_close(fd);
    return -1;
  }
  return fd;
}

MorvHandle *open_input_video(const std::string &name, int *fd) {
  *fd = -1;
  // Must precede both MorvOpen calls, so that a sound driver is in place when the decoder opens
  // the video.
  MorvInstallWaveOutDriver();
  const auto &options = g_player_options;
  const InputName input = parse_input_name(name);
  if (input.kind == InputName::Kind::kFile) {
    return MorvOpen(MorvSource::file(input.file.c_str()), options.open_flags, options.extra_buffer);
  }
  const int descriptor = open_stored_input(input);
  if (descriptor < 0) return nullptr;
  MorvHandle *handle = MorvOpen(MorvSource::from_descriptor(descriptor), options.open_flags | kMorvOpenDescriptor,
                                options.extra_buffer);
  // A failed open leaves the descriptor with this function, and *fd stays -1, so the caller has
  // nothing to close.
  if (handle == nullptr) {
    platform::file_close(descriptor);
    return nullptr;
  }
  *fd = descriptor;
  return handle;
}

}  // namespace tov::player
