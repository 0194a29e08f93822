// The play loop's entry as far as start-up needs it: every name of the playlist is
// opened in turn; the first that cannot be opened is reported and ends the playlist.
#include "morvel/morvel_handle.h"
#include "platform/file_calls.h"
#include "player/input_name.h"
#include "player/player_start.h"
#include "player/self_play_image.h"
#include "player/show_message.h"
#include "player/switches.h"

namespace tov::player {

void PlayFiles(const char *command_line) {
  if (!prepare_play_list(command_line)) return;
  std::string name;
  bool fits = true;
  while (take_input_name(command_area(), name, fits)) {
    int fd = -1;
    MorvHandle *handle = fits ? open_input_video(name, &fd) : nullptr;
    if (handle == nullptr) {
      ShowMessage(kPlayerCaption, " Error opening file: ", name.c_str(), ".", 1);
      return;
    }
    MorvClose(handle);
    if (fd >= 0) platform::file_close(fd);
  }
}

}  // namespace tov::player
