// The status window over the fake form: its look, the cancel question, boxes, the Done
// wait, the owner report and restore message, and the no-window form.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "core/status_window.h"
#include "fake_form.h"
#include "platform/message_channel.h"
#include "platform/ui_progress.h"
#include "tov_path.h"
#include "tov_status.h"

namespace tov::test {
namespace {

// Calls the Status functions against FakeForm, which records windows and boxes and plays user
// actions, then compares the records with what the calls should have left. The fixture resets the
// process-wide status state around each test, and its helper opens a window and shows it. Reports
// to an owner are read back through a real ChannelReceiver, opened before the window that reports
// to it. The headless test captures standard error instead, and the console progress test reads
// from a pseudo terminal. The ids here are the keys of the recorded control texts.
constexpr int kButton = 2, kText = 100, kSubtitle = 101;

class StatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::status_reset();
    platform::ui_set_form(&form);
  }
  // The form is a member of the fixture and dies with it, so the platform has to let go of it
  // here. The reset comes first, while the form is still set.
  void TearDown() override {
    core::status_reset();
    platform::ui_set_form(nullptr);
    platform::ui_set_default_backend(nullptr);
  }
  // Opens a window titled "Convert" with subtitle "clip.avi" and shows it.
  FakeForm::Window &open_shown(uintptr_t owner = 0, int close_at_once = 0) {
    // The low sixteen bits, 0x1234, come back as the message code of the owner report.
    StatusInit(0x40001234, owner, close_at_once);
    EXPECT_EQ(StatusOpen("Convert", "clip.avi", &StatusTest::on_cancel), 1);
    StatusSet("Frame 1 of 10");
    // The reference stays good after the window closes: FakeForm only marks a window destroyed,
    // and adding entries to a std::map does not move the others.
    return form.window(form.last_window());
  }
  static void on_cancel() { ++cancels; }
  // Static, because the callback is a plain function without a fixture; the count carries over
  // between tests, so one that checks it sets it to zero first.
  static inline int cancels = 0;
  FakeForm form;
};

TEST(StatusClassName, FourLettersFromTheLowSixteenBits) {
  struct Case {
    uintptr_t instance;
    // Each hexadecimal digit, highest first, picks a letter from A for 0 to P for 15: 0x1234 gives
    // B, C, D, E, and 0xABCDEF keeps only CDEF, which gives M, N, O, P.
    const char *name;
  } cases[] = {{0, "TOVSTATUSAAAA"}, {0x1234, "TOVSTATUSBCDE"}, {0x7FFF0000, "TOVSTATUSAAAA"}, {0xABCDEF, "TOVSTATUSMNOP"}};
  for (const Case &c : cases) EXPECT_EQ(core::status_class_name(c.instance), c.name) << c.instance;
}

TEST_F(StatusTest, OpensHiddenAndTheFirstTextShowsIt) {
  StatusInit(0x1234, 0x51, 0);
  ASSERT_EQ(StatusOpen("Convert", "clip.avi", nullptr), 1);
  FakeForm::Window &w = form.window(form.last_window());
  EXPECT_FALSE(w.visible);
  EXPECT_EQ(w.spec.class_name, "TOVSTATUSBCDE");
  EXPECT_EQ(w.title, "Convert");
  EXPECT_EQ(w.texts[kText], "Loading...");
  EXPECT_EQ(w.texts[kSubtitle], "clip.avi");
  EXPECT_EQ(w.texts[kButton], "&Cancel");
  EXPECT_EQ(w.focus, kButton);
  EXPECT_TRUE(w.spec.centre_on_screen);
  // The button sits at 7/16 across and 8/21 down, an eighth wide and a fifth high.
  const auto &button = w.spec.controls[1];
  EXPECT_EQ(button.rect.x, w.spec.width * 7 / 16);
  EXPECT_EQ(button.rect.y, w.spec.height * 8 / 21);
  EXPECT_EQ(button.rect.w, w.spec.width / 8);
  EXPECT_EQ(button.rect.h, w.spec.height / 5);
  EXPECT_EQ(StatusGetHWND(), 0x51u);  // hidden: the owner
  StatusSet("Frame 1 of 10");
  EXPECT_TRUE(w.visible);
  EXPECT_EQ(w.texts[kText], "Frame 1 of 10");
  EXPECT_EQ(StatusGetHWND(), form.last_window());
  // Long texts are kept whole; the window clips what does not fit.
  const std::string long_text(300, 'x');
  StatusSet(long_text.c_str());
  EXPECT_EQ(w.texts[kText], long_text);
}

