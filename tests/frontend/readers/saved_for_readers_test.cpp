// What the front end writes for the other programs, read back by their own readers: the
// player options as the player parses them, and list files as the list reader walks them.
// These readers are internal to the player and to libtovutil, so this program links them
// from their static libraries beside the front end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/temp_dir.h"
#include "frontend/dialog_fixture.h"
#include "frontend/dialogs/list_editor.h"
#include "frontend/dialogs/player_options_dialog.h"
#include "frontend/selection.h"
#include "media/gfile/list_file.h"
#include "player/switches.h"
#include "tov_file.h"

namespace tov::frontend {
namespace {

// Every state of each Morvel control, and all of them at once, reaches the player as
// switches it understands.
TEST(PlayerOptionsForThePlayer, MorvelPlayerReadsEveryState) {
  using namespace play_id;
  test::DialogFixture f;
  std::string &stored = f.settings.switches[kMorvPlay];
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  test::TempDir profile;
  setenv("TOV_PROFILE", profile.file("win.ini").c_str(), 1);
  PlayerOptionsForm form(f.context, true, " \"a.mrv\"", stored);
  const auto parses = [&](const std::string &what) {
    form.apply();
    std::string text = "a.mrv " + stored;
    std::vector<char> line(text.begin(), text.end());
    line.resize(text.size() + 300, 0);
    player::reset_player_options();
    EXPECT_EQ(player::ParseSwitches(line.data(), line.size()), 1) << what << ": " << stored;
    EXPECT_EQ(trimmed(line.data()), "a.mrv") << what;
  };
  const auto &dialog = player_options_template(true);
  form.init();
  for (const auto &spec : dialog.controls) {
    if (spec.id == 0 || spec.kind == ControlKind::button) continue;
    const std::string what = std::to_string(spec.id);
    form.init();
    auto &state = form.controls[spec.id];
    switch (spec.kind) {
      case ControlKind::check:
      case ControlKind::radio:
        test::click(form, spec.id);
        state.checked = true;
        parses(what);
        break;
      case ControlKind::list:
        for (size_t i = 0; i < spec.entries.size(); ++i) {
          state.selected = static_cast<int>(i);
          parses(what + " entry " + std::to_string(i));
        }
        break;
      case ControlKind::edit:
        for (const char *value : {"3", "-2", " "}) {
          state.text = value;
          form.controls[spec.id - 1].checked = true;  // the loop and rate boxes before their fields
          parses(what + " = " + value);
        }
        break;
      default: break;
    }
  }
  form.init();
  for (const auto &spec : dialog.controls) {
    if (spec.kind == ControlKind::check) form.controls[spec.id].checked = true;
    if (spec.kind == ControlKind::list) form.controls[spec.id].selected = static_cast<int>(spec.entries.size()) - 1;
    if (spec.kind == ControlKind::edit) form.controls[spec.id].text = "5";
  }
  test::click(form, bare);
  parses("all");
  const auto &o = player::g_player_options;
  EXPECT_EQ(o.loops, 5);
  EXPECT_TRUE(o.hide_cursor);
  EXPECT_NE(o.display_flags & player::kDisplayOnTop, 0u);
  EXPECT_NE(o.display_flags & player::kDisplayNoDirectDraw, 0u);
  EXPECT_EQ(o.resolution, 4);
  EXPECT_EQ(o.control_mask, 7u);
  unsetenv("TOV_PROFILE");
}

TEST(ListsForTheListReader, SavedLinesAreWhatTheListReaderTakes) {
  test::TempDir dir;
  const std::string list_name = dir.file("list.lst");
  std::ofstream(list_name, std::ios::binary) << "clip.avi /S10 /E20 /L3\n\n# note\nframe??.bmp*1-2\n/abs/x.avi\n";
  test::FakeUi ui;
  ListEditor list(ui, {});
  list.open({list_name});
  ASSERT_TRUE(list.save());
  GFileSequenceState sequence{};
  GFileRepeatState repeat{};
  sequence.list_file = TOVFileOpen(4096, list_name.c_str(), TOVFILE_READ);
  ASSERT_NE(sequence.list_file, nullptr);
  const ListWalk walk{"", &sequence, &repeat};
  std::vector<std::string> got;
  for (int i = 0; i < 7; ++i) {
    char name[kListNameMax + 1];
    uint32_t start = 0, end = 0;
    ASSERT_NE(list_next_name(walk, ListMode::kPicture, name, start, end), ListEntry::kError);
    got.push_back(std::string(name) + " " + std::to_string(start) + " " + std::to_string(end));
  }
  TOVFileClose(sequence.list_file);
  const std::string here = dir.path().string() + "/";
  EXPECT_EQ(got, (std::vector<std::string>{here + "clip.avi 10 20", here + "clip.avi 10 20", here + "clip.avi 10 20",
                                           here + "frame01.bmp 0 0", here + "frame02.bmp 0 0", "/abs/x.avi 0 0",
                                           " 0 0"}));
}

// An editor's scratch folder, made the current folder so that relative names land in it.
class AddedNamesForTheListReader : public testing::Test {
 protected:
  AddedNamesForTheListReader() : old_folder_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir_.path());
  }
  ~AddedNamesForTheListReader() override { std::filesystem::current_path(old_folder_); }

