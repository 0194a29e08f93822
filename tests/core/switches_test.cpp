// Tests of the switch scans, their quote rule, the parts of a list entry and the fraction
// reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/temp_dir.h"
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

// A list entry as the list readers read it: "name|S|E|L", each value empty when its
// switch is absent, or "#" for a comment.
std::string read_entry(const std::string &entry, const tov::EntryLookup &lookup = tov::entry_kind_on_disk) {
  auto line = buffer_of(entry);
  std::string switches = tov::take_entry_switches(line.data(), lookup);
  if (tov::entry_parts(entry.c_str(), lookup).comment) return line[0] == 0 && switches.empty() ? "#" : "comment with a name";
  std::string result = line.data();
  for (const char letter : {'S', 'E', 'L'}) {
    const int32_t value = GetSwitchNum(switches.data(), letter, INT32_MIN);
    result += value == INT32_MIN ? "|" : "|" + std::to_string(value);
  }
  return result;
}

// Replaces every "@" of text with folder.
std::string in_folder(std::string text, const std::string &folder) {
  for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + folder.size()))
    text.replace(at, 1, folder);
  return text;
}

TEST(EntryParts, NameAndSwitchesOfListEntries) {
  // "@" stands for a folder holding the file clip.flc and the folder s4 with c8.flc.
  tov::test::TempDir dir;
  std::filesystem::create_directory(dir.file("s4"));
  tov::test::write_all(dir.file("clip.flc"), {1});
  tov::test::write_all(dir.file("s4/c8.flc"), {1});
  const struct {
    const char *entry;
    const char *read;
  } cases[] = {
      // Switches behind the name start at a "/" after a blank; folders are no switches.
      {"/m/s4/clip.mrv /E2", "/m/s4/clip.mrv||2|"},
      {"  /m/my clips/s4/a b.mrv /S7 /L2  ", "/m/my clips/s4/a b.mrv|7||2"},
      {"s4/clip.mrv /S4/E2", "s4/clip.mrv|4|2|"},
      {"frame??.tga*8-12 /S2", "frame??.tga*8-12|2||"},
      // Switches in front of the name: once a word is a name, nothing in it is a switch.
      {"/E5 /m/s4/clip.mrv", "/m/s4/clip.mrv||5|"},
      {"/E5 /L2 /m/s4/clip.mrv /S7", "/m/s4/clip.mrv|7|5|2"},
      {"/S3 /E5 clip.avi", "clip.avi|3|5|"},
      {"  /L2 b c.avi", "b c.avi|||2"},
      {"/S3/x.avi /E5", "/S3/x.avi||5|"},
      {" /L3", "|||3"},
      {"", "|||"},
      // A first word that names an existing file or folder is a name.
      {"/tmp /E2", "/tmp||2|"},
      {"/tmp/s4/a.avi /E2", "/tmp/s4/a.avi||2|"},
      // Quotes: a quoted name is read without them, and a "/" right after the closing
      // quote starts the switches.
      {"\"clip.avi\"/E20", "clip.avi||20|"},
      {"\"/m/s4/c8.flc\" /L2", "/m/s4/c8.flc|||2"},
      {"\"/m/a /L5 b.mrv\"", "/m/a /L5 b.mrv|||"},
      {"/S3 \"x/y.avi\"", "x/y.avi|3||"},
      {"\"a b\" c.avi /S1", "\"a b\" c.avi|1||"},
      {"\"unclosed /S1", "\"unclosed /S1|||"},
      // A switch glued to a name counts where the name without it is an existing file.
      {"@/clip.flc/S3", "@/clip.flc|3||"},
      {"@/clip.flc/S3/E4 /L2", "@/clip.flc|3|4|2"},
      {"@/s4/c8.flc/E9", "@/s4/c8.flc||9|"},
      {"@/s4/missing.flc/S3", "@/s4/missing.flc/S3|||"},
      {"@/missing/c8.flc/S3", "@/missing/c8.flc/S3|||"},
      // Comments start with "#" where the name starts; a quoted or folder name does not.
      {"# note /L3", "#"},
      {"  #a.wav", "#"},
      {"/L2 #a.wav", "#"},
      {"\"#a.wav\" /L2", "#a.wav|||2"},
      {"./#a.wav /L2", "./#a.wav|||2"},
  };
  const std::string folder = dir.path().string();
  for (const auto &c : cases) EXPECT_EQ(read_entry(in_folder(c.entry, folder)), in_folder(c.read, folder)) << c.entry;
}

// Right in the root folder the first word of a name holds no other "/": what exists there
// decides whether it is a name or a switch. Each row says what exists.
TEST(EntryParts, ExistingNamesInTheRootFolderAreNoSwitches) {
  using tov::EntryKind;
  const struct {
    const char *entry;
    std::map<std::string, EntryKind> existing;
    const char *read;
  } cases[] = {
      {"/s4x /E2", {{"/s4x", EntryKind::kFile}}, "/s4x||2|"},
      {"/L3 /s4x", {{"/s4x", EntryKind::kFile}}, "/s4x|||3"},
      {"/s4x/E2", {{"/s4x", EntryKind::kFile}}, "/s4x||2|"},
      {"/my clips/s4/a.avi /E2", {{"/my clips", EntryKind::kFolder}}, "/my clips/s4/a.avi||2|"},
      // A dangling link is a name the user meant, but no file a switch is glued to.
      {"/s4x /E2", {{"/s4x", EntryKind::kOther}}, "/s4x||2|"},
      {"/s4x/E2", {{"/s4x", EntryKind::kOther}}, "/s4x/E2|||"},
      // The same words where nothing exists are switches in front of the name.
      {"/s4.avi /E2", {}, "|4|2|"},
      {"/s4x/E2", {}, "/s4x/E2|||"},
      {"/my clips/s4/a.avi /E2", {}, "clips/s4/a.avi||2|"},
  };
  for (const auto &c : cases) {
    const auto lookup = [&c](const std::string &name) {
      const auto found = c.existing.find(name);
      return found != c.existing.end() ? found->second : EntryKind::kNone;
    };
    EXPECT_EQ(read_entry(c.entry, lookup), c.read) << c.entry << " with " << c.existing.size() << " entries";
  }
}

}  // namespace
