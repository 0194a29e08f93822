// Names as the user means them: a file found whatever the case of its name's letters,
// and names and extensions compared without regard to the case of ASCII letters.
#pragma once

#include <string>
#include <string_view>

#include "platform/suite_internal.h"

namespace tov::platform {

// c with the ASCII capitals lowered; every other byte (UTF-8 ones too) as it is, so the
// result never depends on the locale.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when a and b are equal but for the case of ASCII letters.
constexpr bool equal_no_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// The file that name means: name itself when an entry of exactly that spelling exists,
// else the one entry of its folder whose name equals name's last component but for the
// case of ASCII letters (the folders on the way are taken as spelt). When no entry
// matches, or several do and none exactly, name comes back unchanged: a choice between
// two files is never guessed, and the caller's open then fails with its own message.
TOV_SUITE_INTERNAL std::string find_file_any_case(const std::string &name);

}  // namespace tov::platform
