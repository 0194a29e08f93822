// Longer runs of the whole player: every frame of a 10 s clip with sound on both sound
// drivers, mutated and cut copies of a clip (never a hang or a crash), and the real
// window under Xvfb driven with xdotool.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/temp_dir.h"
#include "morvel/morvel_handle.h"
#include "morvel/morvel_sound.h"
#include "platform/message_channel.h"
#include "player_process.h"
#include "support/morvel_clip.h"

namespace tov::test {
namespace {

#define REQUIRE_PLAYER(player)               \
  const std::string player = built_player(); \
  if (player.empty()) GTEST_SKIP() << "MorvPlw is not built"

double figure(const std::string &err, const std::string &label) {
  const size_t at = err.find(label + ": ");
  return at == std::string::npos ? -1 : std::stod(err.substr(at + label.size() + 2));
}

// Counts the canvases of width x height in a screen dump (TOV_SCREEN_DUMP).
int dumped_canvases(const std::string &dump, uint32_t width, uint32_t height) {
  const auto bytes = read_all(dump);
  int count = 0;
  for (size_t at = 0; at + 8 <= bytes.size();) {
    uint32_t size[2];
    std::memcpy(size, bytes.data() + at, sizeof size);
    count += size[0] == width && size[1] == height ? 1 : 0;
    at += 8 + size_t{size[0]} * size[1] * 4;
  }
  return count;
}

// A clip's first sound track as the decoder gives it, frame after frame.
std::vector<uint8_t> track_sound(const std::vector<uint8_t> &clip) {
  std::vector<uint8_t> pcm, chunk(1 << 16);
  MorvHandle *h = MorvOpen(MorvSource::memory(clip.data(), clip.size()), 0, 0);
  for (uint32_t f = 0; h != nullptr && f < h->header.frame_count; ++f) {
    const uint32_t got = MorvExtractTrackAudio(h, chunk.data(), static_cast<uint32_t>(chunk.size()), kMorvOpenTrack0);
    pcm.insert(pcm.end(), chunk.begin(), chunk.begin() + got);
    if (f + 1 < h->header.frame_count) MorvAdvanceFrame(h);
  }
  MorvClose(h);
  return pcm;
}

// How much of an 8-bit track the device got in order. The device takes 16-bit samples,
// read back here to the nearest 8-bit value, and may have played silence between any two:
// a driver fills with silence when the player is late, which on a loaded machine it may be.
size_t played_in_order(const std::vector<uint8_t> &device, const std::vector<uint8_t> &pcm) {
  constexpr long kSilence = 128;
  size_t next = 0;
  for (size_t at = 0; at + 2 <= device.size() && next < pcm.size(); at += 2) {
    const auto sample = static_cast<int16_t>(device[at] | device[at + 1] << 8);
    const long eight_bit = std::lround(sample / 256.0) + 128;
    if (eight_bit == pcm[next]) {
      ++next;
    } else if (eight_bit != kSilence) {
      break;
    }
  }
  return next;
}

// 150 frames of 66.67 ms (15 fps) with an 8-bit mono track, on each sound driver: every
// frame is played and shown (/N: none is skipped, however late the player runs) and the
// sound device gets the track in order. The player's figures against the clock are
// measured in bench/player_run_bench.cpp, since they depend on the machine's load.
TEST(PlayerRun, EveryFrameShownWithSoundOnBothDrivers) {
  REQUIRE_PLAYER(player);
  TempDir dir;
  const std::string clip = dir.file("ten.mrv");
  const std::vector<uint8_t> bytes = make_clip(ClipSpec{160, 120, 150, -6667, 22050, 3});
  write_all(clip, bytes);
  const std::vector<uint8_t> pcm = track_sound(bytes);
  ASSERT_GT(pcm.size(), 200000u);
  for (const bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "/Z" : "waveOut");
    std::vector<std::string> arguments{clip, "/S", "/J", "/N"};
    if (direct) arguments.push_back("/Z");
    const std::string sound = dir.file(direct ? "direct.raw" : "wave_out.raw");
    const std::string dump = dir.file(direct ? "direct_screen.raw" : "wave_out_screen.raw");
    const ProcessResult run = run_process(
        player, arguments,
        {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + sound, "TOV_SCREEN_DUMP=" + dump});
    const std::string &err = run.err;
    EXPECT_EQ(run.status, 0) << err;
    EXPECT_EQ(figure(err, "Total frames played"), 150) << err;
    EXPECT_EQ(figure(err, "Skipped frames"), 0) << err;
    EXPECT_EQ(dumped_canvases(dump, 160, 120), 152) << "the window's clear, one per frame, the clear before the logo";
    const std::vector<uint8_t> device = read_all(sound);
    // The play ends with the last frame's time: sound still in the device's buffer then
    // may be cut, at most a quarter of a second.
    EXPECT_GE(played_in_order(device, pcm), pcm.size() - 22050 / 4) << device.size() << " bytes reached the device";
  }
}

// Mutated and cut copies of a clip with sound: each run ends by itself (an error box or
// a finished play) well inside 30 s. TOV_MUTATION_RUNS sets how many (200 for a full run).
TEST(PlayerRun, MutatedClipsEndWithoutHangOrCrash) {
  REQUIRE_PLAYER(player);
  const char *runs_text = std::getenv("TOV_MUTATION_RUNS");
  const int runs = runs_text != nullptr ? std::atoi(runs_text) : 8;
  const std::vector<uint8_t> clip = make_clip(ClipSpec{64, 32, 12, 20, 11025, 5});
  TempDir dir;
  std::mt19937 random(20261216);
  std::vector<std::string> names;
  for (int i = 0; i < runs; ++i) {
    std::vector<uint8_t> bytes = clip;
    if (i % 4 == 0) {
      bytes.resize(random() % bytes.size());
    } else {
      const int flips = 1 + static_cast<int>(random() % 8);
      for (int k = 0; k < flips; ++k) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
    }
    names.push_back(dir.file("m" + std::to_string(i) + ".mrv"));
    write_all(names.back(), bytes);
  }
  // A few at a time; timeout(1) stops a run that hangs.
  const bool have_timeout = std::system("command -v timeout >/dev/null 2>&1") == 0;
  for (size_t start = 0; start < names.size(); start += 4) {
    std::vector<std::future<ProcessResult>> running;
    for (size_t i = start; i < std::min(names.size(), start + 4); ++i) {
      running.push_back(std::async(std::launch::async, [&, i] {
        if (!have_timeout) return run_process(player, {names[i]});
        return run_process("/usr/bin/timeout", {"30", player, names[i]});
      }));
    }
    for (size_t k = 0; k < running.size(); ++k) {
      const ProcessResult r = running[k].get();
      EXPECT_EQ(r.status, 0) << names[start + k] << " (124: hung)\n" << r.err;
    }
  }
}

// With no display to show on, the player says so and fails at once (SDL would fall back
// on a driver that shows nothing, whose window never gets the focus the play waits for);
// a driver that shows nothing, chosen by name, plays the clip to its end.
TEST(PlayerRun, NoDisplayEndsWithAMessageUnlessAHeadlessDriverIsChosen) {
  REQUIRE_PLAYER(player);
  TempDir dir;
  const std::string clip = dir.file("a.mrv");
  write_all(clip, make_clip(ClipSpec{64, 32, 4, 20, 0, 1}));
  struct Case {
    const char *name;
    std::vector<std::string> environment;  // before the headless defaults, so it wins
    int status;
  };
  const Case cases[] = {
      {"no DISPLAY", {"SDL_VIDEODRIVER=", "DISPLAY=", "WAYLAND_DISPLAY="}, 1},
      {"no server on the DISPLAY", {"SDL_VIDEODRIVER=", "DISPLAY=:4093", "WAYLAND_DISPLAY="}, 1},
      // The offscreen driver's graphics libraries keep allocations for the life of the
      // process: no leak check there.
      {"offscreen asked for", {"SDL_VIDEODRIVER=offscreen", "DISPLAY=", "ASAN_OPTIONS=detect_leaks=0"}, 0},
      {"dummy asked for", {"SDL_VIDEODRIVER=dummy", "DISPLAY="}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // timeout(1) stops a run that hangs (status 124).
    const ProcessResult run = run_process("/usr/bin/timeout", {"30", player, clip}, c.environment);
    EXPECT_EQ(run.status, c.status) << run.err;
    const bool told = run.err.find("MorvPlw: no display can be opened\n") != std::string::npos;
    EXPECT_EQ(told, c.status != 0) << run.err;
  }
}

// Runs a bash script under a virtual display of its own (tests/support/run_on_display),
// its server started with server_args besides; its exit status. The server resets whenever
// its last client leaves, so the script waits with waited_for before its first look at the
// display (display_script).
int run_under_xvfb(const std::string &script, const std::string &server_args = "") {
  // The X libraries keep allocations for the life of the process: no leak check here.
  const std::string command = "env -u SDL_VIDEODRIVER ASAN_OPTIONS=detect_leaks=0 TOV_X_SERVER_ARGS='" + server_args +
                              "' '" TOV_TEST_SUPPORT_DIR "/run_on_display' 60 bash '" + script + "'";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A script's text with the display helpers first: waited_for <pid> waits until the player
// in pid holds its display connection, and only then may the script connect (a client
// of its own that came and went before would let the server reset under the player's);
// player_window [besides] then prints the id of a player's window other than besides (a
// shown one: one that SDL made and then made again for its renderer is never shown);
// held <pid> waits until the process holds itself at its TOV_HOLD_AT moment; ended <pid>
// <seconds> waits for the process to end (killing it after that many seconds) and sets
// status.
std::vector<uint8_t> display_script(const std::string &body) {
  const std::string text =
      ". '" TOV_TEST_SUPPORT_DIR "/virtual_display.sh'\n"
      "waited_for() { display_wait_client \"$1\" || { echo \"player $1 never connected\" >&2; exit 3; }; }\n"
      // Waits up to 10 seconds for the window; nothing printed without one.
      "player_window() { local i w; for i in $(seq 100); do"
      " w=$(xdotool search --onlyvisible --name '^MorvPlay$' | grep -vx \"${1:-none}\" | head -1);"
      " [ -n \"$w\" ] && { echo \"$w\"; return; }; sleep 0.1; done; }\n"
      // Waits up to 10 seconds until process $1 holds itself (TOV_HOLD_AT).
      "held() { local i; for i in $(seq 200); do [ \"$(ps -o state= -p \"$1\")\" = T ] && return; sleep 0.05; done;"
      " echo \"process $1 never held\" >&2; exit 3; }\n"
      // Waits for process $1 to end and sets status to its exit status; one that stays is
      // stopped for good after $2 seconds (status 137).
      "ended() { ( sleep \"$2\"; kill -KILL \"$1\" ) 2>/dev/null & local w=$!; wait \"$1\"; status=$?;"
      " kill $w 2>/dev/null; wait $w 2>/dev/null; }\n" +
      body;
  return std::vector<uint8_t>(text.begin(), text.end());
}

bool have_window_tools() {
  return std::system("command -v xvfb-run >/dev/null && command -v xdotool >/dev/null && command -v import >/dev/null") ==
         0;
}

std::string read_text(const std::string &name) {
  const auto bytes = read_all(name);
  return std::string(bytes.begin(), bytes.end());
}

// The real SDL window under Xvfb: a screenshot of the playing picture, then Space
// pauses and Esc ends the clip (the logo then plays and the player ends by itself). No
// summary: under a display it would be a box waiting for its button.
TEST(PlayerRun, RealWindowUnderXvfbPausesAndEndsOnKeys) {
  REQUIRE_PLAYER(player);
  if (!have_window_tools()) GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick's import is missing";
  TempDir dir;
  const std::string clip = dir.file("demo.mrv");
  write_all(clip, make_clip(ClipSpec{320, 240, 600, 40, 0, 7}));  // 24 s unless ended
  const std::string shot = dir.file("shot.png");
  const std::string err = dir.file("err");
  const std::string dump = dir.file("a.raw");
  const std::string script = dir.file("drive.sh");
  write_all(script, [&] {
    return display_script(
        "SDL_AUDIODRIVER=dummy TOV_SCREEN_DUMP='" + dump + "' '" + player + "' '" + clip + "' 2>'" + err + "' &\n" +
        "p=$!\n"
        "waited_for $p\n"
        "a=$(player_window)\n"
        // The first pictures can be slow to come on a loaded machine: shoot until the
        // window shows the clip (or give up after about 10 s and let the checks tell).
        "for i in $(seq 40); do sleep 0.25; import -window \"$a\" '" + shot + "';"
        " [ \"$(identify -format '%k' '" + shot + "')\" -gt 20 ] && break; done\n"
        "xdotool key --window \"$a\" space; sleep 0.5\n"
        "xdotool key --window \"$a\" Escape\n"
        "wait $p\n");
  }());
  EXPECT_EQ(run_under_xvfb(script), 0);
  EXPECT_LT(dumped_canvases(dump, 320, 240), 600) << "the clip played on to its end";
  ASSERT_TRUE(std::filesystem::exists(shot));
  const auto text = read_all(err);
  EXPECT_TRUE(text.empty()) << std::string(text.begin(), text.end());
  const std::string size = dir.file("size");
  std::system(("identify -format '%w %h %k' '" + shot + "' >'" + size + "'").c_str());
  const auto dims = read_all(size);
  const std::string described(dims.begin(), dims.end());
  EXPECT_EQ(described.substr(0, 8), "320 240 ");
  // Not an empty window: the clip's picture holds dozens of colours.
  EXPECT_GT(std::atoi(described.c_str() + 8), 20) << described;
}

// SDL may make the window again for the renderer it picks, once for each graphics driver
// it tries on a server without GL. Only the window that plays is ever shown, once for
// the clip and the logo after it: a window that flashed up and went would take the
// keyboard focus with it.
TEST(PlayerRun, OnlyThePlayingWindowIsShownOnAServerWithoutGl) {
  REQUIRE_PLAYER(player);
  if (!have_window_tools()) GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick's import is missing";
  TempDir dir;
  const std::string clip = dir.file("a.mrv");
  write_all(clip, make_clip(ClipSpec{64, 32, 10, 40, 0, 7}));
  const std::string maps = dir.file("maps");
  const std::string err = dir.file("err");
  const std::string script = dir.file("maps.sh");
  // The witness holds its connection from first to last: no reset of the server between.
  write_all(script, display_script("'" TOV_BUILD_DIR "/tests/tools/window_maps' >'" + maps + "' &\n"
                                   "m=$!\n"
                                   "for i in $(seq 100); do grep -q watching '" + maps + "' && break; sleep 0.05; done\n"
                                   "SDL_AUDIODRIVER=dummy '" + player + "' '" + clip + "' 2>'" + err + "'\n"
                                   "s=$?; kill $m; exit $s\n"));
  EXPECT_EQ(run_under_xvfb(script, "-extension GLX"), 0) << read_text(err);
  const std::string seen = read_text(maps);
  EXPECT_EQ(seen.rfind("watching\n", 0), 0u) << seen;
  size_t shown = 0;
  for (size_t at = seen.find("map "); at != std::string::npos; at = seen.find("map ", at + 1)) ++shown;
  EXPECT_EQ(shown, 1u) << seen;
}

// Focus by the keyboard, not the pointer: a new window takes the focus; with the pointer
// over the first window and the keyboard in a second one, the first stops showing
// pictures, and it goes on once it has the focus back.
TEST(PlayerRun, KeyboardFocusHoldsThePlayUnderXvfb) {
  REQUIRE_PLAYER(player);
  if (!have_window_tools()) GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick's import is missing";
  TempDir dir;
  const std::string clip = dir.file("a.mrv");
  write_all(clip, make_clip(ClipSpec{64, 32, 600, 40, 0, 7}));  // 24 s unless ended
  const std::string dump = dir.file("a.raw");
  const std::string report = dir.file("report");
  const std::string script = dir.file("focus.sh");
  const std::string text =
      "export SDL_AUDIODRIVER=dummy\n"
      "TOV_SCREEN_DUMP='" + dump + "' '" + player + "' '" + clip + "' &\n"
      "pa=$!\n"
      "waited_for $pa\n"
      "a=$(player_window)\n"
      "sleep 0.5\n"
      "echo \"first $a $(xdotool getwindowfocus)\" >>'" + report + "'\n"
      "xdotool mousemove --window \"$a\" 10 10\n"
      "'" + player + "' '" + clip + "' /X0 /Y0 /J &\n"
      "pb=$!\n"
      "b=$(player_window \"$a\")\n"
      "sleep 0.5\n"
      "echo \"second $b $(xdotool getwindowfocus)\" >>'" + report + "'\n"
      "s1=$(stat -c %s '" + dump + "'); sleep 1; s2=$(stat -c %s '" + dump + "')\n"
      "xdotool windowfocus --sync \"$a\"; sleep 0.3\n"
      "s3=$(stat -c %s '" + dump + "'); sleep 1; s4=$(stat -c %s '" + dump + "')\n"
      "echo \"held $(( (s2 - s1) / 8200 )) playing $(( (s4 - s3) / 8200 ))\" >>'" + report + "'\n"
      // The first Esc ends the clip, the second the logo that follows it.
      "xdotool key --window \"$b\" Escape Escape; xdotool key --window \"$a\" Escape Escape\n"
      "wait $pa; wait $pb\n";
  write_all(script, display_script(text));
  EXPECT_EQ(run_under_xvfb(script), 0);
  const std::string seen = read_text(report);
  std::string first, a, a_focus, second, b, b_focus, held_word, playing_word;
  int held = -1, playing = -1;
  std::istringstream lines(seen);
  lines >> first >> a >> a_focus >> second >> b >> b_focus >> held_word >> held >> playing_word >> playing;
  EXPECT_EQ(a, a_focus) << "the first window has the focus\n" << seen;
  EXPECT_EQ(b, b_focus) << "the second window took the focus\n" << seen;
  EXPECT_LE(held, 1) << "pictures shown in 1 s without the focus\n" << seen;
  EXPECT_GE(playing, 5) << "pictures shown in 1 s with the focus back\n" << seen;
}

// Screenshots of the logo after a stretched clip larger than the logo (shown unstretched
// in the clip's 240 x 208 window) and after /O (the one-line bar). Kept in TOV_SHOTS.
TEST(PlayerRun, LogoWindowsUnderXvfb) {
  REQUIRE_PLAYER(player);
  if (!have_window_tools()) GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick's import is missing";
  TempDir dir;
  const std::string clip = dir.file("large.mrv");
  write_all(clip, make_clip(ClipSpec{240, 208, 10, 40, 0, 7}));
  const char *folder = std::getenv("TOV_SHOTS");
  const std::filesystem::path shots = folder != nullptr ? folder : dir.path();
  std::filesystem::create_directories(shots);
  struct Case {
    const char *name;
    std::vector<std::string> switches;
    const char *size;  // of the window while the logo plays
  };
  const Case cases[] = {
      {"logo_after_stretch", {"/W-2", "/H-2"}, "240x208"},
      {"logo_after_sound_only", {"/O"}, "160x1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shot = (shots / (std::string(c.name) + ".png")).string();
    std::filesystem::remove(shot);
    std::string arguments;
    for (const std::string &s : c.switches) arguments += " " + s;
    const std::string script = dir.file(std::string(c.name) + ".sh");
    // The clip plays 0.4 s; the logo follows in a window of its own size: shoot it then.
    const std::string text =
        "SDL_AUDIODRIVER=dummy '" + player + "' '" + clip + "'" + arguments + " &\n"
        "p=$!\n"
        "waited_for $p\n"
        "a=$(player_window)\n"
        "for i in $(seq 100); do\n"
        "  size=$(xdotool getwindowgeometry \"$a\" | awk '/Geometry/ {print $2}')\n"
        "  [ \"$size\" = '" + c.size + "' ] && break; sleep 0.02\n"
        "done\n"
        // A few logo frames in; import waits for a click when the window is gone: not here.
        "sleep 0.3; timeout 5 import -window \"$a\" '" + shot + "'\n"
        "wait $p\n";
    write_all(script, display_script(text));
    EXPECT_EQ(run_under_xvfb(script), 0);
    ASSERT_TRUE(std::filesystem::exists(shot));
    const std::string size = dir.file("size");
    std::system(("identify -format '%wx%h %k' '" + shot + "' >'" + size + "'").c_str());
    const std::string described = read_text(size);
    EXPECT_EQ(described.substr(0, described.find(' ')), c.size) << described;
  }
}

// A pixel as ImageMagick names it, in its srgb form: a shot that holds only greys (a
// frame around a picture not drawn yet) is stored grey, and its black reads "gray(0)".
std::string as_srgb(const std::string &pixel) {
  if (pixel.rfind("gray(", 0) != 0 || pixel.back() != ')') return pixel;
  const std::string level = pixel.substr(5, pixel.size() - 6);
  return "srgb(" + level + ',' + level + ',' + level + ')';
}

// The window styles of /I: a captioned window is framed by the window manager (none
// under a bare Xvfb), a window without caption draws its own frame: the raised dialog
// frame (3 pixels, light grey outside, white within) unless it is left out, or a thin
// black line. The five windows play side by side, told apart by their places.
TEST(PlayerRun, WindowStylesUnderXvfb) {
  REQUIRE_PLAYER(player);
  if (!have_window_tools()) GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick's import is missing";
  TempDir dir;
  const std::string clip = dir.file("a.mrv");
  write_all(clip, make_clip(ClipSpec{64, 32, 600, 40, 0, 7}));
  struct Case {
    const char *style;
    const char *seen;  // geometry, then the pixels at (0,0) and (1,1); * is the picture
  };
  const Case cases[] = {
      {"/I0", "64x32 * *"},
      {"/I1", "64x32 * *"},
      {"/I2", "66x34 srgb(0,0,0) *"},
      {"/I3", "70x38 srgb(192,192,192) srgb(255,255,255)"},
      {"/I4", "64x32 * *"},
  };
  const std::string report = dir.file("report");
  std::string text = "export SDL_AUDIODRIVER=dummy\n";
  for (size_t i = 0; i < std::size(cases); ++i) {
    text += "'" + player + "' '" + clip + "' " + cases[i].style + " /X" + std::to_string(i * 100) + " /Y0 &\n";
  }
  // The last player started holds its connection until its Esc, in the last look.
  text += "waited_for $!\n";
  text +=
      "for i in $(seq 100); do [ $(xdotool search --onlyvisible --name '^MorvPlay$' | wc -l) -eq 5 ] && break;"
      " sleep 0.1; done\n"
      "sleep 0.5\n"
      "for w in $(xdotool search --onlyvisible --name '^MorvPlay$'); do\n"
      "  x=$(xdotool getwindowgeometry \"$w\" | awk '/Position/ {split($2, p, \",\"); print p[1]}')\n"
      "  g=$(xdotool getwindowgeometry \"$w\" | awk '/Geometry/ {print $2}')\n"
      // A slow start may not have drawn yet: shoot again until the picture is there.
      "  for t in $(seq 50); do\n"
      "    timeout 5 import -window \"$w\" '" + dir.file("shot") + "'$x.png\n"
      "    [ \"$(identify -format %k '" + dir.file("shot") + "'$x.png)\" -gt 8 ] && break; sleep 0.2\n"
      "  done\n"
      "  echo \"$x $g $(identify -format '%[pixel:p{0,0}] %[pixel:p{1,1}]' '" + dir.file("shot") + "'$x.png)\" >>'" +
      report + "'\n"
      "  xdotool key --window \"$w\" Escape Escape\n"
      "done\n"
      "wait\n";
  const std::string script = dir.file("styles.sh");
  write_all(script, display_script(text));
  EXPECT_EQ(run_under_xvfb(script), 0);
  std::map<int, std::vector<std::string>> seen;
  std::istringstream lines(read_text(report));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    int x = -1;
    words >> x;
    for (std::string word; words >> word;) seen[x].push_back(word);
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].style);
    std::istringstream words(cases[i].seen);
    const std::vector<std::string> &got = seen[static_cast<int>(i * 100)];
    size_t k = 0;
    for (std::string word; words >> word; ++k) {
      ASSERT_LT(k, got.size());
      if (word != "*") {
        EXPECT_EQ(as_srgb(got[k]), word);
      }
    }
  }
}

// Another client destroys the window during play: the player reports the X errors that
// brings and goes on. The clip ends as on a close request, the logo follows in the window
// opened again, and the player ends well.
TEST(PlayerRun, WindowDestroyedFromOutsideEndsThePlayUnderXvfb) {
  REQUIRE_PLAYER(player);
  if (!have_window_tools()) GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick's import is missing";
  TempDir dir;
  const std::string clip = dir.file("a.mrv");
  write_all(clip, make_clip(ClipSpec{64, 32, 600, 40, 0, 7}));  // 24 s unless ended
  const std::string dump = dir.file("a.raw");
  const std::string report = dir.file("report");
  const std::string err = dir.file("err");
  const std::string text =
      "SDL_AUDIODRIVER=dummy TOV_SCREEN_DUMP='" + dump + "' '" + player + "' '" + clip + "' 2>'" + err + "' &\n"
      "p=$!\n"
      "waited_for $p\n"
      "a=$(player_window)\n"
      "sleep 0.5\n"
      "xdotool windowclose \"$a\"\n"
      "b=$(player_window \"$a\")\n"
      "echo \"back ${b:-none}\" >'" + report + "'\n"
      "wait $p\n";
  const std::string script = dir.file("destroy.sh");
  write_all(script, display_script(text));
  EXPECT_EQ(run_under_xvfb(script), 0) << read_text(err);
  const std::string seen = read_text(report);
  EXPECT_EQ(seen.find("back none"), std::string::npos) << "no window for the logo";
  EXPECT_LT(dumped_canvases(dump, 64, 32), 600) << "the clip played on to its end";
}

// A stop signal at each moment of a run ends the player by that signal, with its window
// closed and one report to its owner: before the window is made and while it is made
// (then no window is ever shown, not even for a moment: the witness sees every window the
// server shows), during the play and the logo, while the error box or the summary waits
// for its button, and once the run is over and the program exits. SIGHUP counts as
// SIGTERM. The player holds itself at the moment (TOV_HOLD_AT) and gets the signal there.
TEST(PlayerRun, StopSignalsAtEveryMomentUnderXvfb) {
  REQUIRE_PLAYER(player);
  if (!have_window_tools()) GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick's import is missing";
  TempDir dir;
  // Two frames with sound, which keeps SDL's events running after the window has gone.
  const std::string clip = "'" + dir.file("a.mrv") + "'";
  write_all(dir.file("a.mrv"), make_clip(ClipSpec{64, 32, 2, 40, 11025, 7}));
  const std::string missing = "'" + dir.file("missing.mrv") + "'";
  struct Moment {
    const char *name;
    const char *hold;  // the moment the player holds itself at
    std::string arguments;
    bool shows;  // the window has been shown, with a picture, by then
  };
  const Moment moments[] = {
      {"before the window", "window", clip, false},
      {"while the window is made", "renderer", clip, false},
      {"playing", "play", clip, true},
      {"logo", "logo", clip, true},
      {"error box", "box", clip + " " + missing, true},
      {"summary box", "box", clip + " /S", true},
      {"exit", "exit", clip, true},
  };
  const std::pair<const char *, int> signals[] = {{"TERM", SIGTERM}, {"INT", SIGINT}, {"HUP", SIGHUP}};
  struct Row {
    std::string name;
    int signal;
    bool shows;
    std::string dump;
    std::unique_ptr<platform::ChannelReceiver> owner;
  };
  std::vector<Row> rows;
  // A witness holds the display from first to last, so the server never resets between
  // runs; after each run it is given the run's number, which it prints once it has
  // printed every window shown before (marked).
  const std::string maps = dir.file("maps");
  std::string text = "mkfifo '" + dir.file("marks") + "'\n"
                     "'" TOV_BUILD_DIR "/tests/tools/window_maps' <'" + dir.file("marks") + "' >'" + maps + "' & m=$!\n"
                     "exec 3>'" + dir.file("marks") + "'\n"
                     "for i in $(seq 100); do grep -q watching '" + maps + "' && break; sleep 0.05; done\n"
                     "marked() { local i; echo \"$1\" >&3; for i in $(seq 200); do grep -qx \"$1\" '" + maps +
                     "' && return; sleep 0.05; done; echo \"the witness never printed $1\" >&2; exit 3; }\n";
  uint64_t owner = 0x60000000ull + static_cast<uint64_t>(getpid()) * 64;
  for (const Moment &moment : moments) {
    for (const auto &[signal_name, signal] : signals) {
      Row row{std::string(moment.name) + ", SIG" + signal_name, signal, moment.shows,
              dir.file("dump" + std::to_string(rows.size())), platform::ChannelReceiver::open(++owner)};
      ASSERT_NE(row.owner, nullptr);
      // SIGINT as a program started from a terminal has it (a shell's background job
      // without job control ignores it, and with job control the shell's wait ends at
      // the hold).
      text += "env --default-signal=INT SDL_AUDIODRIVER=dummy TOV_HOLD_AT=" + std::string(moment.hold) + " TOV_SCREEN_DUMP='" + row.dump +
              "' '" + player + "' " + moment.arguments + " /J /#" + std::to_string(owner) + " &\n"
              "p=$!\n"
              "held $p\n"
              "kill -" + signal_name + " $p; kill -CONT $p\n"
              "ended $p 15; echo $status >>'" + dir.file("report") + "'\n"
              "marked 'run " + std::to_string(rows.size()) + "'\n";
      rows.push_back(std::move(row));
    }
  }
  text += "kill $m\nexit 0\n";
  const std::string script = dir.file("signals.sh");
  write_all(script, display_script(text));
  EXPECT_EQ(run_under_xvfb(script), 0);
  std::istringstream statuses(read_text(dir.file("report")));
  // The windows each run showed: the witness's lines up to the run's number.
  std::istringstream witness(read_text(maps));
  for (Row &row : rows) {
    SCOPED_TRACE(row.name);
    const std::string mark = "run " + std::to_string(&row - rows.data());
    int shown_windows = 0;
    std::string line;
    while (std::getline(witness, line) && line != mark) shown_windows += line.rfind("map ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(line, mark) << "the witness's lines end early";
    EXPECT_EQ(shown_windows > 0, row.shows) << shown_windows << " windows shown";
    int status = -1;
    statuses >> status;
    EXPECT_EQ(status, 128 + row.signal);
    int reports = 0;
    platform::ChannelMessage message;
    while (row.owner->receive(message, reports == 0 ? 2000 : 100)) ++reports;
    EXPECT_EQ(reports, 1) << "reports to the owner";
    const bool pictured = std::filesystem::exists(row.dump) && std::filesystem::file_size(row.dump) > 0;
    EXPECT_EQ(pictured, row.shows) << "the window showed a picture";
  }
}

// A player started with SIGINT ignored (a background job of a shell without job control)
// or SIGHUP ignored (under nohup) plays on when that signal comes, and ends by itself
// after the logo.
TEST(PlayerRun, AnIgnoredStopSignalStaysIgnoredUnderXvfb) {
  REQUIRE_PLAYER(player);
  if (!have_window_tools()) GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick's import is missing";
  TempDir dir;
  const std::string clip = dir.file("a.mrv");
  write_all(clip, make_clip(ClipSpec{64, 32, 50, 40, 11025, 7}));  // 2 s
  for (const char *signal : {"INT", "HUP"}) {
    SCOPED_TRACE(std::string("SIG") + signal);
    const std::string dump = dir.file(std::string(signal) + ".raw");
    const std::string report = dir.file(std::string(signal) + ".report");
    const std::string text =
        "SDL_AUDIODRIVER=dummy TOV_SCREEN_DUMP='" + dump + "' sh -c \"trap '' " + signal + "; exec '" + player +
        "' '" + clip + "' /J\" &\n"
        "p=$!\n"
        "waited_for $p\n"
        "a=$(player_window)\n"
        "kill -" + signal + " $p\n"
        "ended $p 30; echo $status >'" + report + "'\n"
        "exit 0\n";
    const std::string script = dir.file("ignored.sh");
    write_all(script, display_script(text));
    EXPECT_EQ(run_under_xvfb(script), 0);
    EXPECT_EQ(read_text(report), "0\n");
    // The logo (208 x 200) follows only a clip that played to its end.
    EXPECT_GT(dumped_canvases(dump, 208, 200), 0) << "the clip did not play to its end";
  }
}

// On a bare X server (no window manager to hand the keyboard over) each box the player
// shows takes the keyboard while it is up: Return, typed wherever the pointer is,
// answers it. The error box comes over the open player window, the summary after it has
// gone; the player then ends by itself.
TEST(PlayerRun, ReturnAnswersTheBoxesUnderXvfb) {
  REQUIRE_PLAYER(player);
  if (!have_window_tools()) GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick's import is missing";
  TempDir dir;
  const std::string clip = dir.file("short.mrv");
  write_all(clip, make_clip(ClipSpec{64, 32, 2, 40, 0, 7}));
  const std::string missing = "'" + dir.file("missing.mrv") + "'";
  struct Case {
    const char *name;
    std::string arguments;
    const char *find_box;  // prints the box's window id
  };
  const Case cases[] = {
      {"error box", "'" + clip + "' " + missing + " /J", "player_window \"$(player_window)\""},
      {"summary", "'" + clip + "' /S /J",
       "for i in $(seq 100); do xdotool search --onlyvisible --name '^Morvel Summary$' && break; sleep 0.1; done"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string report = dir.file("report");
    const std::string shot = dir.file("box.png");
    std::filesystem::remove(report);
    std::filesystem::remove(shot);
    const std::string text =
        "SDL_AUDIODRIVER=dummy '" + player + "' " + c.arguments + " &\n"
        "p=$!\n"
        "waited_for $p\n"
        "b=$(" + c.find_box + " | head -1)\n"
        "xdotool mousemove 1020 760\n"
        "sleep 0.3\n"
        "import -window \"$b\" '" + shot + "'\n"
        "xdotool key Return\n"
        "ended $p 15; echo \"${b:-none} $status\" >'" + report + "'\n"
        "exit 0\n";
    const std::string script = dir.file("box.sh");
    write_all(script, display_script(text));
    EXPECT_EQ(run_under_xvfb(script), 0);
    std::string box;
    int status = -1;
    std::istringstream(read_text(report)) >> box >> status;
    EXPECT_NE(box, "none") << "no box came";
    EXPECT_EQ(status, 0) << "Return did not answer the box";
    EXPECT_TRUE(std::filesystem::exists(shot) && std::filesystem::file_size(shot) > 0);
  }
}

// The keyboard after a player window: a second player takes the focus from the first and
// gives it back when it ends, so that keys typed then reach the first (its Esc presses
// end it) wherever the pointer is.
TEST(PlayerRun, FocusGoesBackWhenAPlayerWindowClosesUnderXvfb) {
  REQUIRE_PLAYER(player);
  if (!have_window_tools()) GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick's import is missing";
  TempDir dir;
  const std::string long_clip = dir.file("long.mrv");
  write_all(long_clip, make_clip(ClipSpec{64, 32, 600, 40, 0, 7}));  // 24 s unless ended
  const std::string clip = dir.file("short.mrv");
  write_all(clip, make_clip(ClipSpec{64, 32, 2, 40, 0, 7}));
  const std::string report = dir.file("report");
  const std::string text =
      "export SDL_AUDIODRIVER=dummy\n"
      "'" + player + "' '" + long_clip + "' /J &\n"
      "pa=$!\n"
      "waited_for $pa\n"
      "a=$(player_window)\n"
      "sleep 0.5\n"
      // The pointer away from both windows: a focus that follows it would reach neither.
      "xdotool mousemove 1000 700\n"
      "'" + player + "' '" + clip + "' /X0 /Y0 /J\n"
      "echo \"first $a focus $(xdotool getwindowfocus 2>/dev/null || echo none)\" >'" + report + "'\n"
      // The first Esc ends the clip, the second the logo that follows it.
      "xdotool key Escape; sleep 0.3; xdotool key Escape\n"
      "ended $pa 10; echo \"ended $status\" >>'" + report + "'\n"
      "exit 0\n";
  const std::string script = dir.file("focus_back.sh");
  write_all(script, display_script(text));
  EXPECT_EQ(run_under_xvfb(script), 0);
  std::string first, a, focus_word, focus, ended_word;
  int ended = -1;
  std::istringstream words(read_text(report));
  words >> first >> a >> focus_word >> focus >> ended_word >> ended;
  EXPECT_EQ(focus, a) << read_text(report);
  EXPECT_EQ(ended, 0) << "keys did not reach the first player\n" << read_text(report);
}

// The display resolutions /D1 to /D4 on a bare Xvfb, which offers only its own screen's
// 1024 x 768: /D4 plays full screen in that mode, the picture unscaled in its middle; the
// others fail quietly and play in the window. Either way the picture shows (shots of the
// whole screen kept in TOV_SHOTS).
TEST(PlayerRun, DisplayResolutionsShowThePictureUnderXvfb) {
  REQUIRE_PLAYER(player);
  if (!have_window_tools()) GTEST_SKIP() << "xvfb-run, xdotool or ImageMagick's import is missing";
  TempDir dir;
  const std::string clip = dir.file("a.mrv");
  write_all(clip, make_clip(ClipSpec{320, 240, 600, 40, 0, 7}));  // 24 s unless ended
  const char *folder = std::getenv("TOV_SHOTS");
  const std::filesystem::path shots = folder != nullptr ? folder : dir.path();
  std::filesystem::create_directories(shots);
  struct Case {
    const char *mode;
    const char *window;  // place and size of the player window
  };
  const Case cases[] = {
      {"/D1", "352,264 320x240"},
      {"/D2", "352,264 320x240"},
      {"/D3", "352,264 320x240"},
      {"/D4", "0,0 1024x768"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string shot = (shots / (std::string("resolution_") + (c.mode + 1) + ".png")).string();
    std::filesystem::remove(shot);
    const std::string report = dir.file("report");
    // The colours of the screen's middle, where the clip shows, and of the corner above
    // and left of it.
    const std::string middle = "$(convert '" + shot + "' -crop 320x240+352+264 -format %k info:)";
    const std::string corner = "$(convert '" + shot + "' -crop 352x264+0+0 -format %k info:)";
    const std::string text =
        "SDL_AUDIODRIVER=dummy '" + player + "' '" + clip + "' " + c.mode + " /J &\n" +
        "p=$!\n"
        "waited_for $p\n"
        "a=$(player_window)\n"
        // The first pictures can be slow to come on a loaded machine: shoot until the
        // middle shows the clip.
        "for i in $(seq 40); do sleep 0.25; import -window root '" + shot + "'; [ " + middle + " -gt 20 ] && break; done\n"
        "echo \"$(xdotool getwindowgeometry \"$a\" | awk '/Position/ {print $2} /Geometry/ {print $2}' | tr '\\n' ' ')"
        "$(identify -format '%w %h' '" + shot + "') " + middle + " " + corner + "\" >'" + report + "'\n"
        "xdotool key --window \"$a\" Escape Escape\n"
        "wait $p\n";
    const std::string script = dir.file("resolution.sh");
    write_all(script, display_script(text));
    EXPECT_EQ(run_under_xvfb(script), 0);
    std::vector<std::string> got;
    std::istringstream words(read_text(report));
    for (std::string word; words >> word;) got.push_back(word);
    ASSERT_EQ(got.size(), 6u) << read_text(report);
    EXPECT_EQ(got[0] + " " + got[1], c.window);
    EXPECT_EQ(got[2] + " " + got[3], "1024 768");
    // The clip's dozens of colours in the middle, nothing but black in the corner.
    EXPECT_GT(std::stoi(got[4]), 20);
    EXPECT_EQ(got[5], "1");
  }
}

}  // namespace
}  // namespace tov::test
