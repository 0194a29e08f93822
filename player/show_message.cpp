// The player's message boxes, shown through the platform's UI module.
#include "player/show_message.h"

#include <cstring>

#include "core/text.h"
#include "platform/hold_point.h"
#include "platform/ui.h"
#include "player/player_window.h"
#include "player/stop_signals.h"
#include "player/switches.h"

namespace tov::player {

void ShowMessage(const char *caption, const char *text, const char *text_2, const char *text_3, int error) {
  constexpr size_t kJoinedSize = 2048;
  char joined[kJoinedSize];
  size_t used = 0;
  auto append = [&](const char *part) {
    if (part == nullptr) return;
    const size_t length = std::strlen(part);
    copy_cut(joined + used, kJoinedSize - used, part, length);
    used += std::strlen(joined + used);
  };
  joined[0] = 0;
  append(text != nullptr && text[0] == ' ' ? text + 1 : text);
  append(text_2);
  append(text_3);
  platform::UiBox box;
  box.caption = caption != nullptr && caption[0] != 0 ? caption : kPlayerCaption;
  box.text = joined;
  box.icon = error == 1 ? platform::UiIcon::error : platform::UiIcon::none;
  // The player window owns the box while it is open.
  platform::UiRect owner;
  if (player_window_rect(owner)) box.over = &owner;
  // Nothing reads the window while the box waits: a stop signal wakes the box and ends
  // the program.
  const bool listening = listen_for_stop_signals(false);
  wake_on_stop_signal(platform::ui_form());
  platform::hold_point("box");
  platform::ui_notify(box);
  wake_on_stop_signal(nullptr);
  listen_for_stop_signals(listening);
}

}  // namespace tov::player
