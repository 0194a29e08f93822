// Fuzz target: the QuickTime reader over arbitrary files (atoms, compressed headers,
// sample tables, every video codec and sound format reached through the descriptions).
#include <cstddef>
#include <cstdint>

#include "fuzz/movie_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  tov::media::exercise_quicktime({data, size});
  return 0;
}
