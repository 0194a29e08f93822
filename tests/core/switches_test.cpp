// Tests of the switch scans, their quote rule and the fraction reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/text.h"
#include "tov_text.h"

namespace {

std::vector<char> buffer_of(const std::string &text) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back(0);
  return buffer;
}

struct FlagCase {
  const char *line;
  int character;
  int found;
  const char *rest;
};

TEST(GetSwitch, FindsFlagFormOnly) {
  const FlagCase cases[] = {
      {"/P/Q", 'P', 1, "/Q"},
      {"/P5", 'P', 0, "/P5"},
      {"/P-1", 'P', 1, "-1"},
      {"x /p y", 'P', 1, "x  y"},
      {"/P", 'P', 1, ""},
      {"/P!", 'P', 1, "!"},
      {"/Pa /P", 'P', 1, "/Pa "},
      {"/P\xc3\xa9", 'P', 0, "/P\xc3\xa9"},  // a UTF-8 letter does not end a flag
      {"/p", 'p', 0, "/p"},                // the caller names the character upper-cased
      {"/~ x", '~', 1, " x"},
      {"/", 'P', 0, "/"},
      {"/", 0, 0, "/"},  // the NUL after a lone "/" is never a switch character
      {"\"/m/p/x.mrv\" /P", 'P', 1, "\"/m/p/x.mrv\" "},
      {"\"/m/p/x.mrv /P", 'P', 0, "\"/m/p/x.mrv /P"},  // an open quote runs to the end
      {"/O\"/p\" /P", 'P', 1, "/O\"/p\" "},
  };
  for (const auto &c : cases) {
    auto line = buffer_of(c.line);
    EXPECT_EQ(GetSwitch(line.data(), c.character), c.found) << "line '" << c.line << "'";
    EXPECT_STREQ(line.data(), c.rest) << "line '" << c.line << "'";
  }
}

struct NumberCase {
  const char *line;
  int32_t value;
  const char *rest;
};

TEST(GetSwitchNum, ReadsFirstNumberFormAndClamps) {
  const NumberCase cases[] = {
      {"x /L /L20", 20, "x /L "},
      {"/L-3", -3, ""},
      {"/Lx", 99, "/Lx"},
      {"/L12.5 y", 12, ".5 y"},
      {"/l7/L8", 7, "/L8"},
      {"/L-", 99, "/L-"},
      {"/L-x", 99, "/L-x"},
      {"/L", 99, "/L"},
      {"/L2147483647", 2147483647, ""},
      {"/L99999999999999999999 z", 2147483647, " z"},
      {"/L-99999999999999999999", -2147483647 - 1, ""},
      {"/L0000000000000000000000012", 12, ""},
      {"\"/m/l5/x.mrv\" /L6", 6, "\"/m/l5/x.mrv\" "},
      {"/D\"/L1\"/L2", 2, "/D\"/L1\""},
  };
  for (const auto &c : cases) {
    auto line = buffer_of(c.line);
    EXPECT_EQ(GetSwitchNum(line.data(), 'L', 99), c.value) << "line '" << c.line << "'";
    EXPECT_STREQ(line.data(), c.rest) << "line '" << c.line << "'";
  }
}

TEST(GetSwitchNum, RepeatedCallsWalkTheSwitches) {
  auto line = buffer_of("/L1 a /L2 b /L3");
  EXPECT_EQ(GetSwitchNum(line.data(), 'L', 0), 1);
  EXPECT_EQ(GetSwitchNum(line.data(), 'L', 0), 2);
  EXPECT_EQ(GetSwitchNum(line.data(), 'L', 0), 3);
  EXPECT_EQ(GetSwitchNum(line.data(), 'L', 0), 0);
  EXPECT_STREQ(line.data(), " a  b ");
}

struct FractionCase {
  const char *text;
  int32_t numerator;
  int32_t denominator;
  size_t consumed;
};

TEST(Atofr, ReadsReducedFractions) {
  const FractionCase cases[] = {
      {"29.97", 2997, 100, 5},
      {"25", 25, 1, 2},
      {"30;1.001", 30000, 1001, 8},
      {"-12.50", -25, 2, 6},
      {"15;2 x", 15, 2, 4},
      {"24.", 24, 1, 3},
      {"1;x", 1, 1, 2},                // a ";" without a digit after it is consumed alone
      {"30;0", 30, 1, 4},              // a zero divisor leaves denominator 1
      {"x", 0, 1, 0},
      {"0.5", 1, 2, 3},
      {"0.00000000000000000000000000000000", 0, 1, 34},  // 10^32 wraps to 0, read as 1
      {"99999999999999999999", 1661992959, 1, 20},  // wraps modulo 2^32, no overflow trap
  };
  for (const auto &c : cases) {
    int32_t numerator = -7;
    int32_t denominator = -7;
    const char *end = atofr(c.text, &numerator, &denominator);
    EXPECT_EQ(numerator, c.numerator) << "text '" << c.text << "'";
    EXPECT_EQ(denominator, c.denominator) << "text '" << c.text << "'";
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed) << "text '" << c.text << "'";
  }
}

