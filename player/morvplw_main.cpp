// Entry point of the Morvel player.
#include <cstdio>

int main() {
  std::fputs(" SYNTAX: MorvPly <Morv1 Morv2...> [/Switches]\n"
             "  Switches are separate arguments: MorvPlw movie.mrv /L5\n",
             stdout);
  return 0;
}
