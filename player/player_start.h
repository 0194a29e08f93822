// Start-up of the player: the entry flow, the combined command text and what start-up
// hands to the play loop.
#pragma once

#include <cstdint>
#include <string>

namespace tov::player {

// The largest command line the player takes, with its NUL; the combined command text
// (self-play command area, packaged command and command line) has the same bound. Room
// for dozens of full paths.
inline constexpr size_t kCommandLineSize = 64 * 1024;
// The largest input name, with its NUL: the longest path the system opens.
inline constexpr size_t kNameSize = 4096;

// The program entry: takes the owner switch out of command_line, runs the play loop with
// the rest and sends the owner its report at the end, whatever the outcome (also after
// the usage box that a command line too long for the player gives). Returns 0, or 1 when
// no display could be opened for the player window. SIGINT, SIGTERM and SIGHUP end the
// run, also after it returns (see stop_signals.h).
int WinMain(const char *command_line);

// The hand-over to the play loop. PlayFiles builds the playlist with
// prepare_play_list(command_line), then takes the names one at a time with
// take_input_name from a copy of command_text() and opens each with open_input_name,
// using g_player_options. Defined by the play loop.
void PlayFiles(const char *command_line);

// Builds the combined command text: what the self-play command area holds, the packaged
// command text of this program file, then command_line; applies the "/-" cancels and
// parses the switches into g_player_options, leaving the names in command_text(). True
// when input names remain; false when the player ends (after the usage box: a switch
// not understood, no name or an empty first name such as "", or a text of
// kCommandLineSize bytes or more).
bool prepare_play_list(const char *command_line);

// The names left by prepare_play_list; the play loop refills its playlist from it and
// clears it when the playlist is abandoned. Empty before.
char *command_text();

// Takes the first name (quoted or not) out of playlist into name. False when the
// playlist is empty; a name too long for any path (kNameSize bytes or more) is returned
// whole with fits false, and the caller reports it as a file it cannot open.
bool take_input_name(std::string &playlist, std::string &name, bool &fits);

}  // namespace tov::player
