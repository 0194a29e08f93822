// The selection: the text of the main window's file-name box (one unquoted name, or
// several names each in double quotes separated by blanks), and the helpers that take it
// apart and build input and output names from it.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/front_ui.h"
#include "platform/file_names.h"

namespace tov::frontend {

// The next name of a selection text from pos: blanks are skipped; a name in double quotes
// runs to the closing quote (or to the end when the quote is never closed) and loses its
// quotes; a name without quotes is the rest of the text (trailing blanks dropped). pos
// moves past the name and the blanks after it. False when no name starts at pos.
bool NextSelectedName(std::string_view text, size_t &pos, std::string &name);

// Every name of a selection text, in order.
std::vector<std::string> selected_names(std::string_view text);

// The selection text of a list of names: one name as it stands, several each in double
// quotes separated by blanks.
std::string selection_text(const std::vector<std::string> &names);

// True when a name can be written into a command line: no double quote and no control
// character (the quoting of every command would break).
bool name_is_quotable(std::string_view name);

// A name as a list shows it, on one row: each control character (a line feed, a tab) is
// drawn as "?".
std::string row_text(std::string name);

// The text that says a name cannot be passed on to a tool.
std::string unquotable_text(const std::string &name);

// The names that can be quoted, in order; each other one is left out with a "Notice..."
// box naming it.
std::vector<std::string> passable_names(FrontUi &ui, const std::vector<std::string> &names);

// True when every name can be quoted; each that cannot is named in a "Notice..." box.
bool check_quotable(FrontUi &ui, const std::vector<std::string> &names);

// The position of the extension's "." in the name's last component, or the name's length.
size_t ExtensionOrEnd(std::string_view name);

// The position just past the last "/" of name, where its file name starts; 0 when it has
// none. Only "/" separates folders: "\\" and ":" are characters of a name like any other.
size_t file_name_start(std::string_view name);

// The extension of a name's last component, with its ".", or empty.
std::string_view name_extension(std::string_view name);

// True when a (dotted) extension equals one of the given ones without regard to case.
bool extension_is(std::string_view extension, std::initializer_list<std::string_view> choices);

// True when name ends in one of the list editor's extensions, ".lst" or ".list", in any case.
bool is_list_file_name(std::string_view name);

// The bare file name when the name's folder is folder (with or without a trailing
// separator), else the whole name. Folders compare with their case: here two names that
// differ only in case are two different files.
std::string StripFolder(std::string_view name, std::string_view folder);

// The text without every occurrence of character and the decimal digits that follow it.
std::string RemoveCharNumbers(std::string_view text, char character);

// The name in double quotes, with or without blanks: a switch scan skips quoted text, and
// names here hold "/".
std::string QuoteName(std::string_view name);

// The name with the extension of its last component replaced (or appended).
std::string ReplaceExtension(std::string_view name, std::string_view extension);

// One output type of the save chooser and the output-name helpers.
struct OutputType {
  const char *filter_label;
  const char *patterns;
  const char *extension;
};
constexpr size_t kOutputTypeCount = 14;
extern const OutputType OutputTypeTable[kOutputTypeCount];

// The output name proposed for an input: the type's extension, every "?" removed; when
// that equals the input without regard to case, the input with "New_" before its file name.
std::string DefaultOutputName(std::string_view name, size_t output_type);

// The first of the selected names for a tool that takes one file. With batch not null and
// several names, asks whether to batch them (yes sets *batch). Errors are "Notice..."
// boxes; nullopt means stop.
std::optional<std::string> CheckSingleSelection(FrontUi &ui, const std::vector<std::string> &names, bool *batch);

// The text without leading and trailing blanks (bytes 0 to 32).
std::string trimmed(std::string_view text);

// Names and extensions compare through the platform's one rule (ASCII letters folded).
using platform::equal_no_case;

}  // namespace tov::frontend
