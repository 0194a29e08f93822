// Tests of the playback statistics taken from a handle and the summary text and box.
#include <gtest/gtest.h>

#include <string>

#include "fake_clock.h"
#include "morvel/morvel_handle.h"
#include "morvel/morvel_sound_driver.h"
#include "platform/ui.h"
#include "player/play_stats.h"
#include "tov_memory.h"

namespace tov::test {
namespace {

// Each input is chosen so that its result can be told apart from the others. The clock stands at
// 25000 and the first decode at 5000, so the total must come out as 20000.
TEST(MorvCollectStats, FiguresComeFromTheHandleWithoutWrapping) {
  FakeClock clock;
  clock.set(25000);
  MorvHandle h{};
  // The timing track is the index of the sound track whose silence fills are reported as sound
  // skips, so the track is hung in slot 1 to match.
  h.timing_track = 1;
  MorvSoundTrack track{};
  track.silence_fills = 3;
  h.sound_tracks[1] = &track;
  h.first_decode_time = 5000;
  h.frame_time = 6667;
  h.open_time = 150;
  h.frames_decoded = 300;
  h.frames_skipped = 2;
  h.blit_time = 1000;
  // Reading done while opening is taken out of the reported read time: 700 - 200 = 500.
  h.read_time = 700;
  h.open_read_time = 200;
  h.video_time = 4000;
  h.sound_time = 1500;
  h.read_ahead_time = 300;
  // 8 GB read in a second: well past what 32-bit products hold.
  h.bytes_read = 0xFFFFFFFFu;
  // The speed adds both byte counts and divides by both reading times, here 700 + 300 = 1000 ms.
  // The sum of the bytes is therefore also the expected bytes per second, and the 200 ms of
  // reading at open stay in this divisor.
  h.bytes_read_ahead = 0xFFFFFFFFu;
  // A slowest time left at 0 is reported as 1000, while the second slowest, which is set, passes
  // through as 80.
  h.slowest_frame = 0;  // never timed
  h.second_slowest = 80;
  // Frame indices count from 0 in the handle and from 1 in the statistics, so 4 and 8 become 5 and
  // 9.
  h.slowest_frame_index = 4;
  h.second_slowest_index = 8;
  h.average_frame = 3000;
  h.peak_allocated = 400000;
  h.ring.size = 65536;
  h.peak_ring_fill = 40000;
  MorvPlaybackStats s{};
  MorvCollectStats(&h, &s);
  EXPECT_EQ(s.total_time, 20000u);
  EXPECT_EQ(s.frame_time, 6667u);
  EXPECT_EQ(s.open_time, 150u);
  EXPECT_EQ(s.frames_played, 300u);
  EXPECT_EQ(s.frames_skipped, 2u);
  EXPECT_EQ(s.sound_skips, 3u);
  EXPECT_EQ(s.blit_time, 1000u);
  EXPECT_EQ(s.read_time, 500u);
  EXPECT_EQ(s.video_time, 4000u);
  EXPECT_EQ(s.sound_time, 1500u);
  EXPECT_EQ(s.background_read_time, 300u);
  EXPECT_EQ(s.read_speed, 2ull * 0xFFFFFFFFu);
  EXPECT_EQ(s.slowest_frame, 1000u);
  EXPECT_EQ(s.second_slowest_frame, 80u);
  EXPECT_EQ(s.slowest_frame_number, 5u);
  EXPECT_EQ(s.second_slowest_frame_number, 9u);
  EXPECT_EQ(s.average_frame_size, 3000u);
  EXPECT_EQ(s.memory_used, 400000u);
  EXPECT_EQ(s.extra_buffering, 65536u);
  EXPECT_EQ(s.peak_extra_buffering, 40000u);

  // Nothing played and no reading time: defined figures, no division.
  MorvHandle empty{};
  // With -1 there is no track to look up, and the sound skips must be 0.
  empty.timing_track = -1;
  MorvCollectStats(&empty, &s);
  // The clock still reads 25000, so a plain subtraction of the zero first decode time would give
  // 25000 here.
  EXPECT_EQ(s.total_time, 0u);
  EXPECT_EQ(s.read_speed, 0u);
  EXPECT_EQ(s.sound_skips, 0u);
  // A null on either side only has to return; nothing is checked afterwards.
  MorvCollectStats(nullptr, &s);
  MorvCollectStats(&empty, nullptr);
}

// Round figures for the text tests: with a total of 20000 ms, 200 ms make one percent.
MorvPlaybackStats sample_stats() {
  MorvPlaybackStats s{};
  s.total_time = 20000;
  s.frame_time = 6667;
  s.open_time = 150;
  s.frames_played = 300;
  s.frames_skipped = 2;
  s.sound_skips = 1;
  s.blit_time = 1000;
  s.read_time = 500;
  s.video_time = 4000;
  s.sound_time = 1500;
  s.background_read_time = 250;
  s.read_speed = 123456;
  s.slowest_frame = 120;
  s.second_slowest_frame = 80;
  s.slowest_frame_number = 5;
  s.second_slowest_frame_number = 9;
  s.average_frame_size = 3000;
  s.memory_used = 400000;
  s.extra_buffering = 65536;
  s.peak_extra_buffering = 40000;
  return s;
}

MorvSummaryFacts sample_facts() {
  MorvSummaryFacts f;
  f.busiest_second = 90000;
  f.busiest_second_start = 12;
  f.screen_colors = 65536;
  f.display_blitter = "DirectDraw with accelerated blitting (16-bit 2x using MMX)";
  return f;
}

// Rates and percentages are cut to one decimal, not rounded: a frame time of 6667 gives 14.99,
// shown as 14.9, and 250 of 20000 ms is 1.25%, shown as 1.2. The slowest frame's rate is 1000 /
// 120 = 8.3. The whole string is compared, so spacing and line breaks count too.
TEST(MorvSummary, TextLineByLine) {
  EXPECT_EQ(morv_summary_text(sample_stats(), sample_facts()),
            "  Frame rate: 14.9"
            "\r\n  Frame rate obtained: 15.0"
            "\r\n  Total frames played: 300"
            "\r\n  Skipped frames: 2"
            "\r\n  Sound skips: 1"
            "\r\n  Total playback time: 20 seconds"
            "\r\n  Total open time: 150 milliseconds"
            "\r\n\r\n  Average frame size: 3000"
            "\r\n  Highest one second data rate: 90000"
            "\r\n  Highest one second data rate start frame: 12"
            "\r\n  Speed of playback device: 123456"
            "\r\n  Memory used for playback: 400000"
            "\r\n  Total extra buffering memory: 65536"
            "\r\n  Highest extra buffering memory used: 40000"
            "\r\n\n  Percentage spent decompressing video: 20.0"
            "\r\n  Percentage spent decompressing audio: 7.5"
            "\r\n  Percentage spent blitting: 5.0"
            "\r\n  Percentage spent reading: 2.5"
            "\r\n  Percentage spent background reading: 1.2 (when idle)"
            "\r\n\n  Slowest frame: 5  Frame rate: 8.3"
            "\r\n  Second slowest frame: 9  Frame rate: 12.5"
            "\r\n\r\n  Screen colors: 65536"
            "\r\n  Display blitter: DirectDraw with accelerated blitting (16-bit 2x using MMX)");
}

// Each row alters the sample figures and names a piece of text that must appear, or must be absent
// when present is false.
TEST(MorvSummary, EdgeFigures) {
  struct Case {
    const char *name;
    void (*change)(MorvPlaybackStats &);
    const char *part;
    bool present;
  } cases[] = {
      {"no frame time", [](MorvPlaybackStats &s) { s.frame_time = 0; }, "  Frame rate: As fast as possible.\r\n", true},
      {"one frame: no second slowest", [](MorvPlaybackStats &s) { s.frames_played = 1; }, "Second slowest", false},
      {"no total time counts as 1 ms",
       [](MorvPlaybackStats &s) {
         s.total_time = 0;
         // 3 ms against the assumed 1 ms gives 300.0, so percentages are not capped at 100.
         s.video_time = 3;
       },
       "decompressing video: 300.0", true},
      {"huge figures stay unsigned and exact",
       [](MorvPlaybackStats &s) {
         s.total_time = 0xFFFFFFFFu;
         // As many frames as milliseconds is 1000 frames a second, which comes out only if the
         // product with 1000 is formed in more than 32 bits.
         s.frames_played = 0xFFFFFFFFu;
         s.video_time = 0xFFFFFFFFu;
         s.read_speed = 0xFFFFFFFFu;
         s.memory_used = 0xFFFFFFFFu;
       },
       "obtained: 1000.0\r\n  Total frames played: 4294967295", true},
      {"huge percentages", [](MorvPlaybackStats &s) { s.total_time = 0xFFFFFFFFu; s.video_time = 0xFFFFFFFFu; },
       "decompressing video: 100.0", true},
      {"huge read speed", [](MorvPlaybackStats &s) { s.read_speed = 0x1FFFFFFFEull; }, "device: 8589934590", true},
      {"a slowest frame of 0 ms divides nothing", [](MorvPlaybackStats &s) { s.slowest_frame = 0; },
       "Slowest frame: 5  Frame rate: 0.0", true},
      {"71 minutes of reading", [](MorvPlaybackStats &s) {
         s.total_time = 4400000;
         // 4300000 * 1000 just passes the 32-bit limit of 4294967296; the right share is 4300000 /
         // 4400000 = 97.7%.
         s.read_time = 4300000;
       },
       "reading: 97.7", true},
  };
  for (const Case &c : cases) {
    // A fresh sample for each row keeps one row's change out of the next.
    MorvPlaybackStats s = sample_stats();
    c.change(s);
    const std::string text = morv_summary_text(s, sample_facts());
    EXPECT_EQ(text.find(c.part) != std::string::npos, c.present) << c.name << "\n" << text;
  }
}

// The capturing backend's lambda holds no state, so it copies the caption and text here, where the
// test can read them after the call.
std::string g_caption, g_text;
int g_boxes = 0;
const platform::UiBackend kCapture = {[](const char *caption, const char *text, bool) {
                                        g_caption = caption;
                                        g_text = text;
                                        ++g_boxes;
                                      },
                                      nullptr};

TEST(MorvSummary, BoxOnlyAfterAPlayedFrame) {
  platform::ui_set_backend(&kCapture);
  // The count is shared by the whole program, so it is cleared before the first call.
  g_boxes = 0;
  MorvPlaybackStats none{};
  ShowSummary(none, sample_facts());
  EXPECT_EQ(g_boxes, 0);
  ShowSummary(sample_stats(), sample_facts());
  // The backend is taken out before the checks so that later tests do not write into these
  // globals.
  platform::ui_set_backend(nullptr);
  EXPECT_EQ(g_boxes, 1);
  EXPECT_EQ(g_caption, "Morvel Summary");
  EXPECT_EQ(g_text, morv_summary_text(sample_stats(), sample_facts()).substr(1)) << "the first blank is dropped";
}

}  // namespace
}  // namespace tov::test
