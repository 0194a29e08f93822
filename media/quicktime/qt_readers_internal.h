// Pieces of the QuickTime readers that tests reach directly: the frame-count rule and a
// switch that makes the module's start-up fail.
#pragma once

#include <cstdint>

namespace tov::media {

// No further time step after a given time.
inline constexpr uint32_t kNoStep = 0xFFFFFFFFu;

// Frames of a picture track. A video track counts its samples. Another visual track
// counts by its first time step: none gives duration at the fallback rate (15/1 when a
// part is 0), a first step at 1 gives 30000/1001, any other keeps the sample count.
uint32_t qt_frame_count(bool video_track, uint32_t sample_count, uint32_t first_step, uint32_t duration,
                        uint32_t time_scale, uint32_t fallback_numerator, uint32_t fallback_denominator);

// Makes every start-up of the QuickTime module from now on fail (as a missing library
// would) or succeed again; the state word changes only through opens and shut-down.
void qt_fail_startup_for_testing(bool fail);
// Puts the state word back to 0 (what the exported shut-down does).
void qt_shutdown();
// The state word: 0 not started, 1 running, 2 start-up failed.
uint32_t qt_state_for_testing();

}  // namespace tov::media
