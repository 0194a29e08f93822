/*
 * Checks the way from a chosen file to a started program: command texts are built and split into
 * arguments, the program is looked up in a folder, and it is started or its command shown. Actions
 * sit on top of the launcher and sort the selected files by kind, while BatchLink sends commands
 * to an editor over a socket and falls back on the launcher when none answers. Boxes go to FakeUi,
 * and programs are either recorded by a spawner or run as stub scripts that write down their
 * arguments, so each test compares texts and argument lists.
 */
#include "frontend/launcher.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/temp_dir.h"
#include "frontend/actions.h"
#include "frontend/fake_tools.h"
#include "frontend/fake_ui.h"
#include "frontend/selection.h"

namespace tov::frontend {
namespace {

using namespace std::chrono_literals;
using test::FakeEditor;
using test::RecordingSpawner;
using test::SiblingFolder;

// The texts are compared to the last space, including those that empty parts leave behind: a Vemo
// compressor with no hint gives "/q5", two spaces and "/#7".
TEST(CommandTest, SiblingCommandLines) {
  const std::string f = "/opt/tov/";
  const struct {
    ToolCommand command;
    const char *text;
  } cases[] = {
      {commands::play_vemo(" \"a.vmo\" \"b.vmo\"", 7), "/opt/tov/VemoPlay.exe  \"a.vmo\" \"b.vmo\" /! /#7 "},
      {commands::play_morvel(" \"c.mrv\"", 7), "/opt/tov/MorvPlw.exe  \"c.mrv\" /! /#7 "},
      {commands::analyze("c.mrv", 0), "/opt/tov/TOVAna.EXE \"c.mrv|0\""},
      {commands::file_info("a b.vmo", 7), "/opt/tov/TOVInfo.EXE /#7 \"a b.vmo\""},
      {commands::system_info(7), "/opt/tov/TOVSIw.EXE /#7"},
      {commands::batch_list("jobs.tlst", 7), "/opt/tov/TOVBatch.EXE \"jobs.tlst\" /#7"},
      {commands::batch_editor(f, 7), "/opt/tov/TOVBatch.EXE \"/opt/tov/Default.tlst\" /#7 /D"},
      {commands::vemo_compressor("\"in.avi\"", "\"out.vmo\"", "/q5", "", 7),
       "/opt/tov/Vemo.EXE \"in.avi\" \"out.vmo\" /q5  /#7"},
      {commands::morvel_compressor("in.avi", "out.mrv", " /l104", "/@\"*/tmp/h\"", 7),
       "/opt/tov/Morv.EXE in.avi out.mrv  /l104 /@\"*/tmp/h\" /#7"},
      {commands::vemo_mixer("v.vmo", "s.wav", "o.vmo", "/x", 7),
       "/opt/tov/VemoMix.EXE \"v.vmo\" \"s.wav\" \"o.vmo\" /x /#7"},
      {commands::morvel_mixer("v.mrv", "s.wav", "o.mrv", "", 7),
       "/opt/tov/MorvMix.EXE \"v.mrv\" \"s.wav\" \"o.mrv\"  /#7"},
      {commands::converter("a.vmo", "a.avi", "/z", 7), "/opt/tov/VemoConv.EXE \"a.vmo\" \"a.avi\" /z /#7"},
      {commands::vemo_player_options('"', "a.vmo", "/f", 7), "/opt/tov/VemoPlay.exe \"a.vmo\" /f /#7 "},
      {commands::morvel_player_options(' ', " \"a.mrv\" \"b.mrv\"", "", 7),
       "/opt/tov/MorvPlw.exe   \"a.mrv\" \"b.mrv\"   /#7 "},
      {commands::video_compiler("/out/demo.exe", "MorvPlw.exe", "/s", "", " \"a.mrv\"", 7),
       "/opt/tov/TOV2EXE.EXE \"/out/demo.exe\" \"MorvPlw.exe\" /s  /#7  \"a.mrv\""},
      {commands::player_switch_list("MorvPlw.exe", 7), "/opt/tov/MorvPlw.exe /? /#7"},
  };
  for (const auto &c : cases) EXPECT_EQ(command_text(f, c.command), c.text);
}

// A quoted stretch keeps its spaces and loses its quotes, and runs of spaces outside quotes
// separate arguments without making empty ones.
TEST(CommandTest, ArgumentsSplitByQuotes) {
  EXPECT_EQ(split_arguments("  \"a b.mrv\" /! /#7 "), (std::vector<std::string>{"a b.mrv", "/!", "/#7"}));
  EXPECT_EQ(split_arguments("\"x|0\""), (std::vector<std::string>{"x|0"}));
  // Quotes may open in the middle of an argument and still belong to it, while a bare pair of
  // quotes is an argument of its own, an empty one.
  EXPECT_EQ(split_arguments("/@\"*/tmp/my hint\" \"\""), (std::vector<std::string>{"/@*/tmp/my hint", ""}));
}

// The stream is a temporary, so the file is flushed and closed before the call returns and can be
// read at once.
void write_file(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(LauncherTest, ProgramsAreFoundWithAndWithoutExe) {
  SiblingFolder siblings;
  siblings.add("morvplw");
  siblings.add("TOVAna.EXE");
  // The lookup ignores case and can drop the ".exe", but gives back the name as it is on disk,
  // which is what a case-sensitive file system needs to start it.
  EXPECT_EQ(find_program(siblings.folder(), "MorvPlw.exe"), siblings.folder() + "morvplw");
  EXPECT_EQ(find_program(siblings.folder(), "tovana.exe"), siblings.folder() + "TOVAna.EXE");
  EXPECT_EQ(find_program(siblings.folder(), "TOVInfo.EXE"), "");
}

TEST(LauncherTest, ShiftShowsAndCopiesTheCommandInsteadOfStarting) {
  test::FakeUi ui;
  RecordingSpawner spawner;
  Launcher launcher(ui, spawner, "/opt/tov/", 42);
  ui.modifier = true;
  // False means that nothing was started, not that something failed: a command that is merely
  // shown gives it too.
  EXPECT_FALSE(launcher.LaunchTool(commands::converter("a.vmo", "a.avi", "/z", 42), "Vemo Converter"));
  EXPECT_TRUE(spawner.started.empty());
  // The instance number "/#42" is left out of the copied text, but the space before it stays.
  EXPECT_EQ(ui.clipboard, "/opt/tov/VemoConv.EXE \"a.vmo\" \"a.avi\" /z ");
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].caption, "Vemo Converter command:");
  EXPECT_EQ(ui.shown[0].text, ui.clipboard);
}

TEST(LauncherTest, MissingProgramGivesOneNotice) {
  test::FakeUi ui;
  SiblingFolder siblings;
  RecordingSpawner spawner;
  Launcher launcher(ui, spawner, siblings.folder(), 42);
  EXPECT_FALSE(launcher.LaunchTool(commands::converter("a.vmo", "a.avi", "/z", 42), "Vemo Converter"));
  EXPECT_TRUE(spawner.started.empty());
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].caption, "Notice...");
  // The notice is built from the title given to LaunchTool, so the caller's wording ends up in the
  // sentence.
  EXPECT_EQ(ui.shown[0].text, "Error loading the Vemo Converter.");
}

