/*
 * Exercises the mixer dialog from stored switch string to started program. A MixerForm is built on
 * a switch string it writes back to; init fills its controls, command and answer act on them, and
 * applying rewrites the string. Around the form, mixer_names and choose_morvel_mixer turn a file
 * selection into a video, a sound and a mixer, while mixer_command and mixer_batch_lines turn the
 * filled form into arguments. The last test runs the whole path through open_mixer with a scripted
 * form.
 */
#include "frontend/dialogs/mixer_dialog.h"

#include <gtest/gtest.h>

#include "frontend/dialog_fixture.h"
#include "frontend/selection.h"

namespace tov::frontend {
namespace {

using namespace mixer_id;

// clamp_index takes the stored number as a zero-based index and falls back to 0 outside the list.
// group_choice takes it as one-based, with 0 meaning no choice: for a list of 8, a stored 8 gives
// index 7, while 9 and -1 give the first entry.
TEST(FormCommonTest, StoredNumbersNeverChooseOutsideTheirList) {
  const struct {
    int64_t value;
    size_t count;
    int index, group;
  } cases[] = {{0, 8, 0, -1}, {7, 8, 7, 6}, {8, 8, 0, 7}, {9, 8, 0, 0}, {-1, 8, 0, 0}, {-2147483648LL, 3, 0, 0}};
  for (const auto &c : cases) {
    EXPECT_EQ(clamp_index(c.value, c.count), c.index) << c.value;
    EXPECT_EQ(group_choice(c.value, c.count), c.group) << c.value;
  }
  // Only bits 8 or 16 combined with channels 1 or 2 reach formats 2 to 4. An unusable channel
  // count falls back to 1 even beside /b16, and an unknown bit size such as /b12 gives 0.
  const struct {
    const char *stored;
    int format;
  } formats[] = {{"", 0},    {"/b8", 1},      {"/b8 /c2", 2},  {"/b16 /c1", 3}, {"/b16 /c2", 4},
                 {"/c2", 1}, {"/b16 /c4", 1}, {"/b8 /c-4", 1}, {"/b12", 0},     {"/b16 /c99999", 1}};
  for (const auto &f : formats) {
    SwitchReader stored(f.stored);
    EXPECT_EQ(mixer_sound_format(stored), f.format) << f.stored;
  }
}

class MixerTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so notices, answers and settings don't carry
  // over between them.
  test::DialogFixture f;
};

TEST_F(MixerTest, StoredStringsShowAndApplyAsTheTableSays) {
  // A Morvel level carries the vemo_audio box as an added 100: /l205 checks the box, shows 5 and
  // is written back as /l105. In the last row the unknown /q3 is dropped, and /y9, past its list,
  // becomes /y1.
  const struct {
    bool morvel;
    const char *stored;
    const char *level;
    bool vemo_audio;
    const char *applied;
  } cases[] = {
      {false, "", "4", false, " /l4"},
      {true, "/l104", "4", true, " /l104"},
      {true, "/l205", "5", true, " /l105"},
      {true, "", "0", false, " /l0"},
      {false, "/o /p /l7 /t2 /f15 /n-300 /r22050 /b16 /c2 /d11025 /s10 /e900 /i1 /k44 /y5", "7", false,
       " /o /p /l7 /t2 /f15 /n-300 /r22050 /b16 /c2 /d11025 /s10 /e900 /i1 /k44 /y5"},
      {false, "/y9 /b16 /c4 /q3", "4", false, " /l4 /b8 /c1 /y1"},
  };
  for (const auto &c : cases) {
    std::string stored = c.stored;
    MixerForm form(c.morvel, stored, "clip.vmo", "tune.wav");
    const auto [first, second] = test::apply_twice(stored, form, [&] { form.apply(); });
    EXPECT_EQ(first, c.applied) << c.stored;
    // Applying again must change nothing, or a stored string would drift each time the dialog is
    // used.
    EXPECT_EQ(second, first) << c.stored;
    form.init();
    EXPECT_EQ(form.controls[level].text, c.level) << c.stored;
    EXPECT_EQ(form.controls[vemo_audio].checked, c.vemo_audio) << c.stored;
  }
}

TEST_F(MixerTest, ClearedMorvelLevelStoresTheDefaultLevel) {
  std::string stored = "/l104";
  MixerForm form(true, stored, "clip.mrv", "tune.wav");
  form.init();
  EXPECT_EQ(form.title, "Morvel Audio Mixer - clip.mrv ...");
  EXPECT_EQ(form.controls[output].text, "New_clip.mrv");
  // A blank level is not read as 0. It becomes level 4, and the box still checked from /l104 adds
  // the 100.
  form.controls[level].text = " ";
  form.command(2);
  EXPECT_EQ(stored, " /l104");
}

TEST_F(MixerTest, MixNeedsBothNamesAndAddsTheExtension) {
  std::string stored;
  MixerForm form(false, stored, "clip.avi", "");
  form.init();
  EXPECT_EQ(form.command(1).text, "No input sound filename and/or output Vemo filename chosen.");
  // The spaces around the dash are trimmed before it reaches the mixer.
  form.controls[sound].text = " - ";
  form.controls[output].text = "out";
  const FormReply reply = form.command(620);
  EXPECT_EQ(reply.kind, FormReply::Kind::close);
  EXPECT_EQ(reply.close_id, 620);
  EXPECT_EQ(form.output_name(), "out.vmo");
  // "-" takes the sound track out: it goes to the mixer as the sound argument.
  const ToolCommand command = mixer_command(form, "clip.avi", 9);
  EXPECT_EQ(command.program, "VemoMix.EXE");
  EXPECT_EQ(split_arguments(command.arguments), (std::vector<std::string>{"clip.avi", "-", "out.vmo", "/l4", "/#9"}));
  // The batch line quotes each name and leaves out the /# argument. Its double space is the
  // separator plus the space that begins the stored switches.
  EXPECT_EQ(mixer_batch_lines(form, "my clip.avi"),
            std::vector<std::string>{"VemoMix \"my clip.avi\" \"-\" \"out.vmo\"  /l4"});
  // Batch lines wrap names in double quotes, so a name containing one would end its quoting early.
  form.controls[output].text = "bad\"name";
  EXPECT_EQ(form.command(1).kind, FormReply::Kind::notice);
}

TEST_F(MixerTest, FormatChoicesClearEachOtherAndDefaultsRestoreTheStoredString) {
  std::string stored = "/o";
  MixerForm form(true, stored, "clip.mrv", "");
  form.init();
  test::click(form, 517);
  test::click(form, 519);
  EXPECT_FALSE(form.controls[517].checked);
  EXPECT_TRUE(form.controls[519].checked);
  // Clicking the checked format again clears it, so the group may have no choice at all.
  test::click(form, 519);
  EXPECT_FALSE(form.controls[519].checked);
  // Defaults replace the stored string at once, without the leading space that applying writes.
  form.command(600);
  EXPECT_EQ(stored, "/l104");
  EXPECT_FALSE(form.controls[overwrite].checked);
  EXPECT_TRUE(form.controls[vemo_audio].checked);
  EXPECT_EQ(form.command(503).start_name, "New_clip");
  form.answer(503, 0, "/out/new.mrv");
  EXPECT_EQ(form.controls[output].text, "/out/new.mrv");
}

TEST_F(MixerTest, SelectionChecksAndSwap) {
  const std::string vemo = f.file("clip.vmo", "VMOf0000"), morvel = f.file("clip.mrv", "MRV2xxxx");
  const std::string wav = f.file("tune.wav", "RIFF0000");
  EXPECT_FALSE(mixer_names(f.ui, false, std::vector<std::string>{wav}));
  EXPECT_FALSE(mixer_names(f.ui, true, std::vector<std::string>{wav}));
  EXPECT_FALSE(mixer_names(f.ui, false, {}));
  EXPECT_FALSE(mixer_names(f.ui, false, std::vector<std::string>{vemo, wav, wav}));
  EXPECT_EQ(f.ui.texts(), (std::vector<std::string>{
                              "You didn't select a Vemo or Morvel file to mix.",
                              "You didn't select a Morvel file to mix from.",
                              "You haven't highlighted a file.",
                              "You have selected too many files - highlight just a Vemo file and/or a sound file.",
                          }));
  // The sound was selected first, yet the video comes back first: the names are ordered by kind,
  // not by selection.
  const auto swapped = mixer_names(f.ui, false, std::vector<std::string>{wav, vemo});
  ASSERT_TRUE(swapped);
  EXPECT_EQ(swapped->first, vemo);
  EXPECT_EQ(swapped->second, wav);
  const auto alone = mixer_names(f.ui, true, std::vector<std::string>{morvel});
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->second, "");

