// The Vemo and Morvel compressor dialogs: their switch tables, control rules, and what
// OK and "Ba&tch" start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "frontend/dialog_forms.h"
#include "frontend/dialogs/tool_dialogs.h"
#include "frontend/fake_tools.h"
#include "frontend/fake_ui.h"
#include "frontend/selection.h"
#include "frontend/read_back.h"

namespace tov::frontend {
namespace {

using test::kDialogForms;

// A compressor form opened on stored switches, with its hint text.
template <typename Form>
struct Opened {
  // The form works on the strings held here: "Defaults" clears them and closing writes to them, as
  // later tests read back through `switches` and `hint`. Both are therefore declared before
  // `form`, because members are constructed in declaration order, whatever the initializer list
  // says. A form declared first would be handed strings that do not exist yet.
  explicit Opened(std::string stored, CompressorJob job = {"clip.avi", {}, false})
      : switches(std::move(stored)), form(std::move(job), switches, hint, "/media") {
    form.init();
  }
  const ControlState &operator[](int id) const { return state_of(form.controls, id); }
  // A click as the view delivers it: check boxes and radios arrive toggled.
  FormReply click(int id) {
    // Toggling comes before command(), so the form sees the state the user just produced. A click
    // on a radio that is already chosen thus arrives unchecked, and the form has to check it
    // again.
    ControlState &state = form.controls[id];
    state.checked = !state.checked;
    return form.command(id);
  }
  // Cancel writes the controls back into the switch string just as OK does, but without asking for
  // an output name. That makes it the shortest way to see what the form would store, and every
  // call rewrites `switches`.
  std::string applied() {
    form.command(kCompressorCancel);
    return switches;
  }
  std::string switches, hint;
  Form form;
};
using Vemo = Opened<VemoCompressorForm>;
using Morvel = Opened<MorvelCompressorForm>;

// An empty switch string still applies as four switches, because the default values are written
// out rather than left implied. Each switch carries its own leading blank, so the stored string
// begins with one.
TEST(VemoCompressorTest, DefaultsShowAndApplyAtOnce) {
  Vemo v("");
  EXPECT_EQ(v.form.title, "Vemo Compressor - clip.avi ...");
  EXPECT_EQ(v[kOutputName].text, "clip.vmo");
  EXPECT_EQ(v[506].text, "400000");
  // Each radio enables the field beside it and disables the other: 503 goes with 506, 504 with
  // 507.
  EXPECT_TRUE(v[503].checked && v[506].enabled && !v[507].enabled);
  EXPECT_EQ(v[525].text, "3.0");
  EXPECT_TRUE(v[523].checked && !v[524].checked);
  EXPECT_TRUE(v[529].checked);
  EXPECT_EQ(v[511].text, "4");
  EXPECT_EQ(v[508].text, "8");
  EXPECT_EQ(v.applied(), " /d400000 /m3.0 /l4 /p8");
}

// Stored switches and what applying them at once stores.
TEST(VemoCompressorTest, StoredSwitchesReadAndWriteBack) {
  // Rows hold one or a few stored switches, and the result also shows the defaults of the fields
  // they leave alone. Output order is the form's own, not that of the stored string. Packed
  // numbers are split and rebuilt: 1100 is 1000 for check box 572 plus 100 for scaling type 1, and
  // 199 is 100 for grayscale plus entry 99, which falls back to entry 0 and leaves 100.
  const struct {
    const char *stored, *applied;
  } cases[] = {
      {" /d50", " /d50 /m3.0 /l4 /p8"},
      {" /z1100", " /d400000 /m3.0 /l4 /p8 /z1100"},
      {" /z300", " /d400000 /m3.0 /l4 /p8 /z200"},  // 200 and above: low quality
      {" /z-5", " /d400000 /m3.0 /l4 /p8"},         // below 100: highest
      {" /i105", " /d400000 /m3.0 /l4 /p8 /i105"},  // grayscale and the last entry
      {" /i7", " /d400000 /m3.0 /l4 /p8"},          // past the list: the first entry
      {" /i-3", " /d400000 /m3.0 /l4 /p8"},         // before the list: the first entry
      {" /i199", " /d400000 /m3.0 /l4 /p8 /i100"},  // grayscale kept, entry clamped
      {" /M2.5", " /d400000 /m2.5 /l4 /p8"},
      {" /m25", " /d400000 /m25 /l4 /p8"},
      {" /m30;1.001", " /d400000 /m29 /l4 /p8"},  // 29.97: the whole quotient
      {" /m10.5", " /d400000 /m10.0 /l4 /p8"},    // quotient 10 reads back as a multiple
      {" /m-2", " /d400000 /m3.0 /l4 /p8"},       // a negative peak: the default
      {" /L-1 /O", " /d400000 /m3.0 /o /l-1 /p8"},
      {" /l7 /p16", " /d400000 /m3.0 /l7 /p16"},
      {" /;10", " /d400000 /m3.0 /l4 /p8 /;10"},  // odd lines and blended
      {" /;9", " /d400000 /m3.0 /l4 /p8 /;9"},
      {" /;3", " /d400000 /m3.0 /l4 /p8"},
      {" /~4 /{1.5 /}16 /[110 /]1.2 /:30", " /d400000 /m3.0 /l4 /p8 /{1.5 /}16 /[110 /]1.2 /:30 /~1"},
      {" /f29.97 /a25 /j40 /k60", " /d400000 /m3.0 /l4 /p8 /f29.97 /a25 /j40 /k60"},
      {" /x8 /y4 /w320 /h240 /(160 /)120 /s10 /e99 /r22050",
       " /d400000 /m3.0 /l4 /p8 /x8 /y4 /w320 /h240 /(160 /)120 /s10 /e99 /r22050"},
      {" /b16 /c2", " /d400000 /m3.0 /l4 /p8 /b16 /c2"},
      {" /b8", " /d400000 /m3.0 /l4 /p8 /b8 /c1"},
      {" /c2", " /d400000 /m3.0 /l4 /p8 /b8 /c2"},  // without "B": the 8-bit pair
      {" /b24", " /d400000 /m3.0 /l4 /p8"},         // neither pair
      {" /q9 /zz", " /d400000 /m3.0 /l4 /p8"},      // unknown switches are dropped
  };
  for (const auto &c : cases) {
    // A fresh form per row keeps one row's controls from leaking into the next.
    Vemo v(c.stored);
    EXPECT_EQ(v.applied(), c.applied) << c.stored;
  }
  // One letter serves two fields, and the stored number decides which radio is checked: 50 lands
  // in 507 under radio 504, while the default 400000 lands in 506 under 503. "/m" works the same
  // way with 525 and 526.
  Vemo fifty(" /d50");
  EXPECT_EQ(fifty[507].text, "50");
  EXPECT_TRUE(fifty[504].checked && fifty[507].enabled && !fifty[506].enabled);
  Vemo alpha(" /z1100");
  EXPECT_TRUE(alpha[572].checked);
  EXPECT_EQ(alpha[kScalingType].selected, 1);
  Vemo peak(" /m25");
  EXPECT_EQ(peak[526].text, "25");
  EXPECT_TRUE(peak[524].checked && peak[526].enabled && !peak[525].enabled);
}

// Audio switched off is stored as level -1, not as a missing "/l", since an empty string opens
// with audio on and level 4. Opening on -1 leaves the level field empty, so checking the box again
// enables a field with nothing in it.
TEST(VemoCompressorTest, AudioCheckBoxAndLevel) {
  Vemo off("");
  off.click(529);
  EXPECT_FALSE(off[511].enabled || off[559].enabled || off[561].enabled || off[530].enabled);
  EXPECT_EQ(off.applied(), " /d400000 /m3.0 /l-1 /p8");
  Vemo back(" /l-1");
  EXPECT_FALSE(back[529].checked);
  back.click(529);
  EXPECT_TRUE(back[511].enabled && back[564].enabled);
  EXPECT_EQ(back.applied(), " /d400000 /m3.0 /p8");  // checked with an empty level: no "/l"
}

TEST(VemoCompressorTest, ControlRules) {
  Vemo v("");
  v.click(504);
  EXPECT_TRUE(v[504].checked && !v[503].checked && v[507].enabled && !v[506].enabled);
  v.click(504);  // a second click on the chosen radio keeps it chosen
  EXPECT_TRUE(v[504].checked);
  v.click(524);
  EXPECT_TRUE(v[524].checked && !v[523].checked && v[526].enabled && !v[525].enabled);
  // The formats: at most one, and none may be chosen.
  v.click(561);
  // These four are check boxes that exclude one another, not radios: choosing 564 clears 561, and
  // a second click on 564 clears it as well. checked_in() answers -1 when none of the listed
  // controls is checked.
  v.click(564);
  EXPECT_TRUE(v[564].checked && !v[561].checked);
  v.click(564);
  EXPECT_EQ(checked_in(v.form.controls, {561, 562, 563, 564}), -1);
  v.click(589);
  v.click(590);
  EXPECT_TRUE(v[590].checked && !v[589].checked);
  // The scaling-type popup, then a choice.
  const FormReply popup = v.form.command(kScalingType);
  EXPECT_EQ(popup.kind, FormReply::Kind::popup_menu);
  EXPECT_EQ(popup.menu, (std::vector<std::string>{"Highest quality (bi-cubic)", "Medium quality (bi-linear)",
                                                  "Low quality (dupes or drops pixels)"}));
  // menu_checked is the position of the current choice in the menu, counted from 0, and uses the
  // same numbering that answer() takes back.
  EXPECT_EQ(popup.menu_checked, 0);
  EXPECT_EQ(popup.menu_dx, 16);
  EXPECT_EQ(popup.menu_dy, -16);
  // Only the first answer is an entry of the three-line menu. The two after it, -1 and 3, must
  // leave the choice at 2, which is written as 2 * 100 in "/z200".
  v.form.answer(kScalingType, 2, {});
  v.form.answer(kScalingType, -1, {});  // dismissed
  v.form.answer(kScalingType, 3, {});   // not an entry
  EXPECT_EQ(v.form.command(kScalingType).menu_checked, 2);
  // Radios 504 and 524 were chosen but their fields 507 and 526 were never filled, so "/d" and
  // "/m" come out as bare letters. The audio formats were cleared again and write nothing, and 590
  // accounts for "/;2".
  EXPECT_EQ(v.applied(), " /d /m /l4 /p8 /;2 /z200");  // the chosen fields are empty
}

TEST(VemoCompressorTest, DefaultsHelpAndBrowse) {
  Vemo v(" /d50 /o /z200");
  // The hint string is changed behind the form's back, so init() has to run again to load the
  // controls from it before "Defaults" is pressed.
  v.hint = "1,2";
  v.form.init();
  v.form.controls[kOutputName].text = "out/take.one.vmo";
  // "Defaults" empties both stored strings and refills the controls at once, without closing. The
  // output name goes back to the one derived from the input, so the name typed just above is lost.
  v.form.command(kDefaultsButton);
  EXPECT_EQ(v.switches, "");
  EXPECT_EQ(v.hint, "");
  EXPECT_TRUE(v[503].checked && !v[504].checked && !v[kAutoOverwrite].checked);
  EXPECT_EQ(v[kOutputName].text, "clip.vmo");
  EXPECT_EQ(v[kScalingType].selected, 0);

  EXPECT_EQ(v.form.command(kHelpButton).text, std::string(kHelpPage) + "#VEMOCOMP");
  EXPECT_EQ(v.form.command(kFaqButton).text, kFaqPage);

  // Just the last extension is dropped for the chooser's start name, so the dot inside "take.one"
  // survives. Type 0 is the row of the save filters that lists *.vmo files.
  v.form.controls[kOutputName].text = "take.one.vmo";
  const FormReply browse = v.form.command(kOutputBrowse);
  EXPECT_EQ(browse.kind, FormReply::Kind::choose_save_name);
  EXPECT_EQ(browse.text, "Choose the output Vemo filename...");
  EXPECT_EQ(browse.start_name, "take.one");
  EXPECT_EQ(browse.chooser_type, 0);
  // A cancelled chooser answers with an empty name, which must not overwrite the text already in
  // the field.
  v.form.answer(kOutputBrowse, -1, "");  // cancelled
  EXPECT_EQ(v[kOutputName].text, "take.one.vmo");
  v.form.answer(kOutputBrowse, -1, "/out/new.vmo");
  EXPECT_EQ(v[kOutputName].text, "/out/new.vmo");
}

TEST(VemoCompressorTest, OkNeedsAnOutputNameAndAddsTheExtension) {
  Vemo v("");
  // A name of nothing but blanks counts as no name, and both OK and "Ba&tch" refuse it with a
  // notice and leave the dialog open.
  v.form.controls[kOutputName].text = "   ";
  const FormReply refused = v.form.command(kCompressorOk);
  EXPECT_EQ(refused.kind, FormReply::Kind::notice);
  EXPECT_EQ(refused.text, "No output name chosen.");
  EXPECT_EQ(v.form.command(kBatchButton).kind, FormReply::Kind::notice);
  // Blanks around the name and the hint are trimmed, the blank inside the name stays, and the
  // missing extension is added before quoting: " my take " becomes "\"my take.vmo\"". The hint is
  // stored in its trimmed form.
  v.form.controls[kOutputName].text = " my take ";
  v.form.controls[kHintField].text = "  0,99,300000  ";
  const FormReply ok = v.form.command(kCompressorOk);
  EXPECT_EQ(ok.kind, FormReply::Kind::close);
  EXPECT_EQ(ok.close_id, kCompressorOk);
  EXPECT_EQ(v.form.input(), "\"clip.avi\"");
  EXPECT_EQ(v.form.output(), "\"my take.vmo\"");
  EXPECT_EQ(v.hint, "0,99,300000");
  // Cancel with no output name still closes and keeps the switches.
  Vemo c("");
  c.form.controls[kOutputName].text = "";
  c.click(529);
  const FormReply cancel = c.form.command(kCompressorCancel);
  EXPECT_EQ(cancel.kind, FormReply::Kind::close);
  EXPECT_EQ(cancel.close_id, kCompressorCancel);
  EXPECT_EQ(c.switches, " /d400000 /m3.0 /l-1 /p8");
}

TEST(VemoCompressorTest, BatchModeShowsTheFolderAndOnlyBatches) {
  // With the job's last member true the output field holds a folder, here the one passed by
  // Opened, instead of a file name. OK is disabled, and command() ignores it too, so the rule does
  // not depend on the view refusing the click.
  Vemo v("", {"a.avi", {"a.avi", "b.avi"}, true});
  EXPECT_EQ(v[kOutputName].text, "/media");
  EXPECT_EQ(v[kOutputGroup].text, " &Output directory info: ");
  EXPECT_FALSE(v[kCompressorOk].enabled);
  EXPECT_EQ(v.form.command(kCompressorOk).kind, FormReply::Kind::none);
  EXPECT_EQ(v.form.command(kOutputBrowse).kind, FormReply::Kind::choose_folder);
  EXPECT_EQ(v.form.command(kOutputBrowse).text, "Choose the output directory...");
  EXPECT_EQ(v.form.command(kBatchButton).close_id, kBatchButton);
  // The two blanks before "/d400000" are expected: one separates the names from the switches and
  // the other is the leading blank of the switch string. Output names stay bare because the folder
  // in the field was not changed.
  EXPECT_EQ(v.form.batch_lines(""), (std::vector<std::string>{"Vemo \"a.avi\" \"a.vmo\"  /d400000 /m3.0 /l4 /p8",
                                                              "Vemo \"b.avi\" \"b.vmo\"  /d400000 /m3.0 /l4 /p8"}));
}

TEST(MorvelCompressorTest, DefaultsShowAndApplyAtOnce) {
  // Morvel is opened on "/l104" because an empty string does not mean its defaults: without "/l"
  // it reads as level 0. The field shows 4 for 104, so the 100 is kept outside the field and added
  // again on writing.
  Morvel m("/l104");
  EXPECT_EQ(m.form.title, "Morvel Compressor - clip.avi ...");
  EXPECT_EQ(m[kOutputName].text, "clip.mrv");
  EXPECT_EQ(m[506].text, "250000");
  EXPECT_TRUE(m[503].checked && m[506].enabled && !m[507].enabled);
  EXPECT_EQ(m[525].text, "3.0");
  EXPECT_TRUE(m[523].checked);
  EXPECT_TRUE(m[587].checked && m[576].checked);
  EXPECT_EQ(m[511].text, "4");
  EXPECT_EQ(m[508].text, "8");
  EXPECT_TRUE(m[583].checked && !m[584].checked);
  EXPECT_TRUE(m[536].checked && m[540].checked && m[544].checked);
  EXPECT_EQ(m.applied(), " /n250000 /m3.0 /l104 /v8");
}

TEST(MorvelCompressorTest, StoredSwitchesReadAndWriteBack) {
  // This is what "/l104" alone applies to; rows that touch other switches add theirs behind it, in
  // the form's order.
  const std::string base = " /n250000 /m3.0 /l104 /v8";
  const struct {
    const char *stored, *applied;
  } cases[] = {
      {"/l104 /n0", " /n0 /m3.0 /l104 /v8"},
      {"/l104 /n80", " /n80 /m3.0 /l104 /v8"},
      {"", " /n250000 /m3.0 /l0 /v8"},  // no "L": level 0, plain audio
      {"/l250", " /n250000 /m3.0 /l150 /v8"},
      {"/l-1", " /n250000 /m3.0 /l-1 /v8"},
      {"/l104 /z102", " /n250000 /m3.0 /l104 /v8 /z102"},
      {"/l104 /z203", " /n250000 /m3.0 /l104 /v8 /z203"},
      {"/l104 /z100", " /n250000 /m3.0 /l104 /v8 /z100"},
      {"/l104 /z300", " /n250000 /m3.0 /l104 /v8 /z200"},  // 300 mod 200 = 100: past the choices
      {"/l104 /z9", " /n250000 /m3.0 /l104 /v8"},
      {"/l104 /z-4", " /n250000 /m3.0 /l104 /v8"},
      {"/l104 /d2 /t1", " /n250000 /m3.0 /l104 /v8 /d2 /t1"},
      {"/l104 /d5 /t-1", " /n250000 /m3.0 /l104 /v8"},  // out of range: the first choice
      {"/l104 /p2", " /n250000 /m3.0 /l104 /v8 /p2"},
      {"/l104 /p3", " /n250000 /m3.0 /l104 /v8"},
      {"/l104 /&pal.bmp", " /n250000 /m3.0 /l104 /v8 /&pal.bmp"},
      {"/l104 /&\"my pal.bmp\"", " /n250000 /m3.0 /l104 /v8 /&\"my pal.bmp\""},
      {"/l104 /q200 /i16 /$8 /u30", " /n250000 /m3.0 /l104 /v8 /q200 /i16 /$8 /u30"},
      {"/l104 /;2 /~1 /{2 /}3 /[4 /]5 /:6", " /n250000 /m3.0 /l104 /v8 /{2 /}3 /[4 /]5 /:6 /~1 /;2"},
      {"/l104 /b16 /c1 /r11025 /s1 /e2", " /n250000 /m3.0 /l104 /v8 /s1 /e2 /r11025 /b16 /c1"},
  };
  for (const auto &c : cases) {
    Morvel m(c.stored);
    EXPECT_EQ(m.applied(), c.applied) << c.stored;
  }
  // The stored number packs two choices: hundreds give the scaling type, and the rest gives a
  // radio counted from one. So 203 is type 2 with the third radio, 546, and 100 is type 1 with no
  // radio named, which checks the first, 544.
  const struct {
    const char *stored;
    int type, choice;
  } scaling[] = {{" /z102", 1, 545}, {" /z203", 2, 546}, {" /z100", 1, 544}, {" /z300", 2, 544}};
  for (const auto &s : scaling) {
    Morvel m(s.stored);
    EXPECT_EQ(m[kScalingType].selected, s.type) << s.stored;
    // checked_in() gives a position in the list, so the expected control id is reduced by 544, the
    // first id.
    EXPECT_EQ(checked_in(m.form.controls, {544, 545, 546}), s.choice - 544) << s.stored;
  }
  // A stored 0 picks the third radio, 505, which has no field of its own, so both number fields
  // are disabled.
  Morvel lossless(" /n0");
  EXPECT_TRUE(lossless[505].checked && !lossless[506].enabled && !lossless[507].enabled);
  Morvel palette("/&pal.bmp");
  EXPECT_TRUE(palette[584].checked && !palette[583].checked);
  EXPECT_EQ(palette[585].text, "pal.bmp");
}

TEST(MorvelCompressorTest, ControlRules) {
  Morvel m("/l104");
  m.click(505);
  EXPECT_TRUE(m[505].checked && !m[503].checked && !m[506].enabled && !m[507].enabled);
  // An emptied level still applies as "/l104" here, unlike the Vemo form, which then leaves "/l"
  // out.
  m.form.controls[511].text = "";
  // The three ids lie one, two and two places after the default radios 536, 540 and 544. That
  // gives "/d1" and "/t2", counted from zero, and "/z3", counted from one.
  m.click(537);
  m.click(542);
  m.click(546);
  m.click(514);
  m.click(513);
  EXPECT_TRUE(m[513].checked && !m[514].checked);
  m.click(597);
  EXPECT_EQ(m.applied(), " /n0 /m3.0 /l104 /v8 /p1 /;1 /d1 /t2 /z3");
  // Unchecking 587 disables the level and the format boxes, but 576 stays usable.
  m.click(587);
  EXPECT_FALSE(m[511].enabled || m[559].enabled || m[562].enabled || m[590].enabled || m[591].enabled ||
               m[592].enabled);
  EXPECT_TRUE(m[576].enabled);
  const FormReply browse = m.form.command(586);
  EXPECT_EQ(browse.kind, FormReply::Kind::choose_open_name);
  EXPECT_EQ(browse.text, "Choose the input palette filename...");
  // Open choosers count their filters from one, so 2 is the second entry, the graphics files.
  EXPECT_EQ(browse.chooser_type, 2);
  m.form.answer(586, -1, "my.pal");
  EXPECT_EQ(m[585].text, "my.pal");
  EXPECT_EQ(m.form.command(kFaqButton).text, kMorvelFaqPage);
  EXPECT_EQ(m.form.command(kOutputBrowse).text, "Choose the output Morvel filename...");
  // Here "Defaults" stores "/l104" rather than an empty string, which would reopen at level 0. It
  // also undoes the unchecked audio box and the radio chosen above.
  m.form.command(kDefaultsButton);
  EXPECT_EQ(m.switches, "/l104");
  EXPECT_TRUE(m[587].checked && m[511].enabled && !m[513].checked && !m[505].checked && m[503].checked);
}

// Opening a dialog and cancelling it at once is a fixed point after the first time, for
// the examples and for random switch strings; lists never select outside their entries.
TEST(ToolDialogFormTest, ApplyOfInitIsAFixedPoint) {
  // Beside the values from the other tables these hold malformed input: unclosed quotes, bare
  // letters, a switch named "-", and numbers far past their range.
  std::vector<std::string> samples = {"",         " /d50",       " /z1100", "/l104",     " /n0",
                                      " /z102",   " /z203",      " /z300",  " /i7",      "/&\"a b\" /d9",
                                      " /m99999", " /-d /d5 /-", "/l",      " /\"f\" /f", "/pb\"",
                                      " /fa\"b /s1", "/p\"", "/l\"", "/p\" \"", "/l\"\" /s", " /m0;31.00499999999991599"};
  // The fixed seed makes a failing string come up again on the next run with the same standard
  // library. The values mix list limits, both ends of the 32-bit range, and a number that does not
  // fit in it.
  std::mt19937 random(26);
  const std::string letters = "dmolp{}[]:~;fajkzixywh()seribcnvqu$&tDZIMLB/-\"";
  const std::string values[] = {"",    "0",       "1",   "-1",         "2",           "99",         "100",
                                "105", "199",     "203", "300",        "1100",        "2.5",        "30;1.001",
                                "x",   "\"a b\"", "-",   "2147483647", "-2147483648", "99999999999"};
  for (int i = 0; i < 2000; ++i) {
    std::string s;
    for (int n = std::uniform_int_distribution<int>(0, 8)(random); n > 0; --n) {
      s += random() % 4 ? " /" : "/";
      s += letters[random() % letters.size()];
      s += values[random() % std::size(values)];
    }
    samples.push_back(s);
  }
  for (const auto &dialog : kDialogForms) {
    for (const auto &s : samples) {
      // The first pass may drop, clamp or reorder switches; the second gets that result and must
      // return it unchanged. Otherwise merely opening and cancelling a dialog would keep altering
      // the stored settings.
      const std::string once = test::init_and_apply(dialog, s);
      EXPECT_EQ(test::init_and_apply(dialog, once), once) << dialog.name << " on '" << s << "'";
      // The list check runs on the raw string, not on `once`, because out-of-range entries have
      // already been replaced there and could no longer show a bad selection.
      std::string switches = s, hint;
      const auto form = dialog.make(switches, hint);
      form->init();
      EXPECT_TRUE(test::lists_in_range(*form)) << dialog.name << " on '" << s << "'";
    }
  }
}

// A text value keeps what a switch string can carry back; one of nothing but quotes and
// blanks reads as the bare switch: the default, and still there for a flag read.
TEST(ToolDialogFormTest, TextValuesWithQuotes) {
  const struct {
    const char *stored;
    const char *text;  // read with the default "8"
    bool flag_after;   // the letter still reads as a flag afterwards
  } cases[] = {
      {"/pb\"", "b", false},
      {"/p\"b c\"", "b c", false},
      {"/p\"", "8", true},
      {"/p\"\"", "8", true},
      {"/p\" \" /s", "8", true},
      {"/p", "8", true},
      {"", "8", false},
  };
  for (const auto &c : cases) {
    SwitchReader reader(c.stored);
    // The order matters: text() uses up a switch whose value it returns, so flag() no longer finds
    // it, while a switch without a usable value stays for flag(). "/pb\"" gives "b" and then
    // false; "/p\"" gives the default "8" and then true.
    EXPECT_EQ(reader.text('p', "8"), c.text) << c.stored;
    EXPECT_EQ(reader.flag('p'), c.flag_after) << c.stored;
  }
}

// Numbers come out with a "." whatever the locale.
TEST(ToolDialogFormTest, NumbersIgnoreTheLocale) {
  const char *kLocale = "de_DE.UTF-8";
  test::TempDir dir;
  // A machine without the locale gets one built in the temporary folder, and LOCPATH tells the C
  // library to look there on the second setlocale().
  if (!std::setlocale(LC_ALL, kLocale)) {
    const std::string command = "localedef -i de_DE -f UTF-8 " + dir.file(kLocale) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) {
      ::setenv("LOCPATH", dir.path().c_str(), 1);
      std::setlocale(LC_ALL, kLocale);
    }
  }
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 3.0);
  // printf itself must show the decimal comma first. Without it the checks below would pass even
  // if the formatting followed the locale, so the test is skipped instead.
  if (std::string(probe) != "3,0") {
    // The locale and LOCPATH belong to the whole process, and GTEST_SKIP returns from the test at
    // once. Both are put back before it, or later tests would run with a comma and a path to a
    // deleted folder.
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
    GTEST_SKIP() << "the de_DE.UTF-8 locale is neither installed nor can it be made";
  }
  EXPECT_EQ(format_fixed(3.0, 1), "3.0");
  EXPECT_EQ(format_fixed(-12.25, 2), "-12.25");
  EXPECT_EQ(format_int(1234567), "1234567");
  // Whole forms are run as well, because reading "2.5" from a stored string depends on the decimal
  // sign as much as writing it does.
  EXPECT_EQ(test::init_and_apply(kDialogForms[0], " /m2.5"), " /d400000 /m2.5 /l4 /p8");
  EXPECT_EQ(test::init_and_apply(kDialogForms[1], "/l104"), " /n250000 /m3.0 /l104 /v8");
  std::setlocale(LC_ALL, "C");
  ::unsetenv("LOCPATH");
}

