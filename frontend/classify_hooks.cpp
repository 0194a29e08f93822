// Interim bodies of the self-playing program hooks: a name test, and no stored command
// (the video is then looked for at the start of the file).
#include "frontend/classify_hooks.h"

#include "frontend/selection.h"

namespace tov::frontend {

bool is_self_playing_program(const std::string &path) {
  return extension_is(path.substr(ExtensionOrEnd(path)), {".exe"});
}

std::optional<std::string> read_self_play_command(const std::string &) { return std::nullopt; }

}  // namespace tov::frontend