TEST(GCDNums, ReducesUnsignedAndLeavesZero) {
  const int32_t cases[][4] = {
      {2997, 100, 2997, 100}, {1250, 100, 25, 2}, {0, 5, 0, 5}, {6, 0, 6, 0}, {7, 7, 1, 1},
      {-2, 6, 2147483647, 3},  // read as unsigned: 0xFFFFFFFE / 6
  };
  for (const auto &c : cases) {
    int32_t numerator = c[0];
    int32_t denominator = c[1];
    GCDNums(&numerator, &denominator);
    EXPECT_EQ(numerator, c[2]) << c[0] << "/" << c[1];
    EXPECT_EQ(denominator, c[3]) << c[0] << "/" << c[1];
  }
}

TEST(GetSwitchFractional, ReadsFractionOrStoresDefaults) {
  const struct {
    const char *line;
    int32_t numerator;
    int32_t denominator;
    const char *rest;
  } cases[] = {
      {"a /R29.97 b", 2997, 100, "a  b"},
      {"/R30;1.001/L5", 30000, 1001, "/L5"},
      {"/R-12.50", -25, 2, ""},
      {"/R /Rx", 15, 1, "/R /Rx"},
      {"\"/r2/x\" /R25", 25, 1, "\"/r2/x\" "},
  };
  for (const auto &c : cases) {
    auto line = buffer_of(c.line);
    int32_t numerator = 0;
    int32_t denominator = 0;
    GetSwitchFractional(line.data(), 'R', &numerator, &denominator, 15, 1);
    EXPECT_EQ(numerator, c.numerator) << "line '" << c.line << "'";
    EXPECT_EQ(denominator, c.denominator) << "line '" << c.line << "'";
    EXPECT_STREQ(line.data(), c.rest) << "line '" << c.line << "'";
  }
}

struct StringCase {
  const char *line;
  int found;
  const char *value;
  const char *rest;
};

TEST(GetSwitchStr, ReadsQuotedAndPlainValues) {
  const StringCase cases[] = {
      {"/O\"/m/my dir/x.avi\" /P", 1, "/m/my dir/x.avi", " /P"},
      {"/Oout.avi/P", 1, "out.avi", "/P"},
      {"/O/x", 1, "/x", ""},  // the first byte is taken whatever it is
      {"/O\"open quote /P", 1, "open quote /P", ""},
      {"/O\"\" x", 1, "", " x"},
      {"/O\xc3\xa9t\xc3\xa9 x", 1, "\xc3\xa9t\xc3\xa9", " x"},
      {"/O /Ox", 1, "x", "/O "},
      {"/O", 0, "dflt", "/O"},
      {"none", 0, "dflt", "none"},
      {"\"/ofile\" /Oy", 1, "y", "\"/ofile\" "},
  };
  for (const auto &c : cases) {
    auto line = buffer_of(c.line);
    std::vector<char> value(line.size() + 8, 'Z');
    EXPECT_EQ(GetSwitchStr(line.data(), 'O', value.data(), "dflt"), c.found) << "line '" << c.line << "'";
    EXPECT_STREQ(value.data(), c.value) << "line '" << c.line << "'";
    EXPECT_STREQ(line.data(), c.rest) << "line '" << c.line << "'";
  }
}

TEST(GetSwitchStr, SizedFormCutsValueAndDefault) {
  char value[6];
  std::memset(value, 'Z', sizeof value);
  auto line = buffer_of("/O\"a long name\" /P");
  EXPECT_TRUE(tov::get_switch_str(line.data(), 'O', value, 5, "d"));
  EXPECT_STREQ(value, "a lo");
  EXPECT_EQ(value[5], 'Z');
  EXPECT_STREQ(line.data(), " /P");  // the whole switch is consumed

  EXPECT_FALSE(tov::get_switch_str(line.data(), 'O', value, 3, "default"));
  EXPECT_STREQ(value, "de");
  EXPECT_EQ(value[5], 'Z');
  EXPECT_FALSE(tov::get_switch_str(line.data(), 'O', value, 0, "default"));
  EXPECT_STREQ(value, "de");  // nothing written
}

TEST(GetSwitchStr, ExportedFormAllowsDefaultLongerThanLine) {
  auto line = buffer_of("x");
  std::vector<char> value(std::strlen("a longer default") + 1, 'Z');
  EXPECT_EQ(GetSwitchStr(line.data(), 'O', value.data(), "a longer default"), 0);
  EXPECT_STREQ(value.data(), "a longer default");
}

TEST(RemoveMinusSwitches, AppliesCancels) {
  const std::pair<const char *, const char *> cases[] = {
      {"/L5 /x /-l /L7", " /x  /L7"},
      {"/A /-", "/A "},
      {"/-L x", " x"},
      {"/O\"/m/a b.avi\" keep words /-O", " keep words "},
      {"/O\"unterminated /-O", "/O\"unterminated /-O"},  // the cancel is inside the quote
      {"/Lx/L5 /-L /L6 /-L", "   "},
      {"\"/m/l/x.mrv\" /L2 /-L", "\"/m/l/x.mrv\"  "},
      {"/-/", ""},
      {"//-/", "/"},
      {"/P /-p/-", " "},
      {"/-", ""},
      {"x/-L", "x"},
      {"/Q\xc3\xa9 /-q", " "},
  };
  for (const auto &[input, expected] : cases) {
    auto line = buffer_of(input);
    RemoveMinusSwitches(line.data());
    EXPECT_STREQ(line.data(), expected) << "line '" << input << "'";
  }
}

}  // namespace
