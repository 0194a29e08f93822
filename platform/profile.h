// Profile: the suite's settings in an INI file.
//
// The file is $TOV_PROFILE, else $XDG_CONFIG_HOME/tov/win.ini, else
// ~/.config/tov/win.ini. Sections and keys are matched without regard to case. Writes
// go to a temporary file that is renamed over the old one, so a failed write never
// loses the stored settings.
#pragma once

#include <cstddef>
#include <string>

#include "platform/suite_internal.h"

namespace tov::platform {

// The path of the profile file in use.
std::string profile_path();

// The integer value of a key (leading decimal digits with an optional sign, as the
// original profile reads them), or default_value when the key is missing or holds no
// number.
TOV_SUITE_INTERNAL int profile_get_int(const char *section, const char *key, int default_value);

// Copies the value of a key (or default_value when it is missing) into out, cut to
// out_size - 1 bytes and NUL-terminated. Returns the number of bytes copied.
TOV_SUITE_INTERNAL size_t profile_get_string(const char *section, const char *key, const char *default_value, char *out,
                          size_t out_size);

// Stores a value; a null value removes the key. Returns false when the file could not
// be written (the old file is then left as it was).
TOV_SUITE_INTERNAL bool profile_set_string(const char *section, const char *key, const char *value);

}  // namespace tov::platform
