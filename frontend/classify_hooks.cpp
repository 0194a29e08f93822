// The classification's view of self-playing programs, through the shared command-area
// reader: an ELF player holding the area, or a name the suite treats as one (".exe").
#include "frontend/classify_hooks.h"

#include "core/self_play.h"

namespace tov::frontend {

bool is_self_playing_program(const std::string &path) {
  if (has_self_play_name(path.c_str())) return true;
  std::string command;
  return tov::read_self_play_command(path.c_str(), command) == SelfPlayStatus::kOk;
}

std::optional<std::string> read_self_play_command(const std::string &path) {
  std::string command;
  if (tov::read_self_play_command(path.c_str(), command) != SelfPlayStatus::kOk) return std::nullopt;
  return command;
}

}  // namespace tov::frontend
