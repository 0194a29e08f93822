// The player's message boxes, shown through the platform's UI module.
#include "player/show_message.h"

#include <cstring>

#include "core/text.h"
#include "platform/ui.h"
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
  const char *shown_caption = caption != nullptr && caption[0] != 0 ? caption : kPlayerCaption;
  platform::ui_message(shown_caption, joined, error == 1);
}

}  // namespace tov::player
