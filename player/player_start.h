// Start-up of the player: the entry flow, the combined command text and what start-up
// hands to the play loop.
#pragma once

#include <cstdint>
#include <string>

namespace tov::player {

// The largest command line the player takes (its copy holds 256 bytes with the NUL).
inline constexpr size_t kCommandLineSize = 256;
// The largest input name (the play loop's name buffer holds 128 bytes with the NUL).
inline constexpr size_t kNameSize = 128;

// The program entry: takes the owner switch out of command_line, runs the play loop with
// the rest and sends the owner its report at the end, whatever the outcome. A command
// line too long for the player gives the usage box. Returns 0.
int WinMain(const char *command_line);

// The hand-over to the play loop. PlayFiles builds the playlist with
// prepare_play_list(command_line), then takes the names one at a time with
// take_input_name from command_area() and opens each with open_input_name, using
// g_player_options. Defined by the play loop.
void PlayFiles(const char *command_line);

// Builds the combined command text in command_area(): what the area holds, the packaged
// command text of this program file, then command_line; applies the "/-" cancels and
// parses the switches into g_player_options. True when input names remain; false when
// the player ends (after the usage box: a switch not understood, no name, or a text
// that does not fit the area).
bool prepare_play_list(const char *command_line);

// Takes the first name (quoted or not) out of playlist into name. False when the
// playlist is empty; a name that does not fit the name buffer is returned whole with
// fits false, and the caller reports it as a file it cannot open.
bool take_input_name(char *playlist, std::string &name, bool &fits);

}  // namespace tov::player
