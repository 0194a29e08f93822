// Blank rule and sized forms of the word and switch-string helpers for the system's own callers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/suite_internal.h"

namespace tov {

// A blank is a byte of unsigned value 0 to 32; bytes 0x80 to 0xFF are letters of UTF-8
// names and never blanks.
constexpr bool is_blank(char c) { return static_cast<unsigned char>(c) <= 32; }

// The next "/" at or after p that lies outside double quotes, or null. p itself must lie
// outside quotes; an unclosed quote runs to the end of the text.
char *next_unquoted_slash(char *p);

// Where the switches of a list entry start, or its end when it has none: at the first "/"
// outside double quotes that follows a blank, or at the entry's first word when that word
// opens with "/" and holds no other "/". A name in front keeps the "/" of its folders
// ("/m/s4/clip.mrv /E2" has no "S" value), its blanks and what it holds inside quotes;
// as on a command line, a word with a "/" after its first byte is a name.
TOV_SUITE_INTERNAL char *entry_switches(char *entry);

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