// No loop is waiting here, so the test calls act itself, which runs the window's handler before it
// returns. The question box is thus answered, from form.answers, by the next line.
TEST_F(StatusTest, CancelAsksUntilYesThenStaysCancelled) {
  cancels = 0;
  FakeForm::Window &w = open_shown();
  form.answers = {UiAnswer::no};
  form.act({FakeForm::Action::close, 0});
  ASSERT_EQ(form.boxes.size(), 1u);
  EXPECT_EQ(form.boxes[0].text, "Do you want to cancel?");
  EXPECT_EQ(form.boxes[0].caption, "Convert");
  EXPECT_EQ(form.boxes[0].icon, UiIcon::question);
  EXPECT_EQ(form.boxes[0].buttons, UiButtons::yes_no);
  EXPECT_EQ(form.boxes[0].default_button, 1);
  EXPECT_EQ(w.texts[kText], "Do you want to cancel? No.");
  EXPECT_FALSE(w.destroyed);
  EXPECT_EQ(cancels, 0);
  EXPECT_EQ(StatusCheck(), 0);

  form.answers = {UiAnswer::yes};
  form.act({FakeForm::Action::click, kButton});  // the Cancel button asks again
  EXPECT_EQ(form.boxes.size(), 2u);
  EXPECT_EQ(w.texts[kText], "Do you want to cancel? Yes.");
  EXPECT_EQ(cancels, 1);
  EXPECT_FALSE(w.destroyed);  // a click only asks; the tool ends the window

  EXPECT_EQ(StatusDoCancel(), 1);  // sticky: no more boxes, no second callback
  form.act({FakeForm::Action::close, 0});  // the close box now closes at once
  EXPECT_EQ(form.boxes.size(), 2u);
  EXPECT_EQ(cancels, 1);
  EXPECT_TRUE(w.destroyed);
  EXPECT_EQ(StatusCheck(), 1);  // reported once, then the window is forgotten
  EXPECT_EQ(StatusCheck(), 0);
  StatusSet("after");  // no window: nothing
  // Closing after a cancel still gives 1 although the window is gone; a second close after an
  // ordinary one gives 0.
  EXPECT_EQ(StatusClose(1), 1);
}

TEST_F(StatusTest, QuestionsAndMessagesCarryTheTitle) {
  FakeForm::Window &w = open_shown();
  form.answers = {UiAnswer::yes, UiAnswer::no};
  EXPECT_EQ(StatusAsk("Use the second track?", 0), 1);
  EXPECT_EQ(form.boxes.back().default_button, 0);  // default no 0: Yes is the default
  EXPECT_EQ(w.texts[kText], "Use the second track? Yes.");
  EXPECT_EQ(StatusAsk("Keep going?", 1), 0);
  EXPECT_EQ(form.boxes.back().default_button, 1);
  EXPECT_EQ(w.texts[kText], "Keep going? No.");

  // Both queued answers are used up by now, so FakeForm answers this box as if it had been closed.
  // The second argument picks the icon: 1 for error, 0 for information.
  EXPECT_EQ(StatusMessage("Bad frame.", 1), 0);
  EXPECT_EQ(form.boxes.back().caption, "Convert");
  EXPECT_EQ(form.boxes.back().icon, UiIcon::error);
  EXPECT_EQ(form.boxes.back().owner, form.last_window());
  StatusMessageTitle("Done.", "Notice...", 0);
  EXPECT_EQ(form.boxes.back().caption, "Notice...");
  EXPECT_EQ(form.boxes.back().icon, UiIcon::information);

  // The path helpers' questions reach the status window's box.
  const std::string self = "/proc/self/exe";
  form.answers = {UiAnswer::yes};
  // On Linux this path exists for the running process, so the question comes up without a file
  // having to be made.
  EXPECT_EQ(overwrite(self.c_str(), 0), 1);
  EXPECT_EQ(form.boxes.back().text, "File " + self + " exists, overwrite?");
  EXPECT_EQ(form.boxes.back().default_button, 1);
}

