/*
 * Drives the player options form without a window, to check how switch strings become controls and
 * controls become switch strings again. The tests share a fixture whose settings hold one string
 * for each of the two players: the form reads that string in init and writes it back in apply, so
 * init comes before a test sets controls. The spawner and the fake UI record what the form starts
 * and asks. Where an action would show a dialog, the fixture's run callback gets the form and
 * plays the user.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "frontend/dialog_fixture.h"
#include "frontend/dialogs/exe_compiler_dialog.h"
#include "frontend/dialogs/player_options_dialog.h"
#include "frontend/selection.h"
#include "platform/profile.h"
#include "support/self_play_packager.h"

namespace tov::frontend {
namespace {

using namespace play_id;

class PlayerOptionsTest : public ::testing::Test {
 protected:
  // Returns a reference, so a test that assigns to it changes the very string the form works on.
  std::string &stored(bool morvel) { return f.settings.switches[morvel ? kMorvPlay : kVemoPlay]; }
  // What the form stores for a stored string, applied at once (and the second round trip).
  std::string applied(bool morvel, const std::string &text) {
    stored(morvel) = text;
    PlayerOptionsForm form(f.context, morvel, " \"clip\"", stored(morvel));
    // The second round starts from the result of the first. Both must match, or the stored
    // switches would change each time the options are opened and stored.
    const auto [first, second] = test::apply_twice(stored(morvel), form, [&] { form.apply(); });
    EXPECT_EQ(first, second) << text;
    return first;
  }
  test::DialogFixture f;
};

TEST_F(PlayerOptionsTest, StoredStringsRoundTrip) {
  // Switches come back with a space before each and in the form's own order, so "/f /l" gives " /l
  // /f". A number can pack several controls: in "/a150" the 100 is the grayscale box and 50 the
  // scaling entry, which is outside the list and becomes 0, leaving " /a100". "/a-3" ends as entry
  // 0 without the box, and that is stored as nothing. "/v511" is 256 + 128 + 127, of which only
  // the 127 is dropped, leaving 384.
  const struct {
    bool morvel;
    const char *stored, *applied;
  } cases[] = {
      {false, "", ""},
      {false, "/l", " /l"},
      {false, "/l3", " /l3"},
      {false, "/f /l", " /l /f"},
      {false, "/a103", " /a103"},
      {false, "/d208 /b4 /i101 /u7", " /i101 /u7 /d208 /b4"},
      {false, "/s /q /n /j /p /k /g /r /c /z /x1 /y2 /w-2 /h-1 /e9 /m8 /t2",
       " /s /q /n /j /p /k /g /r /c /z /x1 /y2 /w-2 /h-1 /e9 /m8 /t2"},
      // Stored indexes outside a list choose its first entry.
      {false, "/a150", " /a100"},
      {false, "/a-3", ""},
      {false, "/d1599", ""},
      {false, "/b99 /i7", ""},
      {true, "/v256", " /v256"},
      {true, "/v386", " /v386"},
      {true, "/v127", ""},
      {true, "/v511", " /v384"},
      {true, "/i1102 /d9 /r3 /a4", " /i1102"},
      {true, "/i4 /o /z /d4 /r2 /a3 /v131", " /z /o /i4 /d4 /r2 /a3 /v131"},
  };
  for (const auto &c : cases) EXPECT_EQ(applied(c.morvel, c.stored), c.applied) << c.stored;
}

TEST_F(PlayerOptionsTest, ControlsStoreTheirSwitches) {
  PlayerOptionsForm vemo(f.context, false, " \"a.vmo\"", stored(false));
  vemo.init();
  EXPECT_FALSE(vemo.controls[loop_count].enabled);
  // Setting the field alone does not notify the form; the command after it is what updates the
  // controls that depend on this one.
  vemo.controls[loop].checked = true;
  vemo.command(loop);
  EXPECT_TRUE(vemo.controls[loop_count].enabled);
  vemo.controls[resolution].selected = 8;
  vemo.command(resolution);
  EXPECT_TRUE(vemo.controls[depth].enabled);
  // The depth counts in hundreds on top of the resolution: 2 * 100 + 8 gives /d208.
  vemo.controls[depth].selected = 2;
  vemo.apply();
  EXPECT_EQ(stored(false), " /l /d208");
  // Resolution 0 removes the whole /d switch, though the test does not reset the depth chosen
  // above.
  vemo.controls[resolution].selected = 0;
  vemo.command(resolution);
  EXPECT_FALSE(vemo.controls[depth].enabled);
  vemo.apply();
  EXPECT_EQ(stored(false), " /l");

  // The next init reads the string anew, splitting 103 into 100 for grayscale and scaling entry 3.
  stored(false) = "/a103";
  vemo.init();
  EXPECT_EQ(vemo.controls[scaling].selected, 3);
  EXPECT_TRUE(vemo.controls[grayscale].checked);

  PlayerOptionsForm morvel(f.context, true, " \"a.mrv\"", stored(true));
  morvel.init();
  morvel.controls[zoom].selected = 2;
  morvel.apply();
  EXPECT_EQ(stored(true), " /v256");
  // The /v parts add up: 256 from zoom entry 2, 128 from depth and 3 from blit make 387.
  morvel.controls[depth].checked = true;
  morvel.controls[blit].selected = 3;
  morvel.apply();
  EXPECT_EQ(stored(true), " /v387");
  test::click(morvel, thin);
  morvel.controls[on_top].checked = morvel.controls[hide_cursor].checked = true;
  morvel.apply();
  EXPECT_EQ(stored(true), " /i1102 /v387");
  // Command 600 empties the stored string by itself, with no apply after it.
  morvel.command(600);
  EXPECT_EQ(stored(true), "");
  EXPECT_TRUE(morvel.controls[title_bar].checked);
  EXPECT_FALSE(morvel.controls[thin].checked);
}

TEST_F(PlayerOptionsTest, PlayKeepsTheDialogOpenAndQuotesTheNamesOnce) {
  PlayerOptionsForm form(f.context, true, " \"a b.mrv\" \"c.mrv|120\"", stored(true));
  form.init();
  // The title leaves out the "|120" after the second name, while the player's arguments below keep
  // it.
  EXPECT_EQ(form.title, "Morvel Player -  \"a b.mrv\" \"c.mrv\" ...");
  form.controls[summary].checked = true;
  EXPECT_EQ(form.command(1).kind, FormReply::Kind::none);
  EXPECT_EQ(form.command(1).kind, FormReply::Kind::none);
  ASSERT_EQ(f.spawner.started.size(), 2u);
  const auto &argv = f.spawner.started[1];
  EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.end()),
            (std::vector<std::string>{"a b.mrv", "c.mrv|120", "/s", "/#77"}));
  // A single unquoted name is put in quotes.
  EXPECT_EQ(split_arguments(player_options_command(false, "my clip.vmo", "", 1).arguments),
            (std::vector<std::string>{"my clip.vmo", "/#1"}));
  EXPECT_EQ(form.command(2).close_id, 2);
}

TEST_F(PlayerOptionsTest, SetAsQuickStoresTheSwitchesOnYes) {
  test::TempDir profile;
  setenv("TOV_PROFILE", profile.file("win.ini").c_str(), 1);
  PlayerOptionsForm form(f.context, false, " \"a.vmo\"", stored(false));
  form.init();
  form.controls[no_skip].checked = true;
  // One answer for each set_quick command below: after the "no" the key is still absent, so the
  // lookup returns its default, "none".
  f.ui.answers = {platform::UiAnswer::no, platform::UiAnswer::yes};
  form.command(set_quick);
  char text[64];
  platform::profile_get_string(kSection, "VemoQuickPlay", "none", text, sizeof text);
  EXPECT_STREQ(text, "none");
  form.command(set_quick);
  platform::profile_get_string(kSection, "VemoQuickPlay", "none", text, sizeof text);
  EXPECT_STREQ(text, "/n");
  EXPECT_EQ(f.ui.shown[0].caption, "Set the quick options...");
  unsetenv("TOV_PROFILE");
}

TEST_F(PlayerOptionsTest, MakeExeHandsOverNamesAndSwitches) {
  const ExeCompilerForm *seen = nullptr;
  std::string inputs, switches;
  f.run = [&](ToolForm &form) {
    seen = dynamic_cast<ExeCompilerForm *>(&form);
    form.init();
    inputs = form.controls[exe_id::inputs].text;
    switches = form.controls[exe_id::switches].text;
    return form.command(2).close_id;
  };
  PlayerOptionsForm form(f.context, true, " \"a.exe|4096\"", stored(true));
  form.init();
  form.controls[no_pause].checked = true;
  // There is no apply before this command, so the switches handed over come from the controls as
  // they stand.
  form.command(601);
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(inputs, "\"a.exe\"");
  EXPECT_EQ(switches, "/j");
}

// Advanced play opens the options with the stored switches; Play and Cancel store what the
// user set, and that is written at exit and read at the next start. A self-playing
// program lends its own switches to the dialog only.
TEST_F(PlayerOptionsTest, AdvancedPlayKeepsTheOptionsAcrossARestart) {
  Actions actions(f.ui, f.launcher, f.batch, f.settings,
                  {{}, [&](int kind, const std::string &names) { open_player_options(f.context, kind, names); }});
  std::string seen;  // the switches the dialog opened with
  bool summary_shown = false;
  f.run = [&](ToolForm &form) {
    form.init();
    seen = f.settings.switches[kMorvPlay];
    summary_shown = form.controls[summary].checked;
    // Clicks only when the box is clear, as a second click would clear it again; summary_shown
    // keeps the state from before the click.
    if (!summary_shown) test::click(form, summary);
    form.command(1);
    return form.command(2).close_id;
  };
  const std::string clip = f.file("clip.mrv", "MRV2xxxx");
  stored(true) = " /l2";
  actions.advanced_play({clip});
  EXPECT_EQ(seen, " /l2");
  EXPECT_EQ(stored(true), " /l2 /s");
  ASSERT_EQ(f.spawner.started.size(), 1u);
  EXPECT_EQ(f.spawner.started[0].back(), "/#77");

  test::TempDir profile;
  setenv("TOV_PROFILE", profile.file("win.ini").c_str(), 1);
  ASSERT_TRUE(f.settings.save());
  // Fresh settings stand for a new start, so what load brings back can only come from the saved
  // profile.
  f.settings = Settings();
  f.settings.load();
  unsetenv("TOV_PROFILE");
  EXPECT_EQ(stored(true), "/l2 /s");
  actions.advanced_play({clip});
  EXPECT_TRUE(summary_shown);

  // The self-playing program's " /q" is what the dialog shows; the stored switches stay.
  const std::string program = f.data.file("show.exe");
  std::string error;
  ASSERT_TRUE(test::package_player(TOV_PLAYER_PROGRAM, {'M', 'R', 'V', '2', 'x', 'x', 'x', 'x'}, "/q", program, error))
      << error;
  // Taken now because the play just before may have rewritten the string, for instance its leading
  // space.
  const std::string before = stored(true);
  actions.advanced_play({program});
  // The callback reads the settings, so the program's switches stand there while the dialog is
  // open and the user's own are back afterwards, despite the click on summary.
  EXPECT_EQ(seen, " /q");
  EXPECT_FALSE(summary_shown);
  EXPECT_EQ(stored(true), before);
  EXPECT_TRUE(f.ui.shown.empty());
}

}  // namespace
}  // namespace tov::frontend
