// Entry point of the front end: reads the settings, runs the main window, writes the
// settings back.
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "frontend/main_window.h"
#include "frontend/settings.h"
#include "platform/command_line.h"
#include "platform/message_channel.h"

int main(int argc, char **argv) {
  const auto command_line = tov::platform::command_line_from_argv(argc, argv);
  if (!command_line.ok) {
    std::fprintf(stderr, "tovvideo: a double quote cannot be passed in %s\n", command_line.refused.c_str());
    return 2;
  }
  // The channel the tools report to ("/#"); the front end does not read their reports.
  const uint64_t owner = static_cast<uint64_t>(::getpid());
  const auto channel = tov::platform::ChannelReceiver::open(owner);
  tov::frontend::Settings settings;
  settings.load();
  const int status = tov::frontend::run_main_window(settings, command_line.line, owner);
  if (status == 0 && !settings.save()) std::fputs("tovvideo: the settings could not be written\n", stderr);
  return status;
}
