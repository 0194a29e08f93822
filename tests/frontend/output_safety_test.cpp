// What every writer of outputs does when it cannot or may not write: a failure at any step
// of putting its temporary file in place, names as long as the file system takes, and
// targets its user may not write or that are no files at all.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/temp_dir.h"
#include "frontend/output_writers.h"
#include "platform/temporary_output.h"

namespace tov {
namespace {

using test::Outcome;
using test::Writer;

const std::vector<uint8_t> kOld{'o', 'l', 'd'};
constexpr char kVemoNameTooLong[] = "The Vemo output filename is missing or too long.";

std::vector<const Writer *> all_writers() {
  std::vector<const Writer *> writers;
  for (const Writer &writer : test::kRenamingWriters) writers.push_back(&writer);
  for (const Writer &writer : test::kVemoWriters) writers.push_back(&writer);
  return writers;
}

// The names in a folder, sorted.
std::vector<std::string> entries_of(const std::filesystem::path &folder) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Holds the file-size limit at 4 bytes while it lives, so that a write past them fails
// as on a full disk, for root too.
class SmallFileLimit {
 public:
  SmallFileLimit() : old_handler_(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit small = old_;
    small.rlim_cur = 4;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~SmallFileLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  SmallFileLimit(const SmallFileLimit &) = delete;
  SmallFileLimit &operator=(const SmallFileLimit &) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int);
};

// Makes one step of every output fail while it lives.
class FailingStep {
 public:
  explicit FailingStep(platform::OutputStep step) { platform::fail_output_step_for_testing(step); }
  ~FailingStep() { platform::fail_output_step_for_testing(std::nullopt); }
  FailingStep(const FailingStep &) = delete;
  FailingStep &operator=(const FailingStep &) = delete;
};

TEST(OutputSafety, AFailureAtAnyStepLeavesTheOldFileWholeAndNoTemporary) {
  struct Step {
    const char *what;
    std::optional<platform::OutputStep> failing;  // none: the writes fail
    bool written;
  };
  const Step steps[] = {
      {"making the temporary file", platform::OutputStep::kCreate, false},
      {"writing it", std::nullopt, false},
      {"flushing it to disk", platform::OutputStep::kSync, false},
      {"closing it", platform::OutputStep::kClose, false},
      {"renaming it over the old file", platform::OutputStep::kRename, false},
      // Once renamed the new file is whole under its name, and a crash leaves the old
      // file or the new one: the output counts as written.
      {"flushing the folder", platform::OutputStep::kSyncFolder, true},
  };
  for (const Writer &writer : test::kRenamingWriters) {
    for (const Step &step : steps) {
      SCOPED_TRACE(std::string(writer.extension) + ": a failure " + step.what);
      test::TempDir dir;
      const std::string leaf = std::string("out") + writer.extension, name = dir.file(leaf);
      test::write_all(name, kOld);
      Outcome outcome;
      if (step.failing) {
        FailingStep failing(*step.failing);
        outcome = writer.write(name);
      } else {
        SmallFileLimit limit;
        outcome = writer.write(name);
      }
      EXPECT_EQ(outcome.written, step.written);
      EXPECT_EQ(test::read_all(name) == kOld, !step.written);
      EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{leaf});
    }
  }
}

// Every name the file system takes is written, new and over an old file; the compressor
// and the mixer keep their own rule, a path short enough to take ".tmp" in 255 bytes.
TEST(OutputSafety, NamesAsLongAsTheFileSystemTakesAreWritten) {
  test::TempDir probe;
  const auto longest = static_cast<size_t>(::pathconf(probe.path().c_str(), _PC_NAME_MAX));
  for (const Writer *writer : all_writers()) {
    for (const size_t length : {100, 200, 240, 245, 246, 248, 250, 252, 254, 255}) {
      if (length > longest) continue;
      SCOPED_TRACE(std::string(writer->extension) + ": a name of " + std::to_string(length) + " bytes");
      test::TempDir dir;
      const std::string leaf = std::string(length - std::strlen(writer->extension), 'n') + writer->extension;
      const std::string name = dir.file(leaf);
      const bool taken = !writer->keeps_result_beside || name.size() + 4 < 256;
      for (const char *round : {"new", "replacing the first"}) {
        SCOPED_TRACE(round);
        const Outcome outcome = writer->write(name);
        EXPECT_EQ(outcome.written, taken);
        if (taken) {
          EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{leaf});
        } else {
          EXPECT_EQ(outcome.messages, std::vector<std::string>{kVemoNameTooLong});
          EXPECT_TRUE(entries_of(dir.path()).empty());
        }
      }
    }
  }
}

// Who runs the writer: the test's own user, a user other than root, or root.
enum class Who { kTester, kUnprivileged, kRoot };

