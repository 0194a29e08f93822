// Turns a program's argument vector into the one command-line string the switch
// helpers parse.
#pragma once

#include <string>

namespace tov::platform {

// Joins arguments 1..argc-1 with blanks. An argument that names an existing file or
// folder, or that holds a "/" after its first byte, is a name and is wrapped in double
// quotes; any other argument (a switch such as "/L5") goes in as it stands.
std::string command_line_from_argv(int argc, const char *const *argv);

}  // namespace tov::platform
