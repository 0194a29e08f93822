// Test packager of self-playing players.
#include "support/self_play_packager.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string_view>

#include "core/self_play.h"

namespace tov::test {

namespace {

// Where the command text lies in a player's bytes: after the marker and the run-time
// command area, in the one place where the marker is followed by the shipped "~"
// characters. Found from the layout alone, so that the packager shares no code with the
// readers it makes files for.
std::optional<size_t> command_offset(const std::vector<char> &bytes) {
  const std::string_view file(bytes.data(), bytes.size());
  const std::string_view marker(kSelfPlayMarker, sizeof kSelfPlayMarker);
  const std::string shipped(kSelfPlayCommandSize, '~');
  std::optional<size_t> found;
  for (size_t at = file.find(marker); at != std::string_view::npos && at + kSelfPlaySectionSize <= file.size();
       at = file.find(marker, at + 1)) {
    if (file.substr(at + kSelfPlayCommandOffset, kSelfPlayCommandSize) != shipped) continue;
    if (found) return std::nullopt;
    found = at + kSelfPlayCommandOffset;
  }
  return found;
}

}  // namespace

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
  const std::optional<size_t> at = command_offset(bytes);
  if (!at) {
    error = "no self-play area in " + player;
    return false;
  }
  std::string command = make_command(bytes.size());
  if (command.size() >= kSelfPlayCommandSize) {
    error = "command too long";
    return false;
  }
  command.resize(kSelfPlayCommandSize, '~');
  std::copy(command.begin(), command.end(), bytes.begin() + static_cast<std::ptrdiff_t>(*at));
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
