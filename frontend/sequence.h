// Numbered file sequences (frame0001.bmp, frame0002.bmp, ...): one selected frame stands
// for the whole animation as a sequence name "frame0???.bmp*1-100".
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "frontend/front_ui.h"

namespace tov::frontend {

// Whether a name exists: a regular file that can be opened for reading (a FIFO or a
// folder is none). Tests and the benchmark may count the calls.
using ExistsFn = std::function<bool(const std::string &)>;
bool file_exists(const std::string &name);

struct SequenceFound {
  std::string name;  // the sequence name
  int64_t first = 0;
  int64_t last = 0;
};

// Single-file detection: the digits of the name (folders included; at most the rightmost
// 18 vary) are searched down and up for existing neighbours; digits shared by the first
// and the last number become literals again. A sequence is offered only when the list
// reader, given its name bare as a tool or a list line gives it, walks exactly the files
// found, one for each number (lookup answers what exists for the reader's switch rule):
// never one that is too long for it, that it reads as a comment or with a switch inside,
// or whose digit places it fills in otherwise (a "?" or a trimmed blank of the name).
std::optional<SequenceFound> FindNumberedSequence(const std::string &name, const ExistsFn &exists = file_exists,
                                                  const EntryLookup &lookup = entry_kind_on_disk);

// One name of the rest of a selection during list creation; marked when it belongs to a
// sequence found for an earlier name.
struct ListMember {
  std::string name;
  bool marked = false;
};

// List creation: the leftmost run of digits of the file name (its folders left out)
// varies, zero-padded to its width. Offered only when it reads back, as above; then the
// names of rest that belong to the sequence are marked.
std::optional<SequenceFound> FindListSequence(const std::string &name, std::vector<ListMember> *rest,
                                              const ExistsFn &exists = file_exists,
                                              const EntryLookup &lookup = entry_kind_on_disk);

// Runs the detection on name and asks whether to treat the sequence as one animation; on
// yes name becomes the sequence name. True when it did.
bool AskSequence(FrontUi &ui, std::string &name);
// As AskSequence for list creation; on yes the marked members leave rest.
bool AskListSequence(FrontUi &ui, std::vector<ListMember> &rest, std::string &name);

}  // namespace tov::frontend
