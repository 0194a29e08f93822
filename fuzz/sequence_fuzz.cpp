// Fuzz target of the numbered-sequence detection: the input is a folder's names, one a
// line, each as the main window hands it over (bare, relative to the current folder); the
// first is the chosen file and every second name after it is chosen too. Both detections
// run as the front end runs them, over the folder alone, and every sequence they offer is
// read back bare, as a tool or a list line gives it, through the list reader: it must name
// exactly the folder's files, one for each number of its run, the chosen file among them,
// and list creation must take out of the rest of the selection exactly the chosen names
// the sequence holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "frontend/sequence.h"
#include "media/gfile/list_file.h"

namespace {

using tov::frontend::ListMember;
using tov::frontend::SequenceFound;

constexpr size_t kMostNames = 256;
// The single-file detection searches once for each digit it may vary, at most 18.
constexpr uint64_t kMostSearches = 18;

void check(bool holds) {
  if (!holds) std::abort();
}

struct Folder {
  std::string chosen;
  std::set<std::string> names;       // the chosen name among them
  std::vector<std::string> selected;  // the rest of the selection

  // What a name is for the reader's switch rule: a file of the folder, or a folder that
  // holds one.
  tov::EntryKind kind(const std::string &name) const {
    if (names.count(name) != 0) return tov::EntryKind::kFile;
    const auto after = names.lower_bound(name + '/');
    return after != names.end() && after->starts_with(name + '/') ? tov::EntryKind::kFolder : tov::EntryKind::kNone;
  }
};

std::optional<Folder> split_input(std::string_view data) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at <= data.size() && lines.size() < kMostNames) {
    size_t end = data.find('\n', at);
    if (end == std::string_view::npos) end = data.size();
    lines.emplace_back(data.substr(at, end - at));
    at = end + 1;
  }
  if (lines.empty() || lines[0].empty() || lines[0].find('\0') != std::string::npos) return std::nullopt;
  Folder folder;
  folder.chosen = lines[0];
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string &name = lines[i];
    if (name.empty() || name.find('\0') != std::string::npos || !folder.names.insert(name).second) continue;
    if (i % 2 == 1) folder.selected.push_back(name);
  }
  return folder;
}

// The members the list reader walks when it is given the sequence name bare, or nothing
// when it refuses the name. Walking past more members than the folder holds is a fault.
std::optional<std::vector<std::string>> read_back(const std::string &sequence, tov::ListMode mode, const Folder &folder) {
  GFileSequenceState state{};
  GFileRepeatState repeat{};
  const tov::ListWalk walk{sequence.c_str(), &state, &repeat, [&](const std::string &name) { return folder.kind(name); }};
  std::vector<std::string> members;
  for (;;) {
    char name[tov::kListNameMax + 1];
    uint32_t start = 0, end = 0;
    const tov::ListEntry kind = tov::list_next_name(walk, mode, name, start, end);
    if (kind == tov::ListEntry::kError) return std::nullopt;
    if (kind != tov::ListEntry::kMember) return members;
    members.emplace_back(name);
    check(members.size() <= folder.names.size());
  }
}

// The sequence as both readers walk it names exactly files of the folder, each once, one
// for each number of its run, the chosen file among them.
void check_sequence(const SequenceFound &found, const Folder &folder) {
  check(found.first < found.last);
  check(static_cast<uint64_t>(found.last - found.first) < folder.names.size());
  for (const tov::ListMode mode : {tov::ListMode::kPicture, tov::ListMode::kSound}) {
    const auto members = read_back(found.name, mode, folder);
    check(members.has_value());
    check(members->size() == static_cast<uint64_t>(found.last - found.first) + 1);
    const std::set<std::string> distinct(members->begin(), members->end());
    check(distinct.size() == members->size() && distinct.count(folder.chosen) != 0);
    for (const std::string &member : *members) check(folder.names.count(member) != 0);
  }
}

// A chosen name leaves the rest of the selection exactly when the sequence holds it.
void check_marks(const SequenceFound &found, const std::vector<ListMember> &rest, const Folder &folder) {
  const auto members = read_back(found.name, tov::ListMode::kPicture, folder);
  check(members.has_value());
  const std::set<std::string> held(members->begin(), members->end());
  for (const ListMember &member : rest) check(member.marked == (held.count(member.name) != 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const auto folder = split_input(std::string_view(reinterpret_cast<const char *>(data), size));
  if (!folder) return 0;
  uint64_t asked = 0;
  const tov::frontend::ExistsFn exists = [&](const std::string &name) {
    ++asked;
    return folder->names.count(name) != 0;
  };
  // Each search asks for each name of the folder at most once, and one more each way.
  const uint64_t per_search = folder->names.size() + 2;

  const tov::EntryLookup lookup = [&](const std::string &name) { return folder->kind(name); };
  if (const auto found = tov::frontend::FindNumberedSequence(folder->chosen, exists, lookup))
    check_sequence(*found, *folder);
  check(asked <= kMostSearches * per_search);

  asked = 0;
  std::vector<ListMember> rest;
  for (const std::string &name : folder->selected) rest.push_back({name, false});
  const auto found = tov::frontend::FindListSequence(folder->chosen, &rest, exists, lookup);
  check(asked <= per_search);
  if (found) {
    check_sequence(*found, *folder);
    check_marks(*found, rest, *folder);
  } else {
    for (const ListMember &member : rest) check(!member.marked);
  }
  return 0;
}
