/*
 * Drives the converter form without a window and checks the control states, the replies and the
 * switch strings that come out. A form is built on a string it reads in init() and writes back in
 * apply(), so a test sets that string first and then calls init() before anything else. Control
 * changes go in through command(), which may return a reply such as a popup menu or a file
 * chooser, and answer() hands back what was picked there. The later tests follow the settings on
 * into command arguments, batch lines and the start of the dialog itself.
 */
#include "frontend/dialogs/converter_dialog.h"

#include <gtest/gtest.h>

#include "frontend/dialog_fixture.h"
#include "frontend/read_back.h"

namespace tov::frontend {
namespace {

using namespace conv_id;

class ConverterTest : public ::testing::Test {
 protected:
  // The forms write into this very string, so it has to outlive them. GoogleTest builds a new
  // fixture per test, which is why a change here does not leak into the next one.
  std::string stored = "/z";
};

TEST_F(ConverterTest, OutputTypesProposeNamesAndSetTheGroups) {
  ConverterForm form(stored, "/v/clip.vmo", "", false);
  form.init();
  EXPECT_EQ(form.title, "Vemo Converter - /v/clip.vmo ...");
  EXPECT_EQ(form.controls[output].text, "/v/clip.avi");
  // The command just returns the menu; the type stays as it was until answer() brings an index
  // into it, such as 10 for "PNG files".
  const FormReply menu = form.command(output_type);
  EXPECT_EQ(menu.kind, FormReply::Kind::popup_menu);
  EXPECT_EQ(menu.menu.size(), 11u);
  EXPECT_EQ(menu.menu[10], "PNG files");
  EXPECT_EQ(menu.menu_checked, 0);
  EXPECT_EQ(menu.menu_dy, -16);
  form.answer(output_type, 10, "");
  EXPECT_EQ(form.controls[output].text, "/v/clip.png");
  EXPECT_FALSE(form.controls[audio].checked);
  EXPECT_FALSE(form.controls[track].enabled);
  form.answer(output_type, 2, "");
  EXPECT_EQ(form.controls[output].text, "/v/clip.wav");
  EXPECT_FALSE(form.controls[video].checked);
  EXPECT_TRUE(form.controls[audio].checked);
  EXPECT_FALSE(form.controls[force_rate].enabled);
  form.answer(output_type, 3, "");  // FLC asks for a palette
  EXPECT_TRUE(form.controls[palette].checked);
  EXPECT_TRUE(form.controls[entries].enabled);
  EXPECT_FALSE(form.controls[palette_file].enabled);
  // click() flips the check box before the form hears of it, so this one turns the palette off
  // again.
  test::click(form, palette);  // leaving the palette goes back to the default type
  EXPECT_EQ(form.type(), kConvDefault);
  // Index -1 picks no entry, and the type must stay as it was.
  form.answer(output_type, -1, "");
  EXPECT_EQ(form.type(), kConvDefault);
}

TEST_F(ConverterTest, DefaultTypeFollowsTheVideoAndAudioBoxes) {
  // The input is an .avi itself, so the plain proposal would name the input file; "New_" keeps the
  // two apart. The .wav and .png proposals differ by their extension and go without it.
  ConverterForm form(stored, "clip.avi", "", false);
  form.init();
  EXPECT_EQ(form.controls[output].text, "New_clip.avi");
  form.controls[video].checked = false;
  form.command(video);
  EXPECT_EQ(form.controls[output].text, "clip.wav");
  form.controls[video].checked = true;
  form.command(video);
  EXPECT_EQ(form.controls[output].text, "New_clip.avi");
  form.answer(output_type, 10, "");
  EXPECT_EQ(form.controls[output].text, "clip.png");
}

// The prefix is matched in either case and just after the last slash. "/v/New_" shrinks to "/v/"
// with an empty name, and "/v/Ne" is too short to match and stays whole.
TEST_F(ConverterTest, NewPrefixGoesFromTheFileNameOnly) {
  EXPECT_EQ(without_new_prefix("/v/New_clip.avi"), "/v/clip.avi");
  EXPECT_EQ(without_new_prefix("new_clip.avi"), "clip.avi");
  EXPECT_EQ(without_new_prefix("New_dir/clip.avi"), "New_dir/clip.avi");
  EXPECT_EQ(without_new_prefix("/v/New_"), "/v/");
  EXPECT_EQ(without_new_prefix("/v/Ne"), "/v/Ne");
  ConverterForm form(stored, "/v/New_dir/clip.avi", "", false);
  form.init();
  EXPECT_EQ(form.controls[output].text, "/v/New_dir/New_clip.avi");
  form.answer(output_type, 4, "");
  EXPECT_EQ(form.controls[output].text, "/v/New_dir/clip.bmp");
}

TEST_F(ConverterTest, StoredStringsRoundTrip) {
  // Switches come out in the form's own order with a space before each, whatever order they were
  // stored in: /n2 moves from first to last in the fourth row. Settings at their default are left
  // out, so "/z" gives an empty string.
  const struct {
    const char *stored, *applied;
  } cases[] = {
      {"/z", ""},
      {"", ""},
      {"/n-1", " /n-1"},
      {"/n2 /l3 /b8 /c2 /g8000 /j5 /k9 /m44 /r22050", " /j5 /k9 /m44 /r22050 /b8 /c2 /g8000 /l3 /n2"},
      {"/o /f15 /a12 /s1 /e9 /x1 /y2 /w3 /h4 /(5 /)6 /{7 /}8 /[9 /]10 /:11 /~1 /;9 /v",
       " /o /f15 /a12 /s1 /e9 /x1 /y2 /w3 /h4 /(5 /)6 /{7 /}8 /[9 /]10 /:11 /~1 /;9 /v"},
      {"/;10", " /;10"},
      {"/q200 /i10 /$5 /u30 /&pal.bmp /d2 /t1 /z102", " /q200 /i10 /$5 /u30 /&pal.bmp /d2 /t1 /z102"},
      {"/z203", " /z203"},
      {"/z100 /t2", " /z100"},
      // Out-of-range stored values choose the first entry of their group.
      {"/z300 /d7 /t-1 /l9", " /l1 /z201"},
      {"/z9", " /z1"},
      {"/& ", ""},
  };
  for (const auto &c : cases) {
    stored = c.stored;
    ConverterForm form(stored, "clip.avi", "", false);
    // The first result shows how the stored text is normalised; the second comes from reading that
    // result back, and a difference would mean the form cannot read its own output.
    const auto [first, second] = test::apply_twice(stored, form, [&] { form.apply(); });
    EXPECT_EQ(first, c.applied) << c.stored;
    EXPECT_EQ(second, first) << c.stored;
  }
}

TEST_F(ConverterTest, StoredStateShowsInTheControls) {
  stored = "/n-1 /z300";
  ConverterForm form(stored, "clip.avi", "", false);
  form.init();
  EXPECT_FALSE(form.controls[audio].checked);
  for (const int id : {int{track}, int{audio_start}, int{rate}, 564, 571})
    EXPECT_FALSE(form.controls[id].enabled) << id;
  EXPECT_EQ(form.scaling(), 2);
  EXPECT_TRUE(form.controls[palette].checked);
  EXPECT_TRUE(form.controls[548].checked);
  // Without 256 colours neither "/t" nor the 8-bit choice is written; "/z" keeps the scaling.
  form.controls[palette].checked = false;
  // Setting the fields directly bypasses the form's handling of a choice group, so 544 is cleared
  // by hand along with it.
  form.controls[546].checked = true;
  form.controls[544].checked = false;
  form.answer(scaling_type, 1, "");
  form.apply();
  EXPECT_EQ(stored, " /n-1 /z100");
  // Command 600 takes effect at once: the stored string is emptied without an apply() and audio
  // comes back on.
  form.command(600);
  EXPECT_EQ(stored, "");
  EXPECT_TRUE(form.controls[audio].checked);
}

TEST_F(ConverterTest, ChoiceGroupsAndCommands) {
  ConverterForm form(stored, "clip.avi", "", false);
  form.init();
  test::click(form, even);
  // click() sets the chosen button and leaves its neighbours alone, so it is the form's command()
  // that has to clear the even one.
  test::click(form, odd);
  EXPECT_FALSE(form.controls[even].checked);
  EXPECT_TRUE(form.controls[odd].checked);
  test::click(form, palette);
  test::click(form, 541);
  EXPECT_TRUE(form.controls[541].checked);
  EXPECT_FALSE(form.controls[540].checked);
  EXPECT_FALSE(form.controls[palette_file].enabled);
  test::click(form, from_file);
  EXPECT_FALSE(form.controls[from_input].checked);
  EXPECT_TRUE(form.controls[palette_file].enabled);
  test::click(form, palette);
  test::click(form, 572);
  test::click(form, 574);
  EXPECT_FALSE(form.controls[572].checked);
  const FormReply save = form.command(browse);
  EXPECT_EQ(save.kind, FormReply::Kind::choose_save_name);
  EXPECT_EQ(save.start_name, "New_clip");
  EXPECT_EQ(save.chooser_type, 3);
  EXPECT_EQ(form.command(palette_browse).text, "Choose the input palette filename...");
  form.answer(palette_browse, 0, "/p/pal.bmp");
  EXPECT_EQ(form.controls[palette_file].text, "/p/pal.bmp");
  form.controls[output].text = "";
  EXPECT_EQ(form.command(1).text, "No output filename chosen.");
  form.controls[output].text = "out";
  EXPECT_EQ(form.command(1).close_id, 1);
  // The typed "out" has no extension, and the one for the current type is added.
  EXPECT_EQ(form.output_name(), "out.avi");
  // The number 4 passed in comes out as the last argument, /#4. The batch line below has no such
  // switch, and it wraps the palette path in quotes.
  EXPECT_EQ(split_arguments(converter_command(form, 4).arguments),
            (std::vector<std::string>{"clip.avi", "out.avi", "/;2", "/l4", "/&/p/pal.bmp", "/d1", "/#4"}));
  EXPECT_EQ(converter_batch_lines(form, {}, ""),
            std::vector<std::string>{"VemoConv \"clip.avi\" \"out.avi\"  /;2 /l4 /&\"/p/pal.bmp\" /d1"});
  // The palette's path value survives into the line the converter reads from its argv.
  std::vector<std::string> argv = split_arguments(converter_command(form, 4).arguments);
  // from_argv() takes a whole argv, and the split arguments lack the program name that stands
  // first there.
  argv.insert(argv.begin(), "VemoConv");
  test::ReadBack line = test::ReadBack::from_argv(argv);
  EXPECT_EQ(line.text('&'), "/p/pal.bmp");
  EXPECT_EQ(line.number('D'), 1);
  // The two switches read above are absent here while the unread /;2, /l4 and /#4 remain, so
  // words() belongs after those reads.
  EXPECT_EQ(line.words(), (std::vector<std::string>{"clip.avi", "out.avi", "/;2", "/l4", "/#4"}));
}

TEST_F(ConverterTest, BatchModeMakesOneCommandPerFile) {
  stored = "/v";
  ConverterForm form(stored, "/v/a.avi", "/out", true);
  form.init();
  EXPECT_EQ(form.controls[output_group].text, " &Output directory info: ");
  EXPECT_EQ(form.controls[output].text, "/out");
  EXPECT_FALSE(form.controls[1].enabled);
  EXPECT_EQ(form.command(browse).kind, FormReply::Kind::choose_folder);
  ASSERT_EQ(form.command(620).close_id, 620);
  EXPECT_EQ(form.output_name(), "/out");
  // Each input loses its folder and extension and lands in the output folder: "/w/b c.avi" becomes
  // "/out/b c.wav". The quotes keep a name with a space in one argument.
  EXPECT_EQ(converter_batch_lines(form, {"/v/a.avi", "/w/b c.avi"}, "/v"),
            (std::vector<std::string>{"VemoConv \"/v/a.avi\" \"/out/a.wav\"  /v",
                                      "VemoConv \"/w/b c.avi\" \"/out/b c.wav\"  /v"}));
}

TEST_F(ConverterTest, StartChecksTheSelection) {
  test::DialogFixture f;
  f.ui.answers = {platform::UiAnswer::cancel};
  int runs = 0;
  // Counts the dialogs that really open, then closes with 2, the id the fixture's default runner
  // uses to cancel.
  f.run = [&](ToolForm &) { return ++runs, 2; };
  open_converter(f.context, {"a.avi", "b.avi"});
  // A double quote inside a name would end the quoting that the command lines put around it, so
  // the dialog must not open.
  open_converter(f.context, {"a\"b.avi"});
  EXPECT_EQ(runs, 0);
  open_converter(f.context, {"a.avi"});
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace tov::frontend
