// Running the built player (or this test program) as a child process.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/temp_dir.h"

extern char **environ;

namespace tov::test {

struct ProcessResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  int signal = 0;   // the signal that ended it, 0 when it exited
  std::string out;
  std::string err;
};

// This test program's own file.
inline std::string own_program() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// The built player, in the build tree's program folder; empty when missing.
inline std::string built_player() {
  const auto path = std::filesystem::path(own_program()).parent_path().parent_path() / "bin" / "MorvPlw";
  return std::filesystem::exists(path) ? path.string() : std::string();
}

// Runs program with arguments (argv[0] added) and extra "NAME=value" environment entries.
inline ProcessResult run_process(const std::string &program, const std::vector<std::string> &arguments,
                                 const std::vector<std::string> &extra_environment = {}) {
  TempDir dir;
  const std::string out = dir.file("out");
  const std::string err = dir.file("err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> texts{program};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv;
  for (std::string &text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  // Runs are headless unless the caller says otherwise: SDL's dummy drivers, no X display.
  std::vector<std::string> environment(extra_environment);
  for (const char *entry : {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "DISPLAY="}) environment.emplace_back(entry);
  for (char **entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  std::vector<char *> envp;
  for (std::string &entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  ProcessResult result;
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  const auto out_bytes = read_all(out);
  const auto err_bytes = read_all(err);
  result.out.assign(out_bytes.begin(), out_bytes.end());
  result.err.assign(err_bytes.begin(), err_bytes.end());
  return result;
}

}  // namespace tov::test
