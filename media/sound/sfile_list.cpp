// List files and numbered sequences as one sound source: the walk over their names, the
// open that measures every member, and opening member after member for the reader.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/text.h"
#include "media/sound/sfile.h"
#include "tov_text.h"

namespace tov {
namespace {

constexpr uint32_t kMaxListDepth = 8;
constexpr uint32_t kLineBytes = 128;

// What the walk gave.
enum class Step { kEnd, kPlain, kRepeat, kSequence, kRunRestart };

// Writes number into the template from the right, one decimal digit per "?".
void sequence_name(const char *template_name, uint32_t number, char *destination) {
  const size_t length = std::strlen(template_name);
  std::memcpy(destination, template_name, length + 1);
  for (size_t i = length; i-- > 0;) {
    if (destination[i] != '?') continue;
    destination[i] = static_cast<char>('0' + number % 10);
    number /= 10;
  }
}

Step next_sequence_member(SFileSequenceState &sequence, char *destination) {
  sequence_name(sequence.template_name, sequence.current, destination);
  ++sequence.current;
  return Step::kSequence;
}

// Sets up a sequence from a line that holds "?": a "*" behind the "?" gives the first
// number and a "-" after it the last; otherwise /S and /E are the first and the last.
void start_sequence(SFile *sfile, char *line, int32_t start, int32_t end, int32_t plays) {
  auto first = static_cast<uint32_t>(start);
  auto last = static_cast<uint32_t>(end);
  char *star = std::strchr(std::strchr(line, '?'), '*');
  if (star != nullptr) {
    *star = 0;
    const char *after = nullptr;
    first = static_cast<uint32_t>(read_clamped_int(star + 1, &after));
    if (*after == '-') last = static_cast<uint32_t>(read_clamped_int(after + 1, nullptr));
    Trim(line);
  }
  SFileSequenceState &sequence = sfile->sequence;
  copy_cut(sequence.template_name, sizeof sequence.template_name, line, std::strlen(line));
  sequence.current = first;
  sequence.end = last == 0 ? 0 : last + 1;
  sfile->sequence_first = first;
  sfile->sequence_repeats = plays > 0 ? plays - 1 : 0;
}

Step walk_step(SFile *sfile, char *destination, int32_t *start, int32_t *end) {
  SFileSequenceState &sequence = sfile->sequence;
  SFileRepeatState &repeat = sfile->repeat;
  *start = *end = 0;
  destination[0] = 0;
  if (repeat.repeats > 0) {
    --repeat.repeats;
    std::strcpy(destination, repeat.name);
    *start = repeat.start;
    *end = repeat.end;
    return Step::kRepeat;
  }
  if (sequence.current < sequence.end) return next_sequence_member(sequence, destination);
  if (sequence.template_name[0] != 0 && sfile->sequence_repeats > 0) {
    --sfile->sequence_repeats;
    sequence.current = sfile->sequence_first;
    next_sequence_member(sequence, destination);
    return Step::kRunRestart;
  }
  for (;;) {
    char line[kLineBytes];
    if (sfile->list == nullptr) {
      if (sequence.template_name[0] != 0) return Step::kEnd;  // the name's own sequence is used up
      std::strcpy(line, sfile->name);
    } else {
      if (TOVFileAtEnd(sfile->list) != 0) {
        sfile_rewind_list(sfile);
        return Step::kEnd;
      }
      TOVFileGetLine(sfile->list, line, sizeof line);
    }
    // Switches are read from the entry's switches only: folders of its name such as "s4"
    // are no switches. A comment leaves an empty name.
    std::string switches = take_entry_switches(line);
    const int32_t line_start = GetSwitchNum(switches.data(), 'S', 0);
    const int32_t line_end = GetSwitchNum(switches.data(), 'E', 0);
    const int32_t plays = GetSwitchNum(switches.data(), 'L', 0);
    if (std::strchr(line, '?') != nullptr) {
      start_sequence(sfile, line, line_start, line_end, plays);
      return next_sequence_member(sequence, destination);
    }
    if (line[0] == 0) continue;
    std::strcpy(destination, line);
    *start = line_start;
    *end = line_end;
    repeat.repeats = plays > 0 ? plays - 1 : 0;
    if (repeat.repeats > 0) {
      std::strcpy(repeat.name, line);
      repeat.start = line_start;
      repeat.end = line_end;
    }
    return Step::kPlain;
  }
}

SFile *open_member(SFile *sfile, const char *name, int32_t start, int32_t end, uint32_t extra_ms) {
  return sfile_open(name, sfile->out, -start, -end, extra_ms, 0, 0, 0, nullptr, sfile->list_depth + 1);
}

// Output bytes a member gives in the list's format.
uint64_t member_length(const SFile *member, const SFileFormat &format) {
  return sound_bytes_as(member->total, member->src, format);
}

// Skips the open member, which the list's start passes whole, and as many of its line's
// repeats as the start passes whole too: counted, not opened. A member of no length in the
// list's format passes all of them.
void skip_member(SFile *sfile, uint64_t length) {
  sfile->skip -= length;
  int32_t &repeats = sfile->repeat.repeats;
  const auto passed = length == 0 ? repeats : static_cast<int32_t>(std::min<uint64_t>(repeats, sfile->skip / length));
  repeats -= passed;
  sfile->skip -= static_cast<uint64_t>(passed) * length;
  SFileClose(sfile->member);
  sfile->member = nullptr;
}

// Whether SFileReset gives what a fresh open gives. Not for Morvel and Vemo sources: their
// sound decoders fade each packet in from the one before, and a reset keeps that tail.
bool rewinds_as_opened(const SFile *member) {
  return member->kind == SFILE_KIND_FILE || member->kind == SFILE_KIND_MOVIE || member->kind == SFILE_KIND_LIST;
}

}  // namespace

void sfile_rewind_list(SFile *sfile) {
  sfile->sequence = SFileSequenceState{};
  sfile->repeat = SFileRepeatState{};
  sfile->sequence_first = 0;
  sfile->sequence_repeats = 0;
  if (sfile->list != nullptr) TOVFileSetPos(sfile->list, 0);
}

bool sfile_open_list(SFile *sfile, SFileFormat wanted) {
  if (sfile->list_depth >= kMaxListDepth) {
    sfile_report(sfile, kOpenError, 2);
    return false;
  }
  if (std::strchr(sfile->name, '?') == nullptr) {
    sfile->list = TOVFileOpen(4096, sfile->name, TOVFILE_READ);
    if (sfile->list == nullptr) {
      sfile_report(sfile, kOpenError, 2);
      return false;
    }
  }
  sfile->kind = SFILE_KIND_LIST;
  std::strcpy(sfile->type, "List");
  sfile->out = wanted;
  uint64_t total = 0;
  uint64_t run_total = 0;  // the running sequence's bytes so far
  uint64_t last_length = 0;
  bool any = false;
  for (;;) {
    char name[256];
    int32_t start, end;
    const Step step = walk_step(sfile, name, &start, &end);
    if (step == Step::kEnd) break;
    // Repeats are counted, not opened again: a long repeat count stays cheap.
    if (step == Step::kRepeat) {
      total += last_length * (uint64_t{static_cast<uint32_t>(sfile->repeat.repeats)} + 1);
      sfile->repeat.repeats = 0;
      continue;
    }
    if (step == Step::kRunRestart) {
      total += run_total * (uint64_t{static_cast<uint32_t>(sfile->sequence_repeats)} + 1);
      sfile->sequence_repeats = 0;
      sfile->sequence.current = sfile->sequence.end;
      continue;
    }
    SFile *member = open_member(sfile, name, start, end, 0);
    if (member == nullptr) {
      sfile_report(sfile, kOpenError, 2);
      return false;
    }
    if (sfile->out.rate == 0) sfile->out.rate = member->src.rate;
    if (sfile->out.bits != 8 && sfile->out.bits != 16) sfile->out.bits = member->src.bits;
    if (sfile->out.channels != 1 && sfile->out.channels != 2) sfile->out.channels = member->src.channels;
    sfile->out.frame_bytes = sfile->out.bits * sfile->out.channels / 8;
    last_length = member_length(member, sfile->out);
    run_total = step == Step::kSequence && sfile->sequence.current == sfile->sequence_first + 1
                    ? last_length
                    : run_total + last_length;
    total += last_length;
    any = true;
    SFileClose(member);
  }
  if (!any || total == 0) {
    sfile_report(sfile, "No files in the list file.", 2);
    return false;
  }
  sfile->src = sfile->out;
  sfile->total = total - total % sfile->out.frame_bytes;
  sfile_rewind_list(sfile);
  return true;
}

bool sfile_open_next_member(SFile *sfile) {
  const uint32_t frame = sfile->out.frame_bytes;
  for (;;) {
    char name[256];
    int32_t start, end;
    if (walk_step(sfile, name, &start, &end) == Step::kEnd) return false;
    sfile->member = open_member(sfile, name, start, end, 0);
    sfile->member_gave = sfile->member_cut = 0;
    if (sfile->member == nullptr) {
      sfile->repeat.repeats = 0;  // an entry that does not open is not tried for each repeat
      continue;
    }
    if (sfile->skip == 0) return true;
    const uint64_t length = member_length(sfile->member, sfile->out);
    if (sfile->skip >= length) {
      skip_member(sfile, length);
      continue;
    }
    // Reopen the member that holds the rest of the skip, that much later.
    const auto rest_ms = static_cast<uint32_t>(
        std::min<uint64_t>(mul_div(sfile->skip, 1000, uint64_t{sfile->out.rate} * frame), INT32_MAX));
    sfile->skip = 0;
    SFileClose(sfile->member);
    sfile->member = open_member(sfile, name, start, end, rest_ms);
    sfile->member_cut = 1;
    if (sfile->member != nullptr) return true;
  }
}

void sfile_end_member(SFile *sfile) {
  int32_t &repeats = sfile->repeat.repeats;
  if (sfile->member_cut == 0) {
    if (sfile->member_gave == 0) repeats = 0;  // repeats of an entry that gave nothing give nothing
    // The line's next play from the member already open, so that a long repeat count
    // costs no opens: the walk's repeat step is taken here.
    if (repeats > 0 && rewinds_as_opened(sfile->member)) {
      --repeats;
      SFileReset(sfile->member);
      sfile->member_gave = 0;
      return;
    }
  }
  SFileClose(sfile->member);
  sfile->member = nullptr;
}

}  // namespace tov
