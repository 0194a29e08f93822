// The dialog host over the fake form with real worker threads: finishing with "&Done" or
// closing by itself, the close box while the worker runs, the worker's questions, the
// stale worker of a closed dialog, the filter and timer, placement and console mode.
#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/dialog_host.h"
#include "fake_form.h"
#include "tov_dialog.h"
#include "tov_path.h"

namespace tov::test {
namespace {

using Action = FakeForm::Action;

const TOVDialogControl kControls[] = {
    {TOVDIALOG_LABEL, 100, "Compressing...", 8, 8, 184, 10, 0},
    {TOVDIALOG_CHECKBOX, 101, "&Beep when done", 8, 24, 120, 12, 0},
    {TOVDIALOG_BUTTON, TOVDIALOG_CANCEL, "&Cancel", 72, 44, 50, 14, 1},
};
const TOVDialogTemplate kDialog = {"VemoMake", 200, 64, 3, kControls};

// What the callbacks of one test saw; the worker's part is guarded by atomics.
struct Seen {
  std::atomic<int> commands{0};
  std::atomic<int> last_command{-1};
  std::atomic<int> command_result{1};
  std::atomic<bool> release{false};  // lets a waiting worker return
  std::atomic<int> worker_result{0};
  std::atomic<std::thread::id> worker_thread{};
};
Seen *g_seen = nullptr;

void wait_for(const std::atomic<bool> &flag) {
  while (!flag.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int32_t returns_at_once(int32_t user, uintptr_t) {
  g_seen->worker_thread.store(std::this_thread::get_id());
  return user;
}
int32_t returns_when_released(int32_t user, uintptr_t) {
  wait_for(g_seen->release);
  return user;
}
int32_t on_command(int32_t id, uintptr_t) {
  ++g_seen->commands;
  g_seen->last_command.store(id);
  return g_seen->command_result.load();
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::dialog_host_reset();
    g_seen = &seen;
    platform::ui_set_form(&form);
  }
  void TearDown() override {
    form.run_posted();
    platform::ui_set_form(nullptr);
    platform::ui_set_default_backend(nullptr);
    core::dialog_host_reset();
    g_seen = nullptr;
  }
  FakeForm form;
  Seen seen;
};

TEST_F(DialogTest, ZeroResultLeavesTheDialogOpenWithDone) {
  seen.command_result = 0;
  form.script = {{Action::await}, {Action::click, TOVDIALOG_CANCEL}};
  EXPECT_EQ(TOVDialogInit(&kDialog, 0, 0, 1, 0, &returns_at_once, &on_command), 0);
  const FakeForm::Window &w = form.window(form.last_window());
  EXPECT_EQ(w.texts.at(TOVDIALOG_CANCEL), "&Done");
  EXPECT_EQ(w.title, "VemoMake - Done!");
  EXPECT_EQ(w.focus, -1);  // focused again on its default button
  EXPECT_EQ(seen.last_command, TOVDIALOG_CANCEL);
  EXPECT_TRUE(w.destroyed);
  EXPECT_NE(seen.worker_thread.load(), std::this_thread::get_id());
  // The control table was laid out in dialog units.
  EXPECT_EQ(w.spec.width, 200 * 7 / 4);
  EXPECT_EQ(w.spec.height, 64 * 14 / 8);
  EXPECT_EQ(w.spec.controls[2].rect.x, 72 * 7 / 4);
  EXPECT_EQ(w.spec.controls[1].kind, platform::UiControlKind::checkbox);
  EXPECT_TRUE(w.spec.controls[2].is_default);
  EXPECT_EQ(w.spec.class_name, "TOVClass");
}

TEST_F(DialogTest, NonZeroResultOrAutoCloseClosesTheDialog) {
  form.script = {{Action::await}};
  EXPECT_EQ(TOVDialogInit(&kDialog, 0, 5, 1, 0, &returns_at_once, &on_command), 5);
  EXPECT_EQ(form.window(form.last_window()).title, "VemoMake");
  EXPECT_EQ(seen.commands, 0);

  form.script = {{Action::await}};
  EXPECT_EQ(TOVDialogInit(&kDialog, 0, 0, 1, 1, &returns_at_once, &on_command), 0);
  EXPECT_TRUE(form.window(form.last_window()).destroyed);
  EXPECT_EQ(form.window(form.last_window()).texts.at(TOVDIALOG_CANCEL), "&Done");
}

TEST_F(DialogTest, CloseBoxWhileTheWorkerRunsAsksTheHandler) {
  // The handler keeps the dialog (1) and lets the worker finish, which closes it (7).
  static auto handler = [](int32_t id, uintptr_t) -> int32_t {
    on_command(id, 0);
    g_seen->release = true;
    return 1;
  };
  form.script = {{Action::close, 0}, {Action::await}};
  EXPECT_EQ(TOVDialogInit(&kDialog, 0, 7, 1, 0, &returns_when_released, +handler), 7);
  EXPECT_EQ(seen.commands, 1);
  EXPECT_EQ(seen.last_command, TOVDIALOG_CANCEL);

  // After the worker finished the close box closes without asking.
  seen.commands = 0;
  form.script = {{Action::await}, {Action::close, 0}};
  EXPECT_EQ(TOVDialogInit(&kDialog, 0, 0, 1, 0, &returns_at_once, &on_command), 0);
  EXPECT_EQ(seen.commands, 0);
}

TEST_F(DialogTest, WorkerQuestionsAreShownOnTheDialogThread) {
  struct Case {
    bool message;
    int32_t flags;
    UiButtons buttons;
    int default_button;
    UiAnswer answer;
    int32_t result;
  };
  static const Case cases[] = {
      {false, 34, UiButtons::yes_no_cancel, 2, UiAnswer::cancel, 2},
      {false, 1, UiButtons::yes_no, 0, UiAnswer::yes, 1},
      {false, 0, UiButtons::yes_no, 1, UiAnswer::no, 0},
      {false, 2, UiButtons::yes_no, 0, UiAnswer::yes, 1},  // no third button: the first
      {false, 32, UiButtons::yes_no_cancel, 1, UiAnswer::no, 0},
      {true, 0, UiButtons::ok, 0, UiAnswer::ok, 0},
      {true, 34, UiButtons::ok_cancel, 1, UiAnswer::cancel, 2},
      {true, 33, UiButtons::ok_cancel, 0, UiAnswer::ok, 0},
  };
  static std::atomic<int> mismatches{0};
  static std::atomic<std::thread::id> box_thread{};
  mismatches = 0;
  auto worker = [](int32_t, uintptr_t) -> int32_t {
    for (const Case &c : cases) {
      const int32_t got = c.message ? TOVDialogMessage("Note", c.flags) : TOVDialogAsk("Go on?", c.flags);
      if (got != c.result) ++mismatches;
    }
    // The path helpers ask the dialog's question from the worker too.
    return overwrite("/proc/self/exe", 1) == 1 ? 3 : 4;
  };
  for (const Case &c : cases) form.answers.push_back(c.answer);
  form.answers.push_back(UiAnswer::yes);
  EXPECT_EQ(TOVDialogInit(&kDialog, 0, 0, 1, 0, +worker, &on_command), 3);
  EXPECT_EQ(mismatches, 0);
  ASSERT_EQ(form.boxes.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto &shown = form.boxes[i];
    EXPECT_EQ(shown.buttons, cases[i].buttons) << i;
    EXPECT_EQ(platform::ui_default_button({"", "", shown.icon, shown.buttons, shown.default_button}),
              cases[i].default_button)
        << i;
    EXPECT_EQ(shown.caption, "VemoMake");
    EXPECT_EQ(shown.icon, cases[i].message ? UiIcon::information : UiIcon::question);
    EXPECT_EQ(shown.owner, form.last_window());
  }
  EXPECT_EQ(form.boxes.back().text, "File /proc/self/exe exists, overwrite?");
  EXPECT_EQ(form.boxes.back().default_button, 1);
}

TEST_F(DialogTest, AStaleWorkerNeitherClosesNorAsksTheNextDialog) {
  // The first dialog closes (handler 0) while its worker still runs.
  static std::atomic<int> late_answer{-1};
  static std::atomic<bool> stale_done{false};
  late_answer = -1;
  stale_done = false;
  auto stale = [](int32_t, uintptr_t) -> int32_t {
    wait_for(g_seen->release);
    late_answer = TOVDialogAsk("Still\r\nthere?", 34);
    stale_done = true;
    return 9;
  };
  seen.command_result = 0;
  form.script = {{Action::click, TOVDIALOG_CANCEL}};
  EXPECT_EQ(TOVDialogInit(&kDialog, 0, 0, 1, 0, +stale, &on_command), 0);
  const UiWindowId first = form.last_window();
  EXPECT_TRUE(form.window(first).destroyed);

  // The second dialog's worker returns only after the stale worker posted its end, so the
  // second loop runs that post first.
  static FakeForm *fake = nullptr;
  fake = &form;
  auto next = [](int32_t, uintptr_t) -> int32_t {
    const int before = fake->posts_made.load();
    g_seen->release = true;
    while (fake->posts_made.load() == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
  };
  seen.command_result = 0;
  StdioCapture capture;
  form.script = {{Action::await}, {Action::await}, {Action::click, TOVDIALOG_CANCEL}};
  EXPECT_EQ(TOVDialogInit(&kDialog, 0, 0, 1, 0, +next, &on_command), 0);
  capture.restore();
  EXPECT_TRUE(stale_done);
  EXPECT_EQ(late_answer, 2);  // Cancel at once, no box
  EXPECT_TRUE(form.boxes.empty());
  // The line on standard error ends its lines with line feeds alone.
  EXPECT_NE(capture.text().find("\"Still\nthere?\" is answered Cancel"), std::string::npos) << capture.text();
  const FakeForm::Window &second = form.window(form.last_window());
  EXPECT_NE(form.last_window(), first);
  EXPECT_EQ(second.title, "VemoMake - Done!");  // its own worker's end, once
  EXPECT_TRUE(second.destroyed);
}

TEST_F(DialogTest, FilterSeesEventsFirstAndTheTimerTicks) {
  static std::atomic<int> ticks{0};
  static std::atomic<int> created{0};
  ticks = 0;
  created = 0;
  auto filter = [](uintptr_t, uint32_t message, uintptr_t, intptr_t) -> intptr_t {
    if (message == TOVDIALOG_EVENT_CREATE) {
      ++created;
      EXPECT_EQ(TOVDialogSetTimer([](uintptr_t) { ++ticks; }, 250), 1);
    }
    return message == TOVDIALOG_EVENT_CLOSE ? 1 : 0;  // the close box is swallowed
  };
  TOVDialogSetFilter(+filter);
  auto handler = [](int32_t id, uintptr_t) -> int32_t {
    on_command(id, 0);
    return 0;
  };
  form.script = {{Action::await}, {Action::tick, 1}, {Action::close, 0}, {Action::tick, 1}, {Action::click, 101}};
  EXPECT_EQ(TOVDialogInit(&kDialog, 0, 0, 1, 0, &returns_at_once, +handler), 0);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(form.window(form.last_window()).timer_ms, 250);
  EXPECT_EQ(seen.commands, 1);  // only the checkbox click
  EXPECT_EQ(seen.last_command, 101);
  TOVDialogSetFilter(nullptr);
  EXPECT_EQ(TOVDialogSetTimer(nullptr, 100), 0);  // no dialog
}

TEST_F(DialogTest, ShowCommandHidesOrMinimizes) {
  struct Case {
    int32_t show;
    bool visible, minimized;
  } cases[] = {{0, false, false}, {1, true, false}, {6, false, true}, {2, false, true}};
  for (const Case &c : cases) {
    form.script = {{Action::await}};
    TOVDialogInit(&kDialog, 0, 1, c.show, 0, &returns_at_once, &on_command);
    // The state at the worker's end, before the dialog closed itself.
    const FakeForm::Window &w = form.window(form.last_window());
    EXPECT_EQ(w.minimized, c.minimized) << c.show;
    EXPECT_EQ(w.was_visible, c.visible) << c.show;
  }
}

TEST_F(DialogTest, NoWindowWhenTheFormCannotMakeOne) {
  EXPECT_EQ(TOVDialogInit(nullptr, 0, 5, 1, 0, &returns_at_once, &on_command), 0);
  ASSERT_EQ(form.boxes.size(), 1u);
  EXPECT_EQ(form.boxes[0].text, "Couldn't create window.");
  EXPECT_EQ(form.boxes[0].caption, "");  // no dialog yet in this process
}

TEST(DialogPlacement, BesideOrCentredOnTheOwnerAndInsideTheScreen) {
  struct Case {
    platform::UiRect owner;
    int w, h;
    int x, y;
  } cases[] = {
      {{100, 100, 400, 300}, 300, 200, 480, 150},  // 450 is not less than 400: beside
      {{100, 100, 400, 300}, 200, 100, 200, 200},  // 300 < 400: centred
      {{800, 600, 400, 300}, 300, 200, 724, 568},  // pulled back at the right and bottom
      {{-50, -50, 100, 100}, 60, 40, -30, -20},    // only the right and bottom are checked
  };
  const platform::UiRect screen{0, 0, 1024, 768};
  for (const Case &c : cases) {
    const platform::UiRect placed = platform::ui_place_near_owner(c.owner, c.w, c.h, screen);
    EXPECT_EQ(placed.x, c.x) << c.w;
    EXPECT_EQ(placed.y, c.y) << c.w;
    EXPECT_EQ(placed.w, c.w);
  }
}

TEST(DialogHeadless, TheWorkerRunsHereAndQuestionsTakeTheirDefaults) {
  core::dialog_host_reset();
  platform::ui_set_form(nullptr);
  static std::atomic<int> answers{0};
  answers = 0;
  auto worker = [](int32_t user, uintptr_t dialog) -> int32_t {
    EXPECT_EQ(dialog, 0u);
    answers = TOVDialogAsk("Replace the sound?", 0) * 10 + TOVDialogAsk("Keep going?", 1);
    return user;
  };
  StdioCapture capture;
  EXPECT_EQ(TOVDialogInit(&kDialog, 0, 6, 1, 0, +worker, &on_command), 6);
  capture.restore();
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(capture.text(), "VemoMake: Replace the sound? No.\nVemoMake: Keep going? Yes.\n");
  platform::ui_set_default_backend(nullptr);
  core::dialog_host_reset();
}

}  // namespace
}  // namespace tov::test
