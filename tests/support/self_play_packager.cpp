// Test packager of self-playing players.
#include "support/self_play_packager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "core/self_play.h"

namespace tov::test {

bool package_player(const std::string &player, const std::vector<uint8_t> &clip, const std::string &switches,
                    const std::string &output, std::string &error, std::optional<uint64_t> offset) {
  const auto command = [&](uint64_t clip_offset) {
    return ":" + std::to_string(offset.value_or(clip_offset)) + " " + switches;
  };
  return package_player_with_command(player, clip, command, output, error);
}

bool package_player_with_command(const std::string &player, const std::vector<uint8_t> &clip,
                                 const std::function<std::string(uint64_t)> &make_command, const std::string &output,
                                 std::string &error) {
  std::ifstream in(player, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int fd = open(player.c_str(), O_RDONLY | O_CLOEXEC);
  SelfPlayArea area;
  const SelfPlayStatus status = fd >= 0 ? find_self_play_area(fd, area) : SelfPlayStatus::kUnreadable;
  if (fd >= 0) close(fd);
  if (status != SelfPlayStatus::kOk || area.file_size != bytes.size()) {
    error = "no self-play area in " + player;
    return false;
  }
  std::string command = make_command(bytes.size());
  if (command.size() >= kSelfPlayCommandSize) {
    error = "command too long";
    return false;
  }
  command.resize(kSelfPlayCommandSize, '~');
  std::copy(command.begin(), command.end(), bytes.begin() + static_cast<std::ptrdiff_t>(area.command_offset));
  bytes.insert(bytes.end(), clip.begin(), clip.end());
  {
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      error = "cannot write " + output;
      return false;
    }
  }
  chmod(output.c_str(), 0755);
  return true;
}

}  // namespace tov::test
