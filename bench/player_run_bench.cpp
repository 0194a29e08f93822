// The whole player as fast as it goes ("/F /N /S") on a 640 x 480 clip under SDL's
// dummy drivers and on an X display, at 1x and 2x, against the decoder alone on the same
// clip in the same run. The player's figure is the summary's "Frame rate obtained".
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

std::string clip_file() {
  static const std::string name = [] {
    const auto path = std::filesystem::temp_directory_path() / "tov_player_bench.mrv";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(clip().data()),
                                                static_cast<std::streamsize>(clip().size()));
    return path.string();
  }();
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

// Runs the player on the clip with the environment given first; its frame rate. On a
// display the summary is a box that waits for its button: it is read from the box trace
// and the player stopped there.
void run_player(benchmark::State &state, const std::string &environment, bool on_display) {
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  const auto player = self.parent_path().parent_path() / "bin" / "MorvPlw";
  const std::string err = (std::filesystem::temp_directory_path() / "tov_player_bench.err").string();
  const std::string zoom = state.range(0) == 2 ? " /W-2 /H-2" : "";
  double fps = 0;
  clip_file();
  for (auto _ : state) {
    std::string command = environment + " SDL_AUDIODRIVER=dummy TOV_BOX_TRACE=1 '" + player.string() + "' '" +
                          clip_file() + "' /F /N /S" + zoom + " 2>'" + err + "'";
    if (on_display) {
      command = "bash -c \"" + command + " & p=\\$!; while kill -0 \\$p 2>/dev/null; do grep -q 'box: ' '" + err +
                "' && kill \\$p; sleep 0.05; done\"";
    }
    if (std::system(command.c_str()) != 0 && !on_display) state.SkipWithError("the player failed");
    std::stringstream text;
    text << std::ifstream(err).rdbuf();
    const std::string summary = text.str();
    const size_t at = summary.find("Frame rate obtained: ");
    if (at != std::string::npos) fps = std::stod(summary.substr(at + 21));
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

}  // namespace

BENCHMARK(DecoderAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Player)->Arg(1)->Arg(2)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(PlayerOnX)->ArgsProduct({{1, 2}, {0, 1}})->Iterations(3)->Unit(benchmark::kMillisecond);
