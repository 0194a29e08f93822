// The forms of an input name: a file, a video stored at an offset of another file
// ("name|offset"), or one stored at an offset of the player's own program file
// (":offset").
#pragma once

#include <cstdint>
#include <string>

namespace tov::player {

struct InputName {
  enum class Kind { kFile, kOwnProgram, kInsideFile };
  Kind kind = Kind::kFile;
  // The file to open: ".Mrv" appended to a name without extension, and the name found in
  // its folder whatever the case of its letters (platform::find_file_any_case).
  std::string file;
  std::string offset;  // the offset text of the two stored forms
};

InputName parse_input_name(const std::string &name);

// Opens the file of a stored form for reading, positioned at its offset: the own program
// through /proc/self/exe. -1 when it is no regular file (a FIFO is refused without
// waiting for a writer), cannot be opened, or the offset is not a decimal number that
// lies inside the file. The caller closes the descriptor.
int open_stored_input(const InputName &input);

}  // namespace tov::player

namespace tov {
struct MorvHandle;
}

namespace tov::player {

// Opens the video a name names with the open flags and I/O size of g_player_options
// (installing the waveOut driver first when no sound driver is installed). A stored form
// is opened from its descriptor with open flag 0x1000; the descriptor goes to *fd, which
// the caller closes when the video ends (-1 for a named file). Null when it cannot be
// opened.
MorvHandle *open_input_video(const std::string &name, int *fd);

}  // namespace tov::player
