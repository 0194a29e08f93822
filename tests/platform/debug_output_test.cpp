// Tests of the debug output: whole lines on standard error, even from several threads.
#include "platform/debug_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Points standard error at a pipe for the life of the object and collects what is
// written to it; text() restores standard error and returns everything.
class StderrCapture {
 public:
  StderrCapture() {
    if (pipe(fds_) != 0) return;
    saved_ = dup(STDERR_FILENO);
    dup2(fds_[1], STDERR_FILENO);
    close(fds_[1]);
    reader_ = std::thread([this] {
      char buffer[4096];
      ssize_t got;
      while ((got = read(fds_[0], buffer, sizeof buffer)) > 0) text_.append(buffer, static_cast<size_t>(got));
    });
  }
  ~StderrCapture() { text(); }
  StderrCapture(const StderrCapture &) = delete;
  StderrCapture &operator=(const StderrCapture &) = delete;

  const std::string &text() {
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);  // closes the pipe's last write end: the reader ends
      close(saved_);
      saved_ = -1;
      reader_.join();
      close(fds_[0]);
    }
    return text_;
  }

 private:
  int fds_[2] = {-1, -1};
  int saved_ = -1;
  std::thread reader_;
  std::string text_;
};

TEST(DebugOutput, WritesOneLinePerCall) {
  StderrCapture capture;
  tov::platform::debug_line("Morvel open 12 ms");
  tov::platform::debug_line(nullptr);
  tov::platform::debug_line("");
  tov::platform::debug_line("two\r\nlines");
  EXPECT_EQ(capture.text(), "Morvel open 12 ms\n\n\ntwo\nlines\n");
}

TEST(DebugOutput, LinesFromThreadsDoNotInterleave) {
  constexpr int kThreads = 4;
  constexpr int kLines = 50;
  constexpr size_t kLength = 1000;
  StderrCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      const std::string line(kLength, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) tov::platform::debug_line(line.c_str());
    });
  }
  for (std::thread &thread : threads) thread.join();
  const std::string &text = capture.text();

  size_t lines = 0;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = text.substr(start, end - start);
    ASSERT_EQ(line.size(), kLength) << "line " << lines;
    EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos) << "line " << lines;
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, size_t{kThreads * kLines});
}

}  // namespace