  std::string file(const std::string &name) const { return dir_.file(name); }
  std::string folder() const { return dir_.path().string() + "/"; }
  static void write_text(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string read_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  test::TempDir dir_;
  std::filesystem::path old_folder_;
  test::FakeUi ui_;
};

TEST_F(AddedNamesForTheListReader, ReadBackAsChosenOrAreLeftOut) {
  // Each chosen name (relative ones against the current folder, "@") is added to an empty
  // list, given a loop count and saved: the list reader takes back exactly that name with
  // its loops, or the name was left out with a notice naming it. "@" in line and shown
  // stands for the folder.
  struct Case {
    std::string chosen;
    std::string line;   // the saved line without its switch; empty when left out
    std::string shown;  // the entry the editor shows
    std::string read;   // the name the reader takes
  } cases[] = {
      // A folder whose name ends in a blank: quoted, or its rest reads as switches.
      {"@x /y/a.avi", "\"@x /y/a.avi\"", "\"@x /y/a.avi\"", "@x /y/a.avi"},
      {"x\t/y/a.avi", "\"x\t/y/a.avi\"", "\"x\t/y/a.avi\"", "x\t/y/a.avi"},
      // Blanks at either end are kept inside quotes.
      {"a.avi ", "\"@a.avi \"", "\"a.avi \"", "@a.avi "},
      {"a.avi\t", "\"@a.avi\t\"", "\"a.avi\t\"", "@a.avi\t"},
      {"a.avi\r", "\"@a.avi\r\"", "\"a.avi\r\"", "@a.avi\r"},
      {" a.avi", "@ a.avi", "@ a.avi", "@ a.avi"},
      // "\\" and ":" are characters of a bare name, which gets its folder.
      {"back\\sl.avi", "@back\\sl.avi", "back\\sl.avi", "@back\\sl.avi"},
      {"c:x.avi", "@c:x.avi", "c:x.avi", "@c:x.avi"},
      // Blanks and other bytes inside a name need nothing.
      {"a\tb.avi", "@a\tb.avi", "a\tb.avi", "@a\tb.avi"},
      {"a;b c.avi", "@a;b c.avi", "a;b c.avi", "@a;b c.avi"},
      {"\xC3\xA9t\xC3\xA9.avi", "@\xC3\xA9t\xC3\xA9.avi", "\xC3\xA9t\xC3\xA9.avi", "@\xC3\xA9t\xC3\xA9.avi"},
      // A name that would read as a comment or as a switch is quoted; "#" behind a folder
      // is none.
      {"#a.wav", "@#a.wav", "@#a.wav", "@#a.wav"},
      {"#dir/a.avi", "\"#dir/a.avi\"", "\"#dir/a.avi\"", "#dir/a.avi"},
      {"/#a.wav", "\"/#a.wav\"", "\"/#a.wav\"", "/#a.wav"},
      // Double quotes: balanced ones stay bare; an unclosed one would swallow the switches
      // behind it, and a quoted name cannot hold one.
      {"say \"hi\".avi", "@say \"hi\".avi", "say \"hi\".avi", "@say \"hi\".avi"},
      {"it\"s.avi", "", "", ""},
      {"x \"a\" /b.avi", "", "", ""},
      // A line feed would split the line.
      {"a\nb.avi", "", "", ""},
      // A "?" makes any line a numbered sequence.
      {"what?.avi", "", "", ""},
  };
  const auto with_folder = [this](std::string text) {
    if (const size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, folder());
    return text;
  };
  for (const auto &c : cases) {
    const std::string chosen = with_folder(c.chosen);
    SCOPED_TRACE(chosen);
    ui_.shown.clear();
    write_text(file("list.lst"), "");
    ListEditor list(ui_, {{}, [&] { return std::optional<std::vector<std::string>>({chosen}); }});
    list.open({file("list.lst")});
    list.add();
    if (c.line.empty()) {
      EXPECT_TRUE(list.entries().empty());
      std::string drawn = chosen.find('/') == std::string::npos ? folder() + chosen : chosen;
      for (char &ch : drawn)
        if (ch == '\n') ch = '?';
      EXPECT_EQ(ui_.shown.size(), 1u);
      for (const auto &box : ui_.shown) {
        EXPECT_EQ(box.caption, "Notice...");
        EXPECT_NE(box.text.find("\"" + drawn + "\""), std::string::npos) << box.text;
      }
      continue;
    }
    EXPECT_TRUE(ui_.shown.empty());
    EXPECT_EQ(list.entries(), std::vector<std::string>{with_folder(c.shown)});
    list.set_fields({"", "", "2"});
    ASSERT_TRUE(list.save());
    EXPECT_EQ(read_text(file("list.lst")), with_folder(c.line) + " /L2\r\n");

    GFileSequenceState sequence{};
    GFileRepeatState repeat{};
    sequence.list_file = TOVFileOpen(4096, file("list.lst").c_str(), TOVFILE_READ);
    ASSERT_NE(sequence.list_file, nullptr);
    char name[kListNameMax + 1];
    uint32_t start = 0, end = 0;
    EXPECT_EQ(list_next_name({"", &sequence, &repeat}, ListMode::kPicture, name, start, end), ListEntry::kPlain);
    TOVFileClose(sequence.list_file);
    EXPECT_EQ(name, with_folder(c.read));
    EXPECT_EQ(repeat.repeat_count, 1);
  }
}

// The names the list reader gives for the list file name, one walk through it.
std::vector<std::string> read_through(const std::string &name) {
  GFileSequenceState sequence{};
  GFileRepeatState repeat{};
  sequence.list_file = TOVFileOpen(4096, name.c_str(), TOVFILE_READ);
  EXPECT_NE(sequence.list_file, nullptr);
  if (sequence.list_file == nullptr) return {};
  std::vector<std::string> got;
  for (int i = 0; i < 100; ++i) {
    char given[kListNameMax + 1];
    uint32_t start = 0, end = 0;
    const ListEntry entry = list_next_name({"", &sequence, &repeat}, ListMode::kPicture, given, start, end);
    if (entry == ListEntry::kError || (entry == ListEntry::kPlain && given[0] == 0)) break;
    got.emplace_back(given);
  }
  TOVFileClose(sequence.list_file);
  return got;
}

TEST_F(AddedNamesForTheListReader, OneAddJudgesEachChosenNameAlone) {
  // A double quote in one name garbles no other: each name that a list line can hold reads
  // back as chosen, the one it cannot is named in a notice, and nothing else is added.
  const std::vector<std::string> chosen = {"a.mrv", "\"q\".mrv", "u\"q.mrv", "b.mrv"};
  for (const auto &name : chosen) write_text(file(name), "x");
  write_text(file("list.lst"), "");
  ListEditor list(ui_, {{}, [&] { return std::optional<std::vector<std::string>>(chosen); }});
  list.open({file("list.lst")});
  list.add();
  ASSERT_TRUE(list.save());
  EXPECT_EQ(read_through(file("list.lst")),
            (std::vector<std::string>{file("\"q\".mrv"), file("a.mrv"), file("b.mrv")}));
  ASSERT_EQ(ui_.shown.size(), 1u);
  EXPECT_NE(ui_.shown[0].text.find("\"" + file("u\"q.mrv") + "\""), std::string::npos) << ui_.shown[0].text;
}

TEST_F(AddedNamesForTheListReader, ChosenFilesInAFolderHoldingAQuestionMarkAreNoSequence) {
  // The frames are chosen bare in the current folder "q?d": the saved line would hold the
  // folder's "?" as a digit place, so no sequence is offered and each frame, which the
  // reader would take as a sequence too, is left out with a notice naming it.
  std::filesystem::create_directory(file("q?d"));
  for (const char *frame : {"frame1.bmp", "frame2.bmp", "frame3.bmp"}) write_text(file("q?d/") + frame, "x");
  std::filesystem::current_path(file("q?d"));
  ui_.answers = {platform::UiAnswer::yes};
  ListEditor list(ui_, {{}, [] { return std::optional<std::vector<std::string>>({"frame1.bmp", "frame2.bmp"}); }});
  list.open({"frame3.bmp"});
  list.add();
  EXPECT_TRUE(list.entries().empty());
  ASSERT_EQ(ui_.shown.size(), 3u);
  for (const auto &box : ui_.shown) EXPECT_EQ(box.caption, "Notice...");
}

}  // namespace
}  // namespace tov::frontend
