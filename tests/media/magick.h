// Runs ImageMagick from a test: its decode of a file as RGBA bytes and its description of
// a file, so our readers and writers are checked against an independent implementation.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "../core/temp_dir.h"

extern char **environ;

namespace tov::test {

// Runs a program found on the path with the arguments; true when it exits with 0.
inline bool run_program(std::vector<std::string> args, const std::string &stdout_file = "") {
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!stdout_file.empty())
    posix_spawn_file_actions_addopen(&actions, 1, stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool magick_available() {
  static const bool available = run_program({"convert", "-version"});
  return available;
}

// ImageMagick's decode of the file: width × height × 4 bytes red, green, blue, alpha.
inline std::optional<std::vector<uint8_t>> magick_rgba(const std::string &path) {
  TempDir dir;
  const std::string out = dir.file("out.rgba");
  if (!run_program({"convert", path + "[0]", "-auto-orient", "-depth", "8", "rgba:" + out})) return std::nullopt;
  return read_all(out);
}

// identify's answer for the format string (e.g. "%m %w %h %z %C").
inline std::string magick_identify(const std::string &path, const std::string &format) {
  TempDir dir;
  const std::string out = dir.file("identify.txt");
  if (!run_program({"identify", "-format", format, path + "[0]"}, out)) return "";
  const auto bytes = read_all(out);
  return {bytes.begin(), bytes.end()};
}

}  // namespace tov::test
