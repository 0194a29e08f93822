// The argv rule: file names are quoted so the switch scans never read a "/" of a path.
#include "platform/command_line.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace tov::platform {

bool names_existing_entry(const char *argument) {
  if (*argument == 0) return false;
  std::error_code error;
  // A dangling symbolic link still names an entry the user meant.
  const auto status = std::filesystem::symlink_status(argument, error);
  return !error && std::filesystem::exists(status);
}

namespace {

// How one argument goes into the line.
enum class Form {
  as_is,      // a switch or a word: written as it stands
  name,       // a file name: the whole argument in double quotes
  path_value  // "/" + sign + a value that holds a "/" or a blank: only the value quoted
};

// A switch character that is a sign ("@", "&", "~" and the like) rather than a letter or
// digit. "/" itself, "." and "-" start paths ("/./x", "/-dir") or the cancel switch.
bool is_sign_switch(char c) {
  const auto u = static_cast<unsigned char>(c);
  const bool letter_or_digit = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
  return u > ' ' && u < 0x7f && !letter_or_digit && c != '/' && c != '.' && c != '-' && c != '"';
}

Form form_of(std::string_view argument, const char *raw) {
  if (names_existing_entry(raw)) return Form::name;
  if (argument.size() > 2 && argument[0] == '/' && is_sign_switch(argument[1])) {
    const std::string_view value = argument.substr(2);
    const bool needs_quotes = std::any_of(value.begin(), value.end(),
                                          [](char c) { return c == '/' || static_cast<unsigned char>(c) <= ' '; });
    if (needs_quotes) return Form::path_value;
  }
  return argument.find('/', 1) != std::string_view::npos ? Form::name : Form::as_is;
}

}  // namespace

CommandLineResult command_line_from_argv(int argc, const char *const *argv) {
  CommandLineResult result;
  if (argv == nullptr) return result;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == nullptr) continue;
    const std::string_view argument(argv[i]);
    const Form form = form_of(argument, argv[i]);
    const auto quotes = std::count(argument.begin(), argument.end(), '"');
    if (quotes > 0 && (form != Form::as_is || quotes % 2 != 0)) {
      result.ok = false;
      result.line.clear();
      result.refused = argument;
      return result;
    }
    if (!result.line.empty()) result.line += ' ';
    switch (form) {
      case Form::as_is: result.line += argument; break;
      case Form::name: result.line += '"' + std::string(argument) + '"'; break;
      case Form::path_value:
        result.line += argument.substr(0, 2);
        result.line += '"' + std::string(argument.substr(2)) + '"';
        break;
    }
  }
  return result;
}

}  // namespace tov::platform
