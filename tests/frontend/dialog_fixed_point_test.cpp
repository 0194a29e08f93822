// Every dialog with a stored switch string reads back what it writes, whatever the stored
// string held before, and never selects past one of its lists.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "frontend/dialog_fixture.h"
#include "frontend/dialogs/converter_dialog.h"
#include "frontend/dialogs/mixer_dialog.h"
#include "frontend/dialogs/player_options_dialog.h"

namespace tov::frontend {
namespace {

// One row of the table that lets a single check run on unrelated form classes. The form from make
// works on a string inside the fixture's settings, so the fixture must outlive it.
struct Dialog {
  const char *name;
  SwitchKey key;
  std::function<std::unique_ptr<ToolForm>(test::DialogFixture &)> make;
  std::function<void(ToolForm &)> apply;
};

// Wraps the concrete form's apply() behind the base class. The cast is unchecked, so Form must be
// the type that the same row's make builds.
template <typename Form>
std::function<void(ToolForm &)> applies() {
  return [](ToolForm &form) { static_cast<Form &>(form).apply(); };
}

// The key in a row must name the same string its make passes to the form. With a mismatch, apply()
// would write elsewhere and the comparison would pass on an untouched string.
std::vector<Dialog> dialogs() {
  return {
      {"vemo mixer", kVemoMix,
       [](test::DialogFixture &f) {
         return std::make_unique<MixerForm>(false, f.settings.switches[kVemoMix], "v.vmo", "s.wav");
       },
       applies<MixerForm>()},
      {"morvel mixer", kMorvMix,
       [](test::DialogFixture &f) {
         return std::make_unique<MixerForm>(true, f.settings.switches[kMorvMix], "v.mrv", "s.wav");
       },
       applies<MixerForm>()},
      {"vemo player", kVemoPlay,
       [](test::DialogFixture &f) { return std::make_unique<PlayerOptionsForm>(f.context, false, " \"v.vmo\"", f.settings.switches[kVemoPlay]); },
       applies<PlayerOptionsForm>()},
      {"morvel player", kMorvPlay,
       [](test::DialogFixture &f) { return std::make_unique<PlayerOptionsForm>(f.context, true, " \"v.mrv\"", f.settings.switches[kMorvPlay]); },
       applies<PlayerOptionsForm>()},
      {"converter", kVemoConv,
       [](test::DialogFixture &f) {
         return std::make_unique<ConverterForm>(f.settings.switches[kVemoConv], "v.avi", "", false);
       },
       applies<ConverterForm>()},
  };
}

void expect_lists_in_range(const ToolForm &form, const std::string &stored) {
  for (const auto &spec : form.dialog_template().controls) {
    if (spec.kind != ControlKind::list) continue;
    const int selected = form.controls.at(spec.id).selected;
    // For three entries 0 to 2 pass. A list without entries fails whatever it selects.
    EXPECT_TRUE(selected >= 0 && static_cast<size_t>(selected) < spec.entries.size())
        << form.dialog_template().name << " list " << spec.id << " from " << stored;
  }
}

// The stored string s, then what apply(init(s)) gives; applying that again changes nothing.
void expect_fixed_point(test::DialogFixture &f, const Dialog &dialog, const std::string &s) {
  // A reference to the string the form works on, so it changes under apply().
  std::string &stored = f.settings.switches[dialog.key];
  stored = s;
  auto form = dialog.make(f);
  form->init();
  expect_lists_in_range(*form, s);
  dialog.apply(*form);
  // A copy, because the second apply() overwrites the stored string. The first pass may change the
  // input, as the converter turns "/z9" into " /z1"; just the second must leave it alone.
  const std::string once = stored;
  form->init();
  dialog.apply(*form);
  EXPECT_EQ(stored, once) << dialog.name << " from \"" << s << '"';
}

TEST(DialogFixedPointTest, ExampleStrings) {
  // All 20 strings go to all five dialogs, so a form also meets values written with another one in
  // mind.
  const char *examples[] = {"",     "/l104",  "/l",    "/l3",   "/d208", "/a103", "/v256", "/v384", "/v386",  "/z",
                            "/n-1", "/z1100", "/z300", "/z102", "/z203", "/z100", "/a150", "/v127", "/d1599", "/b99"};
  test::DialogFixture f;
  for (const auto &dialog : dialogs())
    for (const char *s : examples) expect_fixed_point(f, dialog, s);
}

TEST(DialogFixedPointTest, RandomStrings) {
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz(){}[]:;~$&#!@";
  // Mixes missing, negative and non-numeric values with both limits of a 32-bit int and a number
  // beyond them.
  const char *values[] = {"",     "0",    "1",   "2",   "3",          "-1",          "-2",         "7",    "99",
                          "100",  "101",  "127", "128", "199",        "200",         "256",        "384",  "511",
                          "1000", "1102", "x",   "4x",  "2147483647", "-2147483648", "9999999999", "\"q\""};
  test::DialogFixture f;
  // The fixed seed and the plain remainders, in place of library distributions, give the same
  // strings on each run and platform, so a failure can be repeated.
  std::mt19937 random(26);
  const auto all = dialogs();
  for (int round = 0; round < 300; ++round) {
    std::string s;
    // Gives 0 to 11 switches, with repeats possible; 0 leaves the string empty.
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      s += random() % 4 == 0 ? "  /" : " /";
      s += letters[random() % letters.size()];
      s += values[random() % std::size(values)];
    }
    for (const auto &dialog : all) expect_fixed_point(f, dialog, s);
  }
}

}  // namespace
}  // namespace tov::frontend
