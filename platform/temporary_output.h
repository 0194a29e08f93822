// The temporary file an output is written to beside the file it lands in before it is
// renamed into place, so that a failed write leaves any old file as it was.
#pragma once

#include <optional>
#include <string>

#include "platform/suite_internal.h"

namespace tov::platform {

// Whether an output may take the place of what is at name: nothing, a symbolic link (the
// link itself is what is replaced) or a regular file the process may write, judged with
// its effective IDs as an open for writing would be. Anything else is refused, since the
// folder's owner could delete it but its user keeps it from being written: a regular file
// the process may not write (errno EACCES, or what the check gave), a folder (EISDIR), a
// FIFO, socket or device (EEXIST). False with lstat's errno when name cannot be looked at.
bool may_replace(const std::string &name);

// An output being written: a temporary file beside the file it lands in, put in place by
// commit() and removed when it is given up or its owner goes without committing. The
// suite's front end uses it through libtovutil.so.
class TOV_SUITE_INTERNAL TemporaryOutput {
 public:
  TemporaryOutput() = default;
  ~TemporaryOutput() { discard(); }
  TemporaryOutput(const TemporaryOutput &) = delete;
  TemporaryOutput &operator=(const TemporaryOutput &) = delete;

  // Finds the file an output named name lands in: name itself, or, when name is a
  // symbolic link, the file at the end of its links (a relative link is taken against the
  // folder of the link), so that renaming over it keeps the links and gives their file
  // the new content; a link that leads nowhere names the file to create. Refuses what
  // may_replace refuses there. Then creates a fresh temporary file beside it, open for
  // reading and writing, named after it but cut short where needed to stay within the
  // file system's limit on a name. The file gets the permissions the output should end
  // with: those of the regular file it will replace (the set-ID and sticky bits not
  // carried over), else what any new file gets (0666 less the umask, applied by the
  // kernel). False with errno set when no temporary file could be made (nothing is left
  // behind then).
  bool create(const std::string &name);
  // The temporary file's descriptor, open for reading and writing; -1 when there is none.
  int fd() const { return fd_; }
  // The temporary file's name, for writers that open it themselves.
  const std::string &temporary() const { return temporary_; }
  // Puts the output in place: flushes the temporary file to disk, closes it, renames it
  // over the file the output lands in and flushes the folder, so that the rename lasts.
  // False with errno set when the file could not be flushed, closed or renamed: the
  // temporary file is removed and the old file is left whole. A folder that cannot be
  // flushed after the rename is no failure: the output is whole under its name already,
  // and a crash then leaves either the old file or the new one.
  bool commit();
  // Closes and removes the temporary file, when there is one.
  void discard();

 private:
  int fd_ = -1;
  std::string target_, temporary_;
};

// The steps of an output that a test can make fail.
enum class OutputStep { kCreate, kSync, kClose, kRename, kSyncFolder };

// For tests: makes the step given fail in every output from now on, as a disk error would
// (errno EIO), until it is called with no step.
TOV_SUITE_INTERNAL void fail_output_step_for_testing(std::optional<OutputStep> step);

}  // namespace tov::platform
