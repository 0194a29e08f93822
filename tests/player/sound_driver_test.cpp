// The two sound drivers on a fake device with a clock of its own, and the SDL2 device
// under its disk and dummy drivers.
#include <SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/temp_dir.h"
#include "platform/sound/sound_output.h"
#include "player/sound_drivers.h"

namespace tov::player {
namespace {

using platform::SoundFormat;

// A device that plays only when the test moves its clock, and a timer the test ticks.
struct FakeDevice {
  // The clock runs on from test to test, as reset leaves it alone, so tests must compare
  // differences and not absolute times.
  static inline uint32_t now = 5000;
  static inline bool open_ok = true;
  // A stuck device opens normally and its clock moves, but it asks for no sound.
  static inline bool stuck = false;
  static inline bool is_open = false;
  static inline SoundFormat format;
  static inline uint64_t frames_played = 0;  // whole frames, so no rounding drifts
  static inline uint64_t ms_played = 0;
  // Everything the mixer delivered since the last reset, across closes and reopenings.
  static inline std::vector<uint8_t> output;
  static inline void (*timer)() = nullptr;

  // Leaves is_open and the play counters as they are; open restarts the counters.
  static void reset() {
    open_ok = true;
    stuck = false;
    output.clear();
    timer = nullptr;
  }
  static bool init() { return true; }
  // A refused open changes nothing. A successful one restarts both counters, because the frame
  // count in advance is worked out from the format's rate.
  static bool open(const SoundFormat &wanted) {
    if (!open_ok) return false;
    format = wanted;
    is_open = true;
    frames_played = 0;
    ms_played = 0;
    return true;
  }
  static void close() { is_open = false; }
  static uint32_t now_ms() { return now; }
  static void advance(uint32_t ms) {
    // Time passes even when the device is closed or stuck; otherwise a driver waiting for a
    // timeout would wait for ever.
    now += ms;
    if (!is_open || stuck) return;
    ms_played += ms;
    // Takes the total due so far minus what was already played, so fractions carry over. At 11025
    // Hz, 5 ms is 55.125 frames: single steps give 55, but after 40 ms the total is 441, not 8 *
    // 55 = 440.
    const uint64_t frames = ms_played * format.rate / 1000 - frames_played;
    frames_played += frames;
    // Two bytes per sample: the device side is 16-bit whatever the track's own format is.
    std::vector<uint8_t> bytes(frames * format.channels * 2);
    platform::sound_output_mix(bytes.data(), static_cast<uint32_t>(bytes.size()));
    output.insert(output.end(), bytes.begin(), bytes.end());
  }
  // Starts no thread. It only keeps the callback, which the fixture's run calls at the right
  // moments, so the timer cannot race with the test.
  static bool start_timer(uint32_t period_ms, void (*service)()) {
    EXPECT_EQ(period_ms, 75u);
    timer = service;
    return true;
  }
  static void stop_timer() { timer = nullptr; }
};

// The entries are positional. FakeDevice::advance serves as the backend's way to wait, so a driver
// that waits moves the fake clock and plays sound instead of sleeping.
constexpr platform::SoundDeviceBackend kFakeBackend{FakeDevice::init,    FakeDevice::open,  FakeDevice::close,
                                                    FakeDevice::now_ms,  FakeDevice::advance,
                                                    FakeDevice::start_timer, FakeDevice::stop_timer};

// A track as the decoder leaves it, with its ring.
struct TestTrack {
  // Sets up an empty ring: both positions at the start and nothing buffered. The track points into
  // this object's own vector, so a copy would still point at the original's bytes; pass it by
  // reference.
  TestTrack(uint32_t rate, bool sixteen_bit, bool stereo, uint32_t ring_size = 65536) : ring(ring_size) {
    track.ring_start = ring.data();
    track.ring_end = ring.data() + ring.size();
    track.read_position = track.write_position = ring.data();
    track.ring_size = ring_size;
    track.playback_rate = rate;
    track.sixteen_bit = sixteen_bit ? 1 : 0;
    track.stereo = stereo ? 1 : 0;
    // For 22050 Hz, stereo and 16-bit this is 22050 * 2 * 2 = 88200.
    track.bytes_per_second = rate * (stereo ? 2 : 1) * (sixteen_bit ? 2 : 1);
  }
  // The decoder's side: writes PCM into the free part of the ring.
  void feed(const std::vector<uint8_t> &pcm) {
    // Without this check a feed that is too large would overwrite sound not yet taken. A failure
    // leaves feed only, not the calling test.
    ASSERT_LE(pcm.size() + track.bytes_buffered.load(), ring.size());
    for (const uint8_t byte : pcm) {
      *track.write_position++ = byte;
      // ring_end is one past the last byte, so the position wraps before the next write.
      if (track.write_position == track.ring_end) track.write_position = track.ring_start;
    }
    // The count is raised after the bytes are in place, with release order, so a thread that reads
    // it with acquire also sees those bytes.
    track.bytes_buffered.fetch_add(static_cast<uint32_t>(pcm.size()), std::memory_order_release);
  }
  std::vector<uint8_t> ring;
  MorvSoundTrack track{};
};

// 16-bit samples that are never 0, so leading silence can be told from sound.
std::vector<uint8_t> pcm16(size_t bytes, uint32_t seed) {
  std::vector<uint8_t> pcm(bytes);
  for (size_t i = 0; i < bytes; i += 2) {
    // The value lies between 1 and 30000, so it fits a positive sample. The first one for seed 1
    // is 1 + 1009 = 1010, stored as F2 03. Different seeds shift the pattern, which lets a test
    // tell two feeds apart.
    const auto sample = static_cast<uint16_t>(1 + ((i / 2 * 37 + seed * 1009) % 30000));
    pcm[i] = static_cast<uint8_t>(sample);
    // An odd size ends on half a sample, which has no high byte to store.
    if (i + 1 < bytes) pcm[i + 1] = static_cast<uint8_t>(sample >> 8);
  }
  return pcm;
}

std::vector<uint8_t> without_leading_silence(const std::vector<uint8_t> &bytes) {
  auto first = std::find_if(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; });
  // Rounds down to a whole sample, because a sample's low byte may be 0: for 0x0100, stored as 00
  // 01 at offset 100, the first nonzero byte is at 101 and the cut must be at 100.
  const auto skip = (first - bytes.begin()) & ~ptrdiff_t{1};
  return {bytes.begin() + skip, bytes.end()};
}

bool starts_with(const std::vector<uint8_t> &bytes, const std::vector<uint8_t> &prefix) {
  // The size is tested first, since std::equal would otherwise read past the end of the shorter
  // vector.
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// Puts the fake device under the drivers for each test and takes it away afterwards, so the SDL
// tests further down do not run on it.
class SoundDrivers : public testing::Test {
 protected:
  void SetUp() override {
    FakeDevice::reset();
    platform::sound_output_set_backend(&kFakeBackend);
  }
  void TearDown() override { platform::sound_output_set_backend(nullptr); }

  // Runs the device for ms in 5 ms steps, with the timer every 75 ms and the decoder's
  // service and position reads in between; the position must never go backwards.
  void run(const MorvSoundDriver &driver, TestTrack &t, uint32_t ms, uint32_t &last_position) {
    // The period of 75 ms falls on every fifteenth step. Counting starts afresh with each call, so
    // ms should be a multiple of 5 to be covered fully.
    for (uint32_t elapsed = 5; elapsed <= ms; elapsed += 5) {
      FakeDevice::advance(5);
      if (elapsed % 75 == 0 && FakeDevice::timer != nullptr) FakeDevice::timer();
      driver.service();
      const uint32_t position = driver.played_position(&t.track);
      // The position is kept by the caller, so the check spans several calls. The caller must set
      // it to 0 after a restart. A failure ends this helper but not the test.
      ASSERT_GE(position, last_position) << "at " << FakeDevice::now;
      last_position = position;
    }
  }
};

TEST_F(SoundDrivers, OutputSizesFollowTheByteRate) {
  TestTrack a(22050, true, true);
  TestTrack b(22050, true, true);
  ASSERT_TRUE(direct_sound_driver().open(&a.track, 0));
  ASSERT_TRUE(wave_out_driver().open(&b.track, 0));
  // The track runs at 88200 bytes per second. Half of that is 44100, and the next multiple of 4096
  // is 11 * 4096 = 45056.
  EXPECT_EQ(direct_sound_buffer_size(&a.track), 45056u);
  // A quarter second is 22050 bytes, and the next multiple of 4096 is 6 * 4096 = 24576.
  EXPECT_EQ(wave_out_block_size(&b.track), 24576u);
  EXPECT_EQ(FakeDevice::format.rate, 22050u);
  wave_out_driver().close(&b.track);
  direct_sound_driver().close(&a.track);
  // Both tracks shared the one device, so it is checked after the second close.
  EXPECT_FALSE(FakeDevice::is_open);
}

TEST_F(SoundDrivers, WaveOutPlaysInOrderRunsDryAndRestartsAtZero) {
  TestTrack t(8000, true, false);
  const MorvSoundDriver &driver = wave_out_driver();
  ASSERT_TRUE(driver.open(&t.track, 0));
  // At 16,000 bytes per second this is 1.25 seconds of sound, so the track is still playing after
  // the first run of 1000 ms and finished after the second.
  const std::vector<uint8_t> pcm = pcm16(20000, 1);
  // Both blocks are idle at the start: the first pass reports the track dry once.
  t.feed(pcm);
  driver.service();
  // exchange reads the flag and clears it, so the later checks see only new reports.
  EXPECT_EQ(t.track.ran_dry.exchange(0), 1u);
  uint32_t position = 0;
  run(driver, t, 1000, position);
  EXPECT_EQ(t.track.ran_dry.load(), 0u);
  run(driver, t, 1000, position);
  EXPECT_EQ(position, pcm.size());
  EXPECT_EQ(t.track.ran_dry.load(), 1u);
  EXPECT_TRUE(starts_with(without_leading_silence(FakeDevice::output), pcm));

  driver.restart(&t.track);
  EXPECT_EQ(driver.played_position(&t.track), 0u);
  const std::vector<uint8_t> more = pcm16(4000, 2);
  t.feed(more);
  // Restart takes the position back to 0, which run would otherwise reject as a step backwards.
  position = 0;
  run(driver, t, 600, position);
  EXPECT_EQ(position, more.size());
  const auto output = without_leading_silence(FakeDevice::output);
  // The output still holds the first sound as well, so the second is searched for rather than
  // expected at the start.
  EXPECT_TRUE(std::search(output.begin(), output.end(), more.begin(), more.end()) != output.end());
  driver.close(&t.track);
}

TEST_F(SoundDrivers, StuckOrMissingDeviceIsRefused) {
  TestTrack t(8000, true, false);
  FakeDevice::stuck = true;
  const uint32_t start = FakeDevice::now;
  EXPECT_FALSE(wave_out_driver().open(&t.track, 0));
  // The time is measured on the fake clock, which here moves only through the driver's own
  // waiting: it gives up after about a second.
  EXPECT_GE(FakeDevice::now - start, 1000u);
  EXPECT_LT(FakeDevice::now - start, 1100u);
  EXPECT_FALSE(FakeDevice::is_open) << "the broken device is given up";
  FakeDevice::stuck = false;
  // Now the device itself refuses to open, and both drivers must pass that on.
  FakeDevice::open_ok = false;
  EXPECT_FALSE(wave_out_driver().open(&t.track, 0));
  EXPECT_FALSE(direct_sound_driver().open(&t.track, 0));
}

TEST_F(SoundDrivers, DirectSoundPlaysStopsOnSilenceAndResumesFromZero) {
  // 16,000 bytes per second: an 8,192-byte buffer. 3,000 bytes then silence end the
  // first run inside the buffer; 7,000 more bytes make the next silence region wrap.
  TestTrack t(8000, true, false);
  const MorvSoundDriver &driver = direct_sound_driver();
  ASSERT_TRUE(driver.open(&t.track, 0));
  ASSERT_NE(FakeDevice::timer, nullptr);
  const std::vector<uint8_t> first = pcm16(3000, 3);
  t.feed(first);
  uint32_t position = 0;
  // The 3,000 bytes last 187.5 ms, so most of this run is the silence after them.
  run(driver, t, 1200, position);
  EXPECT_EQ(t.track.ran_dry.load(), 1u);
  EXPECT_EQ(position, first.size());
  const std::vector<uint8_t> after_first = without_leading_silence(FakeDevice::output);
  // Has to stop the test on failure, because the next check steps 3000 bytes into the vector.
  ASSERT_TRUE(starts_with(after_first, first));
  // Everything after the sound up to now is silence: the buffer stopped.
  EXPECT_TRUE(std::all_of(after_first.begin() + 3000, after_first.end(), [](uint8_t b) { return b == 0; }));

  // Cleared by hand so that the second dry report can be told from the first.
  t.track.ran_dry.store(0);
  const std::vector<uint8_t> second = pcm16(7000, 4);
  t.feed(second);
  run(driver, t, 1500, position);
  EXPECT_EQ(t.track.ran_dry.load(), 1u);
  // The position goes on counting across the stop: 3000 + 7000 = 10000. Only restart takes it back
  // to 0.
  EXPECT_EQ(position, first.size() + second.size());
  const auto output = without_leading_silence(FakeDevice::output);
  // Starts after the first sound. The whole 7,000 bytes must appear unbroken.
  const auto found = std::search(output.begin() + 3000, output.end(), second.begin(), second.end());
  ASSERT_NE(found, output.end()) << "the second run plays whole, from the buffer's start";
  EXPECT_TRUE(std::all_of(found + 7000, output.end(), [](uint8_t b) { return b == 0; }));

  driver.restart(&t.track);
  EXPECT_EQ(driver.played_position(&t.track), 0u);
  driver.close(&t.track);
  EXPECT_EQ(FakeDevice::timer, nullptr);
}

TEST_F(SoundDrivers, DirectSoundServesAtMostOncePer10Ms) {
  TestTrack t(8000, true, false);
  const MorvSoundDriver &driver = direct_sound_driver();
  ASSERT_TRUE(driver.open(&t.track, 0));
  // Moves well past the 10 ms limit first, so that the next service call is sure to be let
  // through. The test does not tick the timer, so only its own calls move data.
  FakeDevice::advance(20);
  t.feed(pcm16(1000, 5));
  driver.service();
  EXPECT_EQ(t.track.bytes_buffered.load(), 0u);
  t.feed(pcm16(1000, 6));
  FakeDevice::advance(5);
  driver.service();
  EXPECT_EQ(t.track.bytes_buffered.load(), 1000u) << "a second call within 10 ms does nothing";
  // Makes exactly 10 ms since the last service that did work, which is already enough.
  FakeDevice::advance(5);
  driver.service();
  EXPECT_EQ(t.track.bytes_buffered.load(), 0u);
  driver.close(&t.track);
}

TEST_F(SoundDrivers, OffGivesTheDeviceUpAndOnTakesItAgain) {
  // Each driver gets a fresh track, here 8-bit stereo, and starts and ends with the device closed.
  for (const MorvSoundDriver *driver : {&wave_out_driver(), &direct_sound_driver()}) {
    TestTrack t(11025, false, true);
    ASSERT_TRUE(driver->open(&t.track, 0));
    EXPECT_TRUE(FakeDevice::is_open);
    driver->off(&t.track);
    EXPECT_FALSE(FakeDevice::is_open);
    ASSERT_TRUE(driver->on(&t.track));
    EXPECT_TRUE(FakeDevice::is_open);
    driver->close(&t.track);
    EXPECT_FALSE(FakeDevice::is_open);
  }
}

TEST(SoundDriverInstall, FirstDriverStays) {
  // Each check runs in a fresh process (the test program started again), where no
  // driver has been installed yet by an earlier test.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code: 0 only if the first install succeeded, the other
  // driver was refused and the first is still in place.
  EXPECT_EXIT(
      {
        const bool first = MorvInstallWaveOutDriver();
        const bool second = MorvInstallDirectSoundDriver(nullptr);
        std::exit(first && !second && morv_sound_driver() == &wave_out_driver() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // Installing the same driver again counts as success; only a different one is refused.
  EXPECT_EXIT(
      {
        const bool first = MorvInstallDirectSoundDriver(nullptr);
        const bool again = MorvInstallDirectSoundDriver(nullptr);
        const bool second = MorvInstallWaveOutDriver();
        std::exit(first && again && !second && morv_sound_driver() == &direct_sound_driver() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

// Restarts SDL's audio with the named driver.
void use_sdl_audio(const char *driver) {
  // SDL reads SDL_AUDIODRIVER when its audio starts, so a running subsystem has to be shut down
  // for the new name to count.
  if (SDL_WasInit(SDL_INIT_AUDIO) != 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  setenv("SDL_AUDIODRIVER", driver, 1);
}

TEST(SdlSoundOutput, DiskDeviceGetsTheTrackInOrderWithoutGaps) {
  test::TempDir dir;
  const std::string file = dir.file("sound.raw");
  // Must be set before the driver opens the device, as SDL's disk driver takes its file name from
  // here.
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  use_sdl_audio("disk");
  TestTrack t(22050, true, false);
  const MorvSoundDriver &driver = wave_out_driver();
  ASSERT_TRUE(driver.open(&t.track, 0)) << SDL_GetError();
  const std::vector<uint8_t> pcm = pcm16(22050, 7);  // half a second
  t.feed(pcm);
  // Keeps a device that makes no progress from hanging the test; the comparison at the end then
  // fails instead.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Only polls the position and does not call service, so the sound must move along without the
  // decoder's help.
  while (driver.played_position(&t.track) < pcm.size() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Gives the last of the sound time to reach the file before the device is closed.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  driver.close(&t.track);
  use_sdl_audio("dummy");
  const std::vector<uint8_t> written = test::read_all(file);
  EXPECT_TRUE(starts_with(without_leading_silence(written), pcm)) << written.size() << " bytes written";
}

// The looping-buffer driver on a real device with its timer thread while this thread
// plays the decoder; TOV_SOUND_STRESS_SECONDS makes the run longer (for thread checks).
TEST(SdlSoundOutput, DirectSoundTimerThreadBesideTheDecoder) {
  use_sdl_audio("dummy");
  const char *seconds_text = std::getenv("TOV_SOUND_STRESS_SECONDS");
  // The value must be a positive number: with 0, which atoi also gives for text without digits,
  // the loop does not run and the final position check fails.
  const int seconds = seconds_text != nullptr ? std::atoi(seconds_text) : 1;
  TestTrack t(22050, true, true, 32768);
  const MorvSoundDriver &driver = direct_sound_driver();
  ASSERT_TRUE(driver.open(&t.track, 0)) << SDL_GetError();
  uint32_t position = 0;
  uint32_t seed = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    // This thread alone adds to the ring, so after the load the free room can only grow and the
    // feed below is sure to fit.
    const uint32_t room = t.track.ring_size - t.track.bytes_buffered.load(std::memory_order_acquire);
    if (room >= 4096) t.feed(pcm16(4096, ++seed));
    driver.service();
    const uint32_t now = driver.played_position(&t.track);
    ASSERT_GE(now, position);
    position = now;
    // Gives the device up and takes it back while sound is buffered. It repeats on each pass until
    // the next chunk changes seed, and the position must not drop across it.
    if (seed % 50 == 0) {
      driver.off(&t.track);
      ASSERT_TRUE(driver.on(&t.track));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GT(position, 0u);
  driver.close(&t.track);
}

}  // namespace
}  // namespace tov::player
