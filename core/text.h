// Blank rule and sized forms of the word and switch-string helpers for the system's own callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/suite_internal.h"

namespace tov {

// A blank is a byte of unsigned value 0 to 32; bytes 0x80 to 0xFF are letters of UTF-8
// names and never blanks.
constexpr bool is_blank(char c) { return static_cast<unsigned char>(c) <= 32; }

// The next "/" at or after p that lies outside double quotes, or null. p itself must lie
// outside quotes; an unclosed quote runs to the end of the text.
char *next_unquoted_slash(char *p);

// A list entry taken apart. Its name starts at its first word that is no switch: switches
// may be written in front of it, each a word that opens with "/", holds no other "/" and,
// as on a command line, names no existing file or folder ("/s4.avi" in the root folder is
// a name). Inside the name nothing is a switch: the switches behind it start at the first
// "/" outside double quotes that follows a blank or a closing quote, or that ends a
// beginning of the name that names an existing file ("clip.flc/S3"). So the folders of
// "/m/s4/clip.mrv /E2" give no "S" value, and neither do they in "/E2 /m/s4/clip.mrv".
// A quoted name, one quoted run, is read without its quotes; a name that starts with "#"
// makes the entry a comment. Offsets count bytes from the entry's start.
struct EntryParts {
  std::size_t name_at;      // the name's first byte (its opening quote when quoted)
  std::size_t path_at;      // the name as read: [path_at, path_end), blanks trimmed,
  std::size_t path_end;     // without the quotes of a quoted name
  std::size_t switches_at;  // the switches behind the name (the entry's end when none)
  bool comment;
};

// What a name is on the disk; kOther is an entry that is neither, a dangling symbolic
// link (it names an entry the user meant, but no file to glue a switch to).
enum class EntryKind { kNone, kFile, kFolder, kOther };
// Answers what a name is: entry_kind_on_disk asks the file system, the readers' default.
using EntryLookup = std::function<EntryKind(const std::string &name)>;
TOV_SUITE_INTERNAL EntryKind entry_kind_on_disk(const std::string &name);

// The question of what exists is answered by lookup.
TOV_SUITE_INTERNAL EntryParts entry_parts(const char *entry, const EntryLookup &lookup = entry_kind_on_disk);

// Takes a list entry apart in place: entry keeps its name as read (empty for a comment)
// and the result holds its switches, those in front of the name and those behind it
// (none for a comment), for the switch getters; lookup answers what exists.
TOV_SUITE_INTERNAL std::string take_entry_switches(char *entry, const EntryLookup &lookup = entry_kind_on_disk);

// Copies length bytes of from into destination, cut to destination_size - 1 bytes and
// always NUL-terminated (nothing is written when destination_size is 0).
void copy_cut(char *destination, std::size_t destination_size, const char *from, std::size_t length);

// Reads an optional "-" and decimal digits at text, clamped to the signed 32-bit range.
// Stores the first byte after the digits in *end when end is not null.
int32_t read_clamped_int(const char *text, const char **end);

// Moves the first word of line (with its comma separator) into destination, cut to
// destination_size, and removes it and the following blanks from line.
void get_and_remove_first(char *destination, std::size_t destination_size, char *line);

// As get_and_remove_first, but a word that opens with a double quote runs to the closing
// quote and comes without the quotes; the rest of line is trimmed at both ends.
void get_and_remove_first_quoted(char *destination, std::size_t destination_size, char *line);

// Finds the first string switch of character outside double quotes: copies its value
// (without quotes, cut to destination_size) into destination, removes the switch from
// line and returns true. Otherwise copies default_value (cut likewise) and returns false.
bool get_switch_str(char *line, int character, char *destination, std::size_t destination_size,
                    const char *default_value);

}  // namespace tov
