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
  // the new content; a link that leads nowhere names the file to create. A link in a
  // sticky, world-writable folder is followed only when it belongs to the process's
  // effective user or to the folder's owner (EACCES otherwise). Refuses what may_replace
  // refuses there. Then creates a fresh temporary file beside it, open for reading and
  // writing, named after it but cut short where needed to stay within the file system's
  // limit on a name. The file gets the owner and group of the regular file it will
  // replace, as far as the process may give them (root both, a member of the file's
  // group that group), and its permissions (the set-ID and sticky bits not carried
  // over); else what any new file gets (0666 less the umask, applied by the kernel).
  // False with errno set when no temporary file could be made (nothing is left behind
  // then).
  bool create(const std::string &name);
  // The temporary file's descriptor, open for reading and writing; -1 when there is none.
  int fd() const { return fd_; }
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

// The steps that put a written file in place, for writers with a fixed name of their own
// beside the output (the compressor's and the mixer's "<output>.tmp"); TemporaryOutput
// takes the same steps.
// Creates the file name, or empties the one there, open for reading and writing; never
// through a symbolic link (errno ELOOP when one is there) and only as a regular file.
// Returns the descriptor or -1 with errno set.
int create_scratch(const std::string &name);
// Flushes the file open as fd, named name, to disk and closes fd (closed whatever
// happened). False with errno set when the flush or the close failed.
bool sync_and_close(int fd, const std::string &name);
// Renames from to to, then flushes the folder of to so that the rename lasts (a folder
// that cannot be flushed is let be). False with errno set when the rename failed.
bool rename_and_sync(const std::string &from, const std::string &to);

// The steps of an output that a test can make fail or see.
enum class OutputStep { kCreate, kSync, kClose, kRename, kSyncFolder };

// For tests: makes the step given fail in every output from now on, as a disk error would
// (errno EIO), until it is called with no step.
TOV_SUITE_INTERNAL void fail_output_step_for_testing(std::optional<OutputStep> step);
// For tests: from now on every output of the process and its children writes each step it
// takes to descriptor fd as a line "<step number> <path>" (the path it acts on: the
// temporary file's for creating, flushing and closing it, the output's for the rename, its
// folder's for flushing the folder), until it is called with no descriptor.
TOV_SUITE_INTERNAL void record_output_steps_for_testing(std::optional<int> fd);

}  // namespace tov::platform