bool make_read_only(const std::string &name) {
  test::write_all(name, kOld);
  return ::chmod(name.c_str(), 0444) == 0;
}
bool make_fifo(const std::string &name) { return ::mkfifo(name.c_str(), 0666) == 0; }
bool make_socket(const std::string &name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (name.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  return bound;
}
// A node of the null device (where the system lets the test make one).
bool make_device(const std::string &name) { return ::mknod(name.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0; }
bool make_folder(const std::string &name) { return ::mkdir(name.c_str(), 0777) == 0; }

// The user and group of nobody, when there is such a user.
std::optional<std::pair<uid_t, gid_t>> nobody() {
  const passwd *entry = ::getpwnam("nobody");
  if (entry == nullptr) return std::nullopt;
  return std::pair(entry->pw_uid, entry->pw_gid);
}

// Runs the writer on name in a child process that has become the given user, and hands
// back what it reported.
Outcome write_as(const Writer &writer, const std::string &name, uid_t user, gid_t group) {
  int report_pipe[2];
  if (::pipe(report_pipe) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report_pipe[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0) ::_exit(2);
    const Outcome outcome = writer.write(name);
    std::string report(1, outcome.written ? '1' : '0');
    for (const std::string &message : outcome.messages) report.append(message).push_back('\0');
    const bool sent = ::write(report_pipe[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    ::_exit(sent ? 0 : 3);
  }
  ::close(report_pipe[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t got; (got = ::read(report_pipe[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(got));
  ::close(report_pipe[0]);
  int status = -1;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer's process ended with status " << status;
  Outcome outcome;
  if (report.empty()) return outcome;
  outcome.written = report[0] == '1';
  for (size_t start = 1, end; (end = report.find('\0', start)) != std::string::npos; start = end + 1)
    outcome.messages.push_back(report.substr(start, end - start));
  return outcome;
}

// A file its user may not write, and anything that is no file, is never replaced, though
// the folder's owner could delete it: the writers that put a temporary file in place
// refuse it with their own error and leave nothing behind, and the compressor and the
// mixer keep their result under "<name>.tmp" with their overwrite message. Root, who may
// write the file, replaces it.
TEST(OutputSafety, WhatTheUserMayNotWriteIsNeverReplaced) {
  struct Kind {
    const char *what;
    Who who;
    bool (*make)(const std::string &name);
    bool replaced;
  };
  const Kind kinds[] = {
      {"a read-only file, for a user who may not write it", Who::kUnprivileged, make_read_only, false},
      {"a read-only file, for root, who may write it", Who::kRoot, make_read_only, true},
      {"a FIFO", Who::kTester, make_fifo, false},
      {"a socket", Who::kTester, make_socket, false},
      {"a device", Who::kTester, make_device, false},
      {"a folder", Who::kTester, make_folder, false},
  };
  const bool root = ::geteuid() == 0;
  const auto other_user = nobody();
  for (const Kind &kind : kinds) {
    if ((kind.who == Who::kRoot && !root) || (kind.who == Who::kUnprivileged && root && !other_user)) {
      std::printf("[   NOTE   ] %s: not tried, the test runs as no such user\n", kind.what);
      continue;
    }
    for (const Writer *writer : all_writers()) {
      SCOPED_TRACE(std::string(writer->extension) + ": " + kind.what);
      test::TempDir dir;
      const std::string leaf = std::string("out") + writer->extension, name = dir.file(leaf);
      if (!kind.make(name)) {
        std::printf("[   NOTE   ] %s: cannot be made here (%s), not tried\n", kind.what, std::strerror(errno));
        break;
      }
      struct stat before {};
      ASSERT_EQ(::lstat(name.c_str(), &before), 0);
      Outcome outcome;
      if (kind.who == Who::kUnprivileged && root) {
        ASSERT_EQ(::chown(dir.path().c_str(), other_user->first, other_user->second), 0);
        outcome = write_as(*writer, name, other_user->first, other_user->second);
      } else {
        outcome = writer->write(name);
      }
      struct stat after {};
      ASSERT_EQ(::lstat(name.c_str(), &after), 0);
      if (kind.replaced) {
        EXPECT_TRUE(outcome.written);
        EXPECT_TRUE(S_ISREG(after.st_mode));
        EXPECT_NE(test::read_all(name), kOld);
        if (!writer->keeps_result_beside) {
          EXPECT_EQ(after.st_mode & 07777, 0444u);
        }
        EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{leaf});
        continue;
      }
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mode, before.st_mode);
      if (S_ISREG(after.st_mode)) {
        EXPECT_EQ(test::read_all(name), kOld);
      }
      EXPECT_EQ(outcome.messages, writer->refusal(name));
      EXPECT_EQ(outcome.written, writer->keeps_result_beside);
      if (writer->keeps_result_beside) {
        EXPECT_EQ(entries_of(dir.path()), (std::vector<std::string>{leaf, leaf + ".tmp"}));
        EXPECT_FALSE(test::read_all(name + ".tmp").empty());
      } else {
        EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{leaf});
      }
    }
  }
}

}  // namespace
}  // namespace tov
