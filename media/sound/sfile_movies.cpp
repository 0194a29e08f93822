// The movie and self-playing-program openers of the sound reader. The movie readers and the
// self-play command-area reader live outside this folder; until they are connected here,
// every such source is refused, which the reader reports as an open error.
#include "media/sound/sfile_source.h"

namespace tov {

std::unique_ptr<SFileSource> open_avi_sound(const char *, uint32_t) { return nullptr; }

std::unique_ptr<SFileSource> open_quicktime_sound(const char *, uint32_t) { return nullptr; }

std::optional<uint64_t> selfplay_clip_offset(const char *) { return std::nullopt; }

}  // namespace tov