TEST(FormTextTest, SwitchTextsAndIndexes) {
  // A blank, a tab or a "/" makes the value need quotes, since each could end it or start a new
  // switch. A value that itself contains a double quote has no written form and gives nullopt.
  const struct {
    const char *value;
    std::optional<std::string> text;
  } cases[] = {{"29.97", "29.97"},
               {"my pal.bmp", "\"my pal.bmp\""},
               {"pal/x.bmp", "\"pal/x.bmp\""},
               {"a\tb", "\"a\tb\""},
               {"say \"hi\"", std::nullopt}};
  for (const auto &c : cases) EXPECT_EQ(switch_text(c.value), c.text) << c.value;
  EXPECT_EQ(clamp_index(5, 6), 5);
  // An index past the end goes to the first entry, not to the nearest one.
  EXPECT_EQ(clamp_index(6, 6), 0);
  EXPECT_EQ(clamp_index(-1, 6), 0);
  EXPECT_EQ(clamp_index(int64_t{1} << 40, 6), 0);
  EXPECT_EQ(format_fixed(29.97, 1), "30.0");
  EXPECT_EQ(format_fixed(0.25, 2), "0.25");
}

// The dialogs from the main window's buttons, with a scripted view.
class ToolDialogsTest : public ::testing::Test {
 protected:
  // The lambda plays the view: it fills the form, lets the test edit it, presses one button and
  // reports the closing id. A reply that does not close, such as a notice, counts as Cancel. It
  // reads `edit_`, `press_` and `runs_` when a dialog opens, so it does not matter that they are
  // declared after `dialogs_`. The 42 given to the launcher returns as "/#42" at the end of each
  // started command.
  ToolDialogsTest()
      : launcher_(ui_, spawner_, siblings_.folder(), 42),
        editor_(siblings_.dir.file("editor"), ""),
        batch_(launcher_, siblings_.dir.file("editor")),
        actions_(ui_, launcher_, batch_, settings_, {}),
        dialogs_(ui_, launcher_, batch_, settings_, actions_, [this](ToolForm &form) {
          ++runs_;
          form.init();
          if (edit_) edit_(form);
          const FormReply reply = form.command(press_);
          return reply.kind == FormReply::Kind::close ? reply.close_id : kCancelId;
        }) {
    siblings_.add("Vemo.EXE");
    siblings_.add("Morv.EXE");
    settings_.path = media_.path().string();
    settings_.switches[kMorvComp] = "/l104";
    // Starting a tool changes the current folder of the whole test process to Path, a temporary
    // folder. The destructor goes back before the members, and that folder with them, are
    // destroyed.
    here_ = std::filesystem::current_path();
  }
  ~ToolDialogsTest() override { std::filesystem::current_path(here_); }

