// The command area of a self-playing player: a copy of the player with a video appended,
// whose reserved data names the video's offset and the switches to play it with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/suite_internal.h"

namespace tov {

// The ELF section of the player that holds the marker, the run-time command area and the
// packager's command text.
inline constexpr char kSelfPlaySection[] = ".tov_selfplay";
inline constexpr char kSelfPlayMarker[8] = {'S', 'E', 'L', 'F', 'P', 'L', 'A', 'Y'};
inline constexpr uint32_t kCommandAreaSize = 208;
inline constexpr uint32_t kSelfPlayCommandSize = 512;  // "~" characters in the shipped player
inline constexpr uint32_t kSelfPlayCommandOffset = sizeof(kSelfPlayMarker) + kCommandAreaSize;
inline constexpr uint32_t kSelfPlaySectionSize = kSelfPlayCommandOffset + kSelfPlayCommandSize;

enum class SelfPlayStatus {
  kOk,             // the file holds the area
  kNotSelfPlay,    // no ELF file, or an ELF file without the area
  kMalformed,      // an ELF file whose headers are truncated or point outside the file
  kUnreadable,     // the file cannot be opened or read
};

// Where the packager's command text lies in a file.
struct SelfPlayArea {
  uint64_t command_offset = 0;  // file offset of the kSelfPlayCommandSize bytes of command text
  uint64_t file_size = 0;
};

// Finds the area in an open file by its ELF section (64-bit little-endian ELF), checking
// every header, table and name against the file's size.
SelfPlayStatus find_self_play_area(int fd, SelfPlayArea &area);

// The command text of a self-playing file: the bytes of its command area up to the first
// "~" or NUL, at most kSelfPlayCommandSize - 1 of them (":<offset> <switches>").
TOV_SUITE_INTERNAL SelfPlayStatus read_self_play_command(const char *path, std::string &command);

// The clip offset a command text names: the decimal digits after its first ":" that is
// followed by a digit. Nothing when there is no such ":" or the number passes 64 bits.
TOV_SUITE_INTERNAL std::optional<uint64_t> self_play_offset(std::string_view command);

// The clip offset of a self-playing file, read from its command area; nothing when the
// file holds no area or its command names no offset.
std::optional<uint64_t> read_self_play_offset(const char *path);

// True for names that the suite treats as self-playing programs by their name alone
// (ending in ".exe", compared without case).
TOV_SUITE_INTERNAL bool has_self_play_name(const char *name);

}  // namespace tov
