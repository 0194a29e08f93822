// Fuzz target for the text and switch helpers, the parts of a list entry and the argv
// rule. Input: one byte naming the switch character, one byte giving a destination size,
// then a command line and, after each line feed, one argument of an argument vector.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/text.h"
#include "platform/command_line.h"
#include "tov_text.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// An exact-size heap copy of text with `spare` more bytes, so any write past what a
// helper may touch lands outside the allocation.
struct Buffer {
  Buffer(const std::string &text, size_t spare) : size(text.size() + 1 + spare), bytes(new char[size]) {
    std::memcpy(bytes.get(), text.c_str(), text.size() + 1);
  }
  char *data() { return bytes.get(); }
  // The text is still NUL-terminated within `limit` bytes.
  size_t length_within(size_t limit) {
    const void *nul = std::memchr(bytes.get(), 0, limit);
    require(nul != nullptr);
    return static_cast<size_t>(static_cast<const char *>(nul) - bytes.get());
  }
  size_t size;
  std::unique_ptr<char[]> bytes;
};

void check_in_place(const std::string &line, void (*helper)(char *)) {
  Buffer buffer(line, 0);
  helper(buffer.data());
  require(buffer.length_within(buffer.size) <= line.size());
}

void check_switch_helpers(const std::string &line, int character, size_t destination_size) {
  const size_t n = line.size();
  {
    Buffer buffer(line, 0);
    GetSwitch(buffer.data(), character);
    require(buffer.length_within(buffer.size) <= n);
  }
  {
    Buffer buffer(line, 0);
    GetSwitchNum(buffer.data(), character, -1);
    require(buffer.length_within(buffer.size) <= n);
  }
  {
    Buffer buffer(line, 0);
    int32_t numerator = 0;
    int32_t denominator = 0;
    GetSwitchFractional(buffer.data(), character, &numerator, &denominator, 1, 1);
    require(denominator != 0);
    require(buffer.length_within(buffer.size) <= n);
  }
  {
    Buffer buffer(line, 0);
    // The exported form's destination holds as many bytes as the line and the default.
    Buffer destination(std::string(n > 1 ? n : 1, 'Z'), 0);
    GetSwitchStr(buffer.data(), character, destination.data(), "d");
    require(buffer.length_within(buffer.size) <= n);
    destination.length_within(destination.size);
  }
  {
    // The sized form with a small destination; an exact allocation catches overruns.
    Buffer buffer(line, 0);
    std::unique_ptr<char[]> destination(new char[destination_size == 0 ? 1 : destination_size]);
    destination[0] = 'Z';
    tov::get_switch_str(buffer.data(), character, destination.get(), destination_size, "a default");
    require(buffer.length_within(buffer.size) <= n);
    if (destination_size == 0) {
      require(destination[0] == 'Z');
    } else {
      require(std::memchr(destination.get(), 0, destination_size) != nullptr);
    }
  }
  {
    Buffer buffer(line, 0);
    RemoveMinusSwitches(buffer.data());
    require(buffer.length_within(buffer.size) <= n);
  }
  {
    int32_t numerator = 0;
    int32_t denominator = 0;
    const char *end = atofr(line.c_str(), &numerator, &denominator);
    require(denominator != 0);
    require(end >= line.c_str() && end <= line.c_str() + n);
  }
}

void check_word_helpers(const std::string &line, size_t destination_size) {
  const size_t n = line.size();
  for (auto helper : {GetAndRemoveFirst, GetAndRemoveFirstQuoted}) {
    Buffer buffer(line, 0);
    Buffer destination(std::string(n, 'Z'), 0);
    helper(destination.data(), buffer.data());
    require(buffer.length_within(buffer.size) <= n);
    destination.length_within(destination.size);
  }
  for (auto helper : {tov::get_and_remove_first, tov::get_and_remove_first_quoted}) {
    Buffer buffer(line, 0);
    std::unique_ptr<char[]> destination(new char[destination_size == 0 ? 1 : destination_size]);
    helper(destination.get(), destination_size, buffer.data());
    require(buffer.length_within(buffer.size) <= n);
    if (destination_size != 0) require(std::memchr(destination.get(), 0, destination_size) != nullptr);
  }
  for (auto helper : {Trim, TrimAscii, TrimL, RemoveQuotes}) check_in_place(line, helper);
  {
    Buffer buffer(line, 1);  // AddBackslash may add one byte
    AddBackslash(buffer.data());
    require(buffer.length_within(buffer.size) <= n + 1);
  }
  atoU32(line.c_str());
}

// A list entry taken apart: the parts lie in order inside the entry, and the name left in
// place and the switches together are no longer than the entry.
void check_list_entry(const std::string &line) {
  const tov::EntryParts parts = tov::entry_parts(line.c_str());
  require(parts.name_at <= parts.path_at && parts.path_at <= parts.path_end && parts.path_end <= parts.switches_at &&
          parts.switches_at <= line.size());
  Buffer buffer(line, 0);
  const std::string switches = tov::take_entry_switches(buffer.data());
  const size_t name_length = buffer.length_within(buffer.size);
  require(name_length == (parts.comment ? 0 : parts.path_end - parts.path_at));
  require(name_length + switches.size() <= line.size() + 1);
}

void check_command_line(const std::vector<std::string> &arguments) {
  std::vector<const char *> argv{"program"};
  for (const auto &argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  const auto result = tov::platform::command_line_from_argv(static_cast<int>(argv.size() - 1), argv.data());
  if (!result.ok) {
    require(result.line.empty() && result.refused.find('"') != std::string::npos);
    return;
  }
  // Every quote the line holds is paired, so no quoted run swallows a later switch.
  size_t quotes = 0;
  for (char c : result.line) quotes += c == '"';
  require(quotes % 2 == 0);
  // Each switch helper copes with the built line as with any other.
  check_switch_helpers(result.line, 'L', 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const int character = data[0];
  const size_t destination_size = data[1] % 64;
  std::vector<std::string> pieces(1);
  for (size_t i = 2; i < size; ++i) {
    if (data[i] == '\n') {
      pieces.emplace_back();
    } else {
      pieces.back() += static_cast<char>(data[i]);
    }
  }
  // The helpers read C strings: a NUL in the input ends the line there.
  const std::string line(pieces[0].c_str());
  check_switch_helpers(line, character, destination_size);
  check_word_helpers(line, destination_size);
  check_list_entry(line);
  pieces.erase(pieces.begin());
  if (!pieces.empty()) check_command_line(pieces);
  return 0;
}
