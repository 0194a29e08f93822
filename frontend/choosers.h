// The file and folder choosers of the tool dialogs. Each starts in Path and leaves the
// current folder at Path afterwards; nullopt when the user cancels.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/front_ui.h"

namespace tov::frontend {

// The entries of the main window's filter list by their index, counting from 1.
enum MediaFilterIndex : int {
  kAllMediaFiles = 1,
  kAllGraphicsFiles = 2,
  kAllSoundFiles = 3,
  kVemoFiles = 4,
  kMorvelFiles = 5,
  kAllFiles = 6,
};

// The filter entries a chooser is given, each "name (pattern)" in the chooser's own
// pattern form, and the entry it opens on (counting from 0, as the chooser does).
struct ChooserFilters {
  std::vector<std::string> entries;
  int selected = 0;
  // The entries as the chooser takes them, separated by tabs.
  std::string text() const;
};

// The main window's filters with entry filter selected; filter indexes count from 1 (1 is
// "All media files"), as the dialogs name them, and are kept inside the list.
ChooserFilters open_chooser_filters(size_t filter);
// An output type's filter, then all files.
ChooserFilters save_chooser_filters(size_t output_type);

// The three kinds of chooser.
enum class ChooserKind { open, save, folder };

// What Return on a text typed into a chooser's file-name box does: the chooser closes
// with path, shows the folder path, or refuses with "Please choose an existing folder!"
// or "Please choose an existing file!".
struct TypedChoice {
  enum Step { pick, enter, no_folder, no_file } step;
  std::string path;
};

// Return on typed in a chooser of kind showing folder. typed names typed_path(typed,
// folder): an existing folder (its last "." or ".." resolved, no trailing "/") is picked
// by a folder chooser and shown by the others; a folder chooser takes nothing else; a
// name ending in "/" or lying in no existing folder is refused as a folder; an open
// chooser refuses a missing file; a save chooser picks any other name.
TypedChoice typed_return(ChooserKind kind, std::string_view typed, std::string_view folder);

// Why the folder at path cannot be shown, for the "Notice..." box of the main window and
// the choosers: it cannot be listed (no read access, no such folder, not a folder) or
// cannot be entered (no search access), each with the system's reason. Empty when it
// can be both.
std::string folder_refusal(const std::string &path);

// The save chooser for an output type; the proposed name is name with the type's
// extension ("New_" in front when that is name itself), the chosen one
// with_default_extension.
std::optional<std::string> ChooseSaveName(const std::string &name, size_t output_type, const std::string &title,
                                          const std::string &path);

// The name a save chooser hands back once file is chosen: file with_default_extension,
// or nullopt when that is a file the user will not have written over (overwrite asks
// only about a file that is there).
std::optional<std::string> taken_save_name(const std::string &file, size_t output_type);

// name with the output type's extension behind it when its file name has none: an
// extension is text after a "." that is not the file name's first character, in any
// case ("x.LST" has one, ".draft" and "x." have none). A "." that ends the name is the
// extension's own ("x." gives "x.lst"). The save chooser gives every chosen name this.
std::string with_default_extension(const std::string &name, size_t output_type);

std::optional<std::string> ChooseFolder(const std::string &title, const std::string &path);

// The open chooser with the main window's filters, filter (counting from 1) selected,
// where several files may be picked: each chosen file's name, bare when it lies in path.
std::optional<std::vector<std::string>> choose_open_files(size_t filter, const std::string &title,
                                                          const std::string &path);

// The open chooser for a dialog's name field; with multiple, several files may be
// picked. One file gives its name (bare when it lies in Path), several give
// QuoteSelectedNames.
std::optional<std::string> ChooseOpenNames(FrontUi &ui, size_t filter, bool multiple, const std::string &title,
                                           const std::string &path);

// Each file in double quotes followed by a blank, bare when its folder is path. A name
// that a quoted selection cannot hold is left out with a "Notice..." box naming it.
std::string QuoteSelectedNames(FrontUi &ui, const std::vector<std::string> &files, const std::string &path);

}  // namespace tov::frontend
