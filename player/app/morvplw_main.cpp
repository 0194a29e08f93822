// Entry point of the Morvel player.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/command_line.h"
#include "platform/hold_point.h"
#include "platform/ui.h"
#include "platform/ui_fltk/ui_fltk.h"
#include "player/player_start.h"
#include "player/switches.h"

// Answers --help wherever it stands among the arguments, before any window or video work starts.
// Otherwise it registers the window back end, joins the arguments into one command line and hands
// that to the player, whose result becomes the exit status. An argument that cannot be joined ends
// the program with status 2.
int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      const std::string help = std::string(tov::player::kUsageText) +
                               "\r\n\r\n  Switches are separate arguments: MorvPlw movie.mrv /L5\n";
      std::fputs(tov::platform::ui_plain_text(help).c_str(), stdout);
      return 0;
    }
  }
  tov::platform::ui_use_fltk();
  const auto command_line = tov::platform::command_line_from_argv(argc, argv);
  if (!command_line.ok) {
    std::fprintf(stderr, "MorvPlw: a double quote cannot be passed in %s\n", command_line.refused.c_str());
    return 2;
  }
  const int status = tov::player::WinMain(command_line.line.c_str());
  tov::platform::hold_point("exit");
  return status;
}
