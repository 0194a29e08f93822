// Reads a batch line or a launch argument vector back the way a tool of the suite does:
// the argv rule joins the arguments into one line, the switch getters take the switches
// out, and the quoted-word reader splits what is left into names.
#pragma once
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "tov_text.h"

namespace tov::test {

class ReadBack {
 public:
  explicit ReadBack(const std::string &line) : line_(line.begin(), line.end()) { line_.push_back(0); }

  // A launch vector (argv[0] the program) through the argv rule.
  static ReadBack from_argv(const std::vector<std::string> &argv) {
    std::vector<const char *> pointers;
    for (const auto &argument : argv) pointers.push_back(argument.c_str());
    return ReadBack(platform::command_line_from_argv(static_cast<int>(pointers.size()), pointers.data()).line);
  }

  // The value of the first string switch of character (upper case or a sign), or "-"
  // when there is none.
  std::string text(char character) {
    std::vector<char> value(line_.size() + 1);
    return GetSwitchStr(line_.data(), character, value.data(), "-") ? value.data() : "-";
  }
  int32_t number(char character) { return GetSwitchNum(line_.data(), character, -1); }

  // The words left once the switches are out, quotes removed.
  std::vector<std::string> words() {
    std::vector<std::string> out;
    std::vector<char> word(line_.size() + 1);
    for (;;) {
      GetAndRemoveFirstQuoted(word.data(), line_.data());
      if (word[0] == 0) return out;
      out.emplace_back(word.data());
    }
  }

 private:
  std::vector<char> line_;
};

}  // namespace tov::test
