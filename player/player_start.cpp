// Start-up of the player: the owner switch, the combined command text and the report at
// the end.
#include "player/player_start.h"

#include <cstring>
#include <vector>

#include "core/text.h"
#include "platform/display/display.h"
#include "player/owner.h"
#include "player/self_play_image.h"
#include "player/stop_signals.h"
#include "player/switches.h"
#include "tov_text.h"

namespace tov::player {
namespace {

// Room after the combined text for the stored quick-play switches that the switch parser
// appends: a blank, at most 256 characters and the NUL.
constexpr size_t kQuickPlayRoom = 258;

std::vector<char> &command_buffer() {
  static std::vector<char> buffer(1, 0);
  return buffer;
}

}  // namespace

int WinMain(const char *command_line) {
  catch_stop_signals();
  std::vector<char> copy(command_line, command_line + std::strlen(command_line) + 1);
  // The owner is taken first: it gets its report whatever the run's outcome.
  g_owner_window = take_owner_switch(copy.data());
  if (copy.size() > kCommandLineSize) {
    show_usage();
  } else {
    PlayFiles(copy.data());
  }
  send_player_report(g_owner_window);
  // A signal that came since the play, or comes while the program exits, ends it by the
  // signal all the same.
  end_by_stop_signals_from_now();
  // A play that found no display to show on fails (its message went to standard error).
  return platform::screen().display_missing() ? 1 : 0;
}

char *command_text() { return command_buffer().data(); }

bool prepare_play_list(const char *command_line) {
  const char *area = command_area();
  std::string combined(area, strnlen(area, command_area_size()));
  combined += self_play_command();
  combined += command_line;
  std::vector<char> &text = command_buffer();
  text.assign(1, 0);
  if (combined.size() >= kCommandLineSize) {
    show_usage();
    return false;
  }
  text.assign(combined.size() + kQuickPlayRoom, 0);
  std::memcpy(text.data(), combined.data(), combined.size());
  RemoveMinusSwitches(text.data());
  if (ParseSwitches(text.data(), text.size()) == 0) return false;
  Trim(text.data());
  // The play loop ends at the first empty name, so a text whose first name is empty
  // (a pair of quotes) names nothing to play, as an empty text does.
  std::string playlist = text.data();
  std::string first;
  bool fits = true;
  if (!take_input_name(playlist, first, fits) || first.empty()) {
    show_usage();
    return false;
  }
  return true;
}

bool take_input_name(std::string &playlist, std::string &name, bool &fits) {
  std::vector<char> rest(playlist.begin(), playlist.end());
  rest.push_back(0);
  Trim(rest.data());
  if (rest[0] == 0) {
    playlist.clear();
    return false;
  }
  std::vector<char> word(std::strlen(rest.data()) + 1);
  get_and_remove_first_quoted(word.data(), word.size(), rest.data());
  playlist = rest.data();
  name = word.data();
  fits = name.size() < kNameSize;
  return true;
}

}  // namespace tov::player