TEST_F(StatusTest, CloseWaitsForDoneAndReportsToTheOwner) {
  // The process id keeps test programs running side by side off each other's channel, and each
  // test that opens a receiver has its own base. Process id 0x1234 gives 0x21001234 here.
  const uint64_t owner = 0x21000000ull + static_cast<uint64_t>(getpid());
  auto receiver = platform::ChannelReceiver::open(owner);
  ASSERT_NE(receiver, nullptr);
  FakeForm::Window &w = open_shown(owner);
  StatusSet("Done: 10 frames");
  // StatusClose has to wait in the form's loop to use up this click, so an empty script afterwards
  // proves that it waited.
  form.script = {{FakeForm::Action::click, kButton}};
  EXPECT_EQ(StatusClose(1), 1);
  EXPECT_TRUE(form.script.empty());
  EXPECT_TRUE(form.boxes.empty());  // Done does not ask
  EXPECT_EQ(w.texts[kButton], "&Done");
  EXPECT_TRUE(w.destroyed);
  platform::ChannelMessage message;
  ASSERT_TRUE(receiver->receive(message, 1000));
  EXPECT_EQ(message.code, 0x1234u);
  EXPECT_EQ(message.sender, form.last_window());
  // The text has 37 characters; the length 38 takes in the closing zero byte, which the report
  // carries too.
  const std::string expected("Convert - clip.avi\r\n  Done: 10 frames", 38);
  EXPECT_EQ(std::string(message.data.begin(), message.data.end()), expected);
}

TEST_F(StatusTest, CloseBoxEndsTheWaitAndCloseAtOnceNeverWaits) {
  FakeForm::Window &first = open_shown();
  form.script = {{FakeForm::Action::close, 0}};
  EXPECT_EQ(StatusClose(1), 1);
  EXPECT_TRUE(first.destroyed);
  EXPECT_TRUE(form.boxes.empty());

  core::status_reset();
  // 0x100 has zero in its low 8 bits and so acts like 0, while the 1 given to the third window
  // closes at once.
  FakeForm::Window &second = open_shown(0, 0x100);  // only the low 8 bits count: waits
  form.script = {{FakeForm::Action::click, kButton}};
  StatusClose(1);
  EXPECT_TRUE(form.script.empty());
  EXPECT_TRUE(second.destroyed);

  core::status_reset();
  FakeForm::Window &third = open_shown(0, 1);
  form.script = {{FakeForm::Action::click, kButton}};
  EXPECT_EQ(StatusClose(1), 1);
  EXPECT_EQ(form.script.size(), 1u);  // never waited
  EXPECT_EQ(third.texts[kButton], "&Cancel");
  EXPECT_TRUE(third.destroyed);
}

TEST_F(StatusTest, NoOwnerNoReportAndRestoreTellsTheOwner) {
  const uint64_t listener = 0x22000000ull + static_cast<uint64_t>(getpid());
  auto receiver = platform::ChannelReceiver::open(listener);
  ASSERT_NE(receiver, nullptr);
  open_shown(0);
  // The script is empty, so a wait for Done here would run into FakeForm's ten-second limit and
  // abort.
  EXPECT_EQ(StatusClose(0), 1);
  platform::ChannelMessage message;
  EXPECT_FALSE(receiver->receive(message, 50));
  EXPECT_EQ(StatusClose(0), 0);  // nothing open any more

  core::status_reset();
  FakeForm::Window &w = open_shown(listener);
  // The handler is called directly because a scripted Action has no kind for minimizing or
  // restoring.
  w.handler(UiEvent::minimized, 0);
  w.handler(UiEvent::restored, 0);
  ASSERT_TRUE(receiver->receive(message, 1000));
  EXPECT_EQ(message.code, core::kStatusRestoreCode);
  EXPECT_TRUE(message.data.empty());
}