TEST(LauncherTest, ShownCommandsNameTheProgramThatIsStarted) {
  // Here the player has no ".exe": Shift on Play shows and copies the path of the program
  // that would start, and the compiled-in player of the EXE compiler is that program too.
  test::FakeUi ui;
  SiblingFolder siblings;
  siblings.add("MorvPlw");
  RecordingSpawner spawner;
  Launcher launcher(ui, spawner, siblings.folder(), 42);
  ui.modifier = true;
  launcher.LaunchTool(commands::play_morvel(" \"c.mrv\"", 42), "Morvel Player");
  // Taking "/#42" out of "/! /#42 " leaves the space on either side of it, hence the two at the
  // end.
  EXPECT_EQ(ui.clipboard, siblings.folder() + "MorvPlw  \"c.mrv\" /!  ");
  EXPECT_EQ(program_path(siblings.folder(), "MorvPlw.exe"), siblings.folder() + "MorvPlw");
  EXPECT_EQ(program_path(siblings.folder(), "VemoPlay.exe"), siblings.folder() + "VemoPlay.exe");  // missing
}

TEST(LauncherTest, APageWithoutAnOpenerIsNamedInANotice) {
  // No opener on the search path: Help and FAQs say which page they could not open.
  test::FakeUi ui;
  SiblingFolder siblings;
  RecordingSpawner spawner;
  Launcher launcher(ui, spawner, siblings.folder(), 42);
  // A copy, because setenv may invalidate the text getenv points to. The path is put back before
  // the checks, as the whole test program shares it.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", siblings.folder().c_str(), 1);
  launcher.open_page("https://example.com/help/tovvid");
  ::setenv("PATH", path.c_str(), 1);
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].caption, "Notice...");
  // Looks for the address alone, so the rest of the notice can be reworded without breaking the
  // test.
  EXPECT_NE(ui.shown[0].text.find("https://example.com/help/tovvid"), std::string::npos) << ui.shown[0].text;
}

