// The whole player run headless (SDL's dummy drivers): keys and focus scripted by the
// number of pictures shown, the summary's figures, and the raw dump of what reached the
// screen against the decoder's own 8-bit pictures.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/temp_dir.h"
#include "morvel/morvel_frame_decoder.h"
#include "morvel/morvel_handle.h"
#include "morvel/morvel_output.h"
#include "player_process.h"
#include "support/morvel_clip.h"

namespace tov::test {
namespace {

#define REQUIRE_PLAYER(player)               \
  const std::string player = built_player(); \
  if (player.empty()) GTEST_SKIP() << "MorvPlw is not built"

struct Picture32 {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

// The pictures of a screen dump, in the order they were shown.
std::vector<Picture32> read_dump(const std::string &name) {
  const std::vector<uint8_t> bytes = read_all(name);
  std::vector<Picture32> pictures;
  size_t at = 0;
  while (at + 8 <= bytes.size()) {
    Picture32 p;
    std::memcpy(&p.width, bytes.data() + at, 4);
    std::memcpy(&p.height, bytes.data() + at + 4, 4);
    at += 8;
    const size_t count = size_t{p.width} * p.height;
    if (at + count * 4 > bytes.size()) break;
    p.pixels.resize(count);
    std::memcpy(p.pixels.data(), bytes.data() + at, count * 4);
    at += count * 4;
    pictures.push_back(std::move(p));
  }
  return pictures;
}

// The decoder's pictures of a clip as 0x00RRGGBB pixels; colour turns a palette entry
// (8-bit red, green, blue) into the screen's pixel.
std::vector<Picture32> decoded_pictures(const std::vector<uint8_t> &clip, uint32_t (*colour)(const uint8_t *)) {
  std::vector<Picture32> pictures;
  MorvHandle *h = MorvOpen(MorvSource::memory(clip.data(), clip.size()), 0, 0);
  if (h == nullptr) return pictures;
  const uint32_t w = h->header.width, ht = h->header.height;
  std::vector<uint8_t> buffer(size_t{w} * ht);
  MorvSetOutputBuffer(h, 0, 0, static_cast<int32_t>(w), ht, buffer.data(), 0);
  for (uint32_t f = 0; f < h->header.frame_count; ++f) {
    MorvDecodeFrame(h);
    Picture32 p{w, ht, std::vector<uint32_t>(buffer.size())};
    for (size_t i = 0; i < buffer.size(); ++i) p.pixels[i] = colour(h->palette + buffer[i] * 3);
    pictures.push_back(std::move(p));
    if (f + 1 < h->header.frame_count) MorvAdvanceFrame(h);
  }
  MorvClose(h);
  return pictures;
}

uint32_t true_colour(const uint8_t *rgb) { return uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2]; }

// The colour a 565 screen shows for an entry, widened back to 8 bits a component.
uint32_t colour_565(const uint8_t *rgb) {
  const uint32_t r = rgb[0] >> 3, g = rgb[1] >> 2, b = rgb[2] >> 3;
  return (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

// picture scaled by an integer factor and placed at (left, top) of a black
// width x height picture; flipped turns it upside down first.
Picture32 placed(const Picture32 &p, uint32_t zoom, uint32_t width, uint32_t height, uint32_t left, uint32_t top) {
  Picture32 out{width, height, std::vector<uint32_t>(size_t{width} * height, 0)};
  for (uint32_t y = 0; y < p.height * zoom; ++y) {
    for (uint32_t x = 0; x < p.width * zoom; ++x) {
      out.pixels[size_t{y + top} * width + x + left] = p.pixels[size_t{y / zoom} * p.width + x / zoom];
    }
  }
  return out;
}

struct Played {
  ProcessResult result;
  std::vector<Picture32> shown;
};

Played play(const std::string &player, const std::vector<std::vector<uint8_t>> &clips,
            std::vector<std::string> switches, const std::string &script = "",
            std::vector<std::string> environment = {}) {
  TempDir dir;
  std::vector<std::string> arguments;
  for (size_t i = 0; i < clips.size(); ++i) {
    const std::string name = dir.file("clip" + std::to_string(i) + ".mrv");
    write_all(name, clips[i]);
    arguments.push_back(name);
  }
  arguments.insert(arguments.end(), switches.begin(), switches.end());
  const std::string dump = dir.file("screen.raw");
  environment.push_back("TOV_SCREEN_DUMP=" + dump);
  environment.push_back("TOV_SCREEN_SCRIPT=" + script);
  Played played;
  played.result = run_process(player, arguments, environment);
  played.shown = read_dump(dump);
  return played;
}

// A figure of the summary, or -1 when the summary does not hold it.
long summary_figure(const std::string &err, const std::string &label) {
  const size_t at = err.find(label + ": ");
  return at == std::string::npos ? -1 : std::stol(err.substr(at + label.size() + 2));
}

// The summary's playback time in milliseconds (it says seconds from 1 s on).
long playback_ms(const std::string &err) {
  const long figure = summary_figure(err, "Total playback time");
  const size_t at = err.find("Total playback time: ");
  if (figure < 0) return -1;
  return err.compare(err.find(' ', at + 21) + 1, 12, "milliseconds") == 0 ? figure : figure * 1000;
}

size_t count_of_size(const std::vector<Picture32> &shown, uint32_t width, uint32_t height) {
  size_t n = 0;
  for (const Picture32 &p : shown) n += p.width == width && p.height == height ? 1 : 0;
  return n;
}

std::vector<uint8_t> clip(uint32_t width, uint32_t height, uint32_t frames, uint32_t seed = 1) {
  return make_clip(ClipSpec{width, height, frames, 20, 0, seed});
}

// Pictures shown: 1 for the cleared buffer when the window opens, then one per frame.
TEST(PlayLoop, KeysLoopsAndTheSummaryCount) {
  REQUIRE_PLAYER(player);
  const auto a = clip(64, 32, 10, 1);
  const auto b = clip(32, 32, 6, 2);
  struct Case {
    const char *what;
    std::vector<std::vector<uint8_t>> clips;
    std::vector<std::string> switches;
    std::string script;
    long frames_played;  // of the last file that ended
  };
  const Case cases[] = {
      {"one file plays once", {a}, {"/S"}, "", 10},
      {"/L3 plays it three times", {a}, {"/S", "/L3"}, "", 30},
      {"two files with /L2: the last is the second", {a, b}, {"/S", "/L2"}, "", 6},
      {"'.' ends the first file, the second plays", {a, b}, {"/S"}, "4:text:46", 6},
      {"'.' is ignored with /U2", {a}, {"/S", "/U2"}, "4:text:46", 10},
      {"Esc ends the file", {a}, {"/S"}, "4:key:27", 3},
      {"Esc is ignored with /U4", {a}, {"/S", "/U4"}, "4:key:27", 10},
      {"the close button ends the file", {a}, {"/S"}, "4:close", 3},
      {"Space pauses, Enter steps, Space resumes", {a}, {"/S"}, "3:text:32,300ms:key:13,500ms:text:32", 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Played run = play(player, c.clips, c.switches, c.script);
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(summary_figure(run.result.err, "Total frames played"), c.frames_played) << run.result.err;
    // The logo plays after every list that opened a file.
    EXPECT_GT(count_of_size(run.shown, 208, 200), 0u);
  }
}

TEST(PlayLoop, EscEndsTheWholeListAndPausingHoldsThePicture) {
  REQUIRE_PLAYER(player);
  const auto a = clip(64, 32, 10, 1);
  const auto b = clip(32, 32, 6, 2);
  // Esc in the first file: the second never plays (its smaller pictures never show).
  const Played esc = play(player, {b, a}, {"/S"}, "3:key:27");
  EXPECT_EQ(summary_figure(esc.result.err, "Total frames played"), 2) << esc.result.err;
  EXPECT_EQ(count_of_size(esc.shown, 64, 32), 0u);
  // Paused from the third picture for 400 ms with one step: the playing takes longer
  // than the clip's 200 ms and every frame is still shown once.
  const Played paused = play(player, {a}, {"/S"}, "3:text:32,200ms:key:13,400ms:text:32");
  EXPECT_EQ(summary_figure(paused.result.err, "Total frames played"), 10) << paused.result.err;
  EXPECT_GE(playback_ms(paused.result.err), 400) << paused.result.err;
}

TEST(PlayLoop, FocusLossHoldsThePlayUnlessKeptPlaying) {
  REQUIRE_PLAYER(player);
  const auto a = make_clip(ClipSpec{64, 32, 10, 20, 11025, 1});
  for (const bool keep : {false, true}) {
    std::vector<std::string> switches{"/S"};
    if (keep) switches.push_back("/J");
    const Played run = play(player, {a}, switches, "3:focus:0,1500ms:focus:1");
    EXPECT_EQ(summary_figure(run.result.err, "Total frames played"), 10) << run.result.err;
    const long ms = playback_ms(run.result.err);
    if (keep) EXPECT_LT(ms, 1000) << "a 200 ms clip";
    else EXPECT_GE(ms, 1000) << "held until the focus came back";
  }
}

// A click during a file does nothing; a click on the logo opens the maker's page with the
// desktop's opener (a stub on the path that notes its arguments) and ends the logo.
TEST(PlayLoop, ClickOnTheLogoOpensThePageAndEndsIt) {
  REQUIRE_PLAYER(player);
  TempDir bin;
  const std::string opened = bin.file("opened");
  const std::string stub = bin.file("xdg-open");
  write_all(stub, [&] {
    const std::string text = "#!/bin/sh\nprintf '%s\\n' \"$*\" >>'" + opened + "'\n";
    return std::vector<uint8_t>(text.begin(), text.end());
  }());
  ::chmod(stub.c_str(), 0700);
  const char *path = std::getenv("PATH");
  // The window's clear and ten frames, the clear before the logo; the logo's window
  // clears at 13.
  const Played run = play(player, {clip(64, 32, 10)}, {}, "3:click,14:click",
                          {"PATH=" + bin.path().string() + ":" + (path != nullptr ? path : "")});
  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(count_of_size(run.shown, 64, 32), 12u);
  EXPECT_LT(count_of_size(run.shown, 208, 200), 6u) << "the logo ended at the click";
  for (int i = 0; i < 500 && read_all(opened).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto lines = read_all(opened);
  const std::string text(lines.begin(), lines.end());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_EQ(text.rfind("https://www.tovvideo.example/", 0), 0u) << text;
  EXPECT_NE(text.find("?from=morvplw&ver=4.1d\n"), std::string::npos) << text;
}

TEST(PlayLoop, ErrorsQuitAndNoSummaryWithoutFrames) {
  REQUIRE_PLAYER(player);
  // A name that cannot be opened: the box, no logo, no summary.
  const ProcessResult missing = run_process(player, {"/tmp/no-such-clip.mrv", "/S"}, {"TOV_SCREEN_DUMP=/dev/null"});
  EXPECT_NE(missing.err.find("Error opening file: /tmp/no-such-clip.mrv."), std::string::npos) << missing.err;
  EXPECT_EQ(missing.err.find("Morvel Summary"), std::string::npos);
  // A name without extension: the box names the file tried.
  const ProcessResult bare = run_process(player, {"/tmp/no-such-clip"}, {"TOV_SCREEN_DUMP=/dev/null"});
  EXPECT_NE(bare.err.find("Error opening file: /tmp/no-such-clip.Mrv."), std::string::npos) << bare.err;
  // A quit from outside (a signal) ends the run at once: no logo, no summary.
  const Played quit = play(player, {clip(64, 32, 10)}, {"/S"}, "3:quit");
  EXPECT_EQ(quit.result.status, 0);
  EXPECT_EQ(count_of_size(quit.shown, 208, 200), 0u);
  EXPECT_EQ(quit.result.err.find("Morvel Summary"), std::string::npos) << quit.result.err;
  // A full-screen type that cannot take the video.
  const Played big = play(player, {clip(400, 240, 2)}, {"/V1"});
  EXPECT_NE(big.result.err.find("Error opening graphics buffer."), std::string::npos) << big.result.err;
}

// Text outside a box (the help, and boxes on standard error without a display) ends its
// lines with "\n" alone, as a terminal, a file or a pipe expects.
TEST(PlayLoop, HelpAndBoxesWithoutADisplayEndLinesWithLineFeeds) {
  REQUIRE_PLAYER(player);
  const ProcessResult help = run_process(player, {"--help"});
  const ProcessResult usage = run_process(player, {});
  const Played summary = play(player, {clip(64, 32, 2)}, {"/S"});
  const struct {
    const char *what;
    const std::string &text;
    const char *holds;
  } cases[] = {
      {"--help", help.out, "Switches:\n    /P  \t- Preload"},
      {"the usage box", usage.err, "Switches:\n    /P  \t- Preload"},
      {"the summary box", summary.result.err, "\n  Total frames played: 2\n"},
  };
  for (const auto &c : cases) {
    EXPECT_NE(c.text.find(c.holds), std::string::npos) << c.what << ":\n" << c.text;
    EXPECT_EQ(c.text.find('\r'), std::string::npos) << c.what;
  }
}

TEST(PlayLoop, SoundOnlyShowsAGrowingBarAndDifferencesStartBlack) {
  REQUIRE_PLAYER(player);
  const Played bar = play(player, {clip(64, 32, 8)}, {"/O"});
  ASSERT_GE(count_of_size(bar.shown, 160, 1), 8u);
  uint32_t previous = 0;
  for (size_t i = 1; i <= 8; ++i) {
    const Picture32 &p = bar.shown[i];
    uint32_t lit = 0;
    while (lit < p.width && p.pixels[lit] == p.pixels[0]) ++lit;
    EXPECT_GT(lit, previous) << "picture " << i;
    previous = lit;
  }
  // With /K only the blocks a frame changes are drawn on black.
  const auto a = clip(64, 32, 4);
  const Played diff = play(player, {a}, {"/K"});
  const auto decoded = decoded_pictures(a, true_colour);
  ASSERT_GE(diff.shown.size(), 9u);
  // The window's clear, then a clear and a picture per frame.
  const Picture32 &second = diff.shown[8];
  size_t black = 0, same = 0;
  for (size_t i = 0; i < second.pixels.size(); ++i) {
    black += second.pixels[i] == 0;
    same += second.pixels[i] == decoded[3].pixels[i];
  }
  EXPECT_GT(black, second.pixels.size() / 2) << "colour 0 is black";
  EXPECT_EQ(black + same, second.pixels.size());
}

// Every frame that reached the screen equals the decoder's picture through the palette:
// at 1x, at 2x, full screen (bottom-up buffer, 204 rows for a 200-row video) and on the
// emulated 16-bit screen through the software blitter.
TEST(PlayLoop, ScreenDumpsMatchTheDecodedPictures) {
  REQUIRE_PLAYER(player);
  const auto small = clip(64, 32, 5);
  const auto wide = clip(320, 200, 3);
  struct Case {
    const char *what;
    const std::vector<uint8_t> *clip;
    std::vector<std::string> switches;
    std::vector<std::string> environment;
    uint32_t (*colour)(const uint8_t *);
    uint32_t zoom, width, height, top;
  };
  const Case cases[] = {
      {"1x", &small, {}, {}, true_colour, 1, 64, 32, 0},
      {"2x", &small, {"/W-2", "/H-2"}, {}, true_colour, 2, 128, 64, 0},
      {"full screen 320x240", &wide, {"/V1"}, {}, true_colour, 1, 320, 204, 2},
      {"full screen 320x200", &wide, {"/V2"}, {}, true_colour, 1, 320, 200, 0},
      {"565 screen, direct path", &small, {"/V4"}, {"TOV_SCREEN_FORMAT=565"}, colour_565, 1, 64, 32, 0},
      {"565 screen, direct path at 2x", &small, {"/V4", "/W-2", "/H-2"}, {"TOV_SCREEN_FORMAT=565"}, colour_565, 2, 128, 64, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const auto decoded = decoded_pictures(*c.clip, c.colour);
    const Played run = play(player, {*c.clip}, c.switches, "", c.environment);
    ASSERT_GT(run.shown.size(), decoded.size());
    for (size_t f = 0; f < decoded.size(); ++f) {
      const Picture32 expected = placed(decoded[f], c.zoom, c.width, c.height, 0, c.top);
      const Picture32 &got = run.shown[f + 1];
      ASSERT_EQ(got.width, c.width);
      ASSERT_EQ(got.height, c.height);
      EXPECT_TRUE(got.pixels == expected.pixels) << "frame " << f;
    }
  }
}

// /L n shows the frames n times, with or without a ring frame (after the ring frame the
// loop goes on with the second frame). Pictures: the window's clear, the frames, the
// clear before the logo.
TEST(PlayLoop, LoopCountsWithAndWithoutARingFrame) {
  REQUIRE_PLAYER(player);
  struct Case {
    bool ring;
    std::vector<std::string> switches;
    size_t frames;
  };
  const Case cases[] = {
      {false, {"/L2"}, 12}, {true, {}, 6}, {true, {"/L2"}, 12}, {true, {"/L3"}, 18},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.ring ? "ring " : "no ring ") + (c.switches.empty() ? "" : c.switches[0]));
    const auto looped = make_clip(ClipSpec{48, 24, 6, 20, 0, 3, c.ring});
    // Esc ends the logo once its window has opened.
    const Played run = play(player, {looped}, c.switches, std::to_string(c.frames + 4) + ":key:27");
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(count_of_size(run.shown, 48, 24), c.frames + 2);
  }
}

// Three clips named by full paths of more than 50 characters all play, also when the
// list repeats. Each clip is larger than the one before, so each opens its own buffer;
// the second pass plays all three in the last (48 x 24) one. A clip shows the clear of
// its buffer and its 4 frames; the logo's clear follows the last.
TEST(PlayLoop, LongPathsPlayWholeAlsoWhenTheListRepeats) {
  REQUIRE_PLAYER(player);
  TempDir dir;
  const std::filesystem::path folder = dir.path() / std::string(40, 'f');
  std::filesystem::create_directory(folder);
  std::vector<std::string> names;
  for (const uint32_t width : {32u, 40u, 48u}) {
    names.push_back((folder / ("clip-" + std::to_string(width) + "-" + std::string(30, 'n') + ".mrv")).string());
    ASSERT_GT(names.back().size(), 50u);
    write_all(names.back(), clip(width, 24, 4, width));
  }
  for (const bool repeat : {false, true}) {
    SCOPED_TRACE(repeat ? "/L2" : "once");
    std::vector<std::string> arguments = names;
    if (repeat) arguments.push_back("/L2");
    const std::string dump = dir.file(repeat ? "twice.raw" : "once.raw");
    // Esc ends the logo once its window has opened.
    const std::string esc = "TOV_SCREEN_SCRIPT=" + std::string(repeat ? "33" : "19") + ":key:27";
    const ProcessResult run = run_process(player, arguments, {"TOV_SCREEN_DUMP=" + dump, esc});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err.find("Error"), std::string::npos) << run.err;
    const auto shown = read_dump(dump);
    EXPECT_EQ(count_of_size(shown, 32, 24), 5u);
    EXPECT_EQ(count_of_size(shown, 40, 24), 5u);
    EXPECT_EQ(count_of_size(shown, 48, 24), repeat ? 5u + 15u + 1u : 5u + 1u);
  }
}

// The logo after the list: at its own 208 x 200 size in a buffer of its own, unstretched
// in a larger buffer that was stretched, and as the one-line bar after /O. Esc ends it
// after a few pictures.
TEST(PlayLoop, LogoPictureSizes) {
  REQUIRE_PLAYER(player);
  const auto small = clip(64, 32, 3);
  const auto large = clip(240, 208, 3);
  struct Case {
    const char *what;
    const std::vector<uint8_t> *clip;
    std::vector<std::string> switches;
    std::vector<std::string> environment;
    uint32_t logo_width, logo_height;
  };
  const Case cases[] = {
      {"plain", &small, {}, {}, 208, 200},
      {"/W-2 /H-2, logo in its own buffer", &small, {"/W-2", "/H-2"}, {}, 208, 200},
      {"/W-2 /H-2, logo in the clip's buffer", &large, {"/W-2", "/H-2"}, {}, 240, 208},
      {"/O", &small, {"/O"}, {}, 160, 1},
      {"565 screen with /W-2 /H-2", &large, {"/V4", "/W-2", "/H-2"}, {"TOV_SCREEN_FORMAT=565"}, 240, 208},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Played run = play(player, {*c.clip}, c.switches, "12:key:27", c.environment);
    EXPECT_EQ(run.result.status, 0);
    ASSERT_FALSE(run.shown.empty());
    EXPECT_EQ(run.shown.back().width, c.logo_width);
    EXPECT_EQ(run.shown.back().height, c.logo_height);
    // Only the bar after /O: never the logo's picture.
    if (c.logo_height == 1) {
      EXPECT_EQ(count_of_size(run.shown, 208, 200), 0u);
    }
  }
}

}  // namespace
}  // namespace tov::test
