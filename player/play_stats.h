// Playback statistics of a Morvel handle and the summary box that shows them.
#pragma once

#include <cstdint>
#include <string>

#include "morvel/morvel_handle.h"

namespace tov {

// What MorvCollectStats takes from a handle, in this order. Times are milliseconds
// unless said otherwise; the figures are 64-bit so that no sum or product wraps.
struct MorvPlaybackStats {
  uint64_t total_time;             // from the first decoded frame to the collection
  uint64_t frame_time;             // 10 us units; 0 = as fast as possible
  uint64_t open_time;
  uint64_t frames_played;
  uint64_t frames_skipped;
  uint64_t sound_skips;            // silence fills of the timing track
  uint64_t blit_time;
  uint64_t read_time;              // reading after the open
  uint64_t video_time;
  uint64_t sound_time;
  uint64_t background_read_time;
  uint64_t read_speed;             // bytes per second
  uint64_t slowest_frame;          // ms, 1000 when none was timed
  uint64_t second_slowest_frame;   // ms, 1000 when none was timed
  uint64_t slowest_frame_number;   // 1-based
  uint64_t second_slowest_frame_number;
  uint64_t average_frame_size;
  uint64_t memory_used;
  uint64_t extra_buffering;        // the read-ahead ring's size
  uint64_t peak_extra_buffering;
};

// What the summary shows beside the statistics, kept by the play loop.
struct MorvSummaryFacts {
  uint64_t busiest_second = 0;        // bytes of the busiest second of the file
  uint64_t busiest_second_start = 0;  // its first frame
  uint64_t screen_colors = 0;
  std::string display_blitter;        // the display's type and blitter
};

// Closes the handle's open timing intervals and fills stats from it; a null handle or
// stats does nothing.
void MorvCollectStats(MorvHandle *handle, MorvPlaybackStats *stats);

// The summary text as built; the box shows it without its first blank.
std::string morv_summary_text(const MorvPlaybackStats &stats, const MorvSummaryFacts &facts);

// Shows the summary box "Morvel Summary" (no icon) when stats hold at least one played
// frame.
void ShowSummary(const MorvPlaybackStats &stats, const MorvSummaryFacts &facts);

}  // namespace tov