  std::vector<std::string> started() const {
    return spawner_.started.empty() ? std::vector<std::string>{} : spawner_.started.back();
  }

  // Declaration order is construction order here: the launcher needs the first ones, the batch
  // link needs the launcher, and the dialogs need them all.
  test::FakeUi ui_;
  test::SiblingFolder siblings_;
  test::TempDir media_;
  test::RecordingSpawner spawner_;
  Settings settings_;
  Launcher launcher_;
  test::FakeEditor editor_;
  BatchLink batch_;
  Actions actions_;
  ToolDialogs dialogs_;
  std::filesystem::path here_;
  int press_ = kCompressorOk;
  std::function<void(ToolForm &)> edit_;
  int runs_ = 0;
};

TEST_F(ToolDialogsTest, OkStartsTheCompressorInThePathFolder) {
  ASSERT_TRUE(dialogs_.open(149, {"my clip.avi"}));
  // Arguments are passed one by one, so "my clip.avi" stays whole without the quotes that batch
  // lines need.
  EXPECT_EQ(started(), (std::vector<std::string>{siblings_.folder() + "Vemo.EXE", "my clip.avi", "my clip.vmo",
                                                 "/d400000", "/m3.0", "/l4", "/p8", "/#42"}));
  EXPECT_EQ(std::filesystem::current_path(), media_.path());
  EXPECT_EQ(settings_.switches[kVemoComp], " /d400000 /m3.0 /l4 /p8");
  ASSERT_TRUE(dialogs_.open(150, {"clip.avi"}));
  EXPECT_EQ(started(), (std::vector<std::string>{siblings_.folder() + "Morv.EXE", "clip.avi", "clip.mrv", "/n250000",
                                                 "/m3.0", "/l104", "/v8", "/#42"}));
  EXPECT_TRUE(ui_.shown.empty());
  EXPECT_FALSE(dialogs_.open(161, {"clip.avi"}));
}

