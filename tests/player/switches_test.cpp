// The player's switch table, the owner switch, the combined command text and names.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/temp_dir.h"
#include "platform/ui.h"
#include "player/input_name.h"
#include "player/owner.h"
#include "player/player_start.h"
#include "player/self_play_image.h"
#include "player/switches.h"

namespace tov::player {
namespace {

// Records the boxes the player shows.
struct Boxes {
  // The boxes are static because kRecordingUi holds plain function pointers, which carry no
  // object. What one test records stays until somebody clears it, so SetUp and the loops below
  // empty these vectors before they count boxes.
  static inline std::vector<std::string> captions;
  static inline std::vector<std::string> texts;
  static void message(const char *caption, const char *text, bool) {
    captions.emplace_back(caption);
    texts.emplace_back(text);
  }
  // Answers no to every question and records nothing, so the counts below cover message boxes
  // alone.
  static bool ask(const char *, const char *, bool, bool) { return false; }
};
constexpr platform::UiBackend kRecordingUi{Boxes::message, Boxes::ask};

// The options, the UI backend, the command area and the TOV_PROFILE variable belong to the whole
// process. SetUp gives each test the default options, an empty command area and a profile path in
// its own directory; TearDown takes the backend, the variable and the area text away again.
class PlayerSwitches : public testing::Test {
 protected:
  void SetUp() override {
    reset_player_options();
    Boxes::captions.clear();
    Boxes::texts.clear();
    platform::ui_set_backend(&kRecordingUi);
    // Only the path is set here. A test that wants switches from the profile writes the file
    // itself.
    setenv("TOV_PROFILE", dir_.file("win.ini").c_str(), 1);
    command_area()[0] = 0;
  }
  void TearDown() override {
    platform::ui_set_backend(nullptr);
    unsetenv("TOV_PROFILE");
    command_area()[0] = 0;
  }
  // Parses text in a buffer of the command area's size; returns what is left.
  std::string parse(const std::string &text, int expected_result = 1) {
    // The buffer starts zeroed and one byte is held back from the copy, so the text ends in a zero
    // whatever its length.
    std::vector<char> buffer(command_area_size(), 0);
    std::strncpy(buffer.data(), text.c_str(), buffer.size() - 1);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
    // cannot stand in a function that returns a string.
    EXPECT_EQ(ParseSwitches(buffer.data(), buffer.size()), expected_result) << text;
    std::string rest = buffer.data();
    // A switch that is taken out leaves the blanks around it, so the ends are trimmed and the
    // inner blanks kept. With nothing but blanks, the first erase empties the string and the
    // second starts at npos + 1, which is 0.
    rest.erase(0, rest.find_first_not_of(' '));
    rest.erase(rest.find_last_not_of(' ') + 1);
    return rest;
  }
  test::TempDir dir_;
};

struct Case {
  const char *text;
  std::function<bool(const PlayerOptions &)> check;
};

TEST_F(PlayerSwitches, TableOfSwitches) {
  // Several rows split one number. /V258 is 256 + 2 and gives 0x40 with 23, /V129 is 128 + 1 and
  // gives 0x80 with 22, while /V384, both together, gives 0x20 alone. /R258 leaves 2, the low
  // byte. /T5 replaces the default 0xFE000, which is 0x7F << 13, by 5 << 13. /F-40 becomes -4000,
  // but /F-2000 and /F-1 keep their value. /A3 sets both bits of 0x300000, and /A4 neither.
  const Case cases[] = {
      {"a", [](const PlayerOptions &o) { return o.loops == 1 && o.open_flags == 0xFE000 && o.display_flags == 0; }},
      {"/L0 a", [](const PlayerOptions &o) { return o.loops == 1; }},
      {"/L a", [](const PlayerOptions &o) { return o.loops == -1; }},
      {"/l5 a", [](const PlayerOptions &o) { return o.loops == 5; }},
      {"/L0 /L a", [](const PlayerOptions &o) { return o.loops == -1; }},
      {"/F-40 a", [](const PlayerOptions &o) { return o.frame_rate == -4000 && (o.open_flags & 0x80) != 0; }},
      {"/F-2000 a", [](const PlayerOptions &o) { return o.frame_rate == -2000 && (o.open_flags & 0x80) != 0; }},
      {"/F-1 a", [](const PlayerOptions &o) { return o.frame_rate == -1 && (o.open_flags & 0x80) == 0; }},
      {"/F0 a", [](const PlayerOptions &o) { return o.frame_rate == 0 && (o.open_flags & 0x80) != 0; }},
      {"/F a", [](const PlayerOptions &o) { return o.frame_rate == 0 && (o.open_flags & 0x80) != 0; }},
      {"/F25 a", [](const PlayerOptions &o) { return o.frame_rate == 25; }},
      {"/A1 a", [](const PlayerOptions &o) { return (o.open_flags & 0x300000) == 0x100000; }},
      {"/A3 a", [](const PlayerOptions &o) { return (o.open_flags & 0x300000) == 0x300000; }},
      {"/A4 a", [](const PlayerOptions &o) { return (o.open_flags & 0x300000) == 0; }},
      {"/A300 a", [](const PlayerOptions &o) { return o.open_flags == 0xFE000; }},
      // 1100 mod 1000 is 100: on top, and style 0 (no border bits).
      {"/I1100 a", [](const PlayerOptions &o) { return o.hide_cursor && o.display_flags == 0x10000; }},
      {"/I1101 a",
       [](const PlayerOptions &o) { return o.hide_cursor && o.display_flags == (0x4000 | 0x8000 | 0x10000); }},
      {"/I1000 a", [](const PlayerOptions &o) { return o.hide_cursor && o.display_flags == 0; }},
      {"/I2 a", [](const PlayerOptions &o) { return !o.hide_cursor && o.display_flags == (0x200 | 0x4000 | 0x8000); }},
      {"/I4 a", [](const PlayerOptions &o) { return o.display_flags == (0x200 | 0x4000); }},
      {"/V384 a", [](const PlayerOptions &o) { return o.display_flags == 0x20; }},
      {"/V258 a", [](const PlayerOptions &o) { return o.display_flags == (0x40 | 23); }},
      {"/V129 a", [](const PlayerOptions &o) { return o.display_flags == (0x80 | 22); }},
      {"/O /V1 a", [](const PlayerOptions &o) { return o.sound_only == 1 && o.display_flags == 24; }},
      {"/T5 a", [](const PlayerOptions &o) { return o.open_flags == (5u << 13); }},
      {"/M100 a", [](const PlayerOptions &o) { return o.read_speed == 100 && (o.open_flags & 0x800) != 0; }},
      {"/M0 a", [](const PlayerOptions &o) { return o.read_speed == 0 && (o.open_flags & 0x800) == 0; }},
      {"/X-12 /Y7 /E65536 a", [](const PlayerOptions &o) { return o.x == -12 && o.y == 7 && o.extra_buffer == 65536; }},
      {"/P /N /G /@ a",
       [](const PlayerOptions &o) { return o.open_flags == (0xFE000 | 0x200 | 0x400 | 0x100) && o.no_mmx == 1; }},
      {"/B /C a", [](const PlayerOptions &o) { return o.display_flags == (0x100 | 0x1000); }},
      {"/Q /S /K /J a",
       [](const PlayerOptions &o) {
         return o.frame_in_caption == 1 && o.summary == 1 && o.differences_only == 1 && o.keep_playing_unfocused == 1;
       }},
      {"/R258 /U5 a", [](const PlayerOptions &o) { return o.remap == 2 && o.control_mask == 5; }},
      {"/W-1 /H-2 /D3 a",
       [](const PlayerOptions &o) { return o.stretch_width == -1 && o.stretch_height == -2 && o.resolution == 3; }},
  };
  for (const Case &c : cases) {
    // Options pile up in one global, so without this reset a row would also see the switches of
    // the rows before it.
    reset_player_options();
    // What remains must be the bare name: a switch has to vanish from the text with its number, as
    // the rest is read as names.
    EXPECT_EQ(parse(c.text), "a") << c.text;
    EXPECT_TRUE(c.check(g_player_options)) << c.text;
  }
  EXPECT_TRUE(Boxes::texts.empty());
}

TEST_F(PlayerSwitches, LeftOverSlashShowsTheUsageBoxOutsideQuotesOnly) {
  // Each text keeps a slash outside quotes after parsing. A second /L is refused once /L3 has set
  // a count, though the table above accepts it after /L0, which leaves loops at 1. /Y needs a
  // number, unlike /L and /F, and /P2 does not pass as /P. The unquoted path fails as well, so a
  // path with slashes must be quoted.
  for (const char *text : {"/L3 /L a", "/? a", "/Y a", "/P2 a", "/Z3 a", "c:/films/a.mrv", "/L3 /L3 a"}) {
    Boxes::texts.clear();
    reset_player_options();
    parse(text, 0);
    // ASSERT, since the next lines index the first box and would read past the end of an empty
    // vector.
    ASSERT_EQ(Boxes::texts.size(), 1u) << text;
    EXPECT_EQ(Boxes::captions[0], kUsageCaption);
    EXPECT_EQ(Boxes::texts[0], std::string(kUsageText + 1)) << "one leading blank is dropped";
  }
  // Drops what the refused texts set before they failed; the check that loops is still 1 depends
  // on it.
  reset_player_options();
  EXPECT_EQ(parse("\"/films/L5/x.mrv\""), "\"/films/L5/x.mrv\"");
  EXPECT_EQ(g_player_options.loops, 1);
  // Relies on loops still being 1, as the quoted /L5 was not taken. /L2 goes and the blank on
  // either side of it stays, hence two blanks between the names.
  EXPECT_EQ(parse("\"/a/b.mrv\" /L2 \"/c/d.mrv\""), "\"/a/b.mrv\"  \"/c/d.mrv\"");
  EXPECT_EQ(g_player_options.loops, 2);
}

TEST_F(PlayerSwitches, UsageTextLines) {
  const std::string usage = kUsageText;
  // rfind with position 0 can match only at the start, so this compares the opening of the text.
  EXPECT_EQ(usage.rfind(" SYNTAX: MorvPly <Morv1 Morv2...> [/Switches]\r\n  Switches:\r\n    /P  \t- Preload", 0), 0u);
  EXPECT_NE(usage.find("\r\n        \t    Add 100 for always-on-top.  Add 1000 to hide the cursor.\r\n"),
            std::string::npos);
  EXPECT_TRUE(usage.ends_with("or 384 for no DirectDraw."));
  // The last line has no newline, so 30 newlines make 31 lines.
  EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 30);
}

TEST_F(PlayerSwitches, QuickPlaySwitchesAreAppendedAndCannotBeCancelled) {
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before prepare_play_list runs.
  std::ofstream(dir_.file("win.ini")) << "[Tov Video Tools]\nMorvQuickPlay=/L4 /S\n";
  command_area()[0] = 0;
  ASSERT_TRUE(prepare_play_list("clip /! /-L"));
  // /! and /-L leave the text like other switches, yet the loop count and summary from the profile
  // still hold below.
  EXPECT_EQ(std::string(command_text()), "clip");
  EXPECT_EQ(g_player_options.loops, 4);
  EXPECT_EQ(g_player_options.summary, 1);
}

TEST_F(PlayerSwitches, CombinedTextLimits) {
  // No name left: the usage box.
  EXPECT_FALSE(prepare_play_list("/L5"));
  EXPECT_EQ(Boxes::texts.size(), 1u);
  // Ten quoted full paths of 200 characters and switches: every name comes back whole,
  // and the self-play command area is left as it was.
  std::string line = "/L2";
  // Each name takes 203 characters with its quotes and leading blank, so ten names, /L2 and the
  // final /S come to 2036. A different letter for each name shows any mix-up or cut, and the
  // slashes inside are accepted only because of the quotes.
  std::vector<std::string> names;
  for (char c = 'a'; c < 'k'; ++c) {
    names.push_back("/" + std::string(198, c) + "/");
    line += " \"" + names.back() + "\"";
  }
  ASSERT_TRUE(prepare_play_list((line + " /S").c_str()));
  EXPECT_EQ(command_area()[0], 0);
  EXPECT_EQ(g_player_options.loops, 2);
  // A copy, because take_input_name removes each name it returns from the string it is given.
  std::string playlist = command_text();
  std::string name;
  bool fits = false;
  for (const std::string &expected : names) {
    ASSERT_TRUE(take_input_name(playlist, name, fits));
    EXPECT_EQ(name, expected);
    EXPECT_TRUE(fits);
  }
  EXPECT_FALSE(take_input_name(playlist, name, fits));
  // Still the one box from the call without a name: the long but valid line added none.
  EXPECT_EQ(Boxes::texts.size(), 1u);
  // A text the player cannot hold: the usage box, and no names are left.
  const std::string huge = "\"" + std::string(kCommandLineSize, 'x') + "\"";
  // With its two quotes the text is two characters longer than kCommandLineSize.
  EXPECT_FALSE(prepare_play_list(huge.c_str()));
  EXPECT_EQ(Boxes::texts.size(), 2u);
  EXPECT_EQ(command_text()[0], 0);
  // WinMain meets the same refusal: it shows one more box and returns 0.
  EXPECT_EQ(WinMain(huge.c_str()), 0);
  EXPECT_EQ(Boxes::texts.size(), 3u);
}

TEST_F(PlayerSwitches, EmptyFirstNameIsNoNameAndShowsTheUsageBox) {
  // The command area's text and the command line; the names after an empty first name
  // are not played.
  struct Command {
    const char *area;
    const char *line;
  } const commands[] = {
      {"", "\"\""},          {"", "\" \""},    {"", "\"\" \"clip.mrv\""}, {"", "  \"\" /L2 clip"},
      {"\"\"", ""},          {"\"\"", "clip"}, {"\"\"\"\"", ""},          {"\"  \" ", "\"clip.mrv\" /S"},
  };
  for (const Command &c : commands) {
    const std::string what = std::string("area [") + c.area + "] line [" + c.line + "]";
    reset_player_options();
    Boxes::captions.clear();
    Boxes::texts.clear();
    // reset_player_options is not relied on to clear the area, so each row writes its own text.
    // That text comes before the command line: an area of two quotes makes the first name empty,
    // and "clip" on the line cannot save the run. A quoted blank counts as empty too.
    std::strcpy(command_area(), c.area);
    EXPECT_FALSE(prepare_play_list(c.line)) << what;
    ASSERT_EQ(Boxes::texts.size(), 1u) << what;
    EXPECT_EQ(Boxes::captions[0], kUsageCaption) << what;
    EXPECT_EQ(Boxes::texts[0], std::string(kUsageText + 1)) << what;
  }
  // An empty name after the first one leaves the first to play.
  command_area()[0] = 0;
  Boxes::texts.clear();
  EXPECT_TRUE(prepare_play_list("clip \"\""));
  EXPECT_TRUE(Boxes::texts.empty());
}

TEST_F(PlayerSwitches, NamesAreTakenOneAtATimeAndOverLongOnesFlagged) {
  // Exactly kNameSize characters is already one too many. The name still comes back whole and
  // leaves the list; only the flag reports that it does not fit.
  const std::string long_name(kNameSize, 'n');
  std::string playlist = "\"/a b/c.mrv\" clip \"" + long_name + "\"";
  std::string name;
  bool fits = false;
  ASSERT_TRUE(take_input_name(playlist, name, fits));
  EXPECT_EQ(name, "/a b/c.mrv");
  EXPECT_TRUE(fits);
  ASSERT_TRUE(take_input_name(playlist, name, fits));
  EXPECT_EQ(name, "clip");
  ASSERT_TRUE(take_input_name(playlist, name, fits));
  EXPECT_EQ(name, long_name);
  EXPECT_FALSE(fits);
  EXPECT_FALSE(take_input_name(playlist, name, fits));
}

TEST(PlayerOwner, OwnerSwitchForms) {
  struct OwnerCase {
    const char *line;
    uint64_t owner;
    const char *rest;
  } cases[] = {
      {"/#123 a", 123, " a"},
      {"a /#-5", 0, "a "},
      {"/# a", 0, " a"},
      {"/#12 /# a", 12, "  a"},
      {"\"/#12\" a", 0, "\"/#12\" a"},
      {"/#x a", 0, "/#x a"},
      {"/#99999999999999999999999 a", 0, " a"},
  };
  for (const OwnerCase &c : cases) {
    std::string line = c.line;
    // The switch is cut out of the buffer in place, so each row works on a writable copy. A bare
    // /# after /#12 keeps 12, a negative or overflowing number gives 0, and /#x or a quoted switch
    // stays in the text.
    EXPECT_EQ(take_owner_switch(line.data()), c.owner) << c.line;
    // Read again through c_str(), because the in-place cut moves the ending zero but not the size
    // the string object holds.
    EXPECT_EQ(std::string(line.c_str()), c.rest) << c.line;
  }
}

TEST(PlayerInputNames, Forms) {
  // .Mrv is added only if the part after the last slash has no dot, so the dot in "dir.x/clip"
  // does not count.
  EXPECT_EQ(parse_input_name("clip").file, "clip.Mrv");
  EXPECT_EQ(parse_input_name("dir.x/clip").file, "dir.x/clip.Mrv");
  // "\\" and ":" are characters of a file name, whose extension is then ".x\\clip".
  EXPECT_EQ(parse_input_name("dir.x\\clip").file, "dir.x\\clip");
  EXPECT_EQ(parse_input_name("dir.x:clip").file, "dir.x:clip");
  EXPECT_EQ(parse_input_name("clip.dat").file, "clip.dat");
  const InputName own = parse_input_name(":123");
  EXPECT_EQ(own.kind, InputName::Kind::kOwnProgram);
  EXPECT_EQ(own.file, "/proc/self/exe");
  // The offset stays text here; open_stored_input is what checks it.
  EXPECT_EQ(own.offset, "123");
  const InputName inside = parse_input_name("/films/a.bin|4096");
  EXPECT_EQ(inside.kind, InputName::Kind::kInsideFile);
  EXPECT_EQ(inside.file, "/films/a.bin");
  EXPECT_EQ(inside.offset, "4096");
}

TEST(PlayerInputNames, StoredFormsCheckTheirOffset) {
  test::TempDir dir;
  const std::string file = dir.file("pack.bin");
  test::write_all(file, std::vector<uint8_t>(100, 7));
  // The file has 100 bytes, so valid offsets run from 0 to 99. 100 is the first past the end, and
  // an empty, negative, half-numeric or overflowing offset is refused as well.
  for (const char *bad : {"|100", "|1000", "|-1", "|", "|12x", "|99999999999999999999999"}) {
    EXPECT_EQ(open_stored_input(parse_input_name(file + bad)), -1) << bad;
  }
  const int fd = open_stored_input(parse_input_name(file + "|99"));
  ASSERT_GE(fd, 0);
  uint8_t byte = 0;
  // The descriptor comes back already placed at the offset, so a plain read yields the byte there.
  // The caller has to close it.
  EXPECT_EQ(read(fd, &byte, 1), 1);
  EXPECT_EQ(byte, 7);
  close(fd);
}

TEST(PlayerInputNames, StoredFormInAFifoIsRefusedWithoutWaiting) {
  test::TempDir dir;
  const std::string fifo = dir.file("f.mrv");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A child tries the open; an open that waits for a writer is ended by the alarm.
  const pid_t child = fork();
  if (child == 0) {
    // SIGALRM ends the child by default, so a blocked open shows up as a death by signal instead
    // of hanging waitpid in the parent.
    alarm(10);
    // _exit skips destructors and exit handlers; a normal return would let the child's copy of dir
    // run its cleanup and carry on with the remaining tests.
    _exit(open_stored_input(parse_input_name(fifo + "|0")) == -1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the open of a FIFO waited for a writer";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tov::player
