// What every writer of outputs does when it cannot or may not write: a failure at any step
// of putting its temporary file in place, names as long as the file system takes, and
// targets its user may not write or that are no files at all.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mman.h>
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
#include <string_view>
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

// Runs the writer on name in a child process that has become the given user, with the
// given group and any further groups, and hands back what it reported. What a writer
// needs besides its output is made before, while the process may still write anywhere.
Outcome write_as(const Writer &writer, const std::string &name, uid_t user, gid_t group,
                 const std::vector<gid_t> &further_groups = {}) {
  test::mixer_input();
  int report_pipe[2];
  if (::pipe(report_pipe) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report_pipe[0]);
    if (::setgroups(further_groups.size(), further_groups.data()) != 0 || ::setgid(group) != 0 ||
        ::setuid(user) != 0)
      ::_exit(2);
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


// Users that the tests give files and links to besides nobody: no account needs to exist
// for them, root may hand anything to any number.
constexpr uid_t kStranger = 54321;
constexpr gid_t kTeam = 54322;

std::string folder_of(const std::string &name) { return name.substr(0, name.rfind('/')); }
std::string leaf_of(const std::string &name) { return name.substr(name.rfind('/') + 1); }

// A link in a folder that every user may write, sticky as the system's temporary folder
// is, is followed only when it belongs to the writer or to the folder's owner: another
// user's link there is refused with the writer's own error and nothing is written
// anywhere. The compressor's and the mixer's "<name>.tmp" is a scratch name: a link found
// there is never written through, whoever owns it.
TEST(OutputSafety, ALinkInASharedStickyFolderIsFollowedOnlyWhenItIsTheWritersOrTheFolderOwners) {
  const auto user = nobody();
  if (::geteuid() != 0 || !user) GTEST_SKIP() << "needs root, who may hand links to other users, and a user nobody";
  const uid_t root = 0;
  struct Row {
    const char *what;
    uid_t writer, folder_owner, link_owner;
    bool followed;
  };
  const Row rows[] = {
      {"another user's link, root writing", root, root, user->first, false},
      {"root's own link", root, root, root, true},
      {"the folder owner's link, root writing", root, user->first, user->first, true},
      {"another user's link, a user writing", user->first, root, kStranger, false},
      {"the user's own link", user->first, root, user->first, true},
      {"the folder owner's link, a user writing", user->first, root, root, true},
  };
  for (const Row &row : rows) {
    for (const Writer *writer : all_writers()) {
      SCOPED_TRACE(std::string(writer->extension) + ": " + row.what);
      test::TempDir dir;
      ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
      const gid_t group = row.writer == root ? 0 : user->second;
      // The link leads to a file of the writer's, in a folder of the writer's.
      const std::string own = dir.file("own"), target = own + "/file";
      ASSERT_EQ(::mkdir(own.c_str(), 0755), 0);
      test::write_all(target, kOld);
      ASSERT_EQ(::chown(own.c_str(), row.writer, group), 0);
      ASSERT_EQ(::chown(target.c_str(), row.writer, group), 0);
      const std::string shared = dir.file("shared");
      ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
      ASSERT_EQ(::chown(shared.c_str(), row.folder_owner, static_cast<gid_t>(-1)), 0);
      ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
      const std::string name = shared + "/out" + writer->extension;
      // The compressor and the mixer write "<name>.tmp" first: the link waits there.
      const std::string link = writer->keeps_result_beside ? name + ".tmp" : name;
      ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
      ASSERT_EQ(::lchown(link.c_str(), row.link_owner, static_cast<gid_t>(-1)), 0);

      const Outcome outcome = row.writer == root ? writer->write(name) : write_as(*writer, name, row.writer, group);
      const bool followed = row.followed && !writer->keeps_result_beside;
      EXPECT_EQ(outcome.written, followed);
      EXPECT_EQ(test::read_all(target) == kOld, !followed);
      EXPECT_EQ(entries_of(own), std::vector<std::string>{"file"});
      EXPECT_EQ(entries_of(shared), std::vector<std::string>{leaf_of(link)});
      struct stat after {};
      EXPECT_TRUE(::lstat(link.c_str(), &after) == 0 && S_ISLNK(after.st_mode));
      if (followed) continue;
      if (writer->keeps_result_beside) {
        ASSERT_EQ(outcome.messages.size(), 1u);
        EXPECT_TRUE(outcome.messages[0].starts_with("Couldn't create temporary file.")) << outcome.messages[0];
      } else {
        EXPECT_EQ(outcome.messages, writer->refusal(name));
      }
    }
  }
}

// A file that is replaced keeps its owner and group as far as the writer may give them
// (root both; a user who belongs to the file's group that group), and its permissions,
// also 0200, with which its user may write the file but not read it: the writers write
// through the file they made and never open it again by name.
TEST(OutputSafety, AReplacedFileKeepsItsOwnerGroupAndPermissions) {
  const auto user = nobody();
  if (::geteuid() != 0 || !user) GTEST_SKIP() << "needs root, who may hand files to other users, and a user nobody";
  const uid_t root = 0;
  struct Row {
    const char *what;
    uid_t writer, owner;
    gid_t group;
    mode_t mode;
  };
  const Row rows[] = {
      {"root replacing a user's file of a shared group", root, user->first, kTeam, 0664},
      {"a user replacing a file of theirs of a group of theirs", user->first, user->first, kTeam, 0660},
      {"a user replacing root's file of a group of theirs (the group stays, root's ownership cannot)", user->first,
       root, kTeam, 0664},
      {"a user replacing a file of theirs they may write but not read", user->first, user->first, user->second, 0200},
  };
  for (const Row &row : rows) {
    for (const Writer &writer : test::kRenamingWriters) {
      // The settings file is read before a setting is stored in it: one its user may not
      // read is never written, lest its other settings be lost.
      if (row.mode == 0200 && std::string(writer.extension) == ".ini") continue;
      SCOPED_TRACE(std::string(writer.extension) + ": " + row.what);
      test::TempDir dir;
      ASSERT_EQ(::chown(dir.path().c_str(), row.writer, static_cast<gid_t>(-1)), 0);
      const std::string leaf = std::string("out") + writer.extension, name = dir.file(leaf);
      test::write_all(name, kOld);
      ASSERT_EQ(::chown(name.c_str(), row.owner, row.group), 0);
      ASSERT_EQ(::chmod(name.c_str(), row.mode), 0);
      const Outcome outcome =
          row.writer == root ? writer.write(name) : write_as(writer, name, row.writer, user->second, {kTeam});
      EXPECT_TRUE(outcome.written);
      struct stat after {};
      ASSERT_EQ(::lstat(name.c_str(), &after), 0);
      EXPECT_EQ(after.st_uid, row.writer == root ? row.owner : row.writer);
      EXPECT_EQ(after.st_gid, row.group);
      EXPECT_EQ(after.st_mode & 07777, row.mode);
      EXPECT_NE(test::read_all(name), kOld);
      EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{leaf});
    }
  }
}

