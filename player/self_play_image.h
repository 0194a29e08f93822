// The player's own self-play area: the command text a packager wrote into this copy of
// the player, and the run-time command area that follows the marker.
#pragma once

#include <cstddef>
#include <string>

namespace tov::player {

// The packager's command text of this program file: the part before the first "~" (at
// most 510 characters). Empty in the shipped player.
std::string self_play_command();

// The command area (kCommandAreaSize bytes, zeros in the shipped player): the text it
// holds starts the combined command text (prepare_play_list), which is kept apart from
// it, so that a command line of any length the player takes leaves the area as it is.
char *command_area();
size_t command_area_size();

}  // namespace tov::player
