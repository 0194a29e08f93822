// The temporary file an output is written to beside its final name before it is renamed
// into place, so that a failed write leaves any old file as it was.
#pragma once

#include <string>

namespace tov::media {

// Creates a fresh temporary file beside name, open for reading and writing, and stores
// its name in temporary. The file gets the mode the output should end with: that of the
// regular file it will replace, else what any new file gets (0666 less the umask, so the
// kernel applies the umask as for any other new file). Returns the descriptor, or -1 with
// errno set when no temporary file could be made (nothing is left behind then).
int create_temporary_beside(const std::string &name, std::string &temporary);

}  // namespace tov::media