struct Step {
  platform::OutputStep step;
  std::string path;
};

// The steps the writer takes to write name, as the outputs record them.
std::vector<Step> steps_of(const Writer &writer, const std::string &name) {
  const int log = ::memfd_create("steps", MFD_CLOEXEC);
  if (log < 0) return {};
  platform::record_output_steps_for_testing(log);
  writer.write(name);
  platform::record_output_steps_for_testing(std::nullopt);
  std::string text;
  char buffer[4096];
  ::lseek(log, 0, SEEK_SET);
  for (ssize_t got; (got = ::read(log, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
  ::close(log);
  std::vector<Step> steps;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const size_t space = text.find(' ', start);
    steps.push_back({static_cast<platform::OutputStep>(std::stoi(text.substr(start, space - start))),
                     text.substr(space + 1, end - space - 1)});
  }
  return steps;
}

// Whether text is whole UTF-8: every character complete, none in more bytes than it needs.
bool valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                                                      : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// Every writer, on a plain successful write, creates its temporary file beside the output,
// flushes it to disk, closes it, renames it onto the output and then flushes the output's
// own folder, in that order, so that a crash at any point leaves the old file or the new
// one whole. A temporary name cut short to fit the file system's limit stays valid UTF-8:
// names of two-byte characters of 254 and 255 bytes put the cut inside a character in one
// of them, whatever the length of the ending.
TEST(OutputSafety, EveryWriterFlushesClosesRenamesAndFlushesTheFolderInOrder) {
  test::mixer_input();  // made first, so that its own steps are not the mixer's
  std::string characters;
  for (int i = 0; i < 125; ++i) characters += "\u00e9";
  using platform::OutputStep;
  const std::vector<OutputStep> order{OutputStep::kCreate, OutputStep::kSync, OutputStep::kClose,
                                      OutputStep::kRename, OutputStep::kSyncFolder};
  for (const Writer *writer : all_writers()) {
    std::vector<std::string> leaves{std::string("out") + writer->extension};
    if (!writer->keeps_result_beside) {
      const std::string stem = characters.substr(0, characters.size() - 4);
      leaves.push_back(stem + writer->extension);
      leaves.push_back("n" + stem + writer->extension);
    }
    for (const std::string &leaf : leaves) {
      SCOPED_TRACE(std::string(writer->extension) + ": a name of " + std::to_string(leaf.size()) + " bytes");
      test::TempDir dir;
      const std::string name = dir.file(leaf);
      const std::vector<Step> steps = steps_of(*writer, name);
      std::vector<OutputStep> taken;
      for (const Step &step : steps) taken.push_back(step.step);
      ASSERT_EQ(taken, order);
      const std::string &temporary = steps[0].path;
      EXPECT_EQ(steps[1].path, temporary);
      EXPECT_EQ(steps[2].path, temporary);
      EXPECT_EQ(folder_of(temporary), dir.path().string());
      if (writer->keeps_result_beside) {
        EXPECT_EQ(temporary, name + ".tmp");
      }
      EXPECT_NE(temporary, name);
      EXPECT_LE(leaf_of(temporary).size(), 255u);
      EXPECT_TRUE(valid_utf8(temporary)) << temporary;
      EXPECT_EQ(steps[3].path, name);
      EXPECT_EQ(steps[4].path, dir.path().string());
      EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{leaf});
    }
  }
}

// text for the death-test matcher's extended regular expressions, its special characters
// taken as they are.
std::string literally(const std::string &text) {
  std::string pattern;
  for (const char c : text) {
    if (std::strchr(".[]()*+?{}|^$\\", c) != nullptr) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

// The first settings write of a run that fails says so on standard error, naming the file
// and the reason; later ones stay quiet. Tried in a process of its own, in which no
// earlier failure was the first (and which makes its own scratch folder).
TEST(OutputSafety, TheFirstSettingsFileThatCannotBeWrittenIsToldOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::TempDir dir;
  const std::string folder = dir.file("folder.ini"), fifo = dir.file("fifo.ini");
  ASSERT_TRUE(make_folder(folder));
  ASSERT_TRUE(make_fifo(fifo));
  const std::string reason = std::strerror(EISDIR);
  const std::string told = "^" + literally("The settings file \"") + "[^\"]*" +
                           literally("/folder.ini\" could not be written: " + reason + ".\n") + "$";
  EXPECT_EXIT(
      {
        const bool written = test::write_settings(folder).written || test::write_settings(fifo).written ||
                             test::write_settings(folder).written;
        std::exit(written ? 1 : 0);
      },
      testing::ExitedWithCode(0), told);
}

}  // namespace
}  // namespace tov