TEST_F(ToolDialogsTest, TheHintGoesThroughATemporaryFile) {
  edit_ = [](ToolForm &form) { form.controls[kHintField].text = " 0,99,300000 "; };
  dialogs_.open(149, {"clip.avi"});
  const auto argv = started();
  // Eight arguments as without a hint, plus the hint at index 7, just before "/#42". Its form is
  // "/@*" followed by the file's path, hence substr(3).
  ASSERT_EQ(argv.size(), 9u);
  ASSERT_EQ(argv[7].rfind("/@*", 0), 0u) << argv[7];
  const std::string file = argv[7].substr(3);
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "0,99,300000");
  // The recording spawner runs no program that could take the file, so the test deletes it.
  std::remove(file.c_str());
  EXPECT_EQ(settings_.hint, "0,99,300000");
}

// A hint file that no program takes goes again: Shift only shows the command, the
// compressor is missing, or Path cannot be entered. Each case runs in a temporary folder
// of its own, which must stay empty.
TEST_F(ToolDialogsTest, TheHintFileGoesWhenNoProgramTakesIt) {
  edit_ = [](ToolForm &form) { form.controls[kHintField].text = "0,99,300000"; };
  const struct {
    const char *why;
    std::function<void()> arrange;
    const char *notice;  // the box the user sees
  } cases[] = {
      {"Shift held", [this] { ui_.modifier = true; }, "Vemo Compressor command:"},
      {"compressor missing", [this] { std::filesystem::remove(siblings_.folder() + "Vemo.EXE"); }, "Notice..."},
      {"Path gone", [this] { settings_.path = media_.file("gone"); }, "Notice..."},
  };
  for (const auto &c : cases) {
    // Each round first undoes what the previous case arranged, so one obstacle at a time is in
    // force.
    ui_.modifier = false;
    siblings_.add("Vemo.EXE");
    settings_.path = media_.path().string();
    c.arrange();
    test::TempDir temporary;
    ::setenv("TMPDIR", temporary.path().c_str(), 1);
    ui_.shown.clear();
    dialogs_.open(149, {"clip.avi"});
    ::unsetenv("TMPDIR");
    ASSERT_EQ(ui_.shown.size(), 1u) << c.why;
    EXPECT_EQ(ui_.shown[0].caption, c.notice) << c.why;
    EXPECT_TRUE(spawner_.started.empty()) << c.why;
    // The hint file would have been created in this folder, since TMPDIR pointed here during
    // open(). The check has to come before `temporary` goes out of scope.
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path())) << c.why;
  }
}

