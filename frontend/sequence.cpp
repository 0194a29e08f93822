// Sequence searches over existing file names.
#include "frontend/sequence.h"

#include <fcntl.h>

#include <algorithm>
#include <climits>

#include "frontend/selection.h"
#include "media/gfile/list_file.h"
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

// The sound reader counts a sequence's numbers in signed 32 bits: a run past that would
// read as other names there, so it is not offered.
constexpr int64_t kMostSequenceNumber = INT32_MAX;

// The k-th file of a run the search found, from 0.
using RunMember = std::function<std::string(int64_t)>;

// Whether the list reader, given sequence bare (a tool's input or a list's line), walks
// exactly the count files of the run and then ends it. The reader itself is asked, so
// whatever it refuses (a name too long), reads otherwise (a comment, a switch inside the
// name, a "*" or "?" of the name's own) or trims is never offered.
bool reads_back(const std::string &sequence, int64_t count, const RunMember &member, const EntryLookup &lookup) {
  GFileSequenceState state{};
  GFileRepeatState repeat{};
  const ListWalk walk{sequence.c_str(), &state, &repeat, lookup};
  for (int64_t k = 0;; ++k) {
    char given[kListNameMax + 1];
    uint32_t start = 0, end = 0;
    const ListEntry kind = list_next_name(walk, ListMode::kPicture, given, start, end);
    if (k == count) return kind == ListEntry::kPlain && given[0] == 0;
    if (kind != ListEntry::kMember || given != member(k)) return false;
  }
}

// The sequence name of a run from first to last, unless the readers would read it as
// other names than those of member.
std::optional<SequenceFound> sequence_found(const std::string &template_name, int64_t first, int64_t last,
                                            const RunMember &member, const EntryLookup &lookup) {
  if (last > kMostSequenceNumber) return std::nullopt;
  SequenceFound found{template_name + '*' + std::to_string(first) + '-' + std::to_string(last), first, last};
  if (!reads_back(found.name, last - first + 1, member, lookup)) return std::nullopt;
  return found;
}

// Marks the names of rest that a list run renders: prefix, a number from first to last in
// width digits, suffix.
void mark_run(std::vector<ListMember> &rest, const std::string &prefix, size_t width, const std::string &suffix,
              int64_t first, int64_t last) {
  for (auto &member : rest) {
    const std::string &name = member.name;
    if (name.size() != prefix.size() + width + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
      continue;
    const std::string digits = name.substr(prefix.size(), width);
    if (!std::all_of(digits.begin(), digits.end(), is_digit)) continue;
    const int64_t n = std::stoll(digits);
    member.marked = member.marked || (n >= first && n <= last);
  }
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

std::optional<SequenceFound> FindNumberedSequence(const std::string &name, const ExistsFn &exists,
                                                  const EntryLookup &lookup) {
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
    const RunMember member = [&, found_first = first](int64_t k) { return render(name, places, found_first + k); };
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
    return sequence_found(template_name, first, last, member, lookup);
  }
  return std::nullopt;
}

std::optional<SequenceFound> FindListSequence(const std::string &name, std::vector<ListMember> *rest,
                                              const ExistsFn &exists, const EntryLookup &lookup) {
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
  // A number wider than the template's places (its high digits would be lost) or past
  // what the readers count (it would be read as another) is never tried.
  if (value > kMostSequenceNumber) return std::nullopt;
  int64_t first = 0, last = 0;
  search_around(
      value, std::min(power_of_ten(width), kMostSequenceNumber + 1), [&](int64_t n) { return exists(rendered(n)); },
      first, last);
  if (first == last) return std::nullopt;
  auto found = sequence_found(prefix + std::string(width, '?') + suffix, first, last,
                              [&](int64_t k) { return rendered(first + k); }, lookup);
  // Only the names of a run that is offered are marked.
  if (found && rest) mark_run(*rest, prefix, width, suffix, first, last);
  return found;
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
