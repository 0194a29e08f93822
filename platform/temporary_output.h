// The temporary file an output is written to beside the file it lands in before it is
// renamed into place, so that a failed write leaves any old file as it was.
#pragma once

#include <string>

#include "platform/suite_internal.h"

namespace tov::platform {

// Finds the file an output named name lands in and stores its name in target: name
// itself, or, when name is a symbolic link, the file at the end of its links (a relative
// link is taken against the folder of the link), so that renaming over target keeps the
// links and gives their file the new content; a link that leads nowhere names the file
// to create. Then creates a fresh temporary file beside target, open for reading and
// writing, and stores its name in temporary. The file gets the permissions the output
// should end with: those of the regular file it will replace (the set-ID and sticky bits
// not carried over), else what any new file gets (0666 less the umask, applied by the
// kernel). Returns the descriptor, or -1 with errno set when no temporary file could be
// made (nothing is left behind then). The suite's front end uses it through
// libtovutil.so.
TOV_SUITE_INTERNAL int create_temporary_beside(const std::string &name, std::string &target, std::string &temporary);

}  // namespace tov::platform