// Actions over real processes: the spawner starts the stub scripts a test adds to siblings_, and a
// program that was not added counts as missing.
class ActionsTest : public ::testing::Test {
 protected:
  ActionsTest()
      : launcher_(ui_, spawner_, siblings_.folder(), 42),
        batch_(launcher_, siblings_.folder() + "no-editor"),
        actions_(ui_, launcher_, batch_, settings_, hooks()) {
    // The first four bytes tell the kind, so a few bytes make a usable video: MRV2 is Morvel, VMOh
    // and VMOf are Vemo, and VMOa is a Vemo file that advanced play turns down as old.
    write_file(media_.file("a.mrv"), "MRV2....");
    write_file(media_.file("b.vmo"), "VMOh....");
    write_file(media_.file("c d.vmo"), "VMOf....");
    write_file(media_.file("old.vmo"), "VMOa....");
    write_file(media_.file("notes.txt"), "text");
  }
  // Called while the members are still being set up, before list_opened_ and options_ exist. That
  // works because the hooks merely hold this and touch those strings when an action runs later.
  ActionHooks hooks() {
    ActionHooks result;
    result.open_list_editor = [this](const std::string &name) { list_opened_ = name; };
    result.open_player_options = [this](int kind, const std::string &names) {
      // Puts everything the dialog would get into one string to compare: kind 2, the name list
      // with its leading space, then the switches as they stand at that moment, as in 2 "a.mrv"
      // |/l2.
      options_ = std::to_string(kind) + names + " |" + settings_.switches[kMorvPlay];
    };
    return result;
  }
  std::string m(const char *name) { return media_.file(name); }

  // The order of these members matters: they are constructed from top to bottom, and launcher_,
  // batch_ and actions_ are each built from members above them.
  test::FakeUi ui_;
  SiblingFolder siblings_;
  test::TempDir media_;
  ProcessSpawner spawner_;
  Settings settings_;
  Launcher launcher_;
  BatchLink batch_;
  Actions actions_;
  std::string list_opened_, options_;
};

TEST_F(ActionsTest, PlayStartsEachPlayerWithItsFiles) {
  siblings_.add("MorvPlw");
  siblings_.add("VemoPlay.exe");
  // A mixed selection is split by kind, with the order kept inside each kind: one Morvel file for
  // one player, two Vemo files for the other.
  actions_.play({m("b.vmo"), m("a.mrv"), m("c d.vmo")});
  EXPECT_EQ(siblings_.arguments("MorvPlw"), (std::vector<std::string>{m("a.mrv"), "/!", "/#42"}));
  EXPECT_EQ(siblings_.arguments("VemoPlay.exe"), (std::vector<std::string>{m("b.vmo"), m("c d.vmo"), "/!", "/#42"}));
  EXPECT_TRUE(ui_.shown.empty());
  spawner_.reap();
}

