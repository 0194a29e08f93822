// Playback statistics of a Morvel handle and the summary box built from them.
#include "player/play_stats.h"

#include <algorithm>

#include "morvel/morvel_sound_driver.h"
#include "player/show_message.h"
#include "tov_memory.h"
#include "tov_path.h"

namespace tov {
namespace {

// Turns a handle's counters into playback statistics and those into the text of the summary box.
// MorvCollectStats takes a snapshot while the handle is still open; morv_summary_text and
// ShowSummary work from that copy and the extra facts, so they can run after the handle is closed.
// Times are in milliseconds, except the frame time, which is in units of 10 microseconds.
constexpr uint64_t kUntimedFrame = 1000;  // ms shown for a slowest frame never timed

// value * scale / divisor as "whole.tenth", where tenth = value * 10 * scale / divisor
// mod 10; a divisor of 0 gives "0.0". The sources are 32-bit, so nothing wraps.
std::string tenths(uint64_t value, uint64_t scale, uint64_t divisor) {
  if (divisor == 0) return "0.0";
  // The tenth is cut off, not rounded: 100000 * 1 / 3336 gives 29, and 1000000 / 3336 = 299 gives
  // the digit 9, so "29.9".
  return std::to_string(value * scale / divisor) + "." + std::to_string(value * scale * 10 / divisor % 10);
}

std::string elapsed(uint64_t ms) {
  char text[64];
  // Longer times are held at the 32-bit maximum instead of wrapping to a short one. The string is
  // built before the local buffer goes away.
  return GetElapsedTime(text, static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX)));
}

std::string number(uint64_t value) { return std::to_string(value); }

}  // namespace

void MorvCollectStats(MorvHandle *handle, MorvPlaybackStats *stats) {
  if (handle == nullptr || stats == nullptr) return;
  // Brings the slowest-frame figures up to date before they are copied below.
  MorvTallyFrameTimes(handle);
  const uint32_t now = TOVTimerRead();
  MorvPlaybackStats &s = *stats;
  // Without a decoded frame there is no start time to measure from, so the total is 0.
  s.total_time = handle->frames_decoded != 0 ? now - handle->first_decode_time : 0;
  s.frame_time = handle->frame_time;
  s.open_time = handle->open_time;
  s.frames_played = handle->frames_decoded;
  s.frames_skipped = handle->frames_skipped;
  const int timing = handle->timing_track;
  // An index outside the track table means no timing track, and its sound skips are then reported
  // as 0.
  const MorvSoundTrack *track = timing >= 0 && timing < kMorvTrackCount ? handle->sound_tracks[timing] : nullptr;
  s.sound_skips = track != nullptr ? track->silence_fills : 0;
  s.blit_time = handle->blit_time;
  // Reading done while opening is not charged to playback. The smaller value is subtracted so the
  // result cannot fall below zero: 900 read with 300 at opening leaves 600.
  s.read_time = handle->read_time - std::min(handle->open_read_time, handle->read_time);
  s.video_time = handle->video_time;
  s.sound_time = handle->sound_time;
  s.background_read_time = handle->read_ahead_time;
  const uint64_t bytes = uint64_t{handle->bytes_read} + handle->bytes_read_ahead;
  const uint64_t read_ms = uint64_t{handle->read_time} + handle->read_ahead_time;
  // Bytes per second over foreground and background reads, opening included: 3000000 bytes in 1500
  // ms give 2000000. No measured time gives 0.
  s.read_speed = read_ms != 0 ? bytes * 1000 / read_ms : 0;
  s.slowest_frame = handle->slowest_frame != 0 ? handle->slowest_frame : kUntimedFrame;
  s.second_slowest_frame = handle->second_slowest != 0 ? handle->second_slowest : kUntimedFrame;
  // Indexes count from 0 and shown numbers from 1; widening first keeps the largest index from
  // wrapping to 0.
  s.slowest_frame_number = uint64_t{handle->slowest_frame_index} + 1;
  s.second_slowest_frame_number = uint64_t{handle->second_slowest_index} + 1;
  s.average_frame_size = handle->average_frame;
  s.memory_used = handle->peak_allocated;
  s.extra_buffering = handle->ring.size;
  s.peak_extra_buffering = handle->peak_ring_fill;
}

std::string morv_summary_text(const MorvPlaybackStats &s, const MorvSummaryFacts &facts) {
  // A total of 0 would make each percentage and the obtained rate print as "0.0"; 1 ms keeps the
  // divisions going.
  const uint64_t total = s.total_time != 0 ? s.total_time : 1;
  auto percent = [total](uint64_t ms) { return tenths(ms, 100, total); };
  std::string text = "  Frame rate: ";
  // One second is 100000 units of frame time; 0 stands for a video without a fixed rate.
  text += s.frame_time != 0 ? tenths(100000, 1, s.frame_time) : "As fast as possible.";
  // Frames per second from milliseconds: 300 frames in 10000 ms give "30.0".
  text += "\r\n  Frame rate obtained: " + tenths(s.frames_played, 1000, total);
  text += "\r\n  Total frames played: " + number(s.frames_played);
  text += "\r\n  Skipped frames: " + number(s.frames_skipped);
  text += "\r\n  Sound skips: " + number(s.sound_skips);
  text += "\r\n  Total playback time: " + elapsed(s.total_time);
  text += "\r\n  Total open time: " + elapsed(s.open_time);
  text += "\r\n\r\n  Average frame size: " + number(s.average_frame_size);
  text += "\r\n  Highest one second data rate: " + number(facts.busiest_second);
  text += "\r\n  Highest one second data rate start frame: " + number(facts.busiest_second_start);
  text += "\r\n  Speed of playback device: " + number(s.read_speed);
  text += "\r\n  Memory used for playback: " + number(s.memory_used);
  text += "\r\n  Total extra buffering memory: " + number(s.extra_buffering);
  text += "\r\n  Highest extra buffering memory used: " + number(s.peak_extra_buffering);
  text += "\r\n\n  Percentage spent decompressing video: " + percent(s.video_time);
  text += "\r\n  Percentage spent decompressing audio: " + percent(s.sound_time);
  text += "\r\n  Percentage spent blitting: " + percent(s.blit_time);
  text += "\r\n  Percentage spent reading: " + percent(s.read_time);
  text += "\r\n  Percentage spent background reading: " + percent(s.background_read_time);
  text += " (when idle)\r\n\n  Slowest frame: " + number(s.slowest_frame_number) +
          "  Frame rate: " + tenths(1000, 1, s.slowest_frame);
  // A single frame has no runner-up, so the line is left out.
  if (s.frames_played > 1) {
    text += "\r\n  Second slowest frame: " + number(s.second_slowest_frame_number) +
            "  Frame rate: " + tenths(1000, 1, s.second_slowest_frame);
  }
  text += "\r\n\r\n  Screen colors: " + number(facts.screen_colors);
  text += "\r\n  Display blitter: " + facts.display_blitter;
  return text;
}

void ShowSummary(const MorvPlaybackStats &stats, const MorvSummaryFacts &facts) {
  // Nothing was decoded, for example because no file opened, so no box appears.
  if (stats.frames_played == 0) return;
  const std::string text = morv_summary_text(stats, facts);
  player::ShowMessage("Morvel Summary", text.c_str(), nullptr, nullptr, 0);
}

}  // namespace tov
