// A buffered file handle over a file that its caller created and keeps open, for writers
// that hold the descriptor of the file they made.
#pragma once

#include <cstdint>

#include "tov_file.h"

namespace tov {

// A handle for writing from the start of the file open as fd (open for reading and writing)
// through a copy of fd, so that fd stays the caller's and TOVFileClose closes only the
// copy; name is what TOVFileGetName gives. Null when no copy or handle could be made.
TOVFile *file_writing_to(int32_t buffer_size, int fd, const char *name);

}  // namespace tov
