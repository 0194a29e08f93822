// The argv rule: file names are quoted so the switch scans never read a "/" of a path.
#include "platform/command_line.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace tov::platform {
namespace {

bool names_existing_entry(const char *argument) {
  if (*argument == 0) return false;
  std::error_code error;
  // A dangling symbolic link still names an entry the user meant.
  const auto status = std::filesystem::symlink_status(argument, error);
  return !error && std::filesystem::exists(status);
}

bool is_name(std::string_view argument, const char *raw) {
  return argument.find('/', 1) != std::string_view::npos || names_existing_entry(raw);
}

}  // namespace

CommandLineResult command_line_from_argv(int argc, const char *const *argv) {
  CommandLineResult result;
  if (argv == nullptr) return result;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == nullptr) continue;
    const std::string_view argument(argv[i]);
    const bool name = is_name(argument, argv[i]);
    const auto quotes = std::count(argument.begin(), argument.end(), '"');
    if (quotes > 0 && (name || quotes % 2 != 0)) {
      result.ok = false;
      result.line.clear();
      result.refused = argument;
      return result;
    }
    if (!result.line.empty()) result.line += ' ';
    if (name) {
      result.line += '"';
      result.line += argument;
      result.line += '"';
    } else {
      result.line += argument;
    }
  }
  return result;
}

}  // namespace tov::platform
