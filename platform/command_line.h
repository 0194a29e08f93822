// Turns a program's argument vector into the one command-line string the switch
// helpers parse.
#pragma once

#include <string>

#include "platform/suite_internal.h"

namespace tov::platform {

struct CommandLineResult {
  bool ok = true;
  std::string line;     // the joined command line (empty when refused)
  std::string refused;  // when not ok: the argument that cannot be written into a line
};

// True when text names an existing file, folder or link (a dangling link too): such a
// text is a name, never a switch. An empty text names nothing.
bool names_existing_entry(const char *text);

// Joins arguments 1..argc-1 with blanks. An argument that names an existing file or
// folder, or that holds a "/" after its first byte, is a name and is wrapped in double
// quotes; any other argument (a switch such as "/L5") goes in as it stands. A switch
// whose character is a sign rather than a letter or digit ("/&", "/@") and whose value
// holds a "/" or a blank, and which names no existing entry, stays a switch: only its
// value is quoted ("/&/x/pal.bmp" becomes /&"/x/pal.bmp"), so the switch scan finds it
// and reads the whole value.
//
// A double quote cannot be written inside a quoted name, and an odd number of quotes in
// any other argument would swallow the rest of the line into one quoted run. Such an
// argument is refused: the result is not ok and names it, and the caller reports it.
// Null entries of argv are skipped.
TOV_SUITE_INTERNAL CommandLineResult command_line_from_argv(int argc, const char *const *argv);

}  // namespace tov::platform
