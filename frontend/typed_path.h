// Names typed into the choosers, the main window's boxes and the tool dialogs' name
// fields, read once the name is taken (never while it is typed).
#pragma once
#include <string>
#include <string_view>

namespace tov::frontend {

// typed with a leading "~" read as a shell reads it: "~" alone or in front of "/" is the
// home folder (platform::home_folder), "~user" alone or in front of "/" is that user's
// home folder when the user exists. Any other text comes back as it is, and so does a
// "~" that stands for no folder (no home folder at all, no such user), which a shell
// leaves as typed too.
std::string expand_home(std::string_view typed);

// A selection of names picked from a list, written so that each reads back as itself
// when it is later taken as typed: "./" in front of a name that expand_home would read
// as a home folder (a file named "~" in the folder shown). A selection that needs no
// such name comes back as it is.
std::string picked_as_typed(std::string_view selection);

// The full path that typed stands for in folder (a full path). A leading "~" is read by
// expand_home; a text that starts with "/" is a full path already; any other text,
// including one starting with a "~" that names no home folder, lies in folder. Doubled
// "/" are merged, and "." and ".." pieces followed by "/" are resolved ("/.." stays
// "/"); the last piece stays as typed, since it may be the start of a longer name
// (".config"), and so does a trailing "/". Blanks are part of names.
std::string typed_path(std::string_view typed, std::string_view folder);

// The full path of the folder name (a full path, or a name as it is in folder: a leading
// "~" is part of the name), its "." and ".." pieces resolved, without a trailing "/"
// ("/" stays).
std::string folder_path(std::string_view name, std::string_view folder);

}  // namespace tov::frontend
