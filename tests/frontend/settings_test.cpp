/*
 * Checks that settings survive a save and load through the profile file, and pins the rules for
 * when a version check is due, where the help pages lie and which names each file filter accepts.
 * Only the first test touches a file: it points TOV_PROFILE into a scratch folder before the first
 * load, so the user's own profile is neither read nor written.
 */
#include "frontend/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/temp_dir.h"
#include "frontend/main_window.h"
#include "platform/profile.h"

namespace tov::frontend {
namespace {

TEST(SettingsTest, DefaultsThenRoundTrip) {
  test::TempDir dir;
  setenv("TOV_PROFILE", dir.file("win.ini").c_str(), 1);
  Settings settings;
  // The scratch profile does not exist yet, so what load leaves here are the built-in defaults.
  settings.load();
  EXPECT_EQ(settings.switches[kMorvComp], "/l104");
  EXPECT_EQ(settings.switches[kMorvMix], "/l104");
  EXPECT_EQ(settings.switches[kVemoConv], "/z");
  EXPECT_EQ(settings.switches[kVemoPlay], "");
  EXPECT_EQ(settings.x, 100);
  EXPECT_EQ(settings.w, 0);
  settings.path = "/media/clips";
  settings.switches[kVemoComp] = "/q5";
  settings.x = -20;
  settings.w = 640;
  ASSERT_TRUE(settings.save());
  // A fresh object is loaded so that the values can only have come from the file. The negative x
  // shows that the sign survives.
  Settings again;
  again.load();
  EXPECT_EQ(again.path, "/media/clips");
  EXPECT_EQ(again.switches[kVemoComp], "/q5");
  EXPECT_EQ(again.x, -20);
  EXPECT_EQ(again.w, 640);
  char text[16];
  // Reading the raw key pins the stored form, decimal text under "W", which a round trip alone
  // would not notice changing.
  platform::profile_get_string(kSection, "W", "", text, sizeof text);
  EXPECT_STREQ(text, "640");
  unsetenv("TOV_PROFILE");
}

// A check is due when the last one is more than a week old and today less two months is past the
// build date. For 2003-05-17 a week back is 2003-05-10: a check on the 9th is due again, one on
// the 10th is not.
TEST(SettingsTest, VersionCheckDates) {
  const struct {
    Date today;
    const char *last_check;
    bool due;
  } cases[] = {
      {{2003, 5, 17}, "2003-05-09", true},  {{2003, 5, 17}, "2003-05-10", false},
      {{2003, 5, 16}, "2000-01-01", false},                                      // two months back is the build date
      {{2004, 1, 3}, "2003-12-25", true},                                        // a week back: 2003-12-26
      {{2004, 1, 3}, "2003-12-26", false},  {{2004, 2, 1}, "2004-01-23", true},  // two months back: 2003-12-01
  };
  for (const auto &c : cases)
    EXPECT_EQ(version_check_due(c.today, c.last_check), c.due) << format_date(c.today) << ' ' << c.last_check;
}

// The pages the front end opens lie on the site the player's logo opens, a name reserved
// for examples: the suite has no site of its own to send a user to.
TEST(SettingsTest, PagesLieOnTheReservedSite) {
  for (const char *page : {kVersionPage, kHelpPage, kFaqPage, kMorvelFaqPage}) {
    EXPECT_EQ(std::string(page).rfind("https://www.tovvideo.example/", 0), 0u) << page;
  }
}

// Patterns ignore case and must cover the whole name, so "clip.mrvx" fails although it begins like
// a match. Filters are picked by position, so reordering kMediaFilters changes what these lines
// test.
TEST(SettingsTest, FilterPatterns) {
  const char *media = kMediaFilters[0].patterns;
  EXPECT_TRUE(matches_patterns("CLIP.MRV", media));
  EXPECT_TRUE(matches_patterns("a.qtx", media));
  EXPECT_TRUE(matches_patterns("scan.tiff", media));
  EXPECT_TRUE(matches_patterns("jobs.tlst", media));
  EXPECT_FALSE(matches_patterns("notes.txt", media));
  EXPECT_FALSE(matches_patterns("clip.mrvx", media));
  EXPECT_TRUE(matches_patterns("README", kMediaFilters[5].patterns));
  EXPECT_TRUE(matches_patterns("player.EXE", kMediaFilters[4].patterns));
  EXPECT_FALSE(matches_patterns("a.wav", kMediaFilters[1].patterns));
}

}  // namespace
}  // namespace tov::frontend
