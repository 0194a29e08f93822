// Names typed into the choosers' file-name boxes and the main window's boxes, read
// against the folder they show.
#pragma once
#include <string>
#include <string_view>

namespace tov::frontend {

// The full path that typed stands for in folder (a full path). "~" alone or in front of
// "/" is the home folder ($HOME; "~user" stays a name); a text that starts with "/" is a
// full path already; any other text lies in folder. Doubled "/" are merged, and "." and
// ".." pieces followed by "/" are resolved ("/.." stays "/"); the last piece stays as
// typed, since it may be the start of a longer name (".config"), and so does a trailing
// "/". Blanks are part of names.
std::string typed_path(std::string_view typed, std::string_view folder);

}  // namespace tov::frontend
