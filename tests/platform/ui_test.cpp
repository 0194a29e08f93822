// The no-window form of message boxes and questions.
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/ui.h"

namespace tov::platform {
namespace {

std::string drain(int fd) {
  std::string text;
  char buffer[256];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  return text;
}

TEST(UiPlain, MessagesAndDefaultAnswersGoToTheErrorStream) {
  int err[2];
  ASSERT_EQ(pipe2(err, O_NONBLOCK), 0);
  int in[2];
  ASSERT_EQ(pipe(in), 0);  // not a terminal: questions take their default
  ui_message_plain(err[1], "", "Output filename must be different than the input filename.", true);
  ui_message_plain(err[1], "Convert", "Done.", false);
  EXPECT_FALSE(ui_ask_plain(in[0], err[1], "", "File x exists, overwrite?", true));
  EXPECT_TRUE(ui_ask_plain(in[0], err[1], "", "Continue?", false));
  EXPECT_EQ(drain(err[0]),
            "Error: Output filename must be different than the input filename.\n"
            "Convert: Done.\n"
            "File x exists, overwrite? No.\n"
            "Continue? Yes.\n");
  for (int fd : {err[0], err[1], in[0], in[1]}) close(fd);
}

TEST(UiPlain, QuestionsOnATerminalTakeTheTypedAnswer) {
  int err[2];
  ASSERT_EQ(pipe2(err, O_NONBLOCK), 0);
  struct Case {
    const char *typed;
    bool default_no;
    bool yes;
  } cases[] = {{"y\n", true, true}, {"\n", true, false}, {"no\n", false, false}, {"  Yes\n", true, true},
               {"\n", false, true}};
  for (const Case &c : cases) {
    int controller, terminal;
    ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(write(controller, c.typed, strlen(c.typed)), static_cast<ssize_t>(strlen(c.typed)));
    EXPECT_EQ(ui_ask_plain(terminal, err[1], "", "Overwrite?", c.default_no), c.yes) << c.typed;
    close(controller);
    close(terminal);
  }
  const std::string text = drain(err[0]);
  EXPECT_NE(text.find("Overwrite? [y/N] Yes.\n"), std::string::npos);
  EXPECT_NE(text.find("Overwrite? [Y/n] No.\n"), std::string::npos);
  close(err[0]);
  close(err[1]);
}

}  // namespace
}  // namespace tov::platform
