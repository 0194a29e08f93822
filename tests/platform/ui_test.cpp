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

TEST(UiBoxes, ButtonsAnswersAndTheAnswerOfAClosedBox) {
  struct Case {
    UiButtons buttons;
    int count;
    UiAnswer first, last, closed;
  } cases[] = {
      {UiButtons::ok, 1, UiAnswer::ok, UiAnswer::ok, UiAnswer::ok},
      {UiButtons::ok_cancel, 2, UiAnswer::ok, UiAnswer::cancel, UiAnswer::cancel},
      {UiButtons::yes_no, 2, UiAnswer::yes, UiAnswer::no, UiAnswer::no},
      {UiButtons::yes_no_cancel, 3, UiAnswer::yes, UiAnswer::cancel, UiAnswer::cancel},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ui_button_count(c.buttons), c.count);
    EXPECT_EQ(ui_button_answer(c.buttons, 0), c.first);
    EXPECT_EQ(ui_button_answer(c.buttons, c.count - 1), c.last);
    EXPECT_EQ(ui_closed_answer(c.buttons), c.closed);
    UiBox box;
    box.buttons = c.buttons;
    box.default_button = 2;  // a third button only where there is one
    EXPECT_EQ(ui_default_button(box), c.count == 3 ? 2 : 0);
  }
}

TEST(UiBoxes, ThreeButtonsOnATerminalAndOkCancelWithoutOne) {
  int err[2];
  ASSERT_EQ(pipe2(err, O_NONBLOCK), 0);
  int controller, terminal;
  ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(write(controller, "c\n", 2), 2);
  UiBox box;
  box.caption = "Mix";
  box.text = "Replace the sound?";
  box.buttons = UiButtons::yes_no_cancel;
  box.default_button = 0;
  EXPECT_EQ(ui_box_plain(terminal, err[1], box), UiAnswer::cancel);
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  box.text = "Go on?";
  box.buttons = UiButtons::ok_cancel;
  box.default_button = 1;
  EXPECT_EQ(ui_box_plain(in[0], err[1], box), UiAnswer::cancel);
  EXPECT_EQ(drain(err[0]), "Mix: Replace the sound? [Y/n/c] Cancel.\nMix: Go on? Cancel.\n");
  for (int fd : {err[0], err[1], in[0], in[1], controller, terminal}) close(fd);
}

}  // namespace
}  // namespace tov::platform
