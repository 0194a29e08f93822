// Fuzz target: the AVI reader over arbitrary files (indexes, OpenDML, every codec's
// frames reached through the file's own headers, sound reads).
#include <cstddef>
#include <cstdint>

#include "fuzz/movie_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  tov::media::exercise_avi({data, size});
  return 0;
}
