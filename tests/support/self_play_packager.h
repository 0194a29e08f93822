// Test packager of self-playing players: a copy of a player binary with a clip appended
// and the command text ":<offset> <switches>" written into its self-play area.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tov::test {

// Writes output (mode 0755) from the player file, the command text and the clip. The
// offset written is the player's size (where the clip starts) unless offset is given.
// False with a message in error when the player has no self-play area or the command
// does not fit.
bool package_player(const std::string &player, const std::vector<uint8_t> &clip, const std::string &switches,
                    const std::string &output, std::string &error, std::optional<uint64_t> offset = std::nullopt);

// As package_player, with the whole command text made by make_command from the offset
// where the clip starts.
bool package_player_with_command(const std::string &player, const std::vector<uint8_t> &clip,
                                 const std::function<std::string(uint64_t)> &make_command, const std::string &output,
                                 std::string &error);

}  // namespace tov::test