TEST_F(ActionsTest, PlayOfAListFileOpensTheEditor) {
  // No such file is written, so the ending alone marks it as a list, and capitals do not matter.
  actions_.play({m("cut.LIST")});
  EXPECT_EQ(list_opened_, m("cut.LIST"));
}

TEST_F(ActionsTest, AnalyzeAndInfoPassTheExpectedArguments) {
  siblings_.add("TOVAna.EXE");
  siblings_.add("TOVInfo.EXE");
  actions_.analyze({m("a.mrv")});
  EXPECT_EQ(siblings_.arguments("TOVAna.EXE"), (std::vector<std::string>{m("a.mrv") + "|0"}));
  actions_.file_info({m("c d.vmo")});
  EXPECT_EQ(siblings_.arguments("TOVInfo.EXE"), (std::vector<std::string>{"/#42", m("c d.vmo")}));
  actions_.analyze({m("notes.txt")});
  // The whole list is compared, so this also shows that the two starts above raised no box.
  EXPECT_EQ(ui_.texts(), (std::vector<std::string>{"You can only analyze Vemo or Morvel video files."}));
  spawner_.reap();
}

TEST_F(ActionsTest, AbsentSiblingsReportOnce) {
  actions_.play({m("a.mrv")});
  actions_.system_info();
  actions_.file_info({m("a.mrv"), m("b.vmo")});  // stops at the first failure
  EXPECT_EQ(ui_.texts(), (std::vector<std::string>{"Error loading the Morvel player.", "Error loading TOV system info.",
                                                   "Error loading TOVInfo."}));
}

TEST_F(ActionsTest, AdvancedPlayChecksKinds) {
  const struct {
    std::vector<std::string> selection;
    const char *message;  // nullptr: the options dialog opens
  } cases[] = {
      {{m("a.mrv"), m("b.vmo")}, "To play multiple files at once, highlight all Vemo files or all Morvel files."},
      {{m("notes.txt")}, "Advanced playback options are only available for Vemo and Morvel files."},
      {{}, "You haven't highlighted a file."},
      {{m("old.vmo")}, "This Vemo file uses an old or beta Vemo file format - please re-Vemo the original video file."},
      {{m("a.mrv")}, nullptr},
  };
  settings_.switches[kMorvPlay] = "/l2";
  for (const auto &c : cases) {
    ui_.shown.clear();
    options_.clear();
    actions_.advanced_play(c.selection);
    if (c.message) {
      EXPECT_EQ(ui_.texts(), std::vector<std::string>{c.message}) << testing::PrintToString(c.selection);
      EXPECT_EQ(options_, "");
    } else {
      EXPECT_TRUE(ui_.shown.empty());
      // The leading 2 is the kind the action passes for Morvel files.
      EXPECT_EQ(options_, "2 \"" + m("a.mrv") + "\" |/l2");
    }
  }
}