TEST_F(ToolDialogsTest, BatchSendsOneCommandPerFile) {
  ui_.answers = {platform::UiAnswer::yes};
  press_ = kBatchButton;
  edit_ = [](ToolForm &form) { form.controls[kOutputName].text = "/out"; };
  dialogs_.open(149, {"a.avi", "b c.avi", "d.tga"});
  // A batch starts with a "cd" to Path, because the input names are relative to it, followed by
  // one line per file. The output name is the chosen folder plus the input's name with the new
  // extension.
  EXPECT_EQ(editor_.commands(),
            (std::vector<std::string>{"cd " + settings_.path, "Vemo \"a.avi\" \"/out/a.vmo\"  /d400000 /m3.0 /l4 /p8",
                                      "Vemo \"b c.avi\" \"/out/b c.vmo\"  /d400000 /m3.0 /l4 /p8",
                                      "Vemo \"d.tga\" \"/out/d.vmo\"  /d400000 /m3.0 /l4 /p8"}));
  // Into the current folder the output names are bare; a single file sends one line.
  edit_ = nullptr;
  ui_.answers = {platform::UiAnswer::yes};
  dialogs_.open(150, {"a.avi", "b.avi"});
  dialogs_.open(150, {"a.avi"});
  const auto commands = editor_.commands();
  // The editor keeps the commands of all three batches: 4 from the first, 3 from the second and 2
  // from the third. Indexes 4 and 7 are the "cd" lines. The single file needs no scripted answer,
  // as it raises no batch question.
  ASSERT_EQ(commands.size(), 9u);
  EXPECT_EQ(commands[5], "Morv \"a.avi\" \"a.mrv\"  /n250000 /m3.0 /l104 /v8");
  EXPECT_EQ(commands[6], "Morv \"b.avi\" \"b.mrv\"  /n250000 /m3.0 /l104 /v8");
  EXPECT_EQ(commands[8], "Morv \"a.avi\" \"a.mrv\"  /n250000 /m3.0 /l104 /v8");
  EXPECT_TRUE(spawner_.started.empty());
}

