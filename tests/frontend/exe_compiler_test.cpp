/*
 * Runs the EXE compiler's form without a screen: a test makes the form, calls init to fill in its
 * controls, presses them by id with command, then checks the reply and the command line built from
 * the controls. Init has to come first, because the defaults it sets, such as an output name taken
 * from the input, go into that line. The last test enters through open_exe_compiler, where the
 * answer to a box decides between one executable and one for each video, and a callback plays the
 * user.
 */
#include <gtest/gtest.h>

#include "frontend/dialog_fixture.h"
#include "frontend/dialogs/exe_compiler_dialog.h"

namespace tov::frontend {
namespace {

using namespace exe_id;

class ExeCompilerTest : public ::testing::Test {
 protected:
  // The form writes its choices back to kept when it closes, so a test can read them there
  // afterwards.
  ExeCompilerForm form(bool morvel, bool batch, const std::string &inputs, const std::string &switches = "/l2") {
    return ExeCompilerForm(f.context, kept, morvel, batch, inputs, switches);
  }
  test::DialogFixture f;
  ExeCompilerKept kept;
};

TEST_F(ExeCompilerTest, VemoKindIsFixedToTheNewSystemsAndItsPlayer) {
  // A system left over from an earlier form must not win here: the Vemo kind still comes up with
  // win32 checked.
  kept.system = 2;
  auto dialog = form(false, false, "\"/v/a.vmo\"");
  dialog.init();
  EXPECT_TRUE(dialog.controls[win32].checked);
  EXPECT_FALSE(dialog.controls[win16].enabled);
  EXPECT_FALSE(dialog.controls[dos].enabled);
  EXPECT_EQ(dialog.controls[output].text, "/v/a.exe");
  ASSERT_EQ(dialog.command(1).kind, FormReply::Kind::close);
  const ToolCommand command = exe_compiler_command(dialog, "/opt/tov/", 5);
  EXPECT_EQ(command.program, "TOV2EXE.EXE");
  EXPECT_EQ(split_arguments(command.arguments),
            (std::vector<std::string>{"/opt/tov/VemoPlay.exe", "/v/a.exe", "/l2", "/#5", "/v/a.vmo"}));
}

TEST_F(ExeCompilerTest, ListStartsThePlayerOfTheChosenSystem) {
  auto dialog = form(true, false, "\"a.mrv\"");
  dialog.init();
  dialog.command(dos);
  EXPECT_FALSE(dialog.controls[win32].checked);
  dialog.command(list);
  ASSERT_EQ(f.spawner.started.size(), 1u);
  // The instance number 77 comes from the fixture, as this test passes none.
  EXPECT_EQ(f.spawner.started[0], (std::vector<std::string>{f.programs.folder() + "MorvPly", "/?", "/#77"}));
  EXPECT_EQ(exe_player_program(1, true), std::string("MorvPw6"));
  EXPECT_EQ(exe_player_program(0, true), std::string("MorvPlw"));
}

TEST_F(ExeCompilerTest, InputBrowsePicksSeveralFilesOfTheKind) {
  for (const bool morvel : {false, true}) {
    auto dialog = form(morvel, false, "\"a.mrv\"");
    dialog.init();
    const FormReply reply = dialog.command(inputs_browse);
    EXPECT_EQ(reply.kind, FormReply::Kind::choose_open_name);
    EXPECT_TRUE(reply.multiple);
    EXPECT_EQ(reply.chooser_type, morvel ? 5 : 4);
    EXPECT_EQ(reply.text, "Choose the input video files...");
  }
}

TEST_F(ExeCompilerTest, SwitchesAreOneQuotedArgumentAndMayNotHoldAQuote) {
  auto dialog = form(true, false, "\"a.mrv\"", "");
  dialog.init();
  dialog.controls[overwrite].checked = true;
  ASSERT_EQ(dialog.command(1).kind, FormReply::Kind::close);
  // Empty switches still give a pair of quotes. Without them "/o" would move up into third place,
  // where the switches belong.
  EXPECT_EQ(dialog.quoted_switches(), "\"\"");
  EXPECT_EQ(split_arguments(exe_compiler_command(dialog, "/p/", 1).arguments),
            (std::vector<std::string>{"/p/MorvPlw.exe", "a.exe", "", "/o", "/#1", "a.mrv"}));
  EXPECT_TRUE(kept.overwrite);
  for (const char *bad : {"/l2 \"x", "\"", "a\"b\"c"}) {
    dialog.controls[switches].text = bad;
    EXPECT_EQ(dialog.command(620).text, "The player switches cannot hold a double quote.") << bad;
  }
  // Valid switches again, so that the blank output name is what gets refused; a single space
  // counts as blank.
  dialog.controls[switches].text = "/s";
  dialog.controls[output].text = " ";
  EXPECT_EQ(dialog.command(1).text, "No input video filename and/or output EXE filename chosen.");
}

TEST_F(ExeCompilerTest, SeveralVideosMakeOneExecutableOrOneEach) {
  const std::string names = " \"/v/a.mrv|100\" \"/v/b c.mrv\"";
  std::vector<std::string> arguments;
  // Stands in for showing the dialog: it closes the form with 620 and collects the lines that the
  // answered box leads to.
  f.run = [&](ToolForm &dialog) {
    dialog.init();
    EXPECT_EQ(dialog.command(620).close_id, 620);
    const auto &exe = dynamic_cast<ExeCompilerForm &>(dialog);
    if (exe.batch()) {
      arguments = exe_compiler_batch_lines(exe, "/opt/tov dir/", "/v");
    } else {
      arguments = exe_compiler_batch_lines(exe, "/opt/", "/v");
      // One executable gives two lines to compare: the batch line, then the direct command, which
      // adds the instance number as "/#3".
      arguments.push_back(exe_compiler_command(exe, "/opt/", 3).arguments);
    }
    return 2;  // the batch editor is not started here
  };
  f.ui.answers = {platform::UiAnswer::no};
  open_exe_compiler(f.context, names, " /s ", true);
  EXPECT_EQ(f.ui.shown[0].caption, "Batch process?");
  ASSERT_EQ(arguments.size(), 2u);
  EXPECT_EQ(arguments[0], "Tov2Exe \"/opt/MorvPlw.exe\" \"/v/a.exe\" \"/s\" \"/v/a.mrv\" \"/v/b c.mrv\"");
  EXPECT_EQ(split_arguments(arguments[1]),
            (std::vector<std::string>{"/opt/MorvPlw.exe", "/v/a.exe", "/s", "/#3", "/v/a.mrv", "/v/b c.mrv"}));

  // With one executable each, the outputs go to this folder: "/v/b c.mrv" becomes "/out/b c.exe".
  f.settings.path = "/out";
  f.ui.answers = {platform::UiAnswer::yes};
  open_exe_compiler(f.context, names, "", true);
  EXPECT_EQ(arguments,
            (std::vector<std::string>{"Tov2Exe \"/opt/tov dir/MorvPlw.exe\" \"/out/a.exe\" \"\" \"/v/a.mrv\"",
                                      "Tov2Exe \"/opt/tov dir/MorvPlw.exe\" \"/out/b c.exe\" \"\" \"/v/b c.mrv\""}));

  f.ui.answers = {platform::UiAnswer::cancel};
  // Emptied first, so that any line found below would mean the dialog had opened after Cancel.
  arguments.clear();
  open_exe_compiler(f.context, names, "", true);
  EXPECT_TRUE(arguments.empty());
  open_exe_compiler(f.context, " ", "", true);
  EXPECT_EQ(f.ui.shown.back().text, "You haven't highlighted a file.");
}

}  // namespace
}  // namespace tov::frontend
