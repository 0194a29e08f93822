// The whole player as fast as it goes ("/F /N /S") on a 640 x 480 clip under SDL's
// dummy drivers and on an X display, at 1x and 2x, against the decoder alone on the same
// clip in the same run. The player's figure is the summary's "Frame rate obtained". Then how well it keeps
// time: a 10 s clip at 15 frames per second with sound, on each sound driver, with the
// summary's playback time, frame rate, skipped frames and sound skips.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "morvel/morvel_frame_decoder.h"
#include "morvel/morvel_handle.h"
#include "morvel/morvel_output.h"
#include "support/morvel_clip.h"

namespace {

constexpr uint32_t kFrames = 120;

const std::vector<uint8_t> &clip() {
  static const std::vector<uint8_t> bytes = tov::test::make_clip(tov::test::ClipSpec{640, 480, kFrames, 40, 0, 9});
  return bytes;
}

// Writes a clip into the temporary folder; its name there.
std::string write_clip(const std::string &file, const std::vector<uint8_t> &bytes) {
  const std::string name = (std::filesystem::temp_directory_path() / file).string();
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return name;
}

std::string clip_file() {
  static const std::string name = write_clip("tov_player_bench.mrv", clip());
  return name;
}

void DecoderAlone(benchmark::State &state) {
  std::vector<uint8_t> buffer(640 * 480);
  clip();  // made before the timing
  for (auto _ : state) {
    tov::MorvHandle *h = tov::MorvOpen(tov::MorvSource::memory(clip().data(), clip().size()), 0, 0);
    tov::MorvSetOutputBuffer(h, 0, 0, 640, 480, buffer.data(), 0);
    for (uint32_t f = 0; f < kFrames; ++f) {
      tov::MorvDecodeFrame(h);
      if (f + 1 < kFrames) tov::MorvAdvanceFrame(h);
    }
    benchmark::DoNotOptimize(buffer.data());
    tov::MorvClose(h);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(kFrames) * static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
}

// Runs the player on a clip with the switches, the environment given first; its summary,
// empty on a failure. On a display the summary is a box that waits for its button: it is
// read from the box trace and the player stopped there.
std::string player_summary(const std::string &clip, const std::string &switches,
                           const std::string &environment = "SDL_VIDEODRIVER=dummy DISPLAY=", bool on_display = false) {
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  const auto player = self.parent_path().parent_path() / "bin" / "MorvPlw";
  const std::string err = (std::filesystem::temp_directory_path() / "tov_player_bench.err").string();
  std::string command = environment + " SDL_AUDIODRIVER=dummy TOV_BOX_TRACE=1 '" + player.string() + "' '" + clip +
                        "' " + switches + " 2>'" + err + "'";
  if (on_display) {
    command = "bash -c \"" + command + " & p=\\$!; while kill -0 \\$p 2>/dev/null; do grep -q 'box: ' '" + err +
              "' && kill \\$p; sleep 0.05; done\"";
  }
  if (std::system(command.c_str()) != 0 && !on_display) return {};
  std::stringstream text;
  text << std::ifstream(err).rdbuf();
  return text.str();
}

// A figure of the summary, 0 when it is missing.
double summary_figure(const std::string &summary, const std::string &label) {
  const size_t at = summary.find(label + ": ");
  return at == std::string::npos ? 0 : std::stod(summary.substr(at + label.size() + 2));
}

// The player's frame rate with the zoom of argument 0 (1x or 2x).
void run_player(benchmark::State &state, const std::string &environment, bool on_display) {
  const std::string zoom = state.range(0) == 2 ? " /W-2 /H-2" : "";
  double fps = 0;
  clip_file();
  for (auto _ : state) {
    const std::string summary = player_summary(clip_file(), "/F /N /S" + zoom, environment, on_display);
    if (summary.empty()) state.SkipWithError("the player failed");
    fps = summary_figure(summary, "Frame rate obtained");
  }
  state.counters["fps"] = fps;
}

void Player(benchmark::State &state) { run_player(state, "SDL_VIDEODRIVER=dummy DISPLAY=", false); }

// On the X display the bench runs under (xvfb-run), with the player's own software
// renderer (0) and, for comparison in the same run, SDL's GL renderer with framebuffer
// acceleration chosen through the environment (1).
void PlayerOnX(benchmark::State &state) {
  if (std::getenv("DISPLAY") == nullptr || std::getenv("DISPLAY")[0] == 0) {
    state.SkipWithError("no X display");
    return;
  }
  run_player(state, state.range(1) == 0 ? "SDL_VIDEODRIVER=x11"
                                        : "SDL_VIDEODRIVER=x11 SDL_RENDER_DRIVER=opengl SDL_FRAMEBUFFER_ACCELERATION=1",
             true);
}

// 150 frames of 66.67 ms with an 8-bit mono track at 22,050 Hz: 10 s at 15 frames per
// second. Argument 1 plays through the looping-buffer driver ("/Z").
void TenSecondsAtFifteenFrames(benchmark::State &state) {
  static const std::string clip =
      write_clip("tov_player_bench_ten.mrv", tov::test::make_clip(tov::test::ClipSpec{160, 120, 150, -6667, 22050, 3}));
  const std::string driver = state.range(0) == 1 ? " /Z" : "";
  std::string summary;
  for (auto _ : state) {
    summary = player_summary(clip, "/S /J" + driver);
    if (summary.empty()) state.SkipWithError("the player failed");
  }
  state.counters["playback_s"] = summary_figure(summary, "Total playback time");
  state.counters["fps"] = summary_figure(summary, "Frame rate obtained");
  state.counters["frames"] = summary_figure(summary, "Total frames played");
  state.counters["skipped_frames"] = summary_figure(summary, "Skipped frames");
  state.counters["sound_skips"] = summary_figure(summary, "Sound skips");
}

}  // namespace

BENCHMARK(DecoderAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Player)->Arg(1)->Arg(2)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(PlayerOnX)->ArgsProduct({{1, 2}, {0, 1}})->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(TenSecondsAtFifteenFrames)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
