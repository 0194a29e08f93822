// Fuzz target of the numbered-sequence detection: the input is a folder's names, one a
// line, each taken in the folder /m/ as the choosers hand names on; the first is the
// chosen file and every second name after it is chosen too. Both
// detections run as the front end runs them, over the folder alone, and a sequence they
// find is read back through the list reader: it must name the chosen file and only names
// of the folder, one for each number of its run, and list creation must take out of the
// rest of the selection exactly the chosen names the sequence holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "frontend/selection.h"
#include "frontend/sequence.h"
#include "media/gfile/list_file.h"

namespace {

using tov::frontend::ListMember;
using tov::frontend::SequenceFound;

constexpr size_t kMostNames = 256;
const std::string kFolder = "/m/";
// The single-file detection searches once for each digit it may vary, at most 18.
constexpr uint64_t kMostSearches = 18;

void check(bool holds) {
  if (!holds) std::abort();
}

struct Folder {
  std::string chosen;
  std::set<std::string> names;       // the chosen name among them
  std::vector<std::string> selected;  // the rest of the selection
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
  folder.chosen = kFolder + lines[0];
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string name = kFolder + lines[i];
    if (lines[i].empty() || name.find('\0') != std::string::npos || !folder.names.insert(name).second) continue;
    if (i % 2 == 1) folder.selected.push_back(name);
  }
  return folder;
}

// The sequence as a list entry, written as the list editor writes a name: bare where that
// reads back as it, else in double quotes; nullopt when neither does.
std::optional<std::string> as_entry(const std::string &sequence, const tov::EntryLookup &lookup) {
  for (const std::string &entry : {sequence, tov::frontend::QuoteName(sequence)}) {
    std::string text = entry;
    const std::string switches = tov::take_entry_switches(text.data(), lookup);
    if (tov::frontend::trimmed(switches).empty() && sequence == text.c_str()) return entry;
  }
  return std::nullopt;
}

// The members the list reader walks when the sequence is its entry, or nothing when the
// entry cannot be written or the reader refuses it. Walking past more members than the
// folder holds is a fault.
std::optional<std::vector<std::string>> read_back(const std::string &sequence, tov::ListMode mode, const Folder &folder) {
  const tov::EntryLookup lookup = [&](const std::string &name) {
    return folder.names.count(name) != 0 ? tov::EntryKind::kFile : tov::EntryKind::kNone;
  };
  const auto entry = as_entry(sequence, lookup);
  if (!entry) return std::nullopt;
  GFileSequenceState state{};
  GFileRepeatState repeat{};
  const tov::ListWalk walk{entry->c_str(), &state, &repeat, lookup};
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

// The sequence as both readers walk it holds the chosen file and only names of the folder,
// one for each number of its run.
void check_sequence(const SequenceFound &found, const Folder &folder) {
  check(found.first < found.last);
  check(static_cast<uint64_t>(found.last - found.first) < folder.names.size());
  for (const tov::ListMode mode : {tov::ListMode::kPicture, tov::ListMode::kSound}) {
    const auto members = read_back(found.name, mode, folder);
    if (!members) continue;
    check(members->size() == static_cast<uint64_t>(found.last - found.first) + 1);
    bool holds_chosen = false;
    for (const std::string &member : *members) {
      check(folder.names.count(member) != 0);
      holds_chosen = holds_chosen || member == folder.chosen;
    }
    check(holds_chosen);
  }
}

// A chosen name leaves the rest of the selection exactly when the sequence holds it.
void check_marks(const SequenceFound &found, const std::vector<ListMember> &rest, const Folder &folder) {
  const auto members = read_back(found.name, tov::ListMode::kPicture, folder);
  if (!members) return;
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

  if (const auto found = tov::frontend::FindNumberedSequence(folder->chosen, exists)) check_sequence(*found, *folder);
  check(asked <= kMostSearches * per_search);

  asked = 0;
  std::vector<ListMember> rest;
  for (const std::string &name : folder->selected) rest.push_back({name, false});
  const auto found = tov::frontend::FindListSequence(folder->chosen, &rest, exists);
  check(asked <= per_search);
  if (found) {
    check_sequence(*found, *folder);
    check_marks(*found, rest, *folder);
  } else {
    for (const ListMember &member : rest) check(!member.marked);
  }
  return 0;
}