TEST_F(ToolDialogsTest, BatchLeavesOutEachNameThatCannotBeQuoted) {
  // Names holding a double quote are each named in a notice; the names around them are
  // batched as they are.
  ui_.answers = {platform::UiAnswer::yes};
  press_ = kBatchButton;
  dialogs_.open(150, {"\"q\".avi", "a.avi", "u\"q.avi", "b.avi"});
  EXPECT_EQ(editor_.commands(), (std::vector<std::string>{"cd " + settings_.path,
                                                          "Morv \"a.avi\" \"a.mrv\"  /n250000 /m3.0 /l104 /v8",
                                                          "Morv \"b.avi\" \"b.mrv\"  /n250000 /m3.0 /l104 /v8"}));
  ASSERT_EQ(ui_.shown.size(), 3u);  // the batch question, then the two notices
  EXPECT_EQ(ui_.shown[1].text, unquotable_text("\"q\".avi"));
  EXPECT_EQ(ui_.shown[2].text, unquotable_text("u\"q.avi"));
}

TEST_F(ToolDialogsTest, RefusedSelectionsOpenNoDialog) {
  // Each of the three selections is turned away before a form is made: several files with the
  // batch question answered "no", an empty selection, and a name that cannot be quoted.
  ui_.answers = {platform::UiAnswer::no};
  dialogs_.open(149, {"a.avi", "b.avi"});
  dialogs_.open(149, {});
  dialogs_.open(150, {"a\"b.avi"});
  EXPECT_EQ(runs_, 0);
  EXPECT_EQ(ui_.shown.size(), 4u);  // the batch question, then three notices
  // Cancel starts nothing.
  press_ = kCancelId;
  dialogs_.open(149, {"clip.avi"});
  EXPECT_EQ(runs_, 1);
  EXPECT_TRUE(spawner_.started.empty());
}