TEST(StatusHeadless, ProgressAndAnswersGoToStandardError) {
  core::status_reset();
  platform::ui_set_form(nullptr);  // this program registers no window back end
  const uint64_t owner = 0x23000000ull + static_cast<uint64_t>(getpid());
  auto receiver = platform::ChannelReceiver::open(owner);
  ASSERT_NE(receiver, nullptr);
  // Standard input becomes a pipe as well, so questions take their default instead of waiting for
  // someone to type: StatusAsk with default no 1 gives 0.
  StdioCapture capture;
  StatusInit(0, owner, 0);
  ASSERT_EQ(StatusOpen("Convert", "clip.avi", nullptr), 1);
  StatusSet("Frame 1 of 2");
  StatusSet("Frame 1 of 2");  // unchanged: no second line
  StatusSet("Frame 2 of 2");
  EXPECT_EQ(StatusAsk("Keep the sound?", 1), 0);
  EXPECT_EQ(StatusDoCancel(), 0);
  StatusMessage("Bad frame.", 1);
  EXPECT_EQ(StatusCheck(), 0);
  EXPECT_EQ(StatusClose(1), 1);  // nothing to wait for
  // The pipe stays open after the restore, so text() can still collect what was written; its read
  // end does not block, which ends the reading once the pipe is empty.
  capture.restore();
  EXPECT_EQ(capture.text(),
            "Frame 1 of 2\nFrame 2 of 2\nConvert: Keep the sound? No.\nConvert: Do you want to cancel? No.\n"
            "Error: Bad frame.\n");
  platform::ChannelMessage message;
  ASSERT_TRUE(receiver->receive(message, 1000));
  // Leaves off the closing zero byte. The report ends with the last status text, which the cancel
  // question replaced; the later "Bad frame." message did not change it.
  EXPECT_EQ(std::string(message.data.begin(), message.data.end() - 1), "Convert - clip.avi\r\n  Do you want to cancel? No.");
  core::status_reset();
  platform::ui_set_default_backend(nullptr);
}

TEST(ConsoleProgress, FractionsAndTheInPlaceLine) {
  // A fraction of -1 means that the text holds none. "Pass 2: 3/4" must yield 3/4 and not be
  // misled by the 2, a total of 0 counts as no fraction, and 150% is held at 1.
  struct Case {
    const char *text;
    double fraction;
  } cases[] = {{"Frame 5 of 20", 0.25}, {"50% done", 0.5}, {"Pass 2: 3/4", 0.75}, {"Loading...", -1},
               {"0 of 0", -1},          {"150%", 1.0},     {"Frame 7", -1}};
  for (const Case &c : cases) EXPECT_DOUBLE_EQ(platform::progress_fraction(c.text), c.fraction) << c.text;
  // The bar has 20 cells, so 5 of 20 fills 0.25 * 20 = 5. Text without a fraction gets no bar, and
  // a width of 10 cuts the line after ten characters, here inside the bar.
  EXPECT_EQ(platform::progress_line("Frame 5 of 20", 79), "[#####               ] Frame 5 of 20");
  EXPECT_EQ(platform::progress_line("a\tb", 79), "a b");
  EXPECT_EQ(platform::progress_line("Frame 5 of 20", 10), "[#####    ");

  int controller, terminal;
  ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
  {
    platform::ConsoleProgress progress(terminal);
    progress.update("Frame 10 of 20");
    // Three characters follow fourteen, so the line needs 11 blanks to wipe out what is left of
    // "Frame 10 of 20".
    progress.update("50%");
    progress.break_line();
  }
  // The terminal may hand the bytes over in pieces: read up to the final line end.
  std::string shown;
  char buffer[256];
  // The size test comes first because size() - 2 would wrap around on a shorter string. If the
  // line end does not come, the poll limit of two seconds leaves the loop and the comparison below
  // fails instead of the test hanging.
  while (shown.size() < 2 || shown.compare(shown.size() - 2, 2, "\r\n") != 0) {
    pollfd ready{controller, POLLIN, 0};
    if (poll(&ready, 1, 2000) != 1) break;
    const ssize_t got = read(controller, buffer, sizeof buffer);
    if (got <= 0) break;
    shown.append(buffer, static_cast<size_t>(got));
  }
  // The shorter second line blanks out the rest of the first; the terminal turns "\n"
  // into "\r\n".
  EXPECT_EQ(shown, "\r[##########          ] Frame 10 of 20\r[##########          ] 50%           \r\n");
  close(controller);
  close(terminal);
}

}  // namespace
}  // namespace tov::test
