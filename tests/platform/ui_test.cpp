// The no-window form of message boxes and questions.
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui.h"

namespace tov::platform {
namespace {

// Reads until read returns zero or an error. The tests keep the write end open, so end of file
// does not come; the pipes passed in are made with O_NONBLOCK, and an empty one ends the loop with
// an error. A blocking pipe would hang here.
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
  // An empty caption with the error flag set gives the prefix "Error: "; the next call's own
  // caption takes that place.
  ui_message_plain(err[1], "", "Output filename must be different than the input filename.", true);
  ui_message_plain(err[1], "Convert", "Done.", false);
  // The last argument makes No the default, so true gives false here. Nothing is written to the
  // input pipe and its write end stays open, so an attempt to read an answer would block the test.
  EXPECT_FALSE(ui_ask_plain(in[0], err[1], "", "File x exists, overwrite?", true));
  EXPECT_TRUE(ui_ask_plain(in[0], err[1], "", "Continue?", false));
  // One drain after four calls also checks that the lines arrive in call order, with the chosen
  // answer written behind each question.
  EXPECT_EQ(drain(err[0]),
            "Error: Output filename must be different than the input filename.\n"
            "Convert: Done.\n"
            "File x exists, overwrite? No.\n"
            "Continue? Yes.\n");
  for (int fd : {err[0], err[1], in[0], in[1]}) close(fd);
}

// Text that leaves as plain text ends its lines with "\n" alone; a box shown so does too.
TEST(UiPlain, LineEndsBecomeLineFeeds) {
  // CR LF counts as one line end, so "\n\r\r\n" is an LF, a lone CR and a CR LF: three line feeds,
  // not four.
  const struct {
    const char *text;
    const char *plain;
  } cases[] = {
      {"a\r\nb", "a\nb"},       {"a\rb", "a\nb"},       {"a\nb\r\n", "a\nb\n"},
      {"\r\n\r\n  x\r", "\n\n  x\n"}, {"\n\r\r\n", "\n\n\n"}, {"no end", "no end"},
  };
  for (const auto &c : cases) EXPECT_EQ(ui_plain_text(c.text), c.plain) << c.text;
  int err[2];
  ASSERT_EQ(pipe2(err, O_NONBLOCK), 0);
  // The text starts with a line end, so the caption's line keeps only its colon and blank. The
  // last line has no end of its own and gets one.
  ui_message_plain(err[1], "Morvel Summary", "\r\n  Frame rate obtained: 15.0\r\n  Skipped frames: 0", false);
  EXPECT_EQ(drain(err[0]), "Morvel Summary: \n  Frame rate obtained: 15.0\n  Skipped frames: 0\n");
  close(err[0]);
  close(err[1]);
}

TEST(UiPlain, QuestionsOnATerminalTakeTheTypedAnswer) {
  int err[2];
  ASSERT_EQ(pipe2(err, O_NONBLOCK), 0);
  // An empty line takes the default, so "\n" gives no with default_no and yes without it. "  Yes"
  // shows that leading blanks and capitals do not matter.
  struct Case {
    const char *typed;
    bool default_no;
    bool yes;
  } cases[] = {{"y\n", true, true}, {"\n", true, false}, {"no\n", false, false}, {"  Yes\n", true, true},
               {"\n", false, true}};
  // Each case gets its own terminal pair, so no typed input left from one question can answer the
  // next.
  for (const Case &c : cases) {
    int controller, terminal;
    ASSERT_EQ(openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
    // The answer is queued before the question is asked. Its line feed completes the line, which a
    // terminal in its usual line mode needs before a read returns.
    ASSERT_EQ(write(controller, c.typed, strlen(c.typed)), static_cast<ssize_t>(strlen(c.typed)));
    EXPECT_EQ(ui_ask_plain(terminal, err[1], "", "Overwrite?", c.default_no), c.yes) << c.typed;
    close(controller);
    close(terminal);
  }
  // All five questions share one pipe, so the text is searched, not compared whole. The capital in
  // the brackets marks the default, and both lines found here have an answer that goes against it.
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
    // In each row the answer of a closed box is that of the last button.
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
    // The index counts from 0, so 2 exists only in the three-button box; the smaller boxes fall
    // back to their first button, not their last.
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
  // The typed "c" beats default button 0, which shows only as the capital Y in the prompt.
  EXPECT_EQ(ui_box_plain(terminal, err[1], box), UiAnswer::cancel);
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  box.text = "Go on?";
  box.buttons = UiButtons::ok_cancel;
  box.default_button = 1;
  // A pipe is no terminal, so button 1, Cancel, is taken unasked and the expected text has no
  // bracketed choices.
  EXPECT_EQ(ui_box_plain(in[0], err[1], box), UiAnswer::cancel);
  EXPECT_EQ(drain(err[0]), "Mix: Replace the sound? [Y/n/c] Cancel.\nMix: Go on? Cancel.\n");
  for (int fd : {err[0], err[1], in[0], in[1], controller, terminal}) close(fd);
}

// Widths of a fixed-pitch font: 6 pixels a character.
int fixed_width(const std::string &text) { return static_cast<int>(text.size()) * 6; }

std::vector<std::string> piece_texts(const UiTextLayout &layout) {
  std::vector<std::string> texts;
  for (const UiTextPiece &piece : layout.pieces) texts.push_back(piece.text);
  return texts;
}

TEST(UiLayout, LineEndsWrappingAndLongWords) {
  struct Case {
    const char *what;
    const char *text;
    // Counted in characters; the call multiplies it by the 6 pixels of fixed_width.
    int wrap_chars;
    std::vector<std::string> pieces;  // one row each
  };
  // With 9 characters, 54 pixels, "three four" needs 60 and is split. With 8, the path of 14
  // characters moves to its own row and is cut after "/abcdefg", leaving "hijkl.".
  const Case cases[] = {
      {"CR LF, LF and a lone CR end lines", "a\r\nb\nc\rd", 40, {"a", "b", "c", "d"}},
      {"a leading line end gives an empty first row", "\r\n  Frame rate: 15", 40, {"", "  Frame rate: 15"}},
      {"wraps at the last blank that fits", "one two three four", 9, {"one two", "three", "four"}},
      {"a path wider than the line is broken", "file: /abcdefghijkl.", 8, {"file:", "/abcdefg", "hijkl."}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The 10 is the row height and the 4 the gap between table columns, as the positions checked
    // below show.
    const UiTextLayout layout = ui_layout_text(c.text, c.wrap_chars * 6, 10, 4, fixed_width);
    EXPECT_EQ(piece_texts(layout), c.pieces);
    for (size_t i = 0; i < layout.pieces.size(); ++i) {
      EXPECT_EQ(layout.pieces[i].x, 0);
      EXPECT_EQ(layout.pieces[i].y, static_cast<int>(i) * 10);
    }
    EXPECT_EQ(layout.height, static_cast<int>(c.pieces.size()) * 10);
  }
}

// Tabbed lines become a table: every second cell starts at one column, after the widest
// first cell and the gap, also on lines that come before the widest one.
TEST(UiLayout, TabbedLinesLineUpInColumns) {
  const char *text = " SYNTAX: x\r\n    /P  \t- Preload.\r\n        \t    More.\r\n  /LONGER\t- Loop.";
  const UiTextLayout layout = ui_layout_text(text, 20 * 6, 10, 4, fixed_width);
  EXPECT_EQ(piece_texts(layout),
            (std::vector<std::string>{" SYNTAX: x", "    /P  ", "- Preload.", "        ", "    More.", "  /LONGER",
                                      "- Loop."}));
  // The widest first cell is "  /LONGER", 9 characters, so the column is at 54 + 4 = 58. " SYNTAX:
  // x" has 10 but no tab, and so does not push the column out.
  const int column = 9 * 6 + 4;
  for (const size_t second : {2u, 4u, 6u}) EXPECT_EQ(layout.pieces[second].x, column) << second;
  EXPECT_EQ(layout.pieces[6].y, 30);
  // Table rows are not wrapped, even past the wrap width.
  EXPECT_EQ(layout.width, column + 10 * 6);
  for (const UiTextPiece &piece : layout.pieces) {
    EXPECT_EQ(piece.text.find_first_of("\r\n\t"), std::string::npos) << piece.text;
  }
}

TEST(UiLayout, BoxesArePlacedOverTheOwnerAndKeptOnTheScreen) {
  const UiRect screen{0, 0, 1024, 768};
  const UiRect owner{100, 100, 300, 200};
  const UiRect right{900, 700, 100, 50};
  struct Case {
    const char *what;
    const UiRect *owner;
    int w, h;
    UiRect placed;
  };
  // Over the right owner, centring gives x = 900 + (100 - 300) / 2 = 800, and the screen allows at
  // most 1024 - 300 = 724. For the 2000 pixel box that limit is negative, so the bound at 0 has to
  // win.
  const Case cases[] = {
      {"centred on the screen", nullptr, 200, 100, {412, 334, 200, 100}},
      {"centred over the owner", &owner, 100, 50, {200, 175, 100, 50}},
      {"pulled back from the right and bottom edges", &right, 300, 200, {724, 568, 300, 200}},
      {"larger than the screen: its top left corner stays on it", &owner, 2000, 1000, {0, 0, 2000, 1000}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const UiRect placed = ui_place_box(c.owner, c.w, c.h, screen);
    EXPECT_EQ(placed.x, c.placed.x);
    EXPECT_EQ(placed.y, c.placed.y);
    EXPECT_EQ(placed.w, c.placed.w);
    EXPECT_EQ(placed.h, c.placed.h);
  }
}

// An installed hook hears of a box only whether it shows the error icon.
TEST(UiLayout, NotifyTellsTheHookErrorOrNot) {
  // Both are static: the lambda captures nothing and can still reach the vector, and the hook
  // outlives its registration by address.
  static std::vector<bool> errors;
  static const UiBackend hook{[](const char *, const char *, bool error) { errors.push_back(error); }, nullptr};
  ui_set_backend(&hook);
  for (const UiIcon icon : {UiIcon::error, UiIcon::none, UiIcon::information}) {
    UiBox box;
    box.icon = icon;
    ui_notify(box);
  }
  // Takes the hook out again, so that boxes of later tests in this process do not reach it.
  ui_set_backend(nullptr);
  EXPECT_EQ(errors, (std::vector<bool>{true, false, false}));
}

}  // namespace
}  // namespace tov::platform
