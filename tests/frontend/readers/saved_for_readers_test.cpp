// What the front end writes for the other programs, read back by their own readers: the
// player options as the player parses them, and list files as the list reader walks them.
// These readers are internal to the player and to libtovutil, so this program links them
// from their static libraries beside the front end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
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
  list.open(list_name);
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

}  // namespace
}  // namespace tov::frontend
