// List files and numbered sequences: the walk that names the inputs of a list one after
// another, shared by the picture and the sound readers (which differ in their defaults).
#pragma once

#include <cstdint>

#include "core/text.h"
#include "tov_gfile.h"

namespace tov {

// Longest name a list entry may give (the name fields hold 128 bytes with the NUL).
inline constexpr uint32_t kListNameMax = 127;

enum class ListMode {
  kPicture,  // "/S" 1 and "/E" 0x3FFFFFFF by default, the whole range handed on as 0 and 0
  kSound,    // "/S" and "/E" 0 by default; "*first-last" gives the run as written
};

enum class ListEntry {
  kPlain,   // a plain line, or an empty name when the list is exhausted (and rewound)
  kMember,  // a sequence member or a repeated line
  kError,   // a line too long for a name
};

// Where a walk stands: the list file (NULL when own_name is the sequence), the sequence
// and the repeat state, and whether own_name has already been set up as a sequence.
struct ListWalk {
  const char *own_name;
  GFileSequenceState *sequence;
  GFileRepeatState *repeat;
  EntryLookup lookup = entry_kind_on_disk;  // what the names of entries are
};

// The walk of a GFile opened as a list or a sequence.
inline ListWalk walk_of(GFile &file) { return {file.name, &file.list, &file.repeat}; }

// Gives the next name of the list into destination (kListNameMax + 1 bytes) with the
// entry's first and last frame (or start and end) in start and end. The front end asks it
// too, whether a name it offers reads back as it means.
TOV_SUITE_INTERNAL ListEntry list_next_name(const ListWalk &walk, ListMode mode, char *destination, uint32_t &start, uint32_t &end);

// Back to the first entry: the list file is rewound and any running sequence stopped.
void list_rewind(const ListWalk &walk);

// True for names that open as a list: an extension ".lst" (any case) or a "?".
bool is_list_name(const char *name);

// Writes number into a template from the right, one decimal digit per "?" (higher digits
// dropped, missing ones 0); other characters are copied.
void sequence_name(char *destination, const char *sequence_template, uint32_t number);

}  // namespace tov
