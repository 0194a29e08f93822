// The main window: a file browser with the tool buttons under it. It never returns a
// file: "&Play" plays the selection and "Close" ends the program.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "frontend/settings.h"

namespace tov::frontend {

// The six filters of the main window and of the file choosers: label, then patterns.
struct MediaFilter {
  const char *label;
  const char *patterns;
};
constexpr size_t kMediaFilterCount = 6;
extern const MediaFilter kMediaFilters[kMediaFilterCount];

// The longest text, in bytes, that a filter menu shows for one entry.
constexpr size_t kFilterMenuTextMax = 48;

// The text a filter menu shows for label "name (patterns)", so that the menu fits the
// screen: label itself when it has at most kFilterMenuTextMax bytes, else label cut after
// the last ";" or "," that leaves room for "…" and the brackets still open there; the
// name alone when no cut fits.
std::string filter_menu_text(std::string_view label);

// True when name matches one of the ";"-separated patterns ("*" and "?" wildcards),
// without regard to case.
bool matches_patterns(const std::string &name, const char *patterns);

// The program folder (with its trailing "/") of the running executable.
std::string program_folder();

// Runs the main window until "Close"; the settings are read before and written after.
// command_line_file, when not empty, is opened once the window shows. Returns the exit
// status (1 when no window can be made).
int run_main_window(Settings &settings, const std::string &command_line_file, uint64_t owner);

}  // namespace tov::frontend
