// The reserved self-play data of the player binary, in its own ELF section so that the
// packager can find and patch it in a copy of the program.
#include "player/self_play_image.h"

#include <array>

#include "core/self_play.h"

namespace tov::player {
namespace {

struct SelfPlayImage {
  std::array<char, sizeof(kSelfPlayMarker)> marker;
  std::array<char, kCommandAreaSize> command_area;
  std::array<char, kSelfPlayCommandSize> command;
};
static_assert(sizeof(SelfPlayImage) == kSelfPlaySectionSize);

constexpr SelfPlayImage make_image() {
  SelfPlayImage image{};
  for (size_t i = 0; i < image.marker.size(); ++i) image.marker[i] = kSelfPlayMarker[i];
  image.command.fill('~');
  return image;
}

// Writable data that the compiler must keep whole: the packager changes the command text
// in the file after the build, so it is only ever read through a volatile view.
__attribute__((section(".tov_selfplay"), used)) constinit SelfPlayImage g_self_play = make_image();

}  // namespace

std::string self_play_command() {
  const volatile char *text = g_self_play.command.data();
  std::string command;
  // A buffer of 511 characters with its terminator.
  for (size_t i = 0; i + 1 < kSelfPlayCommandSize; ++i) {
    const char c = text[i];
    if (c == '~' || c == 0) break;
    command += c;
  }
  return command;
}

char *command_area() { return g_self_play.command_area.data(); }
size_t command_area_size() { return g_self_play.command_area.size(); }

}  // namespace tov::player