TEST_F(ToolDialogsTest, LinesAndLaunchVectorsReadBackWithTheSuitesParsers) {
  // Names that hold "/" and switch-like parts ("/d1", "/p2"), and a hint file in a folder:
  // every name and every switch, the hint's "@" with its path value, comes back whole
  // from a batch line and from the arguments a tool receives.
  edit_ = [](ToolForm &form) {
    form.controls[kOutputName].text = "/out/p2";
    form.controls[kHintField].text = "0,99,300000";
  };
  press_ = kBatchButton;
  ui_.answers = {platform::UiAnswer::yes};
  ASSERT_TRUE(dialogs_.open(149, {"/v/d1/a.avi", "b c.avi"}));
  const auto lines = editor_.commands();
  ASSERT_EQ(lines.size(), 3u);
  const struct {
    std::string input, output;
  } expected[] = {{"/v/d1/a.avi", "/out/p2/a.vmo"}, {"b c.avi", "/out/p2/b c.vmo"}};
  for (size_t i = 0; i < 2; ++i) {
    test::ReadBack line(lines[i + 1]);
    const std::string hint = line.text('@');
    EXPECT_EQ(hint.rfind("*/", 0), 0u) << hint;
    std::remove(hint.substr(1).c_str());
    // Asking for a switch takes it out of the line, in either case of the letter. What words()
    // returns afterwards is the rest: "/d", "/p" and the hint are gone, "/m3.0" and "/l4" remain,
    // and the "/d1" and "/p2" inside the paths were not mistaken for switches.
    EXPECT_EQ(line.number('D'), 400000);
    EXPECT_EQ(line.number('P'), 8);
    EXPECT_EQ(line.words(), (std::vector<std::string>{"Vemo", expected[i].input, expected[i].output, "/m3.0", "/l4"}))
        << lines[i + 1];
  }

  press_ = kCompressorOk;
  edit_ = [](ToolForm &form) {
    form.controls[kOutputName].text = "/out/p2/x";
    form.controls[kHintField].text = "0,99,300000";
  };
  ASSERT_TRUE(dialogs_.open(149, {"/v/d1/a.avi"}));
  auto argv = test::ReadBack::from_argv(started());
  const std::string hint = argv.text('@');
  ASSERT_EQ(hint.rfind("*/", 0), 0u) << hint;
  // After a successful start the hint file must still be there, because the started program is the
  // one to read it.
  EXPECT_TRUE(std::filesystem::exists(hint.substr(1)));
  std::remove(hint.substr(1).c_str());
  EXPECT_EQ(argv.number('#'), 42);
  // Only "@" and "#" were asked for, so all four compressor switches are still among the words.
  // Unlike a batch line, the result does not begin with the program.
  EXPECT_EQ(argv.words(),
            (std::vector<std::string>{"/v/d1/a.avi", "/out/p2/x.vmo", "/d400000", "/m3.0", "/l4", "/p8"}));
}

}  // namespace
}  // namespace tov::frontend
