// List files and numbered sequences: reading lines with their switches, expanding
// sequence templates, repeats and the rewind at the end of the list.
#include "list_file.h"

#include <cstring>
#include <string>

#include "core/text.h"
#include "platform/file_names.h"
#include "tov_path.h"
#include "tov_text.h"

namespace tov {

namespace {

constexpr uint32_t kWholeEnd = 0x3FFFFFFF;
// Lines are read whole up to this length; anything longer is refused as a name anyway.
constexpr uint32_t kLineMax = 1024;

// Reads one line without its CR LF or LF. Returns false at the end of the file (nothing
// read); too_long is set when the line did not fit (the rest of it is skipped).
bool read_line(TOVFile *file, char (&line)[kLineMax + 1], bool &too_long) {
  uint32_t length = 0;
  too_long = false;
  if (TOVFileAtEnd(file)) {
    line[0] = 0;
    return false;
  }
  while (!TOVFileAtEnd(file)) {
    const auto byte = static_cast<char>(TOVFileGet8(file));
    if (byte == '\n') break;
    if (length < kLineMax) {
      line[length++] = byte;
    } else {
      too_long = true;
    }
  }
  if (length > 0 && line[length - 1] == '\r') --length;
  line[length] = 0;
  return true;
}

// Reads the unsigned decimal number at text; returns the first byte after it (text when
// there is no digit).
const char *read_unsigned(const char *text, uint32_t &value, bool &present) {
  value = 0;
  present = false;
  while (*text >= '0' && *text <= '9') {
    value = value * 10u + static_cast<uint32_t>(*text - '0');
    present = true;
    ++text;
  }
  return text;
}

// Sets up a sequence from a line holding "?": cuts "*first-last" off the template and
// turns the line's range into the numbers of the run.
void start_sequence(GFileSequenceState &sequence, char *line, ListMode mode, uint32_t start, uint32_t end) {
  char *question = std::strchr(line, '?');
  char *star = std::strchr(question, '*');
  if (star != nullptr) {
    *star = 0;
    uint32_t first = 0;
    uint32_t last = 0;
    bool has_first = false;
    bool has_last = false;
    const char *rest = read_unsigned(star + 1, first, has_first);
    if (*rest == '-') read_unsigned(rest + 1, last, has_last);
    if (mode == ListMode::kPicture) {
      start = start + first - 1;
      end = end + first - 1;
      if (has_last && last < end) end = last;
    } else {
      start = first;
      end = has_last ? last : end;
    }
  }
  TrimAscii(line);
  if (mode == ListMode::kPicture && end == kWholeEnd) {
    // A run without an end stops where the template runs out of digits, rather than
    // wrapping round to names it has given already.
    uint64_t limit = 1;
    for (const char *c = line; *c != 0 && limit <= kWholeEnd; ++c)
      if (*c == '?') limit *= 10;
    if (limit - 1 < end) end = static_cast<uint32_t>(limit - 1);
  }
  std::strcpy(sequence.sequence_template, line);
  sequence.next_number = start;
  sequence.end_number = end == 0 ? 0 : end + 1;
}

}  // namespace

bool is_list_name(const char *name) {
  if (std::strchr(name, '?') != nullptr) return true;
  const char *extension = HasExtension(name);
  return extension != nullptr && platform::equal_no_case(extension, ".lst");
}

void sequence_name(char *destination, const char *sequence_template, uint32_t number) {
  const size_t length = std::strlen(sequence_template);
  destination[length] = 0;
  for (size_t i = length; i-- > 0;) {
    if (sequence_template[i] == '?') {
      destination[i] = static_cast<char>('0' + number % 10);
      number /= 10;
    } else {
      destination[i] = sequence_template[i];
    }
  }
}

void list_rewind(const ListWalk &walk) {
  if (walk.sequence->list_file != nullptr) TOVFileSetPos(walk.sequence->list_file, 0);
  walk.sequence->next_number = 0;
  walk.sequence->end_number = 0;
  walk.sequence->sequence_template[0] = 0;
  walk.repeat->repeat_count = 0;
}

ListEntry list_next_name(const ListWalk &walk, ListMode mode, char *destination, uint32_t &start, uint32_t &end) {
  GFileSequenceState &sequence = *walk.sequence;
  GFileRepeatState &repeat = *walk.repeat;
  TOVFile *file = sequence.list_file;
  start = 0;
  end = 0;
  destination[0] = 0;
  if (repeat.repeat_count > 0 && sequence.sequence_template[0] == 0) {
    --repeat.repeat_count;
    std::strcpy(destination, repeat.repeated_line);
    start = repeat.repeated_start;
    end = repeat.repeated_end;
    return ListEntry::kMember;
  }
  bool running = sequence.next_number < sequence.end_number;
  if (!running && repeat.repeat_count > 0) {
    // A repeated sequence line plays its whole run again.
    --repeat.repeat_count;
    sequence.next_number = repeat.repeated_start;
    running = true;
  }
  while (!running) {
    char line[kLineMax + 1];
    bool too_long = false;
    if (file != nullptr) {
      sequence.sequence_template[0] = 0;
      read_line(file, line, too_long);
      // A comment may run as long as it likes; only names must fit.
      if (entry_parts(line, walk.lookup).comment) too_long = false;
    } else {
      too_long = std::strlen(walk.own_name) > kLineMax;
      if (!too_long) std::strcpy(line, walk.own_name);
    }
    if (too_long) return ListEntry::kError;
    const bool picture = mode == ListMode::kPicture;
    // Switches are read from the entry's switches only: folders of its name such as "s4"
    // are no switches. A comment leaves an empty name without switches.
    std::string switches = take_entry_switches(line, walk.lookup);
    start = static_cast<uint32_t>(GetSwitchNum(switches.data(), 'S', picture ? 1 : 0));
    end = static_cast<uint32_t>(GetSwitchNum(switches.data(), 'E', picture ? static_cast<int32_t>(kWholeEnd) : 0));
    const int32_t plays = GetSwitchNum(switches.data(), 'L', 0);
    repeat.repeat_count = plays > 0 ? plays - 1 : 0;
    if (std::strlen(line) > kListNameMax) return ListEntry::kError;
    if (std::strchr(line, '?') != nullptr) {
      if (file == nullptr && sequence.sequence_template[0] != 0) {
        // The name itself is the sequence and it has run out: the walk starts over.
        list_rewind(walk);
        start = end = 0;
        return ListEntry::kPlain;
      }
      start_sequence(sequence, line, mode, start, end);
      repeat.repeated_start = sequence.next_number;
      break;
    }
    if (picture && start == 1 && end == kWholeEnd) start = end = 0;
    if (line[0] == 0 && file != nullptr) {
      repeat.repeat_count = 0;
      if (!TOVFileAtEnd(file)) continue;
      TOVFileSetPos(file, 0);
      return ListEntry::kPlain;
    }
    std::strcpy(destination, line);
    if (repeat.repeat_count > 0) {
      std::strcpy(repeat.repeated_line, line);
      repeat.repeated_start = start;
      repeat.repeated_end = end;
    }
    return ListEntry::kPlain;
  }
  sequence_name(destination, sequence.sequence_template, sequence.next_number++);
  start = end = 0;
  return ListEntry::kMember;
}

}  // namespace tov
