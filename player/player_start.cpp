// Start-up of the player: the owner switch, the combined command text and the report at
// the end.
#include "player/player_start.h"

#include <cstring>
#include <vector>

#include "core/text.h"
#include "player/owner.h"
#include "player/self_play_image.h"
#include "player/switches.h"
#include "tov_text.h"

namespace tov::player {

int WinMain(const char *command_line) {
  char copy[kCommandLineSize];
  const size_t length = std::strlen(command_line);
  if (length >= sizeof(copy)) {
    show_usage();
    return 0;
  }
  std::memcpy(copy, command_line, length + 1);
  g_owner_window = take_owner_switch(copy);
  PlayFiles(copy);
  send_player_report(g_owner_window);
  return 0;
}

bool prepare_play_list(const char *command_line) {
  char *area = command_area();
  const size_t size = command_area_size();
  const size_t held = strnlen(area, size);
  const std::string stored = self_play_command();
  const size_t added = stored.size() + std::strlen(command_line);
  if (held == size || added >= size - held) {
    show_usage();
    return false;
  }
  std::memcpy(area + held, stored.data(), stored.size());
  std::strcpy(area + held + stored.size(), command_line);
  RemoveMinusSwitches(area);
  if (ParseSwitches(area, size) == 0) return false;
  Trim(area);
  if (area[0] == 0) {
    show_usage();
    return false;
  }
  return true;
}

bool take_input_name(char *playlist, std::string &name, bool &fits) {
  Trim(playlist);
  if (playlist[0] == 0) return false;
  std::vector<char> word(std::strlen(playlist) + 1);
  get_and_remove_first_quoted(word.data(), word.size(), playlist);
  name = word.data();
  fits = name.size() < kNameSize;
  return true;
}

}  // namespace tov::player
