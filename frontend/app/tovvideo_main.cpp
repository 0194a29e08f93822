// Entry point of the front end.
#include <cstdio>

#include "platform/command_line.h"

int main(int argc, char **argv) {
  const auto command_line = tov::platform::command_line_from_argv(argc, argv);
  if (!command_line.ok) {
    std::fprintf(stderr, "tovvideo: a double quote cannot be passed in %s\n", command_line.refused.c_str());
    return 2;
  }
  std::fputs("usage: tovvideo [file]\n", stdout);
  return 0;
}
