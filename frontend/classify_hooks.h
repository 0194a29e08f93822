// The classification's uses of the player's self-playing program reader, in one place.
#pragma once
#include <optional>
#include <string>

namespace tov::frontend {

// True when path names a self-playing program (a player with a video inside it).
bool is_self_playing_program(const std::string &path);

// The command stored in a self-playing program (its video offset after ":" and the player
// switches), or nullopt when none can be read.
std::optional<std::string> read_self_play_command(const std::string &path);

}  // namespace tov::frontend
