// Temporary output files beside the file an output lands in, with the permissions it keeps,
// and the step that puts them in place.
#include "platform/temporary_output.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_calls.h"

namespace tov::platform {

namespace {

constexpr int kMostAttempts = 1000;
// As many links as the kernel follows in one name; a longer chain is taken for a loop.
constexpr int kMostLinks = 40;

// The step a test made fail, or -1.
std::atomic<int> g_failing_step{-1};

// The environment variable that holds the descriptor a test records the steps on. Kept in
// the environment, so that every copy of this layer in the process (the compressor's
// library has its own) and the process's children record on it alike.
constexpr char kStepLog[] = "TOV_OUTPUT_STEP_LOG";

// Writes "<step number> <path>" as one line to the descriptor a test records the steps
// on, when there is one; errno is kept.
void record_step(OutputStep step, const std::string &path) {
  const char *log = std::getenv(kStepLog);
  if (log == nullptr) return;
  const int error = errno;
  const std::string line = std::to_string(static_cast<int>(step)) + " " + path + "\n";
  file_write_all(static_cast<int>(std::strtol(log, nullptr, 10)), line.data(), line.size());
  errno = error;
}

// True, with errno EIO, when a test made this step fail.
bool forced_failure(OutputStep step) {
  if (g_failing_step.load() != static_cast<int>(step)) return false;
  errno = EIO;
  return true;
}

// Records the step about to be taken on path; true, with errno EIO, when a test made this
// step fail.
bool step_fails(OutputStep step, const std::string &path) {
  record_step(step, path);
  return forced_failure(step);
}

std::string folder_of(const std::string &name) {
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

// The longest name the file system of folder takes (255 bytes on the usual ones).
size_t longest_name(const std::string &folder) {
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
}

// A name beside target that no other writer of this process picks; one left over by an
// earlier process of the same number is passed over by the exclusive create. Target's own
// name is cut short where the ending would take it past longest bytes, at the start of a
// UTF-8 character so that a file system that checks names still takes it.
std::string candidate_name(const std::string &target, size_t longest) {
  static std::atomic<uint32_t> serial{0};
  const std::string ending = ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(serial++);
  const size_t leaf_start = target.rfind('/') + 1;  // 0 when there is no folder
  const size_t leaf_bytes = target.size() - leaf_start;
  size_t keep = longest > ending.size() ? std::min(leaf_bytes, longest - ending.size()) : 0;
  while (keep > 0 && keep < leaf_bytes && (static_cast<unsigned char>(target[leaf_start + keep]) & 0xC0) == 0x80)
    --keep;
  return target.substr(0, leaf_start + keep) + ending;
}

// Whether the link at name, with status link, may be followed. In a folder that is sticky
// and world-writable, as the system's temporary folder is, a link is followed only when it
// belongs to the process (its effective user) or to the folder's owner, as the kernel
// does for links it follows itself: another user cannot plant a link there that makes an
// output replace a file of the writer's. False with errno EACCES when it may not.
bool may_follow(const std::string &name, const struct stat &link) {
  struct stat folder {};
  if (::stat(folder_of(name).c_str(), &folder) != 0) return false;
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  if (!shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid) return true;
  errno = EACCES;
  return false;
}

// Follows name's symbolic links to the file at their end and stores its name in target
// and its status in status (all zero when nothing is there yet). False with errno set
// when a link cannot be read or may not be followed, the chain is too long or the file
// cannot be looked at.
bool follow_links(const std::string &name, std::string &target, struct stat &status) {
  target = name;
  std::vector<char> leads_to(PATH_MAX);
  for (int link = 0; link <= kMostLinks; ++link) {
    if (::lstat(target.c_str(), &status) != 0) {
      status = {};
      return errno == ENOENT;
    }
    if (!S_ISLNK(status.st_mode)) return true;
    if (!may_follow(target, status)) return false;
    const ssize_t length = ::readlink(target.c_str(), leads_to.data(), leads_to.size());
    if (length < 0) return false;
    if (static_cast<size_t>(length) == leads_to.size()) {
      errno = ENAMETOOLONG;
      return false;
    }
    const std::string next(leads_to.data(), static_cast<size_t>(length));
    const size_t folder_end = target.rfind('/');
    target = next.starts_with('/') || folder_end == std::string::npos ? next : target.substr(0, folder_end + 1) + next;
  }
  errno = ELOOP;
  return false;
}

// May replace for what status (all zero: nothing) says is at name.
bool replaceable(const std::string &name, const struct stat &status) {
  if (status.st_mode == 0 || S_ISLNK(status.st_mode)) return true;
  if (S_ISDIR(status.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    errno = EEXIST;
    return false;
  }
  return ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) == 0;
}

// Flushes folder, so that a rename in it lasts. A folder that cannot be opened (one its
// user may write but not read) or flushed is let be: see commit.
void sync_folder(const std::string &folder) {
  if (step_fails(OutputStep::kSyncFolder, folder)) return;
  const int fd = file_open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  file_sync(fd);
  file_close(fd);
}

// Gives the temporary file fd the owner and group of the regular file old it replaces, or
// the group alone where the process may not give a file away (a user may still give it a
// group of theirs), then old's permission bits without the set-ID and sticky bits, which
// a change of owner may have cleared anyway. False with errno set when the permission
// bits could not be set.
bool take_over(int fd, const struct stat &old) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0 && errno == EPERM &&
      ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
    // Neither is allowed: the file keeps the writer's owner and group, as a new file would.
  }
  return ::fchmod(fd, old.st_mode & 0777) == 0;
}

}  // namespace

