// Self-playing players: the shared reader of the command area, the packager round trip
// and the owner report of the built player.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/self_play.h"
#include "morvel/morvel_handle.h"
#include "platform/message_channel.h"
#include "player/input_name.h"
#include "player/player_start.h"
#include "player/self_play_image.h"
#include "player/switches.h"
#include "player_process.h"
#include "support/morvel_writer.h"
#include "support/self_play_packager.h"

namespace tov::test {
namespace {

// Builds the smallest clip the tests share, three frames of 64 video bytes each. The frame index
// goes to pattern_bytes as its second argument, and no other frame field is set here.
std::vector<uint8_t> small_clip() {
  MorvelFile file;
  for (uint32_t i = 0; i < 3; ++i) {
    Frame frame;
    frame.video = pattern_bytes(64, i);
    file.frames.push_back(frame);
  }
  return write_morvel(file);
}

// A macro rather than a function, because GTEST_SKIP returns from the function it stands in, which
// must be the test body itself. It also declares the path variable there, so it needs a place
// where two statements may stand, not the single branch of an if.
#define REQUIRE_PLAYER(player)                                    \
  const std::string player = built_player();                      \
  if (player.empty()) GTEST_SKIP() << "MorvPlw is not built"

// Reads a little-endian number by taking the highest byte first and shifting: bytes 34 12 with
// count 2 give 0x12, then 0x1234. The count may be at most 8, and the caller must keep offset +
// count inside the vector.
uint64_t le(const std::vector<uint8_t> &bytes, size_t offset, int count) {
  uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[offset + static_cast<size_t>(i)];
  return value;
}

// The inverse of le: byte i gets bits 8*i and up, so higher bytes of a value wider than count are
// dropped. It overwrites in place and does not grow the vector.
void put_le(std::vector<uint8_t> &bytes, size_t offset, uint64_t value, int count) {
  for (int i = 0; i < count; ++i) bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

TEST(SelfPlayReader, FindsTheAreaAndRefusesBrokenHeaders) {
  REQUIRE_PLAYER(player);
  TempDir dir;
  const std::vector<uint8_t> good = read_all(player);
  std::string command;
  // An empty command is still kOk: the area exists and is well formed, it just holds nothing to
  // play.
  ASSERT_EQ(read_self_play_command(player.c_str(), command), SelfPlayStatus::kOk);
  EXPECT_EQ(command, "") << "the shipped player holds only the placeholder";

  // Section header of the area: found by walking the table as the reader does.
  const uint64_t table = le(good, 40, 8);
  // In a 64-bit ELF header, offset 40 holds the section table's position, 60 the number of entries
  // and 62 the index of the section that stores the names. Table entries are 64 bytes long.
  const auto count = static_cast<size_t>(le(good, 60, 2));
  const auto names = static_cast<size_t>(le(good, 62, 2));
  // Within a section header, offset 24 is the section's position in the file and offset 32 its
  // size. Here it locates the name strings.
  const uint64_t names_offset = le(good, static_cast<size_t>(table) + names * 64 + 24, 8);
  // Zero can mean "not found" because file offset 0 belongs to the ELF header, so no section
  // header can start there.
  size_t area_header = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t header = static_cast<size_t>(table) + i * 64;
    // The first four bytes of a section header are not the name but its offset inside the names
    // section.
    const char *name = reinterpret_cast<const char *>(&good[names_offset + le(good, header, 4)]);
    if (std::strcmp(name, kSelfPlaySection) == 0) area_header = header;
  }
  // Must stop the test: with area_header still 0, the area cases below would write into the ELF
  // header instead and test something else.
  ASSERT_NE(area_header, 0u);

  // One way to break the file, applied to a fresh copy. The wrapping case stores 2^64 - 9 as table
  // offset, so adding the table's size overflows to a small number that a plain end check would
  // accept. The last two cases change the magic or the class byte, and such files are expected to
  // count as foreign rather than malformed.
  struct Damage {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> apply;
    SelfPlayStatus expected;
  } damages[] = {
      {"truncated ELF header", [](auto &b) { b.resize(40); }, SelfPlayStatus::kMalformed},
      {"table past the end", [](auto &b) { put_le(b, 40, b.size() - 10, 8); }, SelfPlayStatus::kMalformed},
      {"table offset that wraps", [](auto &b) { put_le(b, 40, ~uint64_t{0} - 8, 8); }, SelfPlayStatus::kMalformed},
      {"too many sections", [](auto &b) { put_le(b, 60, 0xFFFF, 2); }, SelfPlayStatus::kMalformed},
      {"wrong entry size", [](auto &b) { put_le(b, 58, 32, 2); }, SelfPlayStatus::kMalformed},
      {"names index out of the table", [](auto &b) { put_le(b, 62, 0xFFFF, 2); }, SelfPlayStatus::kMalformed},
      {"area past the end", [&](auto &b) { put_le(b, area_header + 24, b.size() - 100, 8); },
       SelfPlayStatus::kMalformed},
      {"area too small", [&](auto &b) { put_le(b, area_header + 32, 16, 8); }, SelfPlayStatus::kMalformed},
      {"file cut inside the table", [&](auto &b) { b.resize(static_cast<size_t>(table) + 64); },
       SelfPlayStatus::kMalformed},
      {"not an ELF file", [](auto &b) { b[1] = 'X'; }, SelfPlayStatus::kNotSelfPlay},
      {"32-bit ELF", [](auto &b) { b[4] = 1; }, SelfPlayStatus::kNotSelfPlay},
  };
  for (const Damage &damage : damages) {
    // Copying the good bytes each time keeps damage from one case out of the next. The file name
    // is reused, so each case overwrites the one before.
    std::vector<uint8_t> bytes = good;
    damage.apply(bytes);
    const std::string file = dir.file("damaged");
    write_all(file, bytes);
    EXPECT_EQ(read_self_play_command(file.c_str(), command), damage.expected) << damage.what;
  }
  // A path that cannot be opened has its own status, distinct from a file that opens but is not a
  // 64-bit ELF.
  EXPECT_EQ(read_self_play_command(dir.file("missing").c_str(), command), SelfPlayStatus::kUnreadable);
  // The extension is matched without regard to case, and it needs its dot: the bare word "exe" is
  // a name, not an extension.
  EXPECT_TRUE(has_self_play_name("clip.EXE"));
  EXPECT_FALSE(has_self_play_name("exe"));
}

TEST(SelfPlayPackager, PackagedPlayerOpensItsAppendedClip) {
  REQUIRE_PLAYER(player);
  TempDir dir;
  const std::vector<uint8_t> clip = small_clip();
  std::string error;
  const std::string packaged = dir.file("movie.run");
  ASSERT_TRUE(package_player(player, clip, "/L2 ", packaged, error)) << error;
  std::string command;
  ASSERT_EQ(read_self_play_command(packaged.c_str(), command), SelfPlayStatus::kOk);
  // The packager puts the clip's position before the given switches. The clip starts where the
  // player ends, so a player of 1000 bytes would give ":1000 /L2 ".
  EXPECT_EQ(command, ":" + std::to_string(read_all(player).size()) + " /L2 ");

  // No arguments are passed, so the clip and the switches can come only from the packaged command.
  const ProcessResult played = run_process(packaged, {});
  EXPECT_EQ(played.status, 0);
  EXPECT_EQ(played.err, "");

  // An offset past the end of the program holds no video.
  const std::string broken = dir.file("broken.run");
  // With a 1000-byte player and a 200-byte clip this is 1210, ten bytes beyond the last byte of
  // both together.
  const uint64_t past = read_all(player).size() + clip.size() + 10;
  ASSERT_TRUE(package_player(player, clip, "", broken, error, past)) << error;
  const ProcessResult refused = run_process(broken, {});
  // A failed open does not show in the exit status, so the message on the error stream is what
  // tells the two runs apart. The name itself begins with a colon, hence the two colons in the
  // expected text.
  EXPECT_EQ(refused.status, 0);
  EXPECT_NE(refused.err.find("Error opening file: :" + std::to_string(past) + "."), std::string::npos) << refused.err;
}

TEST(SelfPlayPackager, LongestPackagedCommandIsKeptWhole) {
  REQUIRE_PLAYER(player);
  TempDir dir;
  std::string error;
  const std::string packaged = dir.file("long.run");
  // A command that is too long must be refused outright rather than written cut off.
  EXPECT_FALSE(package_player(player, small_clip(), std::string(600, 'x'), packaged, error));
  // The longest command the packager writes is longer than the 208-byte command area; its
  // name still reaches the play loop whole (and, naming no file, gives the error box).
  const std::string name = std::string(490, 'x');
  // With its quotes the name takes 492 characters, which the packager still accepts.
  ASSERT_TRUE(package_player(player, small_clip(), "\"" + name + "\"", packaged, error)) << error;
  const ProcessResult run = run_process(packaged, {"/L2"});
  EXPECT_EQ(run.status, 0);
  // The quotes are gone from the reported name, and ".Mrv" has been added because the name has no
  // extension. A cut anywhere in the 490 characters would break the match.
  EXPECT_NE(run.err.find("Error opening file: " + name + ".Mrv."), std::string::npos) << run.err;
}

// An empty first name names nothing: the player shows the usage box and plays neither
// the names after it nor the logo, from the command line or from a packaged command.
TEST(SelfPlayPackager, EmptyFirstNameShowsTheUsageBoxAndPlaysNothing) {
  REQUIRE_PLAYER(player);
  TempDir dir;
  const std::string clip = dir.file("clip.mrv");
  write_all(clip, small_clip());
  std::string error;
  const std::string packaged = dir.file("quoted.run");
  // The plain package_player puts the clip's offset first, so this form builds the whole command
  // itself to place an empty quoted name before the offset.
  ASSERT_TRUE(package_player_with_command(
      player, small_clip(), [](uint64_t offset) { return "\"\":" + std::to_string(offset) + " "; }, packaged, error))
      << error;
  // The first two runs give an empty or blank quoted name on the player's command line, the other
  // two take it from the package, the last with a real clip named after it.
  struct Run {
    std::string program;
    std::vector<std::string> arguments;
  } const runs[] = {
      {player, {"\"\"", clip}},
      {player, {"\" \"", clip, "/S"}},
      {packaged, {}},
      {packaged, {clip}},
  };
  for (const Run &r : runs) {
    const std::string what = r.program + (r.arguments.empty() ? "" : " " + r.arguments[0]);
    const std::string dump = dir.file("dump");
    // Removes the dump of the run before, so that any bytes found afterwards were written by this
    // run.
    std::remove(dump.c_str());
    const ProcessResult run = run_process(r.program, r.arguments, {"TOV_SCREEN_DUMP=" + dump});
    EXPECT_EQ(run.status, 0) << what;
    EXPECT_NE(run.err.find("SYNTAX: MorvPly <Morv1 Morv2...> [/Switches]"), std::string::npos) << what << run.err;
    // The usage box alone is not enough: an open error would show that the player had gone on to a
    // later name.
    EXPECT_EQ(run.err.find("Error opening"), std::string::npos) << what << run.err;
    EXPECT_TRUE(read_all(dump).empty()) << what << ": a picture was shown";
  }
}

// Run only as the child of the test below, inside a packaged copy of this program: builds
// the play list from the packaged command and the given command line and opens each name.
TEST(SelfPlayChild, DISABLED_ReportsPlayList) {
  // The options are global to the process, so they are reset before the switches are applied.
  player::reset_player_options();
  // The parent must set TOV_CHILD_COMMAND_LINE; getenv gives null without it.
  ASSERT_TRUE(player::prepare_play_list(std::getenv("TOV_CHILD_COMMAND_LINE")));
  std::printf("loops=%d\n", player::g_player_options.loops);
  std::string name;
  bool fits = false;
  // Works on its own string, from which take_input_name takes one name per call until it returns
  // false.
  std::string playlist = player::command_text();
  while (player::take_input_name(playlist, name, fits)) {
    // Starting at -1 lets the cleanup below tell whether a descriptor was handed out, whether or
    // not the open succeeded. The handle is closed before the descriptor.
    int fd = -1;
    MorvHandle *handle = player::open_input_video(name, &fd);
    std::printf("%s %s\n", name.c_str(), handle != nullptr ? "opened" : "failed");
    if (handle != nullptr) MorvClose(handle);
    if (fd >= 0) close(fd);
  }
}

TEST(SelfPlayPackager, CommandLineCancelsAPackagedSwitch) {
  TempDir dir;
  std::string error;
  const std::string packaged = dir.file("tests.run");
  // Packages this test program itself, so the child can print the parsed options and names, which
  // the real player does not report.
  ASSERT_TRUE(package_player(own_program(), small_clip(), "/L ", packaged, error)) << error;
  // The child's real arguments belong to GoogleTest, which is why the player's command line
  // travels in an environment variable.
  const std::vector<std::string> child = {"--gtest_also_run_disabled_tests",
                                          "--gtest_filter=SelfPlayChild.DISABLED_ReportsPlayList"};
  const std::string offset = std::to_string(read_all(own_program()).size());
  const ProcessResult endless = run_process(packaged, child, {"TOV_CHILD_COMMAND_LINE=/S"});
  // "/L" without a number yields -1 and "/S" leaves that alone. Matching the loop count and the
  // name as one string also proves that nothing was printed between them.
  EXPECT_NE(endless.out.find("loops=-1\n:" + offset + " opened\n"), std::string::npos) << endless.out;
  const ProcessResult once = run_process(packaged, child, {"TOV_CHILD_COMMAND_LINE=/-L"});
  // "/-L" on the command line beats the packaged "/L" and brings the count back to 1.
  EXPECT_NE(once.out.find("loops=1\n:" + offset + " opened\n"), std::string::npos) << once.out;
}

TEST(PlayerOwnerReport, OwnerReadsExactlyOneFrame) {
  REQUIRE_PLAYER(player);
  // Adding the process id keeps test programs running side by side off each other's channels. Each
  // owner test has its own base number as well.
  const uint64_t owner = 0x40000000ull + static_cast<uint64_t>(getpid());
  // The receiver has to exist before the player starts, since the player reports to it while
  // running.
  auto receiver = platform::ChannelReceiver::open(owner);
  ASSERT_NE(receiver, nullptr);
  const ProcessResult run = run_process(player, {"/#" + std::to_string(owner), "/Q"});
  EXPECT_EQ(run.status, 0);
  platform::ChannelMessage message;
  ASSERT_TRUE(receiver->receive(message, 2000));
  EXPECT_EQ(message.code, 0x1234u);
  // The report carries the string's closing zero byte, so the expected text is one byte longer
  // than strlen says.
  const std::string banner(player::kPlayerBanner, std::strlen(player::kPlayerBanner) + 1);
  EXPECT_EQ(std::string(message.data.begin(), message.data.end()), banner);
  // A second receive must come back empty-handed, which proves there was one report and no more.
  EXPECT_FALSE(receiver->receive(message, 100));
}

// The owner gets exactly one report however the run ends.
TEST(PlayerOwnerReport, OneReportWhateverTheOutcome) {
  REQUIRE_PLAYER(player);
  TempDir dir;
  const std::string clip = dir.file("clip.mrv");
  write_all(clip, small_clip());
  struct Case {
    const char *what;
    std::vector<std::string> arguments;
    std::string script;
  };
  const Case cases[] = {
      {"normal end", {clip}, ""},
      {"usage box", {clip, "/?"}, ""},
      {"no names", {"/L2"}, ""},
      {"over-long command line", {std::string(player::kCommandLineSize, 'x')}, ""},
      {"open error", {dir.file("missing.mrv")}, ""},
      {"signal quit", {clip}, "2:quit"},
  };
  const std::string banner(player::kPlayerBanner, std::strlen(player::kPlayerBanner) + 1);
  // Multiplying by 8 leaves room for the six cases, each of which takes the next number: process
  // 100 uses base + 801 to 806, and process 101 starts at base + 809. Adding more than eight cases
  // would make neighbours overlap.
  uint64_t owner = 0x70000000ull + static_cast<uint64_t>(getpid()) * 8;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto receiver = platform::ChannelReceiver::open(++owner);
    ASSERT_NE(receiver, nullptr);
    // The owner switch goes first, so it stands ahead of the text that overflows in the over-long
    // case.
    std::vector<std::string> arguments{"/#" + std::to_string(owner)};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    // Only the last case has a script; the others pass the variable with an empty value.
    const ProcessResult run =
        run_process(player, arguments, {"TOV_SCREEN_SCRIPT=" + c.script, "TOV_SCREEN_DUMP=/dev/null"});
    EXPECT_EQ(run.status, 0);
    platform::ChannelMessage message;
    ASSERT_TRUE(receiver->receive(message, 2000));
    EXPECT_EQ(message.code, 0x1234u);
    EXPECT_EQ(std::string(message.data.begin(), message.data.end()), banner);
    EXPECT_FALSE(receiver->receive(message, 100));
  }
}

TEST(PlayerOwnerReport, GoneOwnerDoesNotStopThePlayer) {
  REQUIRE_PLAYER(player);
  // No receiver is opened for this number. The second owner, -7, covers a negative number.
  const uint64_t gone = 0x50000000ull + static_cast<uint64_t>(getpid());
  for (const std::string &owner : {std::to_string(gone), std::string("-7")}) {
    const ProcessResult run = run_process(player, {"/#" + owner, "/Q"});
    EXPECT_EQ(run.status, 0) << owner;
  }
}

TEST(PlayerOwnerReport, BusyOwnerHoldsThePlayerOnlyBriefly) {
  REQUIRE_PLAYER(player);
  const uint64_t owner = 0x60000000ull + static_cast<uint64_t>(getpid());
  auto receiver = platform::ChannelReceiver::open(owner);
  ASSERT_NE(receiver, nullptr);
  // Fill the owner's queue without reading it.
  const uint8_t byte = 0;
  // Sends until the channel refuses a message; the limit of 100000 ends the loop should that not
  // happen.
  int sent = 0;
  while (sent < 100000 && platform::channel_send(owner, 1, 1, {&byte, 1}, nullptr, 0)) ++sent;
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult run = run_process(player, {"/#" + std::to_string(owner), "/Q"});
  EXPECT_EQ(run.status, 0);
  // The time includes starting the process, so the bound is generous; it is there to catch a
  // player that waits for the owner to read.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace tov::test
