// The owner of the player: the handle number given with "/#", told by a report when the
// player ends.
#pragma once

#include <cstdint>

namespace tov::player {

// Takes the owner switch out of line: the first "/#" (outside quotes) followed by a
// decimal number, or by "-" and one, with its digits; then the first bare "/#" as well.
// Returns the owner's handle number; 0 (none) without the switch or for a negative or
// zero number.
uint64_t take_owner_switch(char *line);

// The owner given on the command line, or 0.
extern uint64_t g_owner_window;

// Sends the player's banner to the owner, once (a later call sends nothing); never waits
// for an owner that is gone or busy.
void send_player_report(uint64_t owner);

}  // namespace tov::player
