// Tests of the argv rule: names are quoted, switches pass as they stand.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/text.h"
#include "platform/command_line.h"
#include "tov_text.h"

namespace {

using tov::platform::command_line_from_argv;

tov::platform::CommandLineResult join(std::vector<const char *> arguments) {
  arguments.insert(arguments.begin(), "program");
  return command_line_from_argv(static_cast<int>(arguments.size()), arguments.data());
}

// Runs the test inside a fresh folder holding the file "movie" and the folder "clips",
// so names without a "/" can be told apart by their existence.
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("tov_command_line_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_ / "clips");
    std::FILE *file = std::fopen((folder_ / "movie").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(folder_);
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path previous_;
};

TEST_F(CommandLine, QuotesNamesAndPassesSwitches) {
  const struct {
    std::vector<const char *> arguments;
    const char *line;
  } cases[] = {
      {{"movie", "/L5"}, "\"movie\" /L5"},
      {{"clips", "/P", "/R29.97"}, "\"clips\" /P /R29.97"},
      {{"/m/d/x.mrv", "/D"}, "\"/m/d/x.mrv\" /D"},  // does not exist, holds a "/"
      {{"my movie.mrv"}, "my movie.mrv"},          // neither rule holds: as it stands
      {{"a/b c"}, "\"a/b c\""},
      {{"/"}, "\"/\""},
      {{"/L5", "/O\"x y\""}, "/L5 /O\"x y\""},  // balanced quotes in a switch are the user's
      {{"absent", ""}, "absent "},
      {{}, ""},
      // A sign switch with a path value stays a switch; only its value is quoted.
      {{"/&/x/pal.bmp"}, "/&\"/x/pal.bmp\""},
      {{"/@*/tmp/tovhintAB12"}, "/@\"*/tmp/tovhintAB12\""},
      {{"/&my pal.bmp"}, "/&\"my pal.bmp\""},
      {{"/@*hints"}, "/@*hints"},        // no "/" or blank in the value: as it stands
      {{"/Lx/y"}, "\"/Lx/y\""},          // a letter: the rule cannot tell it from a path
      {{"/./a/b"}, "\"/./a/b\""},        // "." and "-" start paths, not switches
      {{"/-d/e"}, "\"/-d/e\""},
  };
  for (const auto &c : cases) {
    const auto result = join(c.arguments);
    EXPECT_TRUE(result.ok) << c.line;
    EXPECT_EQ(result.line, c.line);
  }
}

TEST_F(CommandLine, RefusesArgumentsWhoseQuotesCannotBeWritten) {
  const struct {
    std::vector<const char *> arguments;
    const char *refused;
  } cases[] = {
      {{"/L5", "/m/a\"b.mrv"}, "/m/a\"b.mrv"},  // a name with a quote
      {{"movie", "/O\"x"}, "/O\"x"},            // an odd quote would hide the rest
      {{"a\"\"b/c"}, "a\"\"b/c"},
      {{"/&/x/a\"b.bmp"}, "/&/x/a\"b.bmp"},  // a path value with a quote
  };
  for (const auto &c : cases) {
    const auto result = join(c.arguments);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.refused, c.refused);
    EXPECT_EQ(result.line, "");
  }
}

TEST_F(CommandLine, SwitchScansNeverReadIntoNames) {
  // The line the player builds from "MorvPlw /m/d/x.mrv /L5 /d": the name keeps its "/d".
  auto result = join({"/m/d/x.mrv", "/L5", "/d"});
  ASSERT_TRUE(result.ok);
  std::vector<char> line(result.line.begin(), result.line.end());
  line.push_back(0);
  EXPECT_EQ(GetSwitch(line.data(), 'D'), 1);
  EXPECT_EQ(GetSwitchNum(line.data(), 'L', 0), 5);
  EXPECT_EQ(GetSwitch(line.data(), 'D'), 0);
  std::vector<char> name(line.size());
  GetAndRemoveFirstQuoted(name.data(), line.data());
  EXPECT_STREQ(name.data(), "/m/d/x.mrv");
  EXPECT_STREQ(line.data(), "");
}

TEST_F(CommandLine, PathValuedSwitchesReadBackWhole) {
  // An existing entry that looks like a sign switch is still a name.
  std::filesystem::create_directories("@dir");
  const std::string folder = std::filesystem::current_path().string();
  const std::string hint = "/@*" + folder + "/tovhintAB12";
  const std::string palette = "/&" + folder + "/my pal.bmp";
  auto result = join({"/m/in.avi", hint.c_str(), palette.c_str(), "/L5", "@dir"});
  ASSERT_TRUE(result.ok);
  std::vector<char> line(result.line.begin(), result.line.end());
  line.push_back(0);
  std::vector<char> value(line.size());
  ASSERT_EQ(GetSwitchStr(line.data(), '@', value.data(), ""), 1);
  EXPECT_EQ(std::string(value.data()), "*" + folder + "/tovhintAB12");
  ASSERT_EQ(GetSwitchStr(line.data(), '&', value.data(), ""), 1);
  EXPECT_EQ(std::string(value.data()), folder + "/my pal.bmp");
  EXPECT_EQ(GetSwitchNum(line.data(), 'L', 0), 5);
  GetAndRemoveFirstQuoted(value.data(), line.data());
  EXPECT_STREQ(value.data(), "/m/in.avi");
  GetAndRemoveFirstQuoted(value.data(), line.data());
  EXPECT_STREQ(value.data(), "@dir");
  EXPECT_STREQ(line.data(), "");
}

TEST(CommandLineEdges, SkipsNullEntries) {
  const char *arguments[] = {"program", nullptr, "/L5", nullptr};
  EXPECT_EQ(command_line_from_argv(3, arguments).line, "/L5");
  EXPECT_EQ(command_line_from_argv(0, nullptr).line, "");
}

}  // namespace
