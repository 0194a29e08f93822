// Entry point of the Morvel player.
#include <cstdio>

#include "platform/command_line.h"

int main(int argc, char **argv) {
  const auto command_line = tov::platform::command_line_from_argv(argc, argv);
  if (!command_line.ok) {
    std::fprintf(stderr, "MorvPlw: a double quote cannot be passed in %s\n", command_line.refused.c_str());
    return 2;
  }
  std::fputs(" SYNTAX: MorvPly <Morv1 Morv2...> [/Switches]\n"
             "  Switches are separate arguments: MorvPlw movie.mrv /L5\n",
             stdout);
  return 0;
}
