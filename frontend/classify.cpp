// Video classification by the first four bytes at the video's offset.
#include "frontend/classify.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "core/self_play.h"
#include "frontend/classify_hooks.h"
#include "frontend/selection.h"
#include "platform/file_calls.h"
#include "platform/file_names.h"

namespace tov::frontend {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Four bytes at offset, or false when the file cannot be opened or is too short.
bool read_tag(const std::string &path, int32_t offset, char tag[4]) {
  const int fd = platform::file_open_regular(path.c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  // Reads at an absolute position; an error gives -1 and a file ending early gives fewer than
  // four, so both fail the comparison with 4 below.
  const ssize_t got = ::pread(fd, tag, 4, offset);
  ::close(fd);
  return got == 4;
}

}  // namespace

void parse_self_play_command(std::string_view command, Classification &result) {
  // The cut comes before the trimming, so the "~" run dropped is the one that ends the kept 1023
  // characters.
  if (command.size() > 1023) command = command.substr(0, 1023);
  while (!command.empty() && command.back() == '~') command.remove_suffix(1);
  // With no offset found, EmbeddedOffset keeps the value the caller passed in.
  if (const std::optional<uint64_t> offset = self_play_offset(command))
    result.EmbeddedOffset = *offset <= INT32_MAX ? static_cast<int32_t>(*offset) : 0;
  result.EmbeddedSwitches.clear();
  // "x:12y" gives "xy": the inner loop stops on the last digit and the outer step moves past it. A
  // ":" without digits is dropped too.
  for (size_t i = 0; i < command.size(); ++i) {
    if (command[i] != ':') {
      result.EmbeddedSwitches += command[i];
      continue;
    }
    while (i + 1 < command.size() && is_digit(command[i + 1])) ++i;
  }
}

Classification ClassifyVideo(FrontUi &ui, std::string_view selection, bool look_into_executables) {
  Classification result;
  size_t pos = 0;
  std::string name;
  if (!NextSelectedName(selection, pos, name)) return result;
  name = platform::find_file_any_case(name);
  // For a plain file the offset stays 0, so the same tag read below serves both cases.
  if (look_into_executables && is_self_playing_program(name)) {
    if (const auto command = read_self_play_command(name)) parse_self_play_command(*command, result);
  }
  char tag[4];
  // Returns kOtherFile, yet any offset and switches parsed above stay in the result.
  if (!read_tag(name, result.EmbeddedOffset, tag)) return result;
  // Only three bytes are compared, as the fourth picks the format: "VMOf" to "VMOi" are accepted,
  // any other gets the notice.
  if (std::memcmp(tag, "VMO", 3) == 0) {
    if (tag[3] >= 'f' && tag[3] <= 'i') {
      result.kind = kVemoVideo;
    } else {
      ui.notice("This Vemo file uses an old or beta Vemo file format - please re-Vemo the original video file.");
      result.kind = kOldVemoVideo;
    }
  } else if (std::memcmp(tag, "MRV2", 4) == 0 || std::memcmp(tag, "MRV4", 4) == 0) {
    result.kind = kMorvelVideo;
  }
  return result;
}

}  // namespace tov::frontend