TEST_F(ActionsTest, EachNameIsJudgedAlone) {
  // Names that a command line cannot hold are each left out with a notice naming them;
  // the names around them reach the program's arguments as they are.
  siblings_.add("MorvPlw");
  write_file(m("b.mrv"), "MRV2....");
  // None of these files exists, yet the notices expected are about the names, so a name is judged
  // before its file is looked at. They cover a quoted part, a lone quote and a control character.
  const std::vector<std::string> bad = {m("\"q\".mrv"), m("u\"q.mrv"), m("c\x01.mrv")};
  const std::vector<std::string> selected = {m("a.mrv"), bad[0], bad[1], m("b.mrv"), bad[2]};
  std::vector<std::string> notices;
  for (const auto &name : bad) notices.push_back(unquotable_text(name));
  actions_.play(selected);
  EXPECT_EQ(siblings_.arguments("MorvPlw"), (std::vector<std::string>{m("a.mrv"), m("b.mrv"), "/!", "/#42"}));
  EXPECT_EQ(ui_.texts(), notices);
  ui_.shown.clear();
  settings_.switches[kMorvPlay] = "/l2";
  actions_.advanced_play(selected);
  EXPECT_EQ(ui_.texts(), notices);
  EXPECT_EQ(options_, "2 \"" + m("a.mrv") + "\" \"" + m("b.mrv") + "\" |/l2");
  // Nothing passable: the notices only.
  options_.clear();
  ui_.shown.clear();
  actions_.advanced_play(bad);
  EXPECT_EQ(ui_.texts(), notices);
  EXPECT_EQ(options_, "");
  spawner_.reap();
}

TEST_F(ActionsTest, ToolDialogFinishEntersPathFirst) {
  settings_.path = media_.file("no such folder");
  ui_.modifier = true;  // would only show the command
  EXPECT_FALSE(actions_.finish_tool_dialog(commands::system_info(42), "TOV"));
  EXPECT_EQ(ui_.texts(), std::vector<std::string>{"The folder \"" + settings_.path + "\" cannot be entered."});
  // With the modifier held a launch would have copied its command, so an empty clipboard shows
  // that the folder was tried first and stopped everything.
  EXPECT_EQ(ui_.clipboard, "");
}

// The temporary file a hint argument names, read back.
std::string hint_file_of(const HintFile &hint) {
  const std::string &argument = hint.argument();
  if (argument.rfind("/@\"*", 0) != 0) return {};
  return argument.substr(4, argument.size() - 5);
}

TEST(ToolDialogTest, HintArgumentAndSwitches) {
  test::FakeUi ui;
  {
    const HintFile none(ui, "");
    // No hint text is not a failure: there is nothing to write, and the empty argument adds
    // nothing to the command.
    EXPECT_TRUE(none.written());
    EXPECT_EQ(none.argument(), "");
  }
  // A file nobody took goes with its object; a kept one stays for the program.
  for (const bool taken : {false, true}) {
    // Declared outside the block, so the path is still known once the hint object is gone and its
    // file can be looked for.
    std::string file;
    {
      HintFile hint(ui, "keep the logo sharp");
      file = hint_file_of(hint);
      ASSERT_FALSE(file.empty()) << hint.argument();
      std::ifstream in(file);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep the logo sharp");
      if (taken) hint.keep();
    }
    EXPECT_EQ(std::filesystem::exists(file), taken);
    ::unlink(file.c_str());
  }

  // A temporary folder that does not exist makes the write fail, which must give one box and a
  // false written.
  setenv("TMPDIR", "/nonexistent-folder", 1);
  EXPECT_FALSE(HintFile(ui, "text").written());
  unsetenv("TMPDIR");
  EXPECT_EQ(ui.texts(), std::vector<std::string>{"The hint file could not be written."});

  // Each entry is a letter, its text and whether it needs a value. Letters come out in lower case
  // and values trimmed: 'Q' with " 5 " gives /q5, 't' needs a value but has blanks and is dropped,
  // and 'x' needs none and stays.
  EXPECT_EQ(rebuild_switches({{'L', "104", false}, {'t', "  ", true}, {'Q', " 5 ", true}, {'x', "", false}}),
            " /l104 /q5 /x");
}

// A fake editor, and a link to it whose launcher records what it would start.
struct EditorLink {
  // Editor and link must be given the same socket path. The editor is listening once its
  // constructor returns, so the link can connect from then on.
  explicit EditorLink(const char *refuse_prefix)
      : launcher(ui, spawner, dir.path().string() + '/', 42),
        editor(dir.file("editor"), refuse_prefix),
        link(launcher, dir.file("editor")) {}
  test::TempDir dir;
  test::FakeUi ui;
  RecordingSpawner spawner;
  Launcher launcher;
  FakeEditor editor;
  BatchLink link;
};

