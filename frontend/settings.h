// The front end's settings in the profile section "Tov Video Tools", and the dates of the
// version check.
#pragma once
#include <string>

#include "platform/desktop_open.h"

namespace tov::frontend {

constexpr const char *kSection = "Tov Video Tools";

// The stored switch strings of the tool dialogs, in profile order.
enum SwitchKey : int { kVemoComp, kVemoMix, kMorvComp, kMorvMix, kVemoPlay, kMorvPlay, kVemoConv, kSwitchKeyCount };

struct Settings {
  std::string switches[kSwitchKeyCount];
  std::string path;  // the current folder
  int x = 100, y = 100, w = 0, h = 0;
  std::string hint;  // the compressor dialogs' hint text (not stored)

  // Reads every key (missing keys give their defaults).
  void load();
  // Writes Path, the switch strings and X, Y, W, H. False when the profile cannot be written.
  bool save() const;
};

const char *switch_key_name(SwitchKey key);

struct Date {
  int year = 0, month = 0, day = 0;
};
Date today();
std::string format_date(const Date &date);

// The automatic version check runs on date when today two months back is later than the
// build date and the last check lies before today a week back (each moved the simple way
// the check has always used).
bool version_check_due(const Date &date, const std::string &last_check);

constexpr const char *kBuildDate = "2003-03-16";
constexpr const char *kVersionPage = TOV_MAKER_SITE "/version";
constexpr const char *kHelpPage = TOV_MAKER_SITE "/help";
constexpr const char *kFaqPage = TOV_MAKER_SITE "/faq";
constexpr const char *kMorvelFaqPage = TOV_MAKER_SITE "/faq-morvel";  // the older format

}  // namespace tov::frontend
