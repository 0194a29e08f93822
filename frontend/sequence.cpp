// Sequence searches over existing file names.
#include "frontend/sequence.h"

#include <fcntl.h>

#include <algorithm>
#include <climits>

#include "frontend/selection.h"
#include "platform/file_calls.h"

namespace tov::frontend {

namespace {

constexpr size_t kMaxVaryingDigits = 18;  // 10^18 still fits a signed 64-bit number

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int64_t power_of_ten(size_t exponent) {
  int64_t p = 1;
  for (size_t i = 0; i < exponent; ++i) p *= 10;
  return p;
}

// Writes n into the places of name, from the right, zero-padded.
std::string render(std::string name, const std::vector<size_t> &places, int64_t n) {
  for (size_t i = places.size(); i > 0; --i) {
    name[places[i - 1]] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  return name;
}

// Lowest and highest existing numbers around value (inclusive of value itself).
template <typename Render>
void search_around(int64_t value, int64_t limit, const Render &exists_at, int64_t &first, int64_t &last) {
  first = value;
  while (first > 0 && exists_at(first - 1)) --first;
  last = value;
  while (last + 1 < limit && exists_at(last + 1)) ++last;
}

// The readers take every "?" of a sequence name as a digit place, so a name whose own
// text holds one ("q?d/frame1.bmp", "what?1.bmp") cannot stand for a run of its files;
// nor can a name with a blank at either end, which they trim off the sequence name.
bool may_stand_for_sequence(const std::string &name) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  return !name.empty() && !blank(name.front()) && !blank(name.back()) && name.find('?') == std::string::npos;
}

// The list readers count a sequence's numbers in 32 bits, the sound reader's signed: a run
// past that would read as other names, so it is not offered.
constexpr int64_t kMostSequenceNumber = INT32_MAX;

// The readers take the first "*" behind a sequence's first "?" as the start of its run: a
// template with a "*" of its own there would read as other names.
bool template_reads_back(const std::string &template_name) {
  return template_name.find('*', template_name.find('?')) == std::string::npos;
}

// The sequence name of a run, unless the readers would read it as other names.
std::optional<SequenceFound> sequence_found(const std::string &template_name, int64_t first, int64_t last) {
  if (last > kMostSequenceNumber || !template_reads_back(template_name)) return std::nullopt;
  return SequenceFound{template_name + '*' + std::to_string(first) + '-' + std::to_string(last), first, last};
}

std::string question(const std::string &name, const SequenceFound &found) {
  return "File, \"" + name + "\", appears to be part of a sequence of files (" + std::to_string(found.first) + " to " +
         std::to_string(found.last) + ").\nDo you want to treat the sequence as a single animation?";
}

bool ask(FrontUi &ui, const std::string &name, const SequenceFound &found) {
  return ui.ask("Treat as sequence?", question(name, found), platform::UiButtons::yes_no) == platform::UiAnswer::yes;
}

}  // namespace

bool file_exists(const std::string &name) {
  // No file has a name holding a NUL; opened, the name would end there and name another
  // file, one that every number of a search would then find.
  if (name.find('\0') != std::string::npos) return false;
  // A FIFO in a neighbour's place would block a plain open until a writer came.
  const int fd = platform::file_open_regular(name.c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  platform::file_close(fd);
  return true;
}

std::optional<SequenceFound> FindNumberedSequence(const std::string &name, const ExistsFn &exists) {
  if (!may_stand_for_sequence(name)) return std::nullopt;
  std::vector<size_t> places;
  for (size_t i = 0; i < name.size(); ++i)
    if (is_digit(name[i])) places.push_back(i);
  if (places.size() > kMaxVaryingDigits) places.erase(places.begin(), places.end() - kMaxVaryingDigits);
  while (!places.empty()) {
    int64_t value = 0;
    for (size_t place : places) value = value * 10 + (name[place] - '0');
    const int64_t limit = power_of_ten(places.size());
    int64_t first = 0, last = 0;
    search_around(
        value, limit, [&](int64_t n) { return exists(render(name, places, n)); }, first, last);
    if (first == last) {
      if (places.size() < 2) return std::nullopt;
      places.pop_back();  // the rightmost varying digit becomes a literal
      continue;
    }
    // Keep varying only the rightmost places in which first and last differ.
    size_t varying = places.size();
    int64_t p = 10;
    for (size_t k = 1; k < places.size(); ++k, p *= 10) {
      if (first / p == last / p) {
        varying = k;
        first %= p;
        last %= p;
        break;
      }
    }
    std::string template_name = name;
    for (size_t i = places.size() - varying; i < places.size(); ++i) template_name[places[i]] = '?';
    return sequence_found(template_name, first, last);
  }
  return std::nullopt;
}

std::optional<SequenceFound> FindListSequence(const std::string &name, std::vector<ListMember> *rest,
                                              const ExistsFn &exists) {
  if (!may_stand_for_sequence(name)) return std::nullopt;
  // Digits of the folders stay: "s5/frame0001.bmp" varies the frame number, not the 5.
  size_t start = name.find_first_of("0123456789", file_name_start(name));
  if (start == std::string::npos) return std::nullopt;
  size_t end = start;
  while (end < name.size() && is_digit(name[end])) ++end;
  start = std::max(start, end - std::min(end - start, kMaxVaryingDigits));
  const std::string prefix = name.substr(0, start), suffix = name.substr(end);
  const size_t width = end - start;
  const int64_t value = std::stoll(name.substr(start, width));
  const auto rendered = [&](int64_t n) {
    std::string digits = std::to_string(n);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return prefix + digits + suffix;
  };
  const auto exists_at = [&](int64_t n) {
    const std::string candidate = rendered(n);
    if (!exists(candidate)) return false;
    if (rest)
      for (auto &member : *rest)
        if (member.name == candidate) member.marked = true;
    return true;
  };
  int64_t first = 0, last = 0;
  // No name is marked for a run that could not be offered: a template the readers would
  // not read back, a number wider than the template's places (its high digits would be
  // lost) or past what the readers count (it would be read as another) is never tried.
  const std::string template_name = prefix + std::string(width, '?') + suffix;
  if (value > kMostSequenceNumber || !template_reads_back(template_name)) return std::nullopt;
  search_around(value, std::min(power_of_ten(width), kMostSequenceNumber + 1), exists_at, first, last);
  if (first == last) return std::nullopt;
  return sequence_found(template_name, first, last);
}

bool AskSequence(FrontUi &ui, std::string &name) {
  ui.wait_cursor(true);
  const auto found = FindNumberedSequence(name);
  ui.wait_cursor(false);
  if (!found || !ask(ui, name, *found)) return false;
  name = found->name;
  return true;
}

bool AskListSequence(FrontUi &ui, std::vector<ListMember> &rest, std::string &name) {
  ui.wait_cursor(true);
  const auto found = FindListSequence(name, &rest);
  ui.wait_cursor(false);
  if (!found || !ask(ui, name, *found)) return false;
  name = found->name;
  std::erase_if(rest, [](const ListMember &member) { return member.marked; });
  return true;
}

}  // namespace tov::frontend
