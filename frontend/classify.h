// Classifying a selected file as a Vemo or Morvel video, also inside a self-playing
// program.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "frontend/front_ui.h"

namespace tov::frontend {

enum VideoKind : int { kOtherFile = 0, kVemoVideo = 1, kMorvelVideo = 2, kOldVemoVideo = 16 };

struct Classification {
  int kind = kOtherFile;
  int32_t EmbeddedOffset = 0;    // the video's byte offset inside a self-playing program
  std::string EmbeddedSwitches;  // the player switches stored there
};

// Takes a self-playing program's stored command apart: trailing "~" dropped; the first
// ":" followed by a digit starts the video offset (0 when it is negative or does not fit
// 32 bits); every ":" with its digits is removed, the rest is the switches.
void parse_self_play_command(std::string_view command, Classification &result);

// Classifies the first name of a selection text. With look_into_executables, a
// self-playing program is read for its video's offset and switches. An old Vemo file
// shows its message and gives kOldVemoVideo; a file that cannot be read gives kOtherFile.
Classification ClassifyVideo(FrontUi &ui, std::string_view selection, bool look_into_executables);

}  // namespace tov::frontend
