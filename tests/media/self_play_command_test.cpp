// The command area of a self-playing program read the same way by every reader: the clip
// starts at the number behind the first ":" that is followed by a digit. Each command
// text is packaged into a real player with a Morvel clip (picture and sound) and opened
// by the picture input, the sound input and the front end's parser.
#include <gtest/gtest.h>

#include <filesystem>

#include "../core/temp_dir.h"
#include "core/self_play.h"
#include "support/morvel_sound_writer.h"
#include "support/morvel_writer.h"
#include "support/self_play_packager.h"
#include "tov_gfile.h"
#include "tov_sound.h"

namespace tov {
namespace {

using namespace tov::test;

std::vector<uint8_t> clip_with_sound() {
  MorvelFile file;
  file.width = 8;
  file.height = 4;
  file.frame_time = -10000;
  file.tracks[0] = track_word(8000, false, false);
  for (int f = 0; f < 2; ++f) {
    Frame frame;
    frame.sound[0] = raw_sound_chunk(pattern_bytes(800, static_cast<uint32_t>(f + 3)));
    frame.video = {0xFF, 0xFF, 0xFF, 0xFF};
    file.frames.push_back(frame);
  }
  return write_morvel(file);
}

TEST(SelfPlayCommand, EveryReaderFindsTheClipByTheFirstColonBeforeADigit) {
  const auto player = std::filesystem::path(TOV_BUILD_DIR) / "bin" / "MorvPlw";
  if (!std::filesystem::exists(player)) GTEST_SKIP() << "MorvPlw is not built";
  struct Case {
    const char *command;  // "#" stands for the clip's offset
    bool found;
  } const cases[] = {
      {":# /L", true},       // as the packager writes it
      {"/L :#", true},       // the offset behind a switch
      {"/T:x :# /L", true},  // a first ":" without a digit behind it is passed over
      {"/L", false},         // no ":" at all
      {": #", false},        // no digit right behind the ":"
  };
  const std::vector<uint8_t> clip = clip_with_sound();
  TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    const std::string name = dir.file("show.exe");
    uint64_t clip_offset = 0;
    std::string error;
    const auto command = [&](uint64_t at) {
      clip_offset = at;
      std::string text = c.command;
      if (const size_t mark = text.find('#'); mark != std::string::npos) text.replace(mark, 1, std::to_string(at));
      return text;
    };
    ASSERT_TRUE(package_player_with_command(player.string(), clip, command, name, error)) << error;

    std::string text;
    ASSERT_EQ(read_self_play_command(name.c_str(), text), SelfPlayStatus::kOk);
    const std::optional<uint64_t> offset = self_play_offset(text);
    EXPECT_EQ(offset.has_value(), c.found);
    EXPECT_EQ(offset.value_or(clip_offset), clip_offset);

    GFile *picture = GFileOpen(name.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256, 0, 0, 0, nullptr,
                               nullptr, nullptr);
    EXPECT_EQ(picture != nullptr, c.found);
    EXPECT_STREQ(picture != nullptr ? picture->type_text : "Morvel", "Morvel");
    GFileClose(picture);

    SFile *sound = SFileOpen(name.c_str(), 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(sound != nullptr, c.found);
    SFileClose(sound);
  }
}

}  // namespace
}  // namespace tov
