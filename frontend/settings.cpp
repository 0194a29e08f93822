// Reading and writing the settings, and the version-check dates.
#include "frontend/settings.h"

#include <cstdio>
#include <ctime>

#include "platform/profile.h"

namespace tov::frontend {

namespace {

// Keeps the front end's settings in a profile section and decides when a version check is due.
// load and save walk the same key table, which SwitchKey indexes, so its order and that of the
// defaults must follow the enum. Dates are compared as zero-padded year-month-day text, where
// string order is date order.
constexpr const char *kSwitchKeys[kSwitchKeyCount] = {"VemoComp", "VemoMix",  "MorvComp", "MorvMix",
                                                      "VemoPlay", "MorvPlay", "VemoConv"};
constexpr const char *kSwitchDefaults[kSwitchKeyCount] = {"", "", "/l104", "/l104", "", "", "/z"};

std::string read_string(const char *key, const char *default_value) {
  char buffer[256];
  platform::profile_get_string(kSection, key, default_value, buffer, sizeof buffer);
  return buffer;
}

}  // namespace

const char *switch_key_name(SwitchKey key) { return kSwitchKeys[key]; }

void Settings::load() {
  for (int i = 0; i < kSwitchKeyCount; ++i) switches[i] = read_string(kSwitchKeys[i], kSwitchDefaults[i]);
  path = read_string("Path", "");
  x = platform::profile_get_int(kSection, "X", 100);
  y = platform::profile_get_int(kSection, "Y", 100);
  w = platform::profile_get_int(kSection, "W", 0);
  h = platform::profile_get_int(kSection, "H", 0);
}

bool Settings::save() const {
  // Later results are combined with "&& ok" last, so one failed write does not keep the following
  // keys from being written.
  bool ok = platform::profile_set_string(kSection, "Path", path.c_str());
  for (int i = 0; i < kSwitchKeyCount; ++i)
    ok = platform::profile_set_string(kSection, kSwitchKeys[i], switches[i].c_str()) && ok;
  const std::pair<const char *, int> numbers[] = {{"X", x}, {"Y", y}, {"W", w}, {"H", h}};
  for (const auto &[key, value] : numbers)
    ok = platform::profile_set_string(kSection, key, std::to_string(value).c_str()) && ok;
  return ok;
}

Date today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string format_date(const Date &date) {
  char text[32];
  std::snprintf(text, sizeof text, "%04i-%02i-%02i", date.year, date.month, date.day);
  return text;
}

bool version_check_due(const Date &date, const std::string &last_check) {
  Date back_two_months = date;
  back_two_months.month -= 2;
  if (back_two_months.month < 1) {
    back_two_months.month += 12;
    back_two_months.year -= 1;
  }
  // With the build date 2003-03-16, 2003-05-16 goes back to that same date and is not due;
  // 2003-05-17 is the first day that passes.
  if (format_date(back_two_months) <= kBuildDate) return false;
  Date back_a_week = date;
  if (date.day > 7) {
    back_a_week.day -= 7;
  } else {
    // The month before counts as 30 days: 3 March becomes 26 February.
    back_a_week.day += 23;
    back_a_week.month -= 1;
    if (back_a_week.month < 1) {
      back_a_week.month = 12;
      back_a_week.year -= 1;
    }
  }
  // An empty last_check sorts before any date, so it counts as due.
  return last_check < format_date(back_a_week);
}

}  // namespace tov::frontend
