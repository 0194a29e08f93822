// Fuzz target: walks a list file for more names than it can hold (so it rewinds and
// repeats), in both modes; every name given must fit its field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_scratch.h"
#include "media/gfile/list_file.h"

namespace {

void walk(TOVFile *file, const char *own_name, tov::ListMode mode) {
  GFileSequenceState sequence{};
  GFileRepeatState repeat{};
  sequence.list_file = file;
  const tov::ListWalk walk{own_name, &sequence, &repeat};
  for (int i = 0; i < 300; ++i) {
    char name[tov::kListNameMax + 1];
    uint32_t start = 0;
    uint32_t end = 0;
    tov::list_next_name(walk, mode, name, start, end);
    if (std::strlen(name) > tov::kListNameMax) std::abort();
  }
  tov::list_rewind(walk);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!fuzz::write_scratch(data, size)) return 0;
  for (const tov::ListMode mode : {tov::ListMode::kPicture, tov::ListMode::kSound}) {
    TOVFile *file = TOVFileOpen(4096, fuzz::scratch_name().c_str(), TOVFILE_READ);
    walk(file, "", mode);
    TOVFileClose(file);
  }
  // The first line as a name of its own (a sequence name given on a command line).
  char own[tov::kListNameMax + 1] = {};
  for (size_t i = 0; i < size && i < tov::kListNameMax && data[i] != '\n' && data[i] != 0; ++i)
    own[i] = static_cast<char>(data[i]);
  walk(nullptr, own, tov::ListMode::kPicture);
  return 0;
}
