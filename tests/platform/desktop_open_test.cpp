// The desktop's opener: the argument vector it receives (no shell in between), the
// caller not waiting for it, no zombie left behind, and no opener on the path.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/temp_dir.h"
#include "platform/desktop_open.h"

namespace tov::platform {
namespace {

using test::TempDir;

// $PATH for one test: folder alone, or folder before the old value.
class ScopedPath {
 public:
  ScopedPath(const std::string &folder, bool alone) {
    const char *old = std::getenv("PATH");
    if (old != nullptr) old_ = old;
    setenv("PATH", (alone ? folder : folder + ":" + old_).c_str(), 1);
  }
  ~ScopedPath() { setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

std::string text_of(const std::string &name) {
  std::ifstream in(name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits up to 10 s for done(); true when it came.
template <typename Done>
bool eventually(Done done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// The process is gone for good (reaped), not a zombie waiting for its parent.
bool reaped(const std::string &pid) { return !std::filesystem::exists("/proc/" + pid); }

TEST(DesktopOpen, OpenerGetsTheTargetAsOneArgumentAndIsReapedWithoutWaiting) {
  TempDir dir;
  const std::string seen = dir.file("seen");
  const std::string go = dir.file("go");
  // The stub writes its process number and its arguments, one a line, then holds until
  // the test says go: desktop_open must have returned by then.
  const std::string stub = dir.file("xdg-open");
  std::ofstream(stub) << "#!/bin/sh\n"
                         "{ echo $$; echo $#; printf '%s\\n' \"$@\"; } >'" + seen + ".part'\n"
                         "mv '" + seen + ".part' '" + seen + "'\n"
                         "i=0; while [ ! -e '" + go + "' ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done\n"
                         "[ -e '" + go + "' ] && echo released >>'" + seen + "'\n";
  ::chmod(stub.c_str(), 0700);
  ScopedPath path(dir.path().string(), false);
  // Blanks, quotes and shell syntax reach the opener unchanged and run nothing.
  const std::string target = dir.file("a b;touch 'hacked' $(touch hacked2)\".html");
  ASSERT_TRUE(desktop_open(target));
  std::ofstream(go) << "go";
  ASSERT_TRUE(eventually([&] { return text_of(seen).find("released") != std::string::npos; })) << text_of(seen);
  std::istringstream lines(text_of(seen));
  std::string pid, count, argument;
  std::getline(lines, pid);
  std::getline(lines, count);
  std::getline(lines, argument);
  EXPECT_EQ(count, "1");
  EXPECT_EQ(argument, target);
  EXPECT_FALSE(std::filesystem::exists("hacked") || std::filesystem::exists("hacked2"));
  EXPECT_TRUE(eventually([&] { return reaped(pid); })) << "the opener is left as a zombie";
}

TEST(DesktopOpen, NoOpenerOnThePathIsAFailure) {
  TempDir empty;
  ScopedPath path(empty.path().string(), true);
  EXPECT_FALSE(desktop_open("https://example.org/"));
}

}  // namespace
}  // namespace tov::platform