bool may_replace(const std::string &name) {
  struct stat status {};
  if (::lstat(name.c_str(), &status) != 0) {
    if (errno != ENOENT) return false;
    status = {};
  }
  return replaceable(name, status);
}

bool TemporaryOutput::create(const std::string &name) {
  discard();
  struct stat old {};
  if (!follow_links(name, target_, old) || !replaceable(target_, old) || forced_failure(OutputStep::kCreate))
    return false;
  const size_t longest = longest_name(folder_of(target_));
  for (int attempt = 0; attempt < kMostAttempts; ++attempt) {
    temporary_ = candidate_name(target_, longest);
    fd_ = file_open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno == EEXIST) continue;
    if (fd_ < 0) break;
    record_step(OutputStep::kCreate, temporary_);
    if (!S_ISREG(old.st_mode) || take_over(fd_, old)) return true;
    discard();
    return false;
  }
  temporary_.clear();  // errno says why: EEXIST when every name tried was taken
  return false;
}

bool TemporaryOutput::commit() {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  if (!sync_and_close(std::exchange(fd_, -1), temporary_) || !rename_and_sync(temporary_, target_)) {
    discard();
    return false;
  }
  temporary_.clear();
  return true;
}

void TemporaryOutput::discard() {
  const int error = errno;
  if (fd_ >= 0) file_close(std::exchange(fd_, -1));
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  errno = error;
}

int create_scratch(const std::string &name) {
  if (forced_failure(OutputStep::kCreate)) return -1;
  const int fd = file_open_regular(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
  if (fd >= 0) record_step(OutputStep::kCreate, name);
  return fd;
}

bool sync_and_close(int fd, const std::string &name) {
  bool ok = !step_fails(OutputStep::kSync, name) && file_sync(fd) == 0;
  int error = errno;
  // The descriptor goes whatever happened: an interrupted close is not retried.
  const bool forced = step_fails(OutputStep::kClose, name);
  if (file_close(fd) != 0 || forced) {
    if (ok) error = errno;
    ok = false;
  }
  errno = error;
  return ok;
}

bool rename_and_sync(const std::string &from, const std::string &to) {
  if (step_fails(OutputStep::kRename, to) || ::rename(from.c_str(), to.c_str()) != 0) return false;
  sync_folder(folder_of(to));
  return true;
}

void fail_output_step_for_testing(std::optional<OutputStep> step) {
  g_failing_step.store(step ? static_cast<int>(*step) : -1);
}

void record_output_steps_for_testing(std::optional<int> fd) {
  if (fd) ::setenv(kStepLog, std::to_string(*fd).c_str(), 1);
  else ::unsetenv(kStepLog);
}

}  // namespace tov::platform