TEST(BatchLinkTest, EditorReceivesCdThenTheCommands) {
  EditorLink e("");
  // The count leaves out the cd that goes first, and the blanks around a command are trimmed
  // before it is sent.
  EXPECT_EQ(send_batch_commands(e.ui, e.link, "/media/clips", {" Vemo a.avi a.vmo ", "Vemo b.avi b.vmo"}), 2u);
  EXPECT_EQ(e.editor.commands(), (std::vector<std::string>{"cd /media/clips", "Vemo a.avi a.vmo", "Vemo b.avi b.vmo"}));
  EXPECT_TRUE(e.spawner.started.empty());
  EXPECT_TRUE(e.ui.shown.empty());
}

TEST(BatchLinkTest, RefusedCdStopsTheRest) {
  EditorLink e("cd ");
  // The file names are relative to the folder, so nothing may be sent once the cd is refused.
  EXPECT_EQ(send_batch_commands(e.ui, e.link, "/media", {"Vemo a.avi a.vmo"}), 0u);
  EXPECT_TRUE(e.editor.commands().empty());
  EXPECT_EQ(e.ui.texts(), std::vector<std::string>{"The batch scheduler did not accept the commands."});
}

TEST(BatchLinkTest, ARefusedCommandStopsTheRestAndTheCountSaysHowManyWent) {
  EditorLink e("Vemo b");
  // The editor would have taken "Vemo c.avi", so its absence below shows that sending stopped at
  // the refusal. The count of 1 is the command before it.
  EXPECT_EQ(send_batch_commands(e.ui, e.link, "/media", {"Vemo a.avi", "Vemo b.avi", "Vemo c.avi"}), 1u);
  EXPECT_EQ(e.editor.commands(), (std::vector<std::string>{"cd /media", "Vemo a.avi"}));
  EXPECT_EQ(e.ui.texts(), std::vector<std::string>{"The batch scheduler did not accept the commands."});
}

// Processor time this process has used so far, user and system together, in seconds. Started
// programs are not included, so a stub's own work does not disturb a measurement.
double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST(BatchLinkTest, NoEditorReturnsWithinASecondWithoutSpinning) {
  SiblingFolder siblings;
  siblings.add("TOVBatch.EXE");  // starts, but never answers
  test::FakeUi ui;
  ProcessSpawner spawner;
  Launcher launcher(ui, spawner, siblings.folder(), 42);
  BatchLink link(launcher, siblings.folder() + "editor");
  const double cpu = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(link.BatchCommand("cd /x"), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1200ms);
  // Waiting in a busy loop would use about as much processor time as the wait lasts, so a tenth of
  // a second tells sleeping from spinning.
  EXPECT_LT(cpu_seconds() - cpu, 0.1);
  EXPECT_TRUE(ui.shown.empty());
  spawner.reap();

  // With the editor's program missing too: one error, no waiting.
  SiblingFolder empty;
  Launcher missing(ui, spawner, empty.folder(), 42);
  BatchLink none(missing, empty.folder() + "editor");
  EXPECT_EQ(none.BatchCommand("cd /x"), 0);
  // The silent editor above raised no box, so the single one here comes from the program that
  // could not be started.
  EXPECT_EQ(ui.texts(), std::vector<std::string>{"Error loading the TOV scheduler."});
  // A dialog's Batch then shows that one box, not a second one for the same failure.
  ui.shown.clear();
  EXPECT_EQ(send_batch_commands(ui, none, "/x", {"Vemo a.avi a.vmo"}), 0u);
  EXPECT_EQ(ui.texts(), std::vector<std::string>{"Error loading the TOV scheduler."});
}

}  // namespace
}  // namespace tov::frontend