  EXPECT_FALSE(choose_morvel_mixer(f.ui, std::vector<std::string>{vemo, wav}));
  EXPECT_TRUE(choose_morvel_mixer(f.ui, std::vector<std::string>{morvel, wav}));
  // A Morvel and a Vemo file together fit either mixer, so the user is asked; no picks the Morvel
  // mixer and yes the Vemo one.
  f.ui.answers = {platform::UiAnswer::no};
  EXPECT_TRUE(choose_morvel_mixer(f.ui, std::vector<std::string>{morvel, vemo}));
  EXPECT_EQ(f.ui.shown.back().caption, "Vemo or Morvel Mixer");
  f.ui.answers = {platform::UiAnswer::yes};
  EXPECT_FALSE(choose_morvel_mixer(f.ui, std::vector<std::string>{morvel, vemo}));
  EXPECT_FALSE(choose_morvel_mixer(f.ui, {}));
}

TEST_F(MixerTest, MixStartsTheMixerOnTheVideoAndTheSound) {
  const std::string vemo = f.file("clip.vmo", "VMOf0000"), wav = f.file("tune.wav", "RIFF0000");
  // Stands in for the user: it fills the form and accepts it. It has to be set before open_mixer,
  // which runs the form.
  f.run = [](ToolForm &form) {
    form.init();
    return form.command(1).close_id;
  };
  open_mixer(f.context, std::vector<std::string>{wav, vemo});
  ASSERT_EQ(f.spawner.started.size(), 1u);
  const auto &argv = f.spawner.started[0];
  EXPECT_EQ(argv[0], f.programs.folder() + "VemoMix.EXE");
  EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.end()),
            (std::vector<std::string>{vemo, wav, f.data.file("New_clip.vmo"), "/l4", "/#77"}));
  // The applied switches are also kept in the settings under the mixer's own entry.
  EXPECT_EQ(f.settings.switches[kVemoMix], " /l4");
}

}  // namespace
}  // namespace tov::frontend
